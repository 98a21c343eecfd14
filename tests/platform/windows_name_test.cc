/*
 * Table-driven checks of two rules for Windows file names. IsWindowsNameText judges only the bytes
 * a text holds, so "" and ".." pass it. WindowsNameProblem judges a whole name and gives a reason
 * when it refuses one, so "" and "CUST.001." fail there.
 */
#include "platform/windows_name.h"

#include <gtest/gtest.h>

#include <string>

namespace karvex {
namespace {

// The bytes on either side of each boundary of the rule, one at a time inside an ID.
TEST(WindowsNameTextTest, RefusesControlBytesAndTheNineReservedCharacters) {
  // An int counter, because a char could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // Compares byte, not c: where char is signed, 0x80 and up are negative and would count as
    // control bytes.
    const bool reserved = byte < 0x20 || std::string("/\\:<>\"|?*").find(c) != std::string::npos;
    const std::string id = std::string("0") + c + "1";
    EXPECT_EQ(IsWindowsNameText(id), !reserved) << "byte 0x" << std::hex << byte;
  }
}

TEST(WindowsNameTextTest, BoundaryTexts) {
  struct Case {
    std::string text;
    bool holds;
  };
  // The explicit length 3 keeps the NUL; without it the text would end at "A", which holds.
  const Case cases[] = {
      {"", true},      {"001", true},  {std::string(1, '\x1F'), false},
      {" ", true},     {"\x7F", true}, {"\x80\xFF", true},
      {"A.B", true},   {"..", true},   {std::string("A\0B", 3), false},
      {"AB\t", false}, {"*", false},   {"A\\B", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWindowsNameText(c.text), c.holds) << '"' << c.text << '"';
  }
}

TEST(WindowsNameProblemTest, RefusesWhatWindowsRefusesOrChanges) {
  struct Case {
    std::string name;
    bool wildcards;
    bool refused;
  };
  // A device name counts in any case and with any extension, but needs exactly one digit from 1 to
  // 9: COM1 is refused, COM0 and COM10 are not. "*.001" appears twice to show that the flag alone
  // decides.
  const Case cases[] = {
      {"CUST.001", false, false},    {"KXACT001.CMP", false, false}, {"con", false, true},
      {"CON", false, true},          {"Nul.txt", false, true},       {"AUX .dat", false, true},
      {"COM1", false, true},         {"lpt9.log", false, true},      {"COM\xB9", false, true},
      {"COM0", false, false},        {"COM10", false, false},        {"CONSOLE", false, false},
      {"CONIN$", false, true},       {"PRN.", false, true},          {"CUST.001.", false, true},
      {"CUST.001 ", false, true},    {" CUST.001", false, false},    {"A\tB", false, true},
      {"A:B", false, true},          {"*.001", false, true},         {"*.001", true, false},
      {"COMPANY.?", true, false},    {"", false, true},              {"\xE9t\xE9.001", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowsNameProblem(c.name, c.wildcards).has_value(), c.refused)
        << '"' << c.name << '"';
  }
  // An empty optional compares unequal here, so a missing reason fails without being dereferenced.
  EXPECT_EQ(WindowsNameProblem("nul.TXT", false), "the reserved device name NUL");
}

}  // namespace
}  // namespace karvex
