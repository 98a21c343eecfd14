/*
 * Checks the binary rule file at two levels. SerializeScrubRules and ParseScrubRules work on byte
 * strings, and the expected images are built by hand from Fixed32 and Text, so that a mistake
 * shared by writer and reader cannot cancel out. LoadScrubRules then works on a file and ends in
 * true, in false with a message, or in a thrown Error; the tests pin down what becomes of the
 * rules already in the engine in each case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "support/fault_env.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

// Low byte first, whatever the machine: 2 gives 02 00 00 00.
std::string Fixed32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

// A two-byte length, low byte first, then the text: "Name" gives 04 00 and its four letters.
std::string Text(const std::string& t) {
  return std::string{static_cast<char>(t.size() & 0xFF), static_cast<char>(t.size() >> 8)} + t;
}

// The explicit length of 10 keeps the last text from ending at its NUL.
const std::vector<ScrubRule> kTwoRules = {
    {"ORDER", "spare", "CCNum", "4111111111111111"},
    {"", "", "Name", std::string("Caf\xE9 #\0\t|\\", 10)},
};

TEST(ScrubRulesFormatTest, SerialisedImageIsCountThenLengthPrefixedTexts) {
  const std::string image = SerializeScrubRules(kTwoRules);
  EXPECT_EQ(image, Fixed32(2) + Text("ORDER") + Text("spare") + Text("CCNum") +
                       Text("4111111111111111") + Text("") + Text("") + Text("Name") +
                       Text(std::string("Caf\xE9 #\0\t|\\", 10)));
  EXPECT_EQ(ParseScrubRules(image, "R"), kTwoRules);
  // Bytes after the last counted rule are never looked at.
  EXPECT_EQ(ParseScrubRules(image + "\xFF\xFF garbage", "R"), kTwoRules);
}

// Each refusal says which file, what is wrong and where, so that it can be mended.
TEST(ScrubRulesFormatTest, MalformedImagesAreRefusedNamingTheFileTheFaultAndWhere) {
  const std::string one = Text("F") + Text("S") + Text("Name") + Text("X#");
  struct Case {
    std::string label;
    std::string image;
    std::string reason;
  };
  // `one` is 3 + 3 + 6 + 4 = 16 bytes, so with the count an image has 20 and the replacement text
  // starts at byte 16. A rule takes at least four length prefixes, 8 bytes, hence room for at most
  // 2. A count of 2 therefore passes that test and fails only where rule 2 should start, at byte
  // 20.
  const Case cases[] = {
      {"negative count", Fixed32(static_cast<uint32_t>(-1)) + one,
       "has a negative rule count (-1) at byte 0."},
      {"count past what the file could hold", Fixed32(0x7FFFFFFF) + one,
       "is shorter than its 2147483647 rules (20 bytes, room for at most 2)."},
      {"second rule missing", Fixed32(2) + one,
       "ends inside rule 2 of 2 (its file name at byte 20, 20 bytes)."},
      {"last text cut short", Fixed32(1) + one.substr(0, one.size() - 1),
       "ends inside rule 1 of 1 (its replacement text at byte 16, 19 bytes)."},
      {"length prefix cut short", Fixed32(1) + Text("F") + Text("S") + Text("Name") + "\x02",
       "ends inside rule 1 of 1 (its replacement text at byte 16, 17 bytes)."},
      {"count cut short", std::string("\x01\x00", 2), "ends inside its rule count (2 bytes)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      ParseScrubRules(c.image, "C:\\KARVEX\\KQSCRUB.DAT");
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kBadData);
      EXPECT_EQ(std::string(e.what()), "Scrub data file C:\\KARVEX\\KQSCRUB.DAT " + c.reason);
    }
  }
}

TEST(ScrubRulesFormatTest, TextsTooLongForTheFormatAreRefused) {
  std::vector<ScrubRule> rules = {{"", "", "Name", std::string(65536, 'x')}};
  EXPECT_THROW(SerializeScrubRules(rules), Error);
  // 65535 is the most a two-byte length can say, and a text of that size must survive the round
  // trip.
  rules[0].ReplacementText.resize(65535);
  EXPECT_EQ(ParseScrubRules(SerializeScrubRules(rules), "R"), rules);
}

class LoadScrubRulesTest : public ScrubTest {
 protected:
  // kPrevious is declared further down, but it has its value before the constructor's body runs.
  // Starting with a known rule lets the tests tell rules kept from rules cleared.
  LoadScrubRulesTest() { ScrubEngine().Rules = kPrevious; }
  std::string path() const { return drive_.component_folder() + "KQSCRUB.DAT"; }
  const std::vector<ScrubRule> kPrevious = {{"", "", "Old", "old"}};
};

TEST_F(LoadScrubRulesTest, LoadsEveryRuleInFileOrder) {
  drive_.WriteFile(path(), SerializeScrubRules(kTwoRules));
  EXPECT_TRUE(LoadScrubRules());
  EXPECT_EQ(ScrubEngine().Rules, kTwoRules);
}

TEST_F(LoadScrubRulesTest, MissingFile) {
  EXPECT_FALSE(LoadScrubRules());
  EXPECT_EQ(ScrubEngine().ScrubErrorText, path() + "\r\nScrub data file not found.");
  // A missing file keeps the old rules, whereas a file that holds none clears them.
  EXPECT_EQ(ScrubEngine().Rules, kPrevious);
}

TEST_F(LoadScrubRulesTest, CountZeroOrEmptyFileHoldsNoRules) {
  // The rule records after a count of 0 are never read, even when malformed.
  for (const std::string& image : {Fixed32(0) + "\x05\x00zz", std::string()}) {
    // A file of zero bytes counts as holding no rules, although an image of two bytes is refused
    // for its cut-off count.
    drive_.WriteFile(path(), image);
    EXPECT_FALSE(LoadScrubRules());
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "No scrub records found in " + path());
    EXPECT_TRUE(ScrubEngine().Rules.empty());
  }
}

TEST_F(LoadScrubRulesTest, MalformedFileThrowsAndKeepsThePreviousRules) {
  // Dropping the four count bytes leaves a bare rule, so that a wrong count can be put before it.
  const std::string one = SerializeScrubRules({kTwoRules[0]}).substr(4);
  for (const std::string& image :
       {Fixed32(static_cast<uint32_t>(-5)) + one, Fixed32(2) + one, Fixed32(1000000000) + one}) {
    drive_.WriteFile(path(), image);
    ScrubEngine().ScrubErrorText = "before";
    try {
      LoadScrubRules();
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path()), std::string::npos) << e.what();
    }
    // With a count of 2 the first rule is whole and the second missing; the first must not reach
    // the engine by itself.
    EXPECT_EQ(ScrubEngine().Rules, kPrevious);
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "before");
  }
}

TEST_F(LoadScrubRulesTest, ReadErrorReachesTheCaller) {
  drive_.WriteFile(path(), SerializeScrubRules(kTwoRules));
  FaultInjectionEnv faults;
  // .after = 1 lets the first read through and fails the second, so the error comes when loading
  // has already begun.
  faults.Inject({.op = EnvOp::kFileReadAt, .kind = ErrorKind::kIoError, .after = 1});
  ScopedEnv scoped(&faults);
  EXPECT_THROW(LoadScrubRules(), Error);
  EXPECT_EQ(ScrubEngine().Rules, kPrevious);
}

}  // namespace
}  // namespace karvex::testing
