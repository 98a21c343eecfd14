#include "platform/windows_name.h"

namespace karvex {

bool IsWindowsNameText(std::string_view text) {
  constexpr std::string_view kReserved = "/\\:<>\"|?*";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (kReserved.find(c) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace karvex
