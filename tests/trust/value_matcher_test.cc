// The leak check's matcher: every place where a value stands as a whole word or number,
// whatever case and however the stream is cut into windows, and nothing else.
#include "trust/value_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace karvex {
namespace {

struct Found {
  uint64_t begin;
  uint32_t length;
  bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "{at " << f.begin << ", " << f.length << " bytes}";
}

// The whole-word matches of `matcher` in `stream`, searched in windows of `piece` starts each, every
// window carrying the byte before its first start and max_length() + 1 bytes after its last,
// as the leak check cuts a file.
std::vector<Found> Scan(const ValueMatcher& matcher, const std::string& stream, size_t piece) {
  std::vector<Found> found;
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  for (size_t first = 0; first < stream.size() || first == 0; first += piece) {
    const size_t from = first == 0 ? 0 : first - 1;
    const size_t end = std::min(stream.size(), first + piece);
    const size_t to = std::min(stream.size(), end + matcher.max_length() + 1);
    matcher.Scan(bytes + from, to - from, first - from, end - from, from == 0,
                 to == stream.size(), {}, [&](const ValueMatcher::Match& m) {
                   EXPECT_EQ(m.fingerprint,
                             ValueMatcher::Fingerprint(bytes + from + m.start, m.length));
                   if (m.whole()) found.push_back({from + m.start, m.length});
                 });
    if (stream.empty()) break;
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.begin, a.length) < std::tie(b.begin, b.length);
  });
  return found;
}

ValueMatcher Built(const std::vector<std::string>& values) {
  ValueMatcher m;
  ValueMatcher::Batch batch;
  for (const std::string& v : values) batch.Add(v);
  m.Merge(std::move(batch));
  m.Build(2);
  return m;
}

TEST(ValueMatcherTest, FindsEveryWholeOccurrenceWhereverTheWindowsAreCut) {
  const std::string long_value(200, 'q');
  const ValueMatcher m =
      Built({"Hollis Wainwright", "Wainwright", "900-12-3456", long_value, "Mark", "A12345"});
  const std::string stream = "xx hollis WAINWRIGHT, ssn 900-12-3456; 900-12-345 " + long_value +
                             " Mark: A12345 and 900-12-3456";
  const size_t mark = 51 + long_value.size();
  const std::vector<Found> expected = {
      {3, 17},                   // ignoring case
      {10, 10},                  // inside the longer value, still a whole word: both
      {26, 11},                  //
      {50, static_cast<uint32_t>(long_value.size())},  //
      {mark, 4},                 // a short value
      {mark + 6, 6},             // letters and digits
      {stream.size() - 11, 11},  // at the very end
  };
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Scan(m, stream, piece), expected);
  }
}

// A value that is part of a longer word or number is no match: the byte beside a letter may
// not be a letter, the byte beside a digit not a digit.
TEST(ValueMatcherTest, APartOfALongerWordOrNumberIsNoMatch) {
  const ValueMatcher m = Built({"Wall", "Chase", "Galvan", "Smith", "420240", "900-12-3456"});
  struct Case {
    const char* text;
    size_t matches;
  };
  const Case cases[] = {
      {"Drywall and more", 0},          {"Purchases ledger", 0},
      {"galvanized nails", 0},          {"SMITHP01", 0},
      {"A1234202401150", 0},            {"1900-12-3456", 0},
      {"900-12-34567", 0},              {"Wall Street", 1},
      {"(chase)", 1},                   {"SMITH01", 1},
      {"key 420240-7", 1},              {"x900-12-3456x", 1},
      {"smith,wall;GALVAN 420240", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(m, c.text, 4).size(), c.matches) << c.text;
  }
}

TEST(ValueMatcherTest, NearMissesAndShortValuesAreNotFound) {
  ValueMatcher::Batch batch;
  EXPECT_FALSE(batch.Add("Ann"));
  EXPECT_FALSE(batch.Add(std::string(ValueMatcher::kMaxLength + 1, 'x')));
  EXPECT_TRUE(batch.Add("Okonkwo"));
  EXPECT_TRUE(batch.Add("Okonkwo"));
  ValueMatcher m;
  m.Merge(std::move(batch));
  m.Build();
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.Contains("okonkwo"));
  EXPECT_FALSE(m.Contains("Okonkw"));
  EXPECT_TRUE(Scan(m, "Ann Okonkow Okonkw0 0konkwo kwo Okonk", 5).empty());
}

TEST(ValueMatcherTest, FoldsWindows1252Letters) {
  const ValueMatcher m = Built({"Ren\xE9" "e Delacroix", "REN\xC9" "E DELACROIX"});
  EXPECT_EQ(m.size(), 1u) << "the same value in two cases";
  EXPECT_TRUE(m.Contains("ren\xE9" "e delacroix"));
  EXPECT_EQ(Scan(m, "..REN\xC9" "E delacroix..", 4), (std::vector<Found>{{2, 15}}));
  EXPECT_TRUE(Scan(m, "Renee Delacroix", 4).empty()) << "e is not \xE9";
  EXPECT_TRUE(Scan(m, "\xE9Ren\xE9" "e Delacroix", 4).empty()) << "a letter before it";
}

TEST(ValueMatcherTest, ManyValuesFromSeveralBatchesEachFoundOnce) {
  std::vector<std::string> values;
  std::string stream;
  ValueMatcher m;
  for (int b = 0; b < 3; ++b) {
    ValueMatcher::Batch batch;
    for (int i = b; i < 30000; i += 3) {
      const std::string v = "cust-" + std::to_string(i * 7919) + "-x";
      batch.Add(v);
    }
    m.Merge(std::move(batch));
  }
  for (int i = 0; i < 30000; ++i) stream += "cust-" + std::to_string(i * 7919) + "-x|";
  m.Build(3);
  // Keys hold 24 bits of a fingerprint beside the anchor: a rare pair of values shares one
  // key and counts once, but each is still found where it stands.
  EXPECT_NEAR(static_cast<double>(m.size()), 30000, 3);
  EXPECT_EQ(Scan(m, stream, 4096).size(), 30000u);
  EXPECT_TRUE(Scan(m, "cust-7918-x cust-15838-y", 16).empty());
}

}  // namespace
}  // namespace karvex
