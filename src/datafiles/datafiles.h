// The data-file scrubbers the driver dispatches to, one per layout. Each takes the full Windows
// path of one file in the copied company folder and returns true when the file was scrubbed
// without a detected fault (see record_scrub.h). Each module's unit holds its layout table.
#ifndef KARVEX_DATAFILES_DATAFILES_H_
#define KARVEX_DATAFILES_DATAFILES_H_

#include <string>
#include <string_view>

#include "scrub/record_scrub.h"

namespace karvex {

// Layout tables, for the scrubbers below and for tests and the demo company.
extern const RecordLayout kBanksOlderLayout;     // "KXBANKS", company version below 2000
extern const RecordLayout kBanksNewerLayout;     // "KXBANKS", company version 2000 or later
extern const RecordLayout kCompanyLayout;        // "COMPANY"
extern const RecordLayout kCustLayout;           // "CUST"
extern const RecordLayout kCustNoteLayout;       // "CUSTNOTE"
extern const RecordLayout kCustShipLayout;       // "CUSTSHP"
extern const RecordLayout kEmplLayout;           // "EMPL"
extern const RecordLayout kSUTALayout;           // "SUTA"
extern const RecordLayout kSTOTLayout;           // "STDAT", "OTDAT"
extern const RecordLayout kLTLayout;             // "LTDAT"
extern const RecordLayout kPREFTLayout;          // "PR0*", "PR1*"
extern const RecordLayout kOrderLayout;          // "ORDER", "AORDER"
extern const RecordLayout kPOHeaderLayout;       // "POHDR"
extern const RecordLayout kRcvHeaderLayout;      // "RCVHDR"
extern const RecordLayout kVendorLayout;         // "VENDOR"
extern const RecordLayout kDepreciationLayout;   // "ADRDAT"

bool modScrubBanksFileOlder(const std::string& path);
bool modScrubBanksFileNewer(const std::string& path);
bool modScrubCompanyFile(const std::string& path);
bool modScrubCustFile(const std::string& path);
bool modScrubCustNoteFile(const std::string& path);
bool modScrubCustShipFile(const std::string& path);
bool modScrubEmplFile(const std::string& path);
bool modScrubSUTAFile(const std::string& path);
bool modScrubSTOTFile(const std::string& path);
bool modScrubLTFile(const std::string& path);
bool modScrubPREFTFile(const std::string& path);
bool modScrubOrderFile(const std::string& path, std::string_view base_name);
bool modScrubPOHeaderFile(const std::string& path);
bool modScrubRcvHeaderFile(const std::string& path);
bool modScrubVendorFile(const std::string& path);
bool modScrubDepreciationFile(const std::string& path);

}  // namespace karvex

#endif  // KARVEX_DATAFILES_DATAFILES_H_
