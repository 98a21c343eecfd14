/*
 * Reads and changes one key in the text of a settings file, without touching the file itself. Both
 * directions split the text into lines and use the same tests for section and key lines, so a
 * value is written to the line from which it would be read. Reading returns a copy of the value,
 * and writing joins all lines into a new text.
 */
#include "platform/profile_text.h"

#include <vector>

#include "platform/cp1252.h"

namespace karvex {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The views point into `text`, which must outlive them. A final line end adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The name of a "[name]" line, nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  // A header without its closing bracket still counts, with the rest of the line as its name.
  if (close == std::string_view::npos) return Trim(line.substr(1));
  return Trim(line.substr(1, close - 1));
}

bool IsKeyLine(std::string_view line, std::string_view key, std::string_view* value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';') return false;
  // The first '=' divides the line, so " Path = a=b" has the key "Path" and the value "a=b".
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  if (!EqualsIgnoreCase(Trim(line.substr(0, eq)), key)) return false;
  if (value != nullptr) *value = Trim(line.substr(eq + 1));
  return true;
}

// A value enclosed in a pair of single or double quotes is read without them, as the Windows
// service reads it (so that a value may keep leading or trailing spaces).
std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string IgnoredProfileFileWarning(const Error& refused) {
  const std::string what = refused.subject().empty() ? std::string(refused.what())
                                                     : refused.subject() + ": " + refused.reason();
  return "ignored the settings file " + what + "; its settings take their defaults";
}

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  bool in_section = false;
  bool seen_section = false;
  for (std::string_view line : SplitLines(text)) {
    if (const auto name = SectionName(line)) {
      // The next header ends the matching section, even one that repeats its name, so a key found
      // only in a later section of that name is not seen.
      if (seen_section && in_section) return std::nullopt;  // only the first match counts
      in_section = EqualsIgnoreCase(*name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    std::string_view value;
    if (in_section && IsKeyLine(line, key, &value)) return std::string(Unquoted(value));
  }
  return std::nullopt;
}

std::string SetProfileValue(std::string_view text, std::string_view section, std::string_view key,
                            std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  const std::string new_line = std::string(key) + "=" + std::string(value);
  std::vector<std::string> lines;
  // Copied into strings, since lines are replaced and inserted below.
  for (std::string_view line : SplitLines(text)) lines.emplace_back(line);

  size_t section_at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (name && EqualsIgnoreCase(*name, section)) {
      section_at = i;
      break;
    }
  }
  if (section_at == lines.size()) {
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(new_line);
  } else {
    // Starts at the header, so that a section without content gets the key directly below it. For
    // "[A]", "x=1", "", "[B]" it ends at 1 and the new line goes in at 2, before the blank line
    // that separates the sections. A comment line counts as content.
    size_t last_content = section_at;
    size_t i = section_at + 1;
    bool replaced = false;
    for (; i < lines.size() && !SectionName(lines[i]); ++i) {
      if (IsKeyLine(lines[i], key, nullptr)) {
        lines[i] = new_line;
        replaced = true;
        break;
      }
      if (!Trim(lines[i]).empty()) last_content = i;
    }
    if (!replaced) lines.insert(lines.begin() + last_content + 1, new_line);
  }

  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace karvex
