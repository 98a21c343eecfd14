// RecordBuilder: one data-file record for a test, as bytes.
//
//   RecordBuilder rec(kVendorLayout, /*seed=*/3);   // 1901 bytes of a known pattern
//   rec.Set("Name1", "Acme Supply").Raw(0, "V0001     ");
//   drive.WriteFile("C:\\DATA\\VENDOR.001", rec.bytes() + other.bytes());
//
// The pattern is printable letters and digits, never a blank, and differs between seeds, so a
// field that is scrubbed, a byte that moves, or a record written at the wrong place all show.
// Set() finds a field of the layout by its rule field name (without regard to case) and
// stores the text left-aligned, filled with spaces or cut at the field's width, the way the
// data files hold texts. Raw() and the number setters write at a plain offset. Every setter
// throws std::out_of_range when it would leave the record.
#ifndef KARVEX_TESTS_SUPPORT_RECORD_BUILDER_H_
#define KARVEX_TESTS_SUPPORT_RECORD_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "scrub/record_scrub.h"

namespace karvex::testing {

class RecordBuilder {
 public:
  // A record of `length` pattern bytes; no layout, so only the offset setters apply.
  explicit RecordBuilder(size_t length, uint32_t seed = 0) : bytes_(Pattern(length, seed)) {}
  // A record of the layout's record length, and its fields for Set().
  explicit RecordBuilder(const RecordLayout& layout, uint32_t seed = 0)
      : layout_(&layout), bytes_(Pattern(layout.record_length, seed)) {}

  // `length` bytes of the pattern of `seed`.
  static std::string Pattern(size_t length, uint32_t seed) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out(length, '\0');
    uint32_t state = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    for (size_t i = 0; i < length; ++i) {
      state = state * 1664525u + 1013904223u;
      out[i] = kAlphabet[(state >> 16) % kAlphabet.size()];
    }
    return out;
  }

  // The named field of the layout, as text: left-aligned, space-filled, cut at its width.
  RecordBuilder& Set(std::string_view rule_name, std::string_view text) {
    const FieldSpec& field = FindField(rule_name);
    return Text(field.offset, field.width, text);
  }
  // `text` at `offset` in a field of `width`: left-aligned, space-filled, cut at the width.
  RecordBuilder& Text(size_t offset, size_t width, std::string_view text) {
    std::string padded(text.substr(0, width));
    padded.resize(width, ' ');
    return Raw(offset, padded);
  }
  // `bytes` exactly as given, at `offset`.
  RecordBuilder& Raw(size_t offset, std::string_view bytes) {
    CheckRange(offset, bytes.size());
    bytes_.replace(offset, bytes.size(), bytes);
    return *this;
  }
  // `width` copies of `byte` at `offset` (spaces for a blank field, zero bytes for a NUL one).
  RecordBuilder& Fill(size_t offset, size_t width, char byte) {
    return Raw(offset, std::string(width, byte));
  }
  RecordBuilder& Int16(size_t offset, int16_t value) { return Little(offset, uint16_t(value), 2); }
  RecordBuilder& Int32(size_t offset, int32_t value) { return Little(offset, uint32_t(value), 4); }
  RecordBuilder& Int64(size_t offset, int64_t value) { return Little(offset, uint64_t(value), 8); }

  const std::string& bytes() const { return bytes_; }

  // Little-endian bytes of a number, for expectations.
  static std::string LittleEndian(uint64_t value, size_t width) {
    std::string out(width, '\0');
    for (size_t i = 0; i < width; ++i) out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
  }

 private:
  const FieldSpec& FindField(std::string_view rule_name) const {
    if (layout_ != nullptr) {
      for (const FieldSpec& field : layout_->fields) {
        if (EqualsIgnoringCase(field.rule_name, rule_name)) return field;
      }
    }
    throw std::out_of_range("no field \"" + std::string(rule_name) + "\" in the layout");
  }
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }
  void CheckRange(size_t offset, size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset) {
      throw std::out_of_range("bytes " + std::to_string(offset) + " to " +
                              std::to_string(offset + n) + " leave a record of " +
                              std::to_string(bytes_.size()) + " bytes");
    }
  }
  RecordBuilder& Little(size_t offset, uint64_t value, size_t width) {
    return Raw(offset, LittleEndian(value, width));
  }

  const RecordLayout* layout_ = nullptr;
  std::string bytes_;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_SUPPORT_RECORD_BUILDER_H_
