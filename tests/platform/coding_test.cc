/*
 * Pins down the byte layout of integer coding: exact bytes for encoding, round trips at 16, 32 and
 * 64 bits, and appending to a string.
 */
#include "platform/coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace karvex {
namespace {

std::string Bytes(size_t width, int64_t value) {
  // The '?' filling makes any byte that the encoder leaves unwritten show up in the comparison.
  std::string out(width, '?');
  EncodeInteger(out.data(), width, value);
  return out;
}

TEST(CodingTest, EncodesLowByteFirstInTwosComplement) {
  EXPECT_EQ(Bytes(2, 0x1234), std::string("\x34\x12", 2));
  EXPECT_EQ(Bytes(2, -2), std::string("\xFE\xFF", 2));
  EXPECT_EQ(Bytes(4, 0x01020304), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(Bytes(8, -1), std::string(8, '\xFF'));
  // Narrower fields take the low bytes; wider ones carry the sign on.
  EXPECT_EQ(Bytes(1, 0x1234), std::string("\x34", 1));
  // This field is two bytes wider than the 64-bit value, so the extra bytes repeat the sign: FF
  // for -3, zero for 3.
  EXPECT_EQ(Bytes(10, -3), std::string("\xFD\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10));
  EXPECT_EQ(Bytes(10, 3), std::string("\x03\0\0\0\0\0\0\0\0\0", 10));
}

TEST(CodingTest, DecodesWhatItEncodes) {
  char buffer[8];
  for (const uint16_t v :
       {uint16_t{0}, uint16_t{1}, uint16_t{0x00FF}, uint16_t{0x8000}, uint16_t{0xFFFF}}) {
    EncodeFixed16(buffer, v);
    EXPECT_EQ(DecodeFixed16(buffer), v);
  }
  for (const uint32_t v : {0u, 0x80u, 0x12345678u, 0xFFFFFFFFu}) {
    EncodeFixed32(buffer, v);
    EXPECT_EQ(DecodeFixed32(buffer), v);
  }
  for (const uint64_t v : {uint64_t{0}, uint64_t{0x0102030405060708}, ~uint64_t{0}}) {
    EncodeFixed64(buffer, v);
    EXPECT_EQ(DecodeFixed64(buffer), v);
  }
  // The high bit of every byte survives (no sign extension from char).
  const unsigned char high[4] = {0x80, 0x81, 0xFE, 0xFF};
  // With sign extension, 0x80 would become 0xFFFFFF80 and spoil the bytes above it.
  EXPECT_EQ(DecodeFixed32(high), 0xFFFE8180u);
  EXPECT_EQ(DecodeFixed16(high + 2), 0xFFFEu);
}

TEST(CodingTest, PutAppends) {
  // The leading x shows that text already in the string is kept.
  std::string out = "x";
  PutFixed16(out, 0x0201);
  PutFixed32(out, 0x06050403);
  EXPECT_EQ(out, std::string("x\x01\x02\x03\x04\x05\x06", 7));
}

}  // namespace
}  // namespace karvex
