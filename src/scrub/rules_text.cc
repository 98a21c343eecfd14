/*
 * Converts scrub rules between Windows-1252 bytes in memory and one UTF-8 line per rule.
 * Formatting escapes byte by byte; parsing cuts the input into lines and decodes each in one pass,
 * so an escaped separator cannot split a text. The two directions must change together: an escape
 * the writer emits but the parser rejects would break the round trip. Parsing throws at the first
 * bad line, so a caller gets all the rules or none.
 */
#include "scrub/rules_text.h"

#include <cstdint>
#include <optional>

#include "platform/cp1252.h"
#include "platform/error.h"

namespace karvex {
namespace {

constexpr char kSeparator = '|';
constexpr char kComment = ';';
constexpr size_t kTexts = 4;
// The binary rules file stores each text's length in 16 bits, so a longer text could not be
// serialised.
constexpr size_t kLongestText = UINT16_MAX;

bool ShowsPlainly(unsigned char b) {
  if (b < 0x20 || b == 0x7F) return false;
  switch (b) {
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:  // undefined in Windows-1252
    case 0xA0:  // no-break space
    case 0xAD:  // soft hyphen
      return false;
    default:
      return true;
  }
}

void AppendHex(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

void AppendEscaped(std::string& out, std::string_view text, bool first_of_line, bool last_of_line) {
  // Start of the trailing run of spaces, or the text's end when nothing follows from last_of_line.
  // For a last text "AB" plus two spaces it drops from 4 to 2, giving AB\x20\x20; inner spaces
  // stay as they are.
  size_t keep_spaces_until = text.size();
  if (last_of_line) {
    while (keep_spaces_until > 0 && text[keep_spaces_until - 1] == ' ') --keep_spaces_until;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and fail the range
    // tests.
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\') {
      out += "\\\\";
    } else if (b == kSeparator) {
      out += "\\|";
    } else if (b == '\t') {
      out += "\\t";
    } else if (!ShowsPlainly(b) || (i == 0 && first_of_line && b == kComment) ||
               (i >= keep_spaces_until)) {
      AppendHex(out, b);
    } else {
      out += Utf8FromCp1252(text.substr(i, 1));
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

[[noreturn]] void Unreadable(std::string_view source, size_t line, const std::string& why) {
  throw Error(ErrorKind::kBadData, std::string(source) + ":" + std::to_string(line) + ": " + why);
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

ScrubRule ParseLine(std::string_view line, std::string_view source, size_t number) {
  std::string texts[kTexts];
  size_t index = 0;
  std::string literal;  // UTF-8 awaiting conversion, up to the next escape or separator
  // Converts a whole run at once, because a character may span several UTF-8 bytes. Escaped bytes
  // go straight to the text: \x81 would not be valid UTF-8 on its own.
  auto flush = [&] {
    std::optional<std::string> bytes = Cp1252FromUtf8(literal);
    if (!bytes) {
      Unreadable(source, number,
                 "text " + std::to_string(index + 1) +
                     " is not UTF-8 or holds a character that Windows-1252 lacks");
    }
    texts[index] += *bytes;
    literal.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == kSeparator) {
      flush();
      // Must precede any further write to texts: a fourth separator raises index to 4, one past
      // the array.
      if (++index == kTexts) Unreadable(source, number, "more than 4 texts separated by |");
      continue;
    }
    if (c != '\\') {
      literal += c;
      continue;
    }
    // Literal characters before the escape must land first, or the bytes would change order.
    flush();
    if (i + 1 == line.size()) Unreadable(source, number, "a backslash ends the line");
    const char e = line[++i];
    if (e == '\\' || e == kSeparator) {
      texts[index] += e;
    } else if (e == 't') {
      texts[index] += '\t';
    } else if (e == 'x' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
               HexValue(line[i + 2]) >= 0) {
      // \x3B gives 3 * 16 + 11 = 59, the byte for ";".
      texts[index] += static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2]));
      i += 2;
    } else {
      // The message reaches a terminal: a control or non-ASCII byte is named by its value.
      std::string shown;
      const auto b = static_cast<unsigned char>(e);
      if (b > 0x20 && b < 0x7F) {
        shown = "\\" + std::string(1, e);
      } else {
        AppendHex(shown, b);
      }
      Unreadable(source, number, "unknown escape " + shown + " (use \\\\, \\|, \\t or \\xHH)");
    }
  }
  flush();
  // index counts the separators passed, so "|||" is a valid rule of four empty texts.
  if (index + 1 != kTexts) {
    Unreadable(source, number,
               std::to_string(index + 1) + " texts where a rule has 4 separated by |");
  }
  // Lengths are checked after decoding, so \x20 counts as one byte, not four.
  for (size_t t = 0; t < kTexts; ++t) {
    if (texts[t].size() > kLongestText) {
      Unreadable(source, number, "text " + std::to_string(t + 1) + " is longer than 65535 bytes");
    }
  }
  return ScrubRule{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                   std::move(texts[3])};
}

}  // namespace

std::string FormatScrubRulesText(const std::vector<ScrubRule>& rules) {
  std::string out =
      "; file name|spare text|field name|replacement text (\"#\" is the record number)\n";
  for (const ScrubRule& r : rules) {
    AppendEscaped(out, r.FileBaseName, true, false);
    out += kSeparator;
    AppendEscaped(out, r.SpareText, false, false);
    out += kSeparator;
    AppendEscaped(out, r.FieldName, false, false);
    out += kSeparator;
    AppendEscaped(out, r.ReplacementText, false, true);
    out += '\n';
  }
  return out;
}

std::vector<ScrubRule> ParseScrubRulesText(std::string_view text, std::string_view source) {
  std::vector<ScrubRule> rules;
  size_t number = 0;
  size_t pos = 0;
  // Editors on Windows often start a UTF-8 file with a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Without a final newline this passes the end of the text and stops the loop; with one, no
    // extra empty line is read.
    pos = end + 1;
    // Skipped lines count too, so error messages match an editor's numbering.
    ++number;
    // Only one CR is dropped; a CR inside a rule's text is written as \x0D and is not affected.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The blank test comes first because front() needs a non-empty line.
    if (IsBlankLine(line) || line.front() == kComment) continue;
    rules.push_back(ParseLine(line, source, number));
  }
  return rules;
}

}  // namespace karvex
