#include "com/com_text.h"

#include <new>

#include "platform/error.h"

namespace karvex::com {

std::string TextFromBstr(const BSTR text, const char* what) {
  const UINT length = SysStringLen(text);
  if (length == 0) return {};
  BOOL lossy = FALSE;
  const int size = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length),
                                       nullptr, 0, nullptr, &lossy);
  std::string result(static_cast<size_t>(size), '\0');
  if (size > 0) {
    WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length), result.data(),
                        size, nullptr, &lossy);
  }
  if (size <= 0 || lossy) {
    throw Error(ErrorKind::kInvalidArgument,
                std::string(what) + " holds a character that Windows-1252 cannot represent");
  }
  return result;
}

std::wstring WideFromText(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  }
  return result;
}

BSTR BstrFromText(const std::string& text) {
  const std::wstring wide = WideFromText(text);
  BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (result == nullptr) throw std::bad_alloc();
  return result;
}

}  // namespace karvex::com
