// Bank files ("KXBANKS"): one record per bank account. The record grew between application
// versions; both layouts share their first 806 bytes, which hold every scrubbed field, and
// differ only in length. The driver picks the layout by the company version.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {10, 40, InUseTest::kNotBlank},         // "Name"
    {10, 40, InUseTest::kFirstByteNotNul},  // "Name"
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Name",           10,    40},
    {"Address",        50,    40},
    {"CityStateZip",   90,    40},
    {"RoutingNumber",  140,   9},
    {"AcctNumber",     149,   20},
    {"DestName",       170,   23},
    {"DestRouting",    193,   10},
    {"OrigName",       203,   23},
    {"OrigRouting",    226,   10},
    {"CoName",         239,   40},
    {"CoAddress",      279,   40},
    {"CoCSZ",          319,   40},
    {"CoPhone",        359,   12},
    {"MICRRouting",    371,   20},
    {"MICRABABank",    391,   20},
    {"MICRAccount",    411,   20},
};
// clang-format on

}  // namespace

const RecordLayout kBanksOlderLayout{
    .module = "modScrubBanksFile",
    .record_length = 914,
    .layout_length = 913,
    .in_use = kInUse,
    .fields = kFields,
};

const RecordLayout kBanksNewerLayout{
    .module = "modScrubBanksFile",
    .record_length = 1437,
    .layout_length = 1436,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubBanksFileOlder(const std::string& path) {
  return ScrubRecordFile(path, kBanksOlderLayout);
}

bool modScrubBanksFileNewer(const std::string& path) {
  return ScrubRecordFile(path, kBanksNewerLayout);
}

}  // namespace karvex
