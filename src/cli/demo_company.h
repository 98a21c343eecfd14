// The demo company: a sample data set of company "001", "Demo Company", with made-up
// confidential values (reserved 555-01xx telephone numbers, 9xx social security numbers, test
// card numbers, example.com addresses) in every kind of data file the scrub engine knows, a
// few records not in use, one file of each kind the scrub deletes, and the company index.
//
// Every value is placed through the layout tables of the data files, by rule field name, so
// the demo follows the layouts wherever they go. What was written is returned, so that a test
// (through `karvex demo --manifest`) can check a scrub against it.
#ifndef KARVEX_CLI_DEMO_COMPANY_H_
#define KARVEX_CLI_DEMO_COMPANY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvex::cli {

inline constexpr std::string_view kDemoCompanyID = "001";
inline constexpr std::string_view kDemoCompanyName = "Demo Company";
inline constexpr int64_t kDemoCompanyVersion = 20040000;  // 2004, in ten-thousandths

// What the scrub is expected to do with a file of the demo company.
enum class DemoFate {
  kScrubbed,  // a record file: its rule fields are overwritten
  kDeleted,   // the scrub deletes it
  kKept,      // attached as it is
  kLeftOut,   // never attached (the company index)
};

struct DemoField {
  uint32_t offset;  // within the record
  uint32_t width;
};

struct DemoFile {
  std::string name;  // "EMPL.001"
  DemoFate fate;
  uint32_t record_length = 0;  // 0 for a file that is not a record file
  uint32_t record_count = 0;
  std::vector<uint32_t> in_use;   // record numbers (from 1) the scrub works on
  std::vector<DemoField> fields;  // every rule field of the layout, scrubbed or not
};

// One confidential text the demo put into a field.
struct DemoValue {
  std::string file;
  uint32_t record;    // from 1
  std::string field;  // rule field name
  uint64_t offset;    // from the start of the file
  std::string value;  // Windows-1252 bytes, as written (without the padding)
};

struct DemoCompany {
  std::vector<DemoFile> files;
  std::vector<DemoValue> values;
};

// Writes the demo company into `folder` (a Windows path ending in a backslash, an existing
// folder) and returns what it wrote. Throws karvex::Error naming the file that failed.
DemoCompany WriteDemoCompany(const std::string& folder);

// Writes a company of about `bytes` bytes built as a real one is: every customer, vendor and
// employee its own name (from lists of first names and surnames), address, telephone, tax,
// bank and card numbers; the bytes outside the rule fields hold what a real company's files
// hold there: notes, item descriptions and ledger lines of ordinary words, carriers, customer
// codes built from names ("SMITHP01"), keys followed by dates, amounts. The same `seed` gives
// the same company. The record files take their shares of the size as a busy company's do,
// each at least a few records; about one record in twenty-five is not in use. Only the values
// of the first records in use of each file are returned (the files, with their records in
// use, are all listed). Memory stays small whatever the size.
DemoCompany WriteRealisticCompany(const std::string& folder, uint64_t bytes, uint64_t seed = 1);

}  // namespace karvex::cli

#endif  // KARVEX_CLI_DEMO_COMPANY_H_
