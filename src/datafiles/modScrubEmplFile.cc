// Employee file ("EMPL"): one record per employee. "MiscSuta2" to "MiscSuta4" are the
// elements 2 to 4 of the array of three 10-byte texts at 7027.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},         // employee code
    {0, 10, InUseTest::kFirstByteNotNul},  // employee code
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name  offset width
    {"LastName",        10,    15},
    {"FirstName",       25,    15},
    {"MiddleInit",      40,    1},
    {"Address",         41,    25},
    {"SocSecNum",       66,    11},
    {"City",            77,    16},
    {"State",           93,    2},
    {"Zip",             95,    10},
    {"Phone",           105,   12},
    {"BirthDate",       117,   6},
    {"DDAcctName",      153,   30},
    {"DDCheckSav",      183,   1},
    {"DDRoutingNum",    184,   9},
    {"DDAcctNum",       193,   17},
    {"DDPrenoteDate",   210,   6},
    {"DDFirstDepDate",  216,   6},
    {"MiscSuta2",       7027,  10},
    {"MiscSuta3",       7037,  10},
    {"MiscSuta4",       7047,  10},
};
// clang-format on

}  // namespace

const RecordLayout kEmplLayout{
    .module = "modScrubEmplFile",
    .record_length = 12485,
    .layout_length = 12484,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubEmplFile(const std::string& path) { return ScrubRecordFile(path, kEmplLayout); }

}  // namespace karvex
