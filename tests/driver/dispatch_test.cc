// The driver's choice of layout, as the tools that read a company with it see it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "datafiles/datafiles.h"
#include "driver/scrub_driver.h"

namespace karvex {
namespace {

TEST(DispatchTest, ChoosesByBaseNameAndVersion) {
  // Versions are years times 10000. 1999.5 is 19995000, still below the 20000000 at which the
  // newer bank layout starts.
  EXPECT_EQ(DispatchFor("KXBANKS", 19995000).layout, &kBanksOlderLayout) << "1999.5";
  EXPECT_EQ(DispatchFor("KXBANKS", 20000000).layout, &kBanksNewerLayout);
  EXPECT_EQ(DispatchFor("SUTA", 0).layout, &kSUTALayout);
  // A longer name does not inherit the action of its beginning: SUTA is scrubbed, SUTAX is
  // deleted.
  EXPECT_EQ(DispatchFor("SUTAX", 0).action, FileAction::kDelete);
  EXPECT_EQ(DispatchFor("PR1X", 0).layout, &kPREFTLayout);
  EXPECT_EQ(DispatchFor("NEWYRATES", 0).action, FileAction::kLeave);
  EXPECT_EQ(DispatchFor("SYSINFO", 0).action, FileAction::kLeave);
  // The base name ends at the first dot, not the last, and is upper-cased.
  EXPECT_EQ(DataFileBaseName("cust.abc.x"), "CUST");
}

TEST(DispatchTest, ListsEveryLayoutOnceWithItsFiles) {
  std::set<const RecordLayout*> seen;
  std::set<std::string> names;
  for (const ScrubbedLayout& l : ScrubbedLayouts()) {
    // insert reports false for a pointer already in the set, so a layout listed twice fails here
    // with its module's name.
    EXPECT_TRUE(seen.insert(l.layout).second) << l.layout->module;
    for (std::string_view n : l.base_names) {
      names.insert(std::string(n));
      // A name with * is a pattern, not a base name to look up, so only its presence in the list
      // is checked below.
      if (n.find('*') == std::string_view::npos) {
        EXPECT_EQ(DispatchFor(n, l.version).layout, l.layout) << n;
      }
    }
  }
  EXPECT_EQ(seen.size(), 16u) << "both bank layouts and the fourteen others";
  EXPECT_EQ(names.count("AORDER"), 1u);
  EXPECT_EQ(names.count("PR0*"), 1u);
}

}  // namespace
}  // namespace karvex
