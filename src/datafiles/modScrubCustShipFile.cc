// Customer ship-to file ("CUSTSHP"): one ship-to address per record, keyed by a 4-character
// ship-to number. Bytes 4 to 13 hold a 10-byte text that stays as it is.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 4, InUseTest::kNotBlank},         // ship-to number
    {0, 4, InUseTest::kReadsAsNumber},    // ship-to number
    {0, 4, InUseTest::kFirstByteNotNul},  // ship-to number
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Phone",          14,    12},
    {"Email",          26,    32},
    {"Contact",        58,    32},
    {"Name",           90,    32},
    {"Addr1",          122,   32},
    {"Addr2",          154,   32},
    {"City",           186,   20},
    {"State",          206,   2},
    {"Zip",            208,   10},
    {"TaxID",          223,   11},
    {"Fax",            234,   12},
};
// clang-format on

}  // namespace

const RecordLayout kCustShipLayout{
    .module = "modScrubCustShipFile",
    .record_length = 260,
    .layout_length = 259,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubCustShipFile(const std::string& path) {
  return ScrubRecordFile(path, kCustShipLayout);
}

}  // namespace karvex
