// A multi-pattern matcher for the leak check: a set of values (Windows-1252 bytes, compared
// without regard to case), built once, then run over any number of byte windows, reporting
// every place where a value occurs and whether it stands there as a whole word or number.
//
// Values are kept as 64-bit keys, not as texts: 8 bytes a distinct value in sorted runs (one
// a top byte of the key), sized once when the set is built, plus a bucket index and a filter
// of about 3 bytes a value.
// A key holds the hash of the value's anchor (its first 8 folded bytes; its first 6 for a
// value of 6 or 7 bytes, its first 4 for one of 4 or 5) in the top 32 bits, its length, 22
// bits of the fingerprint of the whole value and two flags (kSensitive, kWeak), so that the
// values of one anchor and length are one sorted run. A window is scanned with constant work
// per byte: at every start where a word or number may begin (not inside one unless a field
// begins there, not at a byte no value begins with), the anchors beginning there are hashed
// and probed in the filter in batches, prefetched, so that the probes overlap in memory; only
// where the filter says yes are the bucket and keys read (fetched a stage ahead) and the
// fingerprint of the candidate bytes computed. A match carries the candidate's 64-bit
// fingerprint, so that the caller can tell it from a chance collision of 22 bits by comparing
// it with the fingerprints of the values themselves (see Fingerprint()).
//
// A match stands as a whole word or number when a value that starts (ends) with a letter has
// no letter just before (after) it, and one that starts (ends) with a digit no digit, the
// stream's edges counting as neither; each match says whether it does.
#ifndef KARVEX_TRUST_VALUE_MATCHER_H_
#define KARVEX_TRUST_VALUE_MATCHER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace karvex {

class ValueMatcher {
 public:
  // Shorter values are not searched: they occur by chance everywhere.
  static constexpr size_t kMinLength = 4;
  static constexpr size_t kMaxLength = 255;

  // The fingerprint of a value's folded bytes and length; two different texts share one with
  // a probability of about 2^-64.
  static uint64_t Fingerprint(std::string_view value);
  static uint64_t Fingerprint(const uint8_t* bytes, size_t n);

  // What a value's key says of it besides its text, merged over all its occurrences.
  static constexpr unsigned kSensitive = 1;  // some field of a sensitive class holds it
  static constexpr unsigned kWeak = 2;       // every occurrence alone says little

  // Values gathered by one thread, handed to the set with Merge.
  class Batch {
   public:
    Batch();
    // False (nothing added) when `value` is shorter than kMinLength or longer than kMaxLength.
    bool Add(std::string_view value, unsigned flags = 0);

   private:
    friend class ValueMatcher;
    std::vector<std::vector<uint64_t>> parts_;  // by the key's top byte
    std::vector<uint64_t> recent_;  // a value repeated record after record is kept once
    std::array<uint8_t, 256> first_bytes_;  // folded: 1 where a value begins with it
  };

  // Takes every value of `batch`; not while scanning, one caller at a time.
  void Merge(Batch&& batch);
  // Makes the set ready to scan, on up to `threads` threads (0: the machine's, at most eight);
  // no value may be merged afterwards.
  void Build(unsigned threads = 0);
  // True when `value` was added (up to a key collision, about 2^-64 for values of one anchor).
  bool Contains(std::string_view value) const;

  // The distinct keys: about one pair in a million of values of one anchor and length shares
  // a key and counts once (both are still found).
  size_t size() const { return count_; }
  size_t max_length() const { return max_length_; }
  size_t memory_bytes() const;

  struct Match {
    size_t start;  // in the window
    uint32_t length;
    uint64_t fingerprint;  // of the bytes matched
    // Whether the byte before (after) lets the match stand as a whole word or number (see
    // above); the caller decides whether a field's edge counts as well.
    bool bounded_before;
    bool bounded_after;
    bool whole() const { return bounded_before && bounded_after; }
    unsigned flags;  // the value's kSensitive and kWeak
  };

  // Where a stream's words may also begin: the starts of a layout's fields. A start whose byte
  // continues the word or number before it is tried only at such an edge, so that most bytes
  // of a text cost no probe at all.
  struct Edges {
    const std::vector<uint8_t>* starts = nullptr;  // by offset in a record: 1 at an edge
    uint64_t record_length = 0;  // 0: one record at the stream's start (the company file)
    uint64_t window_offset = 0;  // the stream offset of window[0]
    bool At(uint64_t stream_offset) const {
      if (starts == nullptr) return false;
      const uint64_t in_record = record_length == 0 ? stream_offset : stream_offset % record_length;
      return in_record < starts->size() && (*starts)[in_record] != 0;
    }
  };

  // Reports every match that starts in window[first, end): `window` holds `size` bytes of one
  // stream; `stream_begins` when window[0] is its first byte, `stream_ends` when
  // window[size - 1] is its last. The caller gives the window the byte before `first` (unless
  // first is 0 and the stream begins there) and max_length() + 1 bytes from every start
  // (unless the stream ends sooner). `on_match` is called in the order of the starts.
  // A start inside a word or number (its byte of the same kind as the one before) is tried
  // only where `edges` says a field begins: such a match could not stand as a whole word.
  template <typename OnMatch>
  void Scan(const uint8_t* window, size_t size, size_t first, size_t end, bool stream_begins,
            bool stream_ends, const Edges& edges, OnMatch&& on_match) const;

 private:
  struct Probe {
    uint64_t hash;
    size_t start;
  };
  // The candidates of the anchor hashed to `hash` at `start`; appends matches to `out`.
  void Candidates(const uint8_t* window, size_t size, size_t start, uint64_t hash,
                  bool stream_begins, std::vector<Match>& out) const;
  void ScanBlock(const uint8_t* window, size_t size, size_t first, size_t end, bool stream_begins,
                 const Edges& edges, std::vector<Match>& out) const;

  // By the key's top byte; from Build on, each sorted and distinct.
  std::vector<std::vector<uint64_t>> parts_;
  size_t count_ = 0;
  // The index in its part of each bucket's first key, each part's buckets followed by the
  // part's size: bucket b of part p is at b + p.
  std::vector<uint32_t> buckets_;
  int bucket_shift_ = 63;
  std::vector<uint64_t> filter_;  // three bits of a word per anchor hash
  std::array<uint8_t, 256> first_bytes_{};  // 1 for every byte some value begins with
  int filter_shift_ = 63;
  size_t max_length_ = 0;
  bool built_ = false;
};

// The byte a value is compared by: Windows-1252 upper case.
uint8_t FoldCase(uint8_t c);
// Whether a byte is a letter of Windows-1252 (either case).
bool IsLetterCp1252(uint8_t c);

template <typename OnMatch>
void ValueMatcher::Scan(const uint8_t* window, size_t size, size_t first, size_t end,
                        bool stream_begins, bool stream_ends, const Edges& edges,
                        OnMatch&& on_match) const {
  if (count_ == 0) return;
  std::vector<Match> found;
  // Blocks of starts keep the list of matches short and in order.
  constexpr size_t kBlock = size_t{1} << 16;
  for (size_t at = first; at < end; at += kBlock) {
    found.clear();
    ScanBlock(window, size, at, std::min(end, at + kBlock), stream_begins, edges, found);
    for (const Match& m : found) on_match(m);
  }
}

}  // namespace karvex

#endif  // KARVEX_TRUST_VALUE_MATCHER_H_
