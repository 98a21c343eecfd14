// A multi-pattern matcher for the leak check: a set of values (Windows-1252 bytes, compared
// without regard to case), built once, then run over any number of byte streams in one pass
// each, reporting every place where a value occurs.
//
// Values are kept as 64-bit fingerprints of their folded bytes, not as texts, so that memory
// is about 100 bytes per distinct value whatever their lengths (the filter stops growing at
// 16 MiB), and a value that occurs in many records is held once. A stream is scanned with a filter
// on the last four bytes of every value: at each byte, the last four bytes read select one word of
// lengths; only for the lengths it names is the fingerprint of the bytes ending there looked up, in
// a bit table first and in the table of values only where its bit is set. Two different texts of
// one length share a fingerprint with a probability of about 2^-64.
#ifndef KARVEX_TRUST_VALUE_MATCHER_H_
#define KARVEX_TRUST_VALUE_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace karvex {

// Where a value was collected from; the matcher keeps it for the first occurrence added.
struct ValueOrigin {
  uint32_t file = 0;    // the collector's numbering
  uint32_t field = 0;   // the collector's numbering
  uint64_t record = 0;  // from 1
};

class ValueMatcher {
 public:
  // Shorter values are not searched: they occur by chance everywhere.
  static constexpr size_t kMinLength = 4;
  static constexpr size_t kMaxLength = 255;

  // Adds a value; false (nothing added) when it is shorter than kMinLength or longer than
  // kMaxLength. A value already added keeps its first origin.
  bool Add(std::string_view value, const ValueOrigin& origin);
  // Adds every value of `other` (not built) that this set lacks; of a value in both, the
  // origin that comes first (by file, then record) is kept.
  void Merge(const ValueMatcher& other);
  // True when `value` was added.
  bool Contains(std::string_view value) const;
  // Makes the set ready to scan; no value may be added afterwards.
  void Build();

  size_t size() const { return count_; }
  size_t memory_bytes() const;

  // One occurrence: the value's length and origin, ending just before `end` (an offset in
  // the stream).
  struct Match {
    uint64_t end;
    uint32_t length;
    ValueOrigin origin;
  };
  using MatchFn = std::function<void(const Match&)>;

  // Runs the matcher over one stream fed in pieces of any size.
  class Scanner {
   public:
    Scanner(const ValueMatcher& matcher, MatchFn on_match);
    void Feed(const uint8_t* bytes, size_t n);
    uint64_t bytes_seen() const { return seen_; }

   private:
    void Candidates(const uint8_t* piece, size_t end, uint64_t lengths);

    const ValueMatcher& m_;
    MatchFn on_match_;
    std::vector<uint8_t> tail_;  // the stream's last bytes, up to the longest value less one
    uint32_t window_ = 0;
    uint64_t seen_ = 0;
  };

 private:
  struct Slot {
    uint64_t key = 0;  // 0: empty
    ValueOrigin origin;
    uint32_t suffix = 0;  // the value's last four folded bytes
    uint32_t length = 0;
  };
  void Insert(const Slot& slot);
  static uint64_t KeyOf(std::string_view value);
  void Grow();
  Slot* Find(uint64_t key);
  const Slot* Find(uint64_t key) const;

  std::vector<Slot> slots_;
  size_t count_ = 0;
  std::vector<uint32_t> suffixes_;  // the last four folded bytes of every distinct value
  std::vector<uint8_t> lengths_;    // and its length, by slot order of insertion
  std::vector<uint64_t> filter_;    // length words, indexed by a hash of the last 4 bytes
  int filter_shift_ = 32;
  std::vector<uint64_t> key_filter_;  // one bit per fingerprint (hashed), before the slots
  int key_shift_ = 52;
  size_t max_length_ = 0;
  bool built_ = false;
};

// The byte a value is compared by: Windows-1252 upper case.
uint8_t FoldCase(uint8_t c);

}  // namespace karvex

#endif  // KARVEX_TRUST_VALUE_MATCHER_H_
