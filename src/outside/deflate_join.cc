// Walks a deflate stream block by block without producing its data: block headers are read,
// Huffman codes rebuilt, and every symbol of a compressed block decoded only to find where the
// block ends. That costs a fraction of the compression it follows.
#include "outside/deflate_join.h"

#include <array>
#include <cstring>

#include "platform/coding.h"

namespace karvex {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr uint32_t kNoSymbol = 0xFFFFFFFF;

// Bits of the stream, lowest bit of each byte first, as deflate packs them.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint64_t position() const { return bit_; }
  bool overrun() const { return bit_ > uint64_t{size_} * 8; }

  // The next `n` (at most 32) bits without consuming them; zeros past the end.
  uint32_t Peek(int n) const {
    const size_t byte = static_cast<size_t>(bit_ / 8);
    // Deflate packs its bits from the low end of each byte: the next eight bytes, low byte
    // first, hold them in order on any host.
    uint64_t word = 0;
    if (byte + 8 <= size_) {
      word = DecodeFixed64(data_ + byte);
    } else if (byte < size_) {
      uint8_t tail[8] = {};
      std::memcpy(tail, data_ + byte, size_ - byte);
      word = DecodeFixed64(tail);
    }
    word >>= bit_ % 8;
    return static_cast<uint32_t>(word & ((uint64_t{1} << n) - 1));
  }
  void Skip(uint64_t n) { bit_ += n; }
  uint32_t Read(int n) {
    const uint32_t v = Peek(n);
    bit_ += static_cast<uint64_t>(n);
    return v;
  }
  void AlignToByte() { bit_ = (bit_ + 7) / 8 * 8; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t bit_ = 0;
};

// A canonical Huffman code as a table indexed by the next `bits` bits of the stream: each
// entry holds the symbol and its code length (symbol | length << 16), or kNoSymbol.
class HuffmanTable {
 public:
  // False when the lengths do not form a usable code (over-subscribed, or no code at all).
  bool Build(const uint8_t* lengths, int count) {
    std::array<int, kMaxCodeBits + 1> per_length{};
    bits_ = 0;
    for (int s = 0; s < count; ++s) {
      ++per_length[lengths[s]];
      if (lengths[s] > bits_) bits_ = lengths[s];
    }
    if (bits_ == 0) return false;
    per_length[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = left * 2 - per_length[len];
      if (left < 0) return false;
    }
    std::array<uint32_t, kMaxCodeBits + 2> next{};
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      next[len + 1] = (next[len] + static_cast<uint32_t>(per_length[len])) << 1;
    }
    table_.assign(size_t{1} << bits_, kNoSymbol);
    for (int s = 0; s < count; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      const uint32_t code = next[len]++;
      uint32_t reversed = 0;
      for (int i = 0; i < len; ++i) reversed |= ((code >> i) & 1u) << (len - 1 - i);
      for (uint32_t k = reversed; k < table_.size(); k += 1u << len) {
        table_[k] = static_cast<uint32_t>(s) | static_cast<uint32_t>(len) << 16;
      }
    }
    return true;
  }

  // The next symbol, consumed; -1 for bits that are no code.
  int Decode(BitReader& in) const {
    const uint32_t entry = table_[in.Peek(bits_)];
    if (entry == kNoSymbol) return -1;
    in.Skip(entry >> 16);
    return static_cast<int>(entry & 0xFFFF);
  }

 private:
  int bits_ = 0;
  std::vector<uint32_t> table_;
};

// Extra bits of length symbols 257..285 and of distance symbols 0..29.
int LengthExtraBits(int symbol) {
  if (symbol < 265 || symbol == 285) return 0;
  return (symbol - 261) / 4;
}
int DistanceExtraBits(int symbol) { return symbol < 4 ? 0 : symbol / 2 - 1; }

