// The readable text form of a rules file, for people who review or edit the rules.
//
// One rule per line, its four texts in file order separated by "|":
//   FILE NAME|SPARE TEXT|FIELD NAME|REPLACEMENT TEXT
// The text is UTF-8; each character stands for one Windows-1252 byte. A byte that would not
// show plainly is escaped: "\\" a backslash, "\|" the separator, "\t" a tab, "\xHH" any byte
// (control bytes, the five bytes Windows-1252 leaves undefined, no-break space, soft hyphen,
// and spaces that end a line, which editors lose). Lines that are empty or hold only spaces
// and tabs are skipped, and a line whose first character is ";" is a comment; a rule whose
// first text starts with ";" has it written as "\x3B". A line ending in CR LF reads like one
// ending in LF, and a byte order mark at the start is skipped. Every rule, empty texts
// included, survives text -> file -> text unchanged.
#ifndef KARVEX_SCRUB_RULES_TEXT_H_
#define KARVEX_SCRUB_RULES_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "scrub/modKQScrub.h"

namespace karvex {

// The text form of `rules`: a comment line naming the columns, then one line per rule.
std::string FormatScrubRulesText(const std::vector<ScrubRule>& rules);

// The rules of a text form. Throws Error(kBadData) with "<source>:<line>: <reason>" for the
// first line that cannot be read.
std::vector<ScrubRule> ParseScrubRulesText(std::string_view text, std::string_view source);

}  // namespace karvex

#endif  // KARVEX_SCRUB_RULES_TEXT_H_
