#include "outside/deflate_join.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace karvex {
namespace {

// A raw deflate stream of `data` made by zlib with the given strategy (fixed, dynamic or
// stored blocks, as the level and strategy choose).
std::vector<unsigned char> Deflate(const std::string& data, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<unsigned char> out(deflateBound(&zs, data.size()) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Inflates a raw deflate stream; empty and a failure when it is not one complete stream.
std::string Inflate(const std::vector<unsigned char>& stream) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::string out;
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  EXPECT_EQ(rc, Z_STREAM_END) << "not one complete stream";
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the end of the stream";
  return out;
}

std::string Records(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  const char* names[] = {"Anderson", "Brooks", "Castillo", "Dawson", "Ellison", "Fletcher"};
  std::string s;
  while (s.size() < size) {
    s += names[rng() % 6];
    s += std::string(rng() % 20, ' ');
    s += std::to_string(rng() % 100000);
    if (rng() % 7 == 0) s += static_cast<char>(rng());
  }
  s.resize(size);
  return s;
}

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Chunks deflated each as a whole stream, all but the last made to continue, joined: one
// stream of the whole data, whatever kinds of block the chunks end with.
TEST(DeflateJoinTest, JoinedChunksInflateToTheWholeData) {
  struct Case {
    const char* name;
    int level;
    int strategy;
    std::vector<std::string> chunks;
  };
  const Case cases[] = {
      {"dynamic blocks", 6, Z_DEFAULT_STRATEGY,
       {Records(300000, 1), Records(200000, 2), Records(1000, 3)}},
      {"fixed blocks", 6, Z_FIXED, {Records(5000, 4), Records(7, 5), Records(6000, 6)}},
      {"stored blocks", 0, Z_DEFAULT_STRATEGY, {Noise(70000, 7), Noise(3, 8), Noise(100, 9)}},
      {"incompressible", 9, Z_DEFAULT_STRATEGY, {Noise(100000, 10), Records(100, 11)}},
      {"empty chunks", 6, Z_DEFAULT_STRATEGY, {"", Records(1000, 12), "", ""}},
      {"runs only", 9, Z_DEFAULT_STRATEGY, {std::string(100000, 'a'), std::string(9, 'a')}},
      {"literals only", 6, Z_HUFFMAN_ONLY, {Records(40000, 13), Records(4000, 14)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> joined;
    std::string whole;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      std::vector<unsigned char> stream = Deflate(c.chunks[i], c.level, c.strategy);
      if (i + 1 < c.chunks.size()) {
        ASSERT_TRUE(MakeStreamContinue(stream));
      }
      joined.insert(joined.end(), stream.begin(), stream.end());
      whole += c.chunks[i];
    }
    EXPECT_EQ(Inflate(joined), whole);
  }
}

TEST(DeflateJoinTest, FinalBlockOfAStreamOfSeveralBlocks) {
  // Enough data for zlib to end several blocks; the final one starts after the others.
  const std::vector<unsigned char> stream = Deflate(Records(2000000, 15), 6, Z_DEFAULT_STRATEGY);
  const std::optional<FinalBlock> last = FindFinalBlock(stream.data(), stream.size());
  ASSERT_TRUE(last.has_value());
  EXPECT_GT(last->header_bit, 0u);
  EXPECT_EQ((last->end_bit + 7) / 8, stream.size());
  EXPECT_NE(stream[last->header_bit / 8] & (1u << (last->header_bit % 8)), 0) << "BFINAL";
}

TEST(DeflateJoinTest, WhatIsNoCompleteStreamIsRefusedAndLeftAsItWas) {
  const std::vector<unsigned char> stream = Deflate(Records(50000, 16), 6, Z_DEFAULT_STRATEGY);
  std::vector<std::vector<unsigned char>> bad = {
      {},
      {0x07},                                         // block type 3
      {0x00, 0x05, 0x00, 0x00, 0x00},                 // stored: length and its complement differ
      {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},       // stored block shorter than it says
      std::vector<unsigned char>(stream.begin(), stream.begin() + stream.size() / 2),
      {0x00, 0x00, 0x00, 0xFF, 0xFF},                 // a block, but no final one
  };
  for (std::vector<unsigned char>& b : bad) {
    const std::vector<unsigned char> before = b;
    EXPECT_FALSE(FindFinalBlock(b.data(), b.size()).has_value());
    EXPECT_FALSE(MakeStreamContinue(b));
    EXPECT_EQ(b, before);
  }
}

}  // namespace
}  // namespace karvex
