// The in-process server as a whole: its module, the count of live objects and locks that
// DllCanUnloadNow answers from, and the type library embedded in the DLL.
#ifndef KARVEX_COM_SERVER_MODULE_H_
#define KARVEX_COM_SERVER_MODULE_H_

#include "platform/win32_api.h"
#include <oaidl.h>

#include <string>

namespace karvex::com {

// The DLL's own module handle (set when the DLL is loaded).
HMODULE ServerModule();
void SetServerModule(HMODULE module);
// Full path of the DLL.
std::wstring ServerPath();

// Every object the server hands out (controls and class factories) counts itself while it
// lives; IClassFactory::LockServer adds locks. The DLL can unload when both are zero.
void AddServerReference();
void ReleaseServerReference();
bool ServerInUse();

// The server's type library (the DLL's own type-library resource), loaded at the first call.
// Returns an added reference, or null with `hr` set when it cannot be loaded.
ITypeLib* ServerTypeLibrary(HRESULT* hr);
// The type information of `guid` (an interface or coclass of the library); an added reference.
HRESULT ServerTypeInfo(const GUID& guid, ITypeInfo** info);
// Drops the cached type library (when the DLL may unload).
void ReleaseServerTypeLibrary();

}  // namespace karvex::com

#endif  // KARVEX_COM_SERVER_MODULE_H_
