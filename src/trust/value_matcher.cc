#include "trust/value_matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "platform/cp1252.h"
#include "trust/parallel.h"

namespace karvex {
namespace {

constexpr size_t kParts = 256;
// Anchor lengths: a value of 4 or 5 bytes is anchored on 4, of 6 or 7 on 6, a longer one on
// its first 8. Six-digit values (dates, codes) are dense among a company's numbers: an anchor
// of their whole six digits keeps the candidates that every date of a text would bring few.
constexpr size_t kShortAnchor = 4;
constexpr size_t kMiddleAnchor = 6;
constexpr size_t kLongAnchor = 8;
constexpr uint64_t kShortSalt = 0x8CB92BA72F3D8DD7ull;
constexpr uint64_t kMiddleSalt = 0x5851F42D4C957F2Dull;
constexpr uint64_t kLongSalt = 0x2545F4914F6CDD1Dull;
constexpr uint64_t kAnchorMask = ~((uint64_t{1} << 32) - 1);
constexpr uint64_t kPrintMask = ((uint64_t{1} << 24) - 1) & ~uint64_t{3};
constexpr uint64_t kFlagMask = 3;
constexpr size_t kRecent = 4096;

const std::array<uint8_t, 256> kFold = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(UpperCp1252(static_cast<char>(c)));
  return t;
}();

// 0 other, 1 letter, 2 digit: what may not stand beside a value's first and last bytes.
const std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<uint8_t>(c);
    t[c] = b >= '0' && b <= '9' ? 2 : IsLetterCp1252(b) ? 1 : 0;
  }
  return t;
}();

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

uint64_t AnchorHash(uint64_t anchor, uint64_t salt) { return Mix(anchor * 0x9E3779B97F4A7C15ull ^ salt); }

// The anchor of a value: its first 8 folded bytes, the first in the top byte, or its first 4
// for a value shorter than 8.
uint64_t AnchorHashOf(const uint8_t* folded, size_t n) {
  uint64_t a = 0;
  const size_t take = n >= kLongAnchor     ? kLongAnchor
                      : n >= kMiddleAnchor ? kMiddleAnchor
                                           : kShortAnchor;
  for (size_t i = 0; i < take; ++i) a = a << 8 | folded[i];
  return AnchorHash(a, take == kLongAnchor     ? kLongSalt
                       : take == kMiddleAnchor ? kMiddleSalt
                                               : kShortSalt);
}

// A key: the anchor's hash in the top 32 bits, the length in the next 8, 22 bits of the
// fingerprint and the value's two flags below. Sorted, the values of one anchor and length
// follow each other, ordered by their fingerprints.
uint64_t KeyOf(uint64_t anchor_hash, size_t length, uint64_t fingerprint, unsigned flags) {
  return (anchor_hash & kAnchorMask) | uint64_t{length} << 24 | (fingerprint & kPrintMask) |
         (flags & kFlagMask);
}

// Two keys of one value (its occurrences with different flags) merged: held by a sensitive
// field if any occurrence is, weak only if every occurrence is.
uint64_t MergeFlags(uint64_t a, uint64_t b) {
  const uint64_t sensitive = (a | b) & ValueMatcher::kSensitive;
  const uint64_t weak = a & b & ValueMatcher::kWeak;
  return (a & ~kFlagMask) | sensitive | weak;
}

size_t LengthOf(uint64_t key) { return key >> 24 & 0xFF; }

// The three bits of a filter word an anchor sets, drawn from the anchor bits every key keeps.
inline uint64_t FilterBits(uint64_t hash) {
  const uint64_t h = (hash >> 32) * 0x9E3779B97F4A7C15ull;
  return uint64_t{1} << (h >> 58) | uint64_t{1} << (h >> 52 & 63) | uint64_t{1} << (h >> 46 & 63);
}

