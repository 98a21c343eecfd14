// Texts at the COM boundary: hosts speak BSTRs (UTF-16), everything below holds Windows-1252
// bytes. A character that Windows-1252 cannot hold is refused rather than guessed: a path or
// company identifier with a '?' in its place would name something else.
#ifndef KARVEX_COM_COM_TEXT_H_
#define KARVEX_COM_COM_TEXT_H_

#include "platform/win32_api.h"
#include <oleauto.h>

#include <string>

namespace karvex::com {

// The Windows-1252 form of `text` (a null BSTR is the empty text). Throws karvex::Error
// (kInvalidArgument) naming `what` when a character has no Windows-1252 form.
std::string TextFromBstr(const BSTR text, const char* what);

// A new BSTR holding `text`; throws std::bad_alloc when none can be allocated.
BSTR BstrFromText(const std::string& text);

}  // namespace karvex::com

#endif  // KARVEX_COM_COM_TEXT_H_
