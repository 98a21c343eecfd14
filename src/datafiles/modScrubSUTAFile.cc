// State unemployment file ("SUTA"): a state identifier per record, keyed by the 2-byte text at
// 0. Bytes 22 to 45 hold four values of 8, 4, 8 and 4 bytes that stay as they are. Only
// blanks (not a leading NUL) mark a record not in use.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 2, InUseTest::kNotBlank},
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"StateID",        2,     20},
};
// clang-format on

}  // namespace

const RecordLayout kSUTALayout{
    .module = "modScrubSUTAFile",
    .record_length = 46,
    .layout_length = 46,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubSUTAFile(const std::string& path) { return ScrubRecordFile(path, kSUTALayout); }

}  // namespace karvex