uint64_t FoldedFingerprint(const uint8_t* folded, size_t n) {
  uint64_t h = 0x51ED27B8F0C3A5E9ull ^ n * 0xC2B2AE3D27D4EB4Full;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, folded + i, 8);
    h = Mix(h ^ w) + 0x9E3779B97F4A7C15ull;
  }
  uint64_t w = 0;
  for (size_t k = 0; i + k < n; ++k) w |= uint64_t{folded[i + k]} << (8 * k);
  return Mix(h ^ w ^ 0xFF51AFD7ED558CCDull);
}

// Whether the bytes beside window[start, start + length) let it stand as a whole word or
// number: bit 0 the byte before, bit 1 the byte after.
uint8_t Bounds(const uint8_t* window, size_t size, size_t start, size_t length,
               bool stream_begins) {
  const uint8_t head = kClass[window[start]];
  const bool before = head == 0 || (start == 0 && stream_begins) || kClass[window[start - 1]] != head;
  // At the window's end the stream ends too (the caller's promise).
  const uint8_t tail = kClass[window[start + length - 1]];
  const bool after = tail == 0 || start + length == size || kClass[window[start + length]] != tail;
  return static_cast<uint8_t>((before ? 1 : 0) | (after ? 2 : 0));
}

// Sorts `keys` and keeps each value once, its flags merged.
void SortDistinct(std::vector<uint64_t>& keys) {
  std::sort(keys.begin(), keys.end());
  size_t kept = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (kept > 0 && (keys[kept - 1] & ~kFlagMask) == (keys[i] & ~kFlagMask)) {
      keys[kept - 1] = MergeFlags(keys[kept - 1], keys[i]);
    } else {
      keys[kept++] = keys[i];
    }
  }
  keys.resize(kept);
}

}  // namespace

uint8_t FoldCase(uint8_t c) { return kFold[c]; }

bool IsLetterCp1252(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return true;
    default:
      return c >= 0xC0 && c != 0xD7 && c != 0xF7;
  }
}

uint64_t ValueMatcher::Fingerprint(const uint8_t* bytes, size_t n) {
  uint8_t folded[kMaxLength];
  n = std::min(n, kMaxLength);
  for (size_t i = 0; i < n; ++i) folded[i] = kFold[bytes[i]];
  return FoldedFingerprint(folded, n);
}

