// Vendor file ("VENDOR"): one record per vendor. "RemitTo1" to "RemitTo4" are the elements of
// the array of four 32-byte texts at 205. The 1-byte text at 446 is not scrubbed here.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},         // vendor code
    {0, 10, InUseTest::kFirstByteNotNul},  // vendor code
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name  offset width
    {"Name1",           10,    25},
    {"Name2",           35,    25},
    {"Addr",            60,    25},
    {"City",            85,    16},
    {"State",           101,   2},
    {"Zip",             103,   10},
    {"Contact",         113,   25},
    {"Phone",           138,   12},
    {"Fax",             150,   12},
    {"EMail",           162,   32},
    {"FedID",           194,   11},
    {"RemitTo1",        205,   32},
    {"RemitTo2",        237,   32},
    {"RemitTo3",        269,   32},
    {"RemitTo4",        301,   32},
    {"Memo",            333,   60},
    {"DDAcctName",      416,   30},
    {"DDRoutingNum",    447,   9},
    {"DDAcctNum",       456,   17},
    {"DDPrenoteDate",   473,   6},
    {"DDFirstDepDate",  479,   6},
    {"TaxIDNum",        486,   15},
    {"TaxVerifNum",     501,   6},
};
// clang-format on

}  // namespace

const RecordLayout kVendorLayout{
    .module = "modScrubVendorFile",
    .record_length = 1901,
    .layout_length = 1900,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubVendorFile(const std::string& path) { return ScrubRecordFile(path, kVendorLayout); }

}  // namespace karvex
