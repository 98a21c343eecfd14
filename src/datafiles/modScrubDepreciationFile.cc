// Depreciation file ("ADRDAT"): three 25-byte description lines per record. A record is in
// use when the signed 16-bit integers at 0 and at 6 are both non-zero and the 6-byte text at
// 84, read as a number, is non-zero. None of the three is ever changed.
#include <cstdint>

#include "datafiles/datafiles.h"
#include "platform/coding.h"

namespace karvex {
namespace {

constexpr uint32_t kFirstNumberAt = 0;   // int16, little-endian
constexpr uint32_t kSecondNumberAt = 6;  // int16, little-endian
constexpr uint32_t kNumericTextAt = 84;
constexpr uint32_t kNumericTextWidth = 6;

bool Int16NotZero(const uint8_t* bytes) { return DecodeFixed16(bytes) != 0; }

// Reads the text as the application reads a number typed into it: spaces, tabs and line feeds
// are ignored wherever they stand, then an optional sign, digits and at most one decimal
// point; reading stops at the first other byte (a NUL included). The value is non-zero exactly
// when a digit other than 0 is taken before reading stops. An exponent cannot change that, so
// none is read; a radix prefix ("&H1") is not a number here and reads as 0.
bool ReadsAsNonZeroNumber(const uint8_t* text, uint32_t width) {
  bool sign_allowed = true;
  bool point_seen = false;
  for (uint32_t i = 0; i < width; ++i) {
    const uint8_t c = text[i];
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if (sign_allowed && (c == '+' || c == '-')) {
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c == '.' && !point_seen) {
      point_seen = true;
    } else if (c >= '1' && c <= '9') {
      return true;
    } else if (c != '0') {
      return false;
    }
  }
  return false;
}

bool DepreciationInUse(const uint8_t* record) {
  return ReadsAsNonZeroNumber(record + kNumericTextAt, kNumericTextWidth) &&
         Int16NotZero(record + kFirstNumberAt) && Int16NotZero(record + kSecondNumberAt);
}

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Desc1",          9,     25},
    {"Desc2",          34,    25},
    {"Desc3",          59,    25},
};
// clang-format on

}  // namespace

const RecordLayout kDepreciationLayout{
    .module = "modScrubDepreciationFile",
    .record_length = 542,
    .layout_length = 541,
    .in_use = {},
    .fields = kFields,
    .in_use_predicate = DepreciationInUse,
};

bool modScrubDepreciationFile(const std::string& path) {
  return ScrubRecordFile(path, kDepreciationLayout);
}

}  // namespace karvex
