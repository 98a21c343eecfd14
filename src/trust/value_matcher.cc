#include "trust/value_matcher.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "platform/cp1252.h"

namespace karvex {
namespace {

constexpr uint64_t kPolynomial = 0x100000001B3ull * 0x9E3779B97F4A7C15ull | 1;
constexpr uint64_t kLengthSalt = 0xD6E8FEB86659FD93ull;
// Lengths kMinLength .. kMinLength + 62 have a bit of their own in a length word; longer
// values share the last bit, which asks for every longer length to be looked up.
constexpr unsigned kLongBit = 63;

const std::array<uint8_t, 256> kFold = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(UpperCp1252(static_cast<char>(c)));
  return t;
}();

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x | 1;  // never 0, the mark of an empty slot
}

// The fingerprint of folded bytes taken from the last towards the first, so that a scanner
// can extend it one byte at a time backwards from where a value would end.
uint64_t Step(uint64_t h, uint8_t folded) { return h * kPolynomial + folded + 1; }
uint64_t Key(uint64_t h, size_t length) { return Mix(h ^ (length * kLengthSalt)); }

unsigned LengthBit(size_t length) {
  return static_cast<unsigned>(std::min<size_t>(length - ValueMatcher::kMinLength, kLongBit));
}

uint32_t FilterHash(uint32_t window) { return window * 0x9E3779B1u; }

}  // namespace

uint8_t FoldCase(uint8_t c) { return kFold[c]; }

uint64_t ValueMatcher::KeyOf(std::string_view value) {
  uint64_t h = 0;
  for (size_t i = value.size(); i-- > 0;) h = Step(h, kFold[static_cast<uint8_t>(value[i])]);
  return Key(h, value.size());
}

bool ValueMatcher::Contains(std::string_view value) const {
  if (slots_.empty() || value.size() < kMinLength || value.size() > kMaxLength) return false;
  const uint64_t key = KeyOf(value);
  return Find(key)->key == key;
}

bool ValueMatcher::Add(std::string_view value, const ValueOrigin& origin) {
  if (built_) throw std::logic_error("ValueMatcher::Add after Build");
  if (value.size() < kMinLength || value.size() > kMaxLength) return false;
  Slot slot{KeyOf(value), origin, 0, static_cast<uint32_t>(value.size())};
  for (size_t i = value.size() - kMinLength; i < value.size(); ++i) {
    slot.suffix = slot.suffix << 8 | kFold[static_cast<uint8_t>(value[i])];
  }
  Insert(slot);
  return true;
}

void ValueMatcher::Insert(const Slot& slot) {
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  Slot* at = Find(slot.key);
  if (at->key == slot.key) {
    const auto first = [](const ValueOrigin& o) { return std::pair(o.file, o.record); };
    if (first(slot.origin) < first(at->origin)) at->origin = slot.origin;
    return;
  }
  *at = slot;
  ++count_;
  max_length_ = std::max<size_t>(max_length_, slot.length);
}

void ValueMatcher::Merge(const ValueMatcher& other) {
  if (built_) throw std::logic_error("ValueMatcher::Merge after Build");
  for (const Slot& s : other.slots_) {
    if (s.key != 0) Insert(s);
  }
}

void ValueMatcher::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
  for (const Slot& s : old) {
    if (s.key != 0) *Find(s.key) = s;
  }
}

ValueMatcher::Slot* ValueMatcher::Find(uint64_t key) {
  return const_cast<Slot*>(static_cast<const ValueMatcher*>(this)->Find(key));
}

const ValueMatcher::Slot* ValueMatcher::Find(uint64_t key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(key) & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == key || slots_[i].key == 0) return &slots_[i];
  }
}

