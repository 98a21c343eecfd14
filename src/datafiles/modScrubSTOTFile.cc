// Identifier files "STDAT" and "OTDAT" (one layout): a 2-byte text, then one 20-byte
// identifier per record, which is also what marks the record in use.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {2, 20, InUseTest::kNotBlank},  // "aID"
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"aID",            2,     20},
};
// clang-format on

}  // namespace

const RecordLayout kSTOTLayout{
    .module = "modScrubSTOTFile",
    .record_length = 22,
    .layout_length = 22,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubSTOTFile(const std::string& path) { return ScrubRecordFile(path, kSTOTLayout); }

}  // namespace karvex
