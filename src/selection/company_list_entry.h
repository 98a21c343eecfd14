// The layout of a CompanyListEntry (670 bytes, packed, little-endian numbers, space-filled
// Windows-1252 texts) and the two ways the rebuild fills one: from a company's settings record
// and second company file, or, for a spanned backup, from its name and ID alone.
#ifndef KARVEX_SELECTION_COMPANY_LIST_ENTRY_H_
#define KARVEX_SELECTION_COMPANY_LIST_ENTRY_H_

#include <cstdint>
#include <string_view>

#include "datafiles/company_record.h"
#include "selection/company_discovery.h"

namespace karvex::company_list {

using company_record::Span;

inline constexpr Span kEntryNumber{0, 2};  // int16, the record's own number
inline constexpr Span kName{2, 40};
inline constexpr Span kID{42, 3};
inline constexpr Span kFederalID{45, 11};
inline constexpr Span kAddress{56, 40};
inline constexpr Span kCity{96, 20};
inline constexpr Span kState{116, 2};
inline constexpr Span kZip{118, 10};
inline constexpr Span kPhone{128, 12};
inline constexpr Span kDBA{140, 40};
inline constexpr Span kChar1{180, 1};
inline constexpr Span kContactName{181, 13};  // the settings' 32-byte name, cut to 13
inline constexpr Span kContactPhone{194, 12};
inline constexpr Span kContactFax{206, 12};
inline constexpr Span kContactEmail{218, 32};
// Date1 to Date27, 8 bytes each ("12/31/99"), back to back.
inline constexpr uint32_t kFirstDate = 250;
inline constexpr uint32_t kDateFieldWidth = 8;
inline constexpr uint32_t kDateCount = 27;
inline constexpr Span kSpare{466, 200};  // never written: zero bytes
inline constexpr Span kNumber1{666, 2};  // int16, written as 0
inline constexpr Span kNumber2{668, 2};  // int16, never written

// The second company file "COMPANY2.<id>": fifty six-character date texts from byte 0, then
// fifty 8-byte values that discovery does not use; 700 bytes are read.
inline constexpr uint32_t kSecondFileLength = 700;
inline constexpr uint32_t kSecondFileDateWidth = 6;
// Which of the second file's date texts (numbered from 1) fill Date9 to Date27, in order.
inline constexpr uint32_t kSecondFileListedDates[19] = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                                        11, 12, 15, 16, 19, 17, 20, 18, 21};

// The entry for company `id` numbered `number`. `settings` holds the company settings record
// and `second` the start of the second company file; bytes beyond what they hold read as
// zero, so an unreadable or short file gives blank texts. Every text is trimmed with QPTrim
// before it is space-filled or cut to its field.
CompanyListEntry MakeCompanyEntry(int16_t number, std::string_view id, std::string_view settings,
                                  std::string_view second);

// The entry of a spanned backup: only EntryNumber, Name (trimmed) and ID; every other byte zero.
CompanyListEntry MakeSpannedBackupEntry(int16_t number, std::string_view name, std::string_view id);

}  // namespace karvex::company_list

#endif  // KARVEX_SELECTION_COMPANY_LIST_ENTRY_H_
