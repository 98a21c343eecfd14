// Little-endian integers in byte buffers: the numbers of the rules file, the data files, the
// company list file and the company settings record are all stored this way, whatever the
// byte order of the machine. The buffers are the callers' (char or uint8_t); nothing is
// checked here, the caller has made sure the bytes are there.
#ifndef KARVEX_PLATFORM_CODING_H_
#define KARVEX_PLATFORM_CODING_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvex {

// `value` in the `width` bytes at `dst`, low byte first, as two's complement: cut to its low
// bytes when `width` is less than 8, sign-extended (0x00 or 0xFF) when it is more.
inline void EncodeInteger(void* dst, size_t width, int64_t value) {
  auto* out = static_cast<unsigned char*>(dst);
  const auto bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < width; ++i) {
    out[i] = i < 8 ? static_cast<unsigned char>(bits >> (8 * i)) : (value < 0 ? 0xFF : 0x00);
  }
}

inline void EncodeFixed16(void* dst, uint16_t value) { EncodeInteger(dst, 2, value); }
inline void EncodeFixed32(void* dst, uint32_t value) { EncodeInteger(dst, 4, value); }
inline void EncodeFixed64(void* dst, uint64_t value) {
  EncodeInteger(dst, 8, static_cast<int64_t>(value));
}

// The unsigned number in the `width` bytes (at most 8) at `src`, low byte first.
inline uint64_t DecodeUnsigned(const void* src, size_t width) {
  const auto* in = static_cast<const unsigned char*>(src);
  uint64_t value = 0;
  for (size_t i = width; i > 0; --i) value = value << 8 | in[i - 1];
  return value;
}

inline uint16_t DecodeFixed16(const void* src) {
  return static_cast<uint16_t>(DecodeUnsigned(src, 2));
}
inline uint32_t DecodeFixed32(const void* src) {
  return static_cast<uint32_t>(DecodeUnsigned(src, 4));
}
inline uint64_t DecodeFixed64(const void* src) { return DecodeUnsigned(src, 8); }

// Appends the 2 or 4 bytes of `value` to `dst`.
inline void PutFixed16(std::string& dst, uint16_t value) {
  char bytes[2];
  EncodeFixed16(bytes, value);
  dst.append(bytes, sizeof bytes);
}
inline void PutFixed32(std::string& dst, uint32_t value) {
  char bytes[4];
  EncodeFixed32(bytes, value);
  dst.append(bytes, sizeof bytes);
}

}  // namespace karvex

#endif  // KARVEX_PLATFORM_CODING_H_
