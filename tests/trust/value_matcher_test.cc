// The leak check's matcher: every occurrence of every value, whatever case and however the
// stream is cut into pieces, and nothing else.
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
  uint64_t record;
  bool operator==(const Found&) const = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << "{at " << f.begin << ", " << f.length << " bytes, record " << f.record << "}";
}

// The matches of `matcher` in `stream`, fed in pieces of `piece` bytes.
std::vector<Found> Scan(const ValueMatcher& matcher, const std::string& stream, size_t piece) {
  std::vector<Found> found;
  ValueMatcher::Scanner scanner(matcher, [&](const ValueMatcher::Match& m) {
    found.push_back({m.end - m.length, m.length, m.origin.record});
  });
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string part = stream.substr(at, piece);
    scanner.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::tie(a.begin, a.length) < std::tie(b.begin, b.length);
  });
  return found;
}

ValueMatcher Built(const std::vector<std::string>& values) {
  ValueMatcher m;
  uint64_t record = 0;
  for (const std::string& v : values) m.Add(v, {0, 0, ++record});
  m.Build();
  return m;
}

TEST(ValueMatcherTest, FindsEveryOccurrenceWhereverThePiecesAreCut) {
  const std::string long_value(200, 'q');  // beyond the lengths that have a filter bit each
  const ValueMatcher m = Built({"Hollis Wainwright", "Wainwright", "900-12-3456", long_value});
  const std::string stream =
      "xx hollis WAINWRIGHT, ssn 900-12-3456; 900-12-345 " + long_value + "q and 900-12-3456";
  const std::vector<Found> expected = {
      {3, 17, 1},                   // ignoring case
      {10, 10, 2},                  // inside the longer value: both
      {26, 11, 3},                  //
      {50, 200, 4},                 // the long value, and one byte later again
      {51, 200, 4},                 //
      {stream.size() - 11, 11, 3},  // at the very end
  };
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Scan(m, stream, piece), expected);
  }
}

TEST(ValueMatcherTest, NearMissesAndShortValuesAreNotFound) {
  ValueMatcher m;
  EXPECT_FALSE(m.Add("Ann", {}));
  EXPECT_FALSE(m.Add(std::string(ValueMatcher::kMaxLength + 1, 'x'), {}));
  EXPECT_TRUE(m.Add("Okonkwo", {0, 0, 7}));
  m.Build();
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(Scan(m, "Ann Okonkow Okonkw0 0konkwo kwo Okonk", 5).empty());
}

TEST(ValueMatcherTest, FoldsWindows1252LettersAndKeepsTheFirstOrigin) {
  ValueMatcher m;
  m.Add(
      "Ren\xE9"
      "e Delacroix",
      {0, 0, 4});  // é
  m.Add(
      "REN\xC9"
      "E DELACROIX",
      {0, 0, 9});  // É: the same value, already there
  m.Build();
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(
      m.Contains("ren\xE9"
                 "e delacroix"));
  EXPECT_EQ(Scan(m,
                 "..REN\xC9"
                 "E delacroix..",
                 4),
            (std::vector<Found>{{2, 15, 4}}));
  EXPECT_TRUE(Scan(m, "Renee Delacroix", 4).empty()) << "e is not é";
}

TEST(ValueMatcherTest, ManyValuesEachFoundOnce) {
  std::vector<std::string> values;
  std::string stream;
  for (int i = 0; i < 5000; ++i) {
    values.push_back("cust-" + std::to_string(i * 7919) + "-x");
    stream += values.back() + (i % 3 ? "|" : "");
  }
  const ValueMatcher m = Built(values);
  EXPECT_EQ(m.size(), values.size());
  const std::vector<Found> found = Scan(m, stream, 4096);
  ASSERT_EQ(found.size(), values.size());
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].record, i + 1);
}

}  // namespace
}  // namespace karvex
