// Receiving header file ("RCVHDR"): one record per receipt, keyed by a 10-byte text. Its
// vendor fields share their rule field names with the purchase-order header file.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},
    {0, 10, InUseTest::kFirstByteNotNul},
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Comments",       77,    60},
    {"VendorName1",    137,   25},
    {"VendorName2",    162,   25},
    {"VendorAddress",  187,   25},
    {"VendorCity",     212,   16},
    {"VendorState",    228,   2},
    {"VendorZip",      230,   10},
};
// clang-format on

}  // namespace

const RecordLayout kRcvHeaderLayout{
    .module = "modScrubRcvHeaderFile",
    .record_length = 266,
    .layout_length = 265,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubRcvHeaderFile(const std::string& path) {
  return ScrubRecordFile(path, kRcvHeaderLayout);
}

}  // namespace karvex
