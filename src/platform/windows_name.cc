/*
 * Decides whether a string can serve as one Windows file name. The character test stands alone and
 * is also applied byte by byte in the fuller check, which then looks at the ending and last at
 * device names, so the first problem found is the one reported.
 */
#include "platform/windows_name.h"

#include "platform/cp1252.h"

namespace karvex {

bool IsWindowsNameText(std::string_view text) {
  constexpr std::string_view kReserved = "/\\:<>\"|?*";
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (kReserved.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::string> WindowsNameProblem(std::string_view name, bool allow_wildcards) {
  if (name.empty()) return "an empty name";
  for (const char c : name) {
    // Must come before the character test, which refuses both wildcards.
    if (allow_wildcards && (c == '*' || c == '?')) continue;
    if (!IsWindowsNameText(std::string_view(&c, 1))) {
      if (static_cast<unsigned char>(c) < 0x20) return "a control character";
      return std::string("the character ") + c;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return "a name ending in a dot or a space";
  // The device names are reserved with any extension, and with spaces before it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = UpperCp1252(base);
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (upper == device) return "the reserved device name " + upper;
  }
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
    // COM1-COM9, LPT1-LPT9 and the superscript digits ¹ ² ³ of Windows-1252.
    const auto d = static_cast<unsigned char>(upper[3]);
    // "COM0" passes here, and "COM10" never gets here because its length is 5.
    if ((d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3) {
      return "the reserved device name " + upper;
    }
  }
  return std::nullopt;
}

}  // namespace karvex
