#include "platform/windows_name.h"

#include <gtest/gtest.h>

#include <string>

namespace karvex {
namespace {

// The bytes on either side of each boundary of the rule, one at a time inside an ID.
TEST(WindowsNameTextTest, RefusesControlBytesAndTheNineReservedCharacters) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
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

}  // namespace
}  // namespace karvex
