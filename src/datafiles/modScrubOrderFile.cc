// Order files ("ORDER" and "AORDER", one layout): one record per order, keyed by a 7-byte
// order number. Four arrays of texts carry scrubbed fields: "Contact" to "CustAddr2" (4 x 32
// at 51), "ShipName" to "ShipAddr2" (3 x 32 at 215), "Notes1" to "Notes4" (4 x 40 at 509),
// "Memo1" and "Memo2" (2 x 40 at 773).
//
// Unlike every other data file, an order file takes only the rules written for it: a rule
// whose file name is not the file's base name (compared without regard to case) is passed
// over, so "ORDER" and "AORDER" each need rules of their own.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 7, InUseTest::kNotBlank},         // order number
    {0, 7, InUseTest::kReadsAsNumber},    // order number
    {0, 7, InUseTest::kFirstByteNotNul},  // order number
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Contact",        51,    32},
    {"CustName",       83,    32},
    {"CustAddr1",      115,   32},
    {"CustAddr2",      147,   32},
    {"CustCity",       179,   20},
    {"CustState",      199,   2},
    {"CustZip",        201,   10},
    {"ShipName",       215,   32},
    {"ShipAddr1",      247,   32},
    {"ShipAddr2",      279,   32},
    {"ShipCity",       311,   20},
    {"ShipState",      331,   2},
    {"ShipZip",        333,   10},
    {"ShipPhone",      343,   12},
    {"EnteredBy",      355,   5},
    {"CustPO",         360,   15},
    {"Notes1",         509,   40},
    {"Notes2",         549,   40},
    {"Notes3",         589,   40},
    {"Notes4",         629,   40},
    {"Memo1",          773,   40},
    {"Memo2",          813,   40},
    {"ccName",         853,   30},
    {"CCNum",          883,   16},
    {"ccExpDate",      899,   4},
    {"CCAuth",         903,   6},
};
// clang-format on

}  // namespace

const RecordLayout kOrderLayout{
    .module = "modScrubOrderFile",
    .record_length = 1283,
    .layout_length = 1282,
    .in_use = kInUse,
    .fields = kFields,
    .filter_by_file_name = true,
};

bool modScrubOrderFile(const std::string& path, std::string_view base_name) {
  return ScrubRecordFile(path, kOrderLayout, base_name);
}

}  // namespace karvex