uint64_t ValueMatcher::Fingerprint(std::string_view value) {
  return Fingerprint(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

ValueMatcher::Batch::Batch() : parts_(kParts), recent_(kRecent, 0), first_bytes_{} {}

bool ValueMatcher::Batch::Add(std::string_view value, unsigned flags) {
  const size_t n = value.size();
  if (n < kMinLength || n > kMaxLength) return false;
  uint8_t folded[kMaxLength];
  for (size_t i = 0; i < n; ++i) folded[i] = kFold[static_cast<uint8_t>(value[i])];
  const uint64_t key = KeyOf(AnchorHashOf(folded, n), n, FoldedFingerprint(folded, n), flags);
  first_bytes_[folded[0]] = 1;
  uint64_t& seen = recent_[Mix(key) % kRecent];
  if (seen == key) return true;
  seen = key;
  std::vector<uint64_t>& part = parts_[key >> 56];
  // Before a part grows, the values it holds twice are dropped: a batch keeps about as many
  // keys as it has distinct values, not one a record.
  if (part.size() == part.capacity() && part.size() >= 1024) {
    const size_t before = part.size();
    SortDistinct(part);
    if (part.size() * 4 > before * 3) part.reserve(before * 2);  // few twice: let it grow
  }
  part.push_back(key);
  return true;
}

void ValueMatcher::Merge(Batch&& batch) {
  if (built_) throw std::logic_error("ValueMatcher::Merge after Build");
  if (parts_.empty()) parts_.resize(kParts);
  for (int c = 0; c < 256; ++c) {
    // A folded byte stands for every byte that folds to it.
    if (batch.first_bytes_[kFold[c]]) first_bytes_[c] = 1;
  }
  for (size_t p = 0; p < kParts; ++p) {
    std::vector<uint64_t>& from = batch.parts_[p];
    for (uint64_t key : from) max_length_ = std::max(max_length_, LengthOf(key));
    if (parts_[p].empty()) {
      parts_[p] = std::move(from);
    } else {
      parts_[p].insert(parts_[p].end(), from.begin(), from.end());
    }
    std::vector<uint64_t>().swap(from);
  }
}

void ValueMatcher::Build(unsigned threads) {
  if (built_) return;
  if (parts_.empty()) parts_.resize(kParts);
  // Each part sorted on its own; the parts follow each other in key order.
  RunTasks(kParts, threads, [&](size_t p, unsigned) { SortDistinct(parts_[p]); });
  size_t count = 0;
  for (const std::vector<uint64_t>& part : parts_) count += part.size();
  count_ = count;
  // The parts stay where they are, one sorted run each: joining them would hold every key
  // twice for a while. About four keys a bucket (one byte a value); each part's buckets are
  // followed by the part's end.
  const size_t bucket_count =
      std::clamp<size_t>(std::bit_ceil(std::max<size_t>(count / 4, 1)), kParts,
                         size_t{1} << 24);
  bucket_shift_ = 64 - std::countr_zero(bucket_count);
  const size_t per_part = bucket_count / kParts;
  buckets_.assign(bucket_count + kParts, 0);
  for (size_t p = 0; p < kParts; ++p) {
    const std::vector<uint64_t>& part = parts_[p];
    for (size_t j = 0, i = 0; j <= per_part; ++j) {
      const size_t b = p * per_part + j;
      while (i < part.size() && (part[i] >> bucket_shift_) < b) ++i;
      buckets_[b + p] = static_cast<uint32_t>(i);
    }
  }
  const size_t words = std::clamp<size_t>(std::bit_ceil(std::max<size_t>(count / 4, 1)),
                                          size_t{1} << 10, size_t{1} << 21);
  filter_shift_ = 64 - std::countr_zero(words);
  filter_.assign(words, 0);
  for (const std::vector<uint64_t>& part : parts_) {
    for (uint64_t key : part) filter_[key >> filter_shift_] |= FilterBits(key);
  }
  built_ = true;
}

bool ValueMatcher::Contains(std::string_view value) const {
  const size_t n = value.size();
  if (!built_ || n < kMinLength || n > kMaxLength) return false;
  uint8_t folded[kMaxLength];
  for (size_t i = 0; i < n; ++i) folded[i] = kFold[static_cast<uint8_t>(value[i])];
  const uint64_t key = KeyOf(AnchorHashOf(folded, n), n, FoldedFingerprint(folded, n), 0);
  const std::vector<uint64_t>& part = parts_[key >> 56];
  const auto at = std::lower_bound(part.begin(), part.end(), key);
  return at != part.end() && (*at & ~kFlagMask) == key;
}

size_t ValueMatcher::memory_bytes() const {
  size_t keys = 0;
  for (const std::vector<uint64_t>& part : parts_) keys += part.capacity();
  return keys * sizeof(uint64_t) + buckets_.capacity() * sizeof(uint32_t) +
         filter_.capacity() * sizeof(uint64_t);
}

void ValueMatcher::Candidates(const uint8_t* window, size_t size, size_t start, uint64_t hash,
                              bool stream_begins, std::vector<Match>& out) const {
  const uint64_t anchor = hash & kAnchorMask;
  const size_t slot = static_cast<size_t>((hash >> bucket_shift_) + (hash >> 56));
  const uint64_t* keys = parts_[hash >> 56].data();
  const uint64_t* begin = keys + buckets_[slot];
  const uint64_t* last = keys + buckets_[slot + 1];
  const uint64_t* at = std::lower_bound(begin, last, anchor);
  // One run of keys a length: the candidate's fingerprint is computed once for each.
  while (at != last && (*at & kAnchorMask) == anchor) {
    const size_t length = LengthOf(*at);
    const uint64_t run = anchor | uint64_t{length} << 24;
    const uint64_t* run_end = std::upper_bound(at, last, run | kPrintMask);
    if (start + length <= size) {
      const uint64_t fingerprint = Fingerprint(window + start, length);
      const uint64_t want = run | (fingerprint & kPrintMask);
      const uint64_t* found = std::lower_bound(at, run_end, want);
      if (found != run_end && (*found & ~kFlagMask) == want) {
        const uint8_t bounds = Bounds(window, size, start, length, stream_begins);
        out.push_back({start, static_cast<uint32_t>(length), fingerprint, (bounds & 1) != 0,
                       (bounds & 2) != 0, static_cast<unsigned>(*found & kFlagMask)});
      }
    }
    at = run_end;
  }
}

void ValueMatcher::ScanBlock(const uint8_t* window, size_t size, size_t first, size_t end,
                             bool stream_begins, const Edges& edges,
                             std::vector<Match>& out) const {
  end = std::min(end, size >= kMinLength ? size - kMinLength + 1 : 0);
  if (first >= end) return;
  const uint64_t* filter = filter_.data();
  const int shift = filter_shift_;
  // The folded bytes from the start on, the start's in the top byte; bytes past the window
  // read as 0 (no anchor of 8 is tried there).
  const auto byte_at = [&](size_t i) -> uint64_t { return i < size ? kFold[window[i]] : 0; };
  uint64_t w = 0;
  for (size_t i = 0; i < kLongAnchor; ++i) w = w << 8 | byte_at(first + i);
  constexpr size_t kBatch = 32;
  std::array<Probe, 3 * kBatch> probes;
  for (size_t s = first; s < end;) {
    const size_t stop = std::min(end, s + kBatch);
    size_t n = 0;
    for (; s < stop; ++s, w = w << 8 | byte_at(s + kLongAnchor - 1)) {
      if (!first_bytes_[window[s]]) continue;  // no value begins so (a space, a NUL)
      if (s > 0) {  // at 0 the stream begins (the caller's promise)
        const uint8_t kind = kClass[window[s]];
        if (kind != 0 && kClass[window[s - 1]] == kind && !edges.At(edges.window_offset + s)) {
          continue;
        }
      }
      const uint64_t h4 = AnchorHash(w >> 32, kShortSalt);
      __builtin_prefetch(filter + (h4 >> shift));
      probes[n++] = {h4, s};
      if (s + kMiddleAnchor <= size) {
        const uint64_t h6 = AnchorHash(w >> 16, kMiddleSalt);
        __builtin_prefetch(filter + (h6 >> shift));
        probes[n++] = {h6, s};
      }
      if (s + kLongAnchor <= size) {
        const uint64_t h8 = AnchorHash(w, kLongSalt);
        __builtin_prefetch(filter + (h8 >> shift));
        probes[n++] = {h8, s};
      }
    }
    // The probes the filter lets through, their buckets and keys fetched a stage ahead of
    // their use, so that the misses of one batch overlap.
    size_t passed = 0;
    for (size_t k = 0; k < n; ++k) {
      const uint64_t bits = FilterBits(probes[k].hash);
      if ((filter[probes[k].hash >> shift] & bits) != bits) continue;
      __builtin_prefetch(buckets_.data() + (probes[k].hash >> bucket_shift_) +
                         (probes[k].hash >> 56));
      probes[passed++] = probes[k];
    }
    std::array<uint32_t, 3 * kBatch> firsts;
    for (size_t k = 0; k < passed; ++k) {
      const uint64_t h = probes[k].hash;
      firsts[k] = buckets_[static_cast<size_t>((h >> bucket_shift_) + (h >> 56))];
      __builtin_prefetch(parts_[h >> 56].data() + firsts[k]);
    }
    for (size_t k = 0; k < passed; ++k) {
      Candidates(window, size, probes[k].start, probes[k].hash, stream_begins, out);
    }
  }
  // Within one start the short and the long anchor's matches may come in either order.
  std::stable_sort(out.begin(), out.end(),
                   [](const Match& a, const Match& b) { return a.start < b.start; });
}

}  // namespace karvex
