/*
 * Splits the value at semicolons, checks each entry's form and returns at most one entry per
 * letter, sorted. A folder may therefore contain ':' or '=' but no ';'.
 */
#include "platform/drive_entries.h"

#include <algorithm>

#include "platform/error.h"

namespace karvex {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<DriveEntry> ParseDriveEntries(std::string_view value) {
  std::vector<DriveEntry> entries;
  while (!value.empty()) {
    const size_t semi = value.find(';');
    std::string_view entry = value.substr(0, semi);
    value = semi == std::string_view::npos ? std::string_view() : value.substr(semi + 1);
    while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
    if (entry.empty()) continue;
    // Clearing bit 0x20 makes 'c' (0x63) into 'C' (0x43); characters that are not letters land
    // outside 'A' to 'Z' and fail the test below.
    const char letter = static_cast<char>(entry[0] & ~0x20);
    // The length test comes first: it guards the reads of entry[1] and entry[2] and refuses "C:=",
    // which has no folder.
    if (entry.size() < 4 || letter < 'A' || letter > 'Z' || entry[1] != ':' || entry[2] != '=') {
      throw Error(ErrorKind::kBadPath, std::string(kDrivesVar) + ": \"" + std::string(entry) +
                                           "\" is not of the form C:=FOLDER");
    }
    std::string folder(entry.substr(3));
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const DriveEntry& e) { return e.letter == letter; });
    // Replacing in place keeps letters unique, so the sort below has no ties.
    if (same != entries.end()) {
      same->folder = std::move(folder);
    } else {
      entries.push_back({letter, std::move(folder)});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const DriveEntry& a, const DriveEntry& b) { return a.letter < b.letter; });
  return entries;
}

}  // namespace karvex
