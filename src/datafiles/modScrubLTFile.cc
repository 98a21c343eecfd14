// Identifier file "LTDAT": a 3-byte text, then one 20-byte identifier per record, which is
// also what marks the record in use.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {3, 20, InUseTest::kNotBlank},  // "aID"
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"aID",            3,     20},
};
// clang-format on

}  // namespace

const RecordLayout kLTLayout{
    .module = "modScrubLTFile",
    .record_length = 23,
    .layout_length = 23,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubLTFile(const std::string& path) { return ScrubRecordFile(path, kLTLayout); }

}  // namespace karvex
