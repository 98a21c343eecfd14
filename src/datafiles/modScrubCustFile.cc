// Customer file ("CUST"): one record per customer. The five 32-byte texts from 31 to 190 are
// consecutive. "PC" is a signed 32-bit number set from the rule's text as a number, not
// through the field rule.
//
// A record is in use when at least one of the customer code, "Contact" and "Name" is not
// blank, and at least one of the same three has a first byte that is not NUL. The two tests
// need not hold for the same field.
#include <algorithm>
#include <cstdint>

#include "datafiles/datafiles.h"

namespace karvex {
namespace {

struct KeyText {
  uint32_t offset;
  uint32_t width;
};

constexpr KeyText kKeys[] = {
    {0, 10},   // customer code
    {63, 32},  // "Contact"
    {95, 32},  // "Name"
};

bool NotBlank(const uint8_t* record, const KeyText& key) {
  const uint8_t* text = record + key.offset;
  return std::any_of(text, text + key.width, [](uint8_t c) { return c != ' '; });
}

bool FirstByteNotNul(const uint8_t* record, const KeyText& key) { return record[key.offset] != 0; }

bool CustomerInUse(const uint8_t* record) {
  auto any_key = [record](auto test) {
    return std::any_of(std::begin(kKeys), std::end(kKeys),
                       [&](const KeyText& key) { return test(record, key); });
  };
  return any_key(NotBlank) && any_key(FirstByteNotNul);
}

// clang-format off
constexpr FieldSpec kFields[] = {
    // rule field name offset width
    {"Phone",          15,    12},
    {"PC",             27,    4, FieldKind::kPcNumber},
    {"Email",          31,    32},
    {"Contact",        63,    32},
    {"Name",           95,    32},
    {"Addr1",          127,   32},
    {"Addr2",          159,   32},
    {"City",           191,   20},
    {"State",          211,   2},
    {"Zip",            213,   10},
    {"Fax",            514,   12},
};
// clang-format on

}  // namespace

const RecordLayout kCustLayout{
    .module = "modScrubCustFile",
    .record_length = 693,
    .layout_length = 692,
    .in_use = {},
    .fields = kFields,
    .in_use_predicate = CustomerInUse,
};

bool modScrubCustFile(const std::string& path) { return ScrubRecordFile(path, kCustLayout); }

}  // namespace karvex