// Skips the symbols of a compressed block up to its end-of-block symbol.
bool SkipSymbols(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances) {
  for (;;) {
    const int symbol = literals.Decode(in);
    if (symbol < 0 || symbol > 285 || in.overrun()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    in.Skip(static_cast<uint64_t>(LengthExtraBits(symbol)));
    const int distance = distances.Decode(in);
    if (distance < 0 || distance > 29) return false;
    in.Skip(static_cast<uint64_t>(DistanceExtraBits(distance)));
  }
}

bool SkipFixedBlock(BitReader& in) {
  static const std::pair<HuffmanTable, HuffmanTable> fixed = [] {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);
    std::pair<HuffmanTable, HuffmanTable> tables;
    tables.first.Build(lengths, 288);
    tables.second.Build(lengths + 288, 32);
    return tables;
  }();
  return SkipSymbols(in, fixed.first, fixed.second);
}

bool SkipDynamicBlock(BitReader& in) {
  const int literal_count = static_cast<int>(in.Read(5)) + 257;
  const int distance_count = static_cast<int>(in.Read(5)) + 1;
  const int length_code_count = static_cast<int>(in.Read(4)) + 4;
  static constexpr int kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                           11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t length_lengths[19] = {};
  for (int i = 0; i < length_code_count; ++i) {
    length_lengths[kLengthOrder[i]] = static_cast<uint8_t>(in.Read(3));
  }
  HuffmanTable length_code;
  if (!length_code.Build(length_lengths, 19)) return false;
  uint8_t lengths[286 + 30] = {};
  const int total = literal_count + distance_count;
  if (literal_count > 286 || distance_count > 30) return false;
  for (int i = 0; i < total;) {
    const int symbol = length_code.Decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    int repeat;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(in.Read(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(in.Read(3));
    } else {
      repeat = 11 + static_cast<int>(in.Read(7));
    }
    if (i + repeat > total) return false;
    std::memset(lengths + i, value, static_cast<size_t>(repeat));
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // a block needs its end-of-block code
  HuffmanTable literals, distances;
  if (!literals.Build(lengths, literal_count)) return false;
  if (!distances.Build(lengths + literal_count, distance_count)) {
    // A block of literals only may have no distance code at all.
    uint8_t one = 1;
    distances.Build(&one, 1);
  }
  return SkipSymbols(in, literals, distances);
}

}  // namespace

std::optional<FinalBlock> FindFinalBlock(const uint8_t* data, size_t size) {
  BitReader in(data, size);
  for (;;) {
    const uint64_t header = in.position();
    const bool final = in.Read(1) != 0;
    const uint32_t type = in.Read(2);
    bool ok = false;
    if (type == 0) {
      in.AlignToByte();
      const uint32_t length = in.Read(16);
      const uint32_t check = in.Read(16);
      ok = (length ^ 0xFFFF) == check;
      in.Skip(uint64_t{length} * 8);
    } else if (type == 1) {
      ok = SkipFixedBlock(in);
    } else if (type == 2) {
      ok = SkipDynamicBlock(in);
    }
    if (!ok || in.overrun()) return std::nullopt;
    if (final) return FinalBlock{header, in.position()};
  }
}

bool MakeStreamContinue(std::vector<unsigned char>& stream) {
  const std::optional<FinalBlock> last = FindFinalBlock(stream.data(), stream.size());
  if (!last) return false;
  stream[last->header_bit / 8] &= static_cast<unsigned char>(~(1u << (last->header_bit % 8)));
  // The empty stored block: three header bits (not final, type 0) after the final block,
  // then to the byte boundary, then LEN 0 and NLEN 0xFFFF.
  const uint64_t after_header = last->end_bit + 3;
  stream.resize(static_cast<size_t>((after_header + 7) / 8));
  for (uint64_t bit = last->end_bit; bit < uint64_t{stream.size()} * 8; ++bit) {
    stream[bit / 8] &= static_cast<unsigned char>(~(1u << (bit % 8)));
  }
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

}  // namespace karvex