void ValueMatcher::Build() {
  // About eight filter words per distinct value keeps chance candidates rare, within bounds.
  const size_t want = std::clamp<size_t>(std::bit_ceil(std::max<size_t>(count_, 1) * 8),
                                         size_t{1} << 12, size_t{1} << 21);
  filter_.assign(want, 0);
  filter_shift_ = 32 - std::countr_zero(want);
  for (const Slot& s : slots_) {
    if (s.key != 0)
      filter_[FilterHash(s.suffix) >> filter_shift_] |= uint64_t{1} << LengthBit(s.length);
  }
  // A bit per fingerprint, about sixteen bits per value: most lengths a candidate asks about
  // are ruled out here, in a table small enough to stay in the cache, before the slots.
  const size_t bits = std::clamp<size_t>(std::bit_ceil(std::max<size_t>(count_, 1) * 16),
                                         size_t{1} << 12, size_t{1} << 27);
  key_filter_.assign(bits / 64, 0);
  key_shift_ = 64 - std::countr_zero(bits);
  for (const Slot& slot : slots_) {
    if (slot.key != 0)
      key_filter_[(slot.key >> key_shift_) / 64] |= uint64_t{1} << (slot.key >> key_shift_) % 64;
  }
  if (slots_.empty()) slots_.assign(64, Slot{});
  built_ = true;
}

size_t ValueMatcher::memory_bytes() const {
  return slots_.capacity() * sizeof(Slot) +
         (filter_.capacity() + key_filter_.capacity()) * sizeof(uint64_t);
}

ValueMatcher::Scanner::Scanner(const ValueMatcher& matcher, MatchFn on_match)
    : m_(matcher), on_match_(std::move(on_match)) {
  if (!m_.built_) throw std::logic_error("ValueMatcher::Scanner before Build");
}

void ValueMatcher::Scanner::Feed(const uint8_t* bytes, size_t n) {
  if (n == 0 || m_.count_ == 0) {
    seen_ += n;
    return;
  }
  const uint64_t* filter = m_.filter_.data();
  const int shift = m_.filter_shift_;
  uint32_t window = window_;
  const uint64_t before = seen_;
  for (size_t i = 0; i < n; ++i) {
    window = window << 8 | kFold[bytes[i]];
    const uint64_t lengths = filter[FilterHash(window) >> shift];
    if (lengths == 0 || before + i + 1 < kMinLength) continue;
    seen_ = before + i + 1;
    Candidates(bytes, i + 1, lengths);
  }
  window_ = window;
  seen_ = before + n;
  // Keep the last bytes a value ending in the next piece may begin with.
  const size_t keep = m_.max_length_ - 1;
  if (n >= keep) {
    tail_.assign(bytes + n - keep, bytes + n);
  } else {
    tail_.insert(tail_.end(), bytes, bytes + n);
    if (tail_.size() > keep) tail_.erase(tail_.begin(), tail_.end() - static_cast<ptrdiff_t>(keep));
  }
}

// The values that may end just before piece[end], the bytes before the piece being in tail_;
// `seen_` is the stream offset of that end.
void ValueMatcher::Scanner::Candidates(const uint8_t* piece, size_t end, uint64_t lengths) {
  size_t reach = std::min(tail_.size() + end, m_.max_length_);
  if ((lengths >> kLongBit & 1) == 0) {
    reach = std::min<size_t>(reach, kMinLength + 63 - std::countl_zero(lengths));
  }
  uint64_t h = 0;
  for (size_t length = 1; length <= reach; ++length) {
    const uint8_t byte = length <= end ? piece[end - length] : tail_[tail_.size() - (length - end)];
    h = Step(h, kFold[byte]);
    if (length < kMinLength) continue;
    if ((lengths >> LengthBit(length) & 1) == 0) continue;
    const uint64_t key = Key(h, length);
    const uint64_t bit = key >> m_.key_shift_;
    if ((m_.key_filter_[bit / 64] >> (bit % 64) & 1) == 0) continue;
    const Slot* slot = m_.Find(key);
    if (slot->key == key) on_match_({seen_, static_cast<uint32_t>(length), slot->origin});
  }
}

}  // namespace karvex
