// The server's two creatable controls: what registration writes for each and what
// DllGetClassObject creates.
#ifndef KARVEX_COM_CONTROLS_H_
#define KARVEX_COM_CONTROLS_H_

#include "platform/win32_api.h"
#include <unknwn.h>

#include <span>

namespace karvex::com {

struct ControlClass {
  const CLSID* clsid;
  const wchar_t* prog_id;               // version-independent: "Karvex.Picker"
  const wchar_t* versioned_prog_id;     // "Karvex.Picker.1"
  const wchar_t* description;           // the class key's default value
  // A new class factory for the control (one reference), or null without memory.
  IClassFactory* (*create_factory)();
};

std::span<const ControlClass> ControlClasses();

}  // namespace karvex::com

#endif  // KARVEX_COM_CONTROLS_H_
