// Payroll transfer files (base names beginning with "PR0" or "PR1"): a name, a bank routing
// number and an account number per record. The record has no byte outside the layout; the
// 1-byte text at 41, the 8-byte value at 59 and the 22-byte text at 67 stay as they are. Only
// blanks (not a leading NUL) mark a record not in use.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Name",           10,    22},
    {"RoutingNumber",  32,    9},
    {"AcctNumber",     42,    17},
};
// clang-format on

}  // namespace

const RecordLayout kPREFTLayout{
    .module = "modScrubPREFTFile",
    .record_length = 89,
    .layout_length = 89,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubPREFTFile(const std::string& path) { return ScrubRecordFile(path, kPREFTLayout); }

}  // namespace karvex
