// The company settings record: the first 14683 bytes of "COMPANY.<id>", one record at byte 0.
// Texts are space-padded Windows-1252; the version is a signed 64-bit little-endian integer of
// ten-thousandths (2004 is stored as 20040000). Company discovery, the scrub driver and the
// company scrubber all read the record through these offsets; the scrubbed fields' table is in
// modScrubCompanyFile.
#ifndef KARVEX_DATAFILES_COMPANY_RECORD_H_
#define KARVEX_DATAFILES_COMPANY_RECORD_H_

#include <cstdint>

namespace karvex::company_record {

struct Span {
  uint32_t offset;
  uint32_t width;
};

inline constexpr uint32_t kLength = 14683;

inline constexpr Span kName{0, 40};
inline constexpr Span kFederalID{40, 11};
inline constexpr Span kAddress{51, 40};
inline constexpr Span kOldStateID{91, 14};
inline constexpr Span kCity{105, 20};
inline constexpr Span kState{125, 2};
inline constexpr Span kZip{127, 10};
inline constexpr Span kPhone{137, 12};
inline constexpr Span kChar1{149, 1};     // one-character text, read by discovery only
inline constexpr Span kVersion{150, 8};   // int64 version x 10000
inline constexpr Span kContactPhone{1146, 12};
inline constexpr Span kEFTPath{1158, 20};
inline constexpr Span kEFTCompanyName{1178, 16};
inline constexpr Span kEFTFedID{1194, 9};
inline constexpr Span kEFTBankID{1203, 10};
inline constexpr Span kEFTType{1213, 2};  // int16
inline constexpr Span kPMUPSShipperID{6326, 7};
inline constexpr Span kAPPhone{6411, 12};
inline constexpr uint32_t kARShipIDFirst = 10820;     // ARShipID1..12, 12 bytes each
inline constexpr uint32_t kARShipIDWidth = 12;
inline constexpr uint32_t kARBarCodeIDFirst = 10964;  // ARBarCodeID1..12, 20 bytes each
inline constexpr uint32_t kARBarCodeIDWidth = 20;
inline constexpr uint32_t kIdArrayCount = 12;
inline constexpr Span kDBA{11204, 40};
inline constexpr Span kARPhone{11671, 12};
inline constexpr Span kContactEmail{11684, 32};
inline constexpr Span kContactFax{11716, 12};
inline constexpr Span kContactName{11783, 32};

// Six-character date texts that company discovery lists, in the order of the list entry's
// Date1 to Date8.
inline constexpr uint32_t kDateWidth = 6;
inline constexpr uint32_t kListedDates[8] = {1793, 225, 219, 1570, 8000, 8032, 258, 264};

// The version threshold of the driver and of the bank layouts, in ten-thousandths.
inline constexpr int64_t kVersionScale = 10000;

}  // namespace karvex::company_record

#endif  // KARVEX_DATAFILES_COMPANY_RECORD_H_
