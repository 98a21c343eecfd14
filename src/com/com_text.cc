/*
 * Converts texts between a host's BSTRs and Windows-1252 strings, throwing when a conversion or an
 * allocation fails.
 */
#include "com/com_text.h"

#include <new>
#include <optional>

#include "platform/error.h"
#include "platform/win32_text.h"

namespace karvex::com {

std::string TextFromBstr(const BSTR text, const char* what) {
  // SysStringLen reads the stored length, so embedded null characters are kept, and it gives 0 for
  // a null BSTR.
  std::optional<std::string> result = Cp1252FromWide(std::wstring_view(text, SysStringLen(text)));
  if (!result) {
    throw Error(ErrorKind::kInvalidArgument,
                std::string(what) + " holds a character that Windows-1252 cannot represent");
  }
  return *std::move(result);
}

BSTR BstrFromText(const std::string& text) {
  const std::wstring wide = WideFromCp1252(text);
  // The caller owns the result and frees it with SysFreeString.
  BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (result == nullptr) throw std::bad_alloc();
  return result;
}

}  // namespace karvex::com
