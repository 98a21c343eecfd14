/*
 * Compares an existence query with real files on a temporary drive, and a trimming function with a
 * table of texts. One existence test swaps in a fault-injecting environment to show where the
 * answer comes from.
 */
#include "outside/qpro.h"

#include <gtest/gtest.h>

#include "support/fault_env.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

TEST(ExistTest, IsMinusOneForExistingFilesAndFoldersElseZero) {
  testing::TempDrive drive;
  drive.WriteFile("C:\\DATA\\COMPANY.001", "x");
  struct Case {
    const char* path;
    int32_t expected;
  };
  const Case cases[] = {
      {"C:\\DATA\\COMPANY.001", kExistTrue},
      {"c:\\data\\company.001", kExistTrue},
      {"C:\\DATA", kExistTrue},
      {"C:\\DATA\\", kExistTrue},
      {"C:\\DATA\\COMPANY.002", 0},
      {"C:\\DATA\\*.001", 0},  // wildcards are not expanded
      {"C:\\NOFOLDER\\X", 0},
      {"Q:\\UNMAPPED\\X", 0},  // never throws
      {"\\\\server\\share\\x", 0},
      {"", 0},
      {"   ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Exist(c.path), c.expected) << '"' << c.path << '"';
  // The value -1 has every bit set, so its complement is 0; a result of 1 would give -2, which
  // still counts as true.
  EXPECT_EQ(~Exist("C:\\DATA\\COMPANY.001"), 0);  // what the callers test
}

TEST(ExistTest, AsksTheCurrentEnv) {
  testing::TempDrive drive;
  drive.WriteFile("C:\\X", "");
  FaultInjectionEnv faults;
  faults.Inject({.op = EnvOp::kPathExists, .every_time = true});
  ScopedEnv scoped(&faults);
  // The file is really there, so 0 can only come from the injected fault.
  EXPECT_EQ(Exist("C:\\X"), 0);
  EXPECT_EQ(faults.calls(EnvOp::kPathExists), 1);
}

TEST(QPTrimTest, RemovesLeadingAndTrailingBlanksOnly) {
  using namespace std::string_literals;
  // Both fields are std::string because a C string would end at the first zero byte in a case.
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  ACME Corp  ", "ACME Corp"},
      {"\t001\t", "001"},
      {"Name\0\0\0"s, "Name"},  // zero-filled fixed-width text
      {" \0\t mixed \t\0 "s, "mixed"},
      {"in  side", "in  side"},
      {"C:\\DATA\\ ", "C:\\DATA\\"},
      {"\xA0nbsp\xA0", "\xA0nbsp\xA0"},  // only spaces, tabs and zero bytes count as blank
      {"", ""},
      {"    ", ""},
      {"\0\0"s, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QPTrim(c.text), c.expected) << '"' << c.text << '"';
}

}  // namespace
}  // namespace karvex
