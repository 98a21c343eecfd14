// KARVEX_DRIVES is read by one parser on every system; both Envs map through its entries.
#include "platform/drive_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_test_util.h"
#include "support/temp_drive.h"

namespace karvex::testing {
namespace {

// An expected result that can be written straight into a table. It compares with the parser's own
// type, so the expected entry stands on the left.
struct Entry {
  char letter;
  const char* folder;
  bool operator==(const DriveEntry& e) const { return e.letter == letter && e.folder == folder; }
};

TEST(DriveEntriesTest, EntriesAreReadTheSameWayOnEverySystem) {
  struct Case {
    const char* value;
    std::vector<Entry> entries;
  };
  // Results come in letter order, not as written: Z then C gives C, Z. Letters are upper-cased, a
  // letter named twice keeps its last folder, blanks are dropped around an entry but kept inside a
  // folder, and empty items are skipped.
  const Case cases[] = {
      {"C:=/srv/karvex/c;D:=/mnt/data", {{'C', "/srv/karvex/c"}, {'D', "/mnt/data"}}},
      {" C:=/srv/c ; Z:=/", {{'C', "/srv/c"}, {'Z', "/"}}},
      {"\tc:=C:\\Temp\\kx\\c\t;d:=D:\\data ", {{'C', "C:\\Temp\\kx\\c"}, {'D', "D:\\data"}}},
      {"Z:=/;;C:=/a;", {{'C', "/a"}, {'Z', "/"}}},
      {"C:=/first;c:=/second", {{'C', "/second"}}},
      {"D:=/with space/inside", {{'D', "/with space/inside"}}},
      {"", {}},
      {" ; ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::vector<DriveEntry> got = ParseDriveEntries(c.value);
    // A differing count ends the test here, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), c.entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(c.entries[i] == got[i]) << got[i].letter << ":=" << got[i].folder;
    }
  }
}

TEST(DriveEntriesTest, AnEntryOfAnotherFormIsRefusedByName) {
  // In "C:=/a;/b" the first entry is good, yet the second makes the whole value fail.
  for (const char* bad :
       {"C=/srv", "C:/srv", "C:=", "1:=/srv", "CD:=/srv", "C:=/a;/b", "\xC4:=/srv"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(KindThrownBy([&] { ParseDriveEntries(bad); }), ErrorKind::kBadPath);
  }
  // The quotes close directly around C=/b, so the message names the entry without its outer
  // blanks.
  EXPECT_NE(MessageThrownBy([] { ParseDriveEntries("C:=/a; C=/b "); }).find("\"C=/b\""),
            std::string::npos);
}

// Blanks around an entry mean the same to the Env of this system as to the other's.
TEST(DriveEntriesTest, TheEnvMapsADriveWhoseEntryHasBlanksAround) {
  TempDrive drive;
  // The text from letter() already ends in the colon, so adding = completes the form the parser
  // takes.
  ScopedVar drives(kDrivesVar, " " + std::string(drive.letter()) + "=" + drive.c_root() + " ; ");
  EXPECT_EQ(Env::Default()->HostPath(drive.letter() + "\\DATA"), drive.HostPath("C:\\DATA"));
}

}  // namespace
}  // namespace karvex::testing
