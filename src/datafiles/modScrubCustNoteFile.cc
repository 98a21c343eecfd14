// Customer notes file ("CUSTNOTE"): one note line per record, keyed by the customer code.
// Bytes 10 to 20 hold a 6-byte and a 5-byte text that stay as they are.
#include "datafiles/datafiles.h"

namespace karvex {
namespace {

constexpr InUseCheck kInUse[] = {
    {0, 10, InUseTest::kNotBlank},         // customer code
    {0, 10, InUseTest::kFirstByteNotNul},  // customer code
};

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Text",           21,    60},
};
// clang-format on

}  // namespace

const RecordLayout kCustNoteLayout{
    .module = "modScrubCustNoteFile",
    .record_length = 82,
    .layout_length = 81,
    .in_use = kInUse,
    .fields = kFields,
};

bool modScrubCustNoteFile(const std::string& path) {
  return ScrubRecordFile(path, kCustNoteLayout);
}

}  // namespace karvex
