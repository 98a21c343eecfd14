// Purchase-order header file ("POHDR"): one record per purchase order, keyed by a 10-byte
// text. Its vendor fields share their rule field names with the receiving header file.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},
    {0, 10, InUseTest::kFirstByteNotNul},
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name  offset width
    {"PONumber",        10,    7},
    {"VendorName1",     47,    25},
    {"VendorName2",     72,    25},
    {"VendorAddress",   97,    25},
    {"VendorCity",      122,   16},
    {"VendorState",     138,   2},
    {"VendorZip",       140,   10},
    {"ShipToName",      150,   40},
    {"ShipToAddress1",  190,   40},
    {"ShipToAddress2",  230,   40},
    {"ShipToCity",      270,   20},
    {"ShipToState",     290,   2},
    {"ShipToZip",       292,   10},
    {"Routing",         314,   20},
    {"FOBPoint",        334,   20},
    {"ShipVia",         354,   20},
};
// clang-format on

}  // namespace

const RecordLayout kPOHeaderLayout{
    .module = "modScrubPOHeaderFile",
    .record_length = 448,
    .layout_length = 447,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubPOHeaderFile(const std::string& path) {
  return ScrubRecordFile(path, kPOHeaderLayout);
}

}  // namespace karvex
