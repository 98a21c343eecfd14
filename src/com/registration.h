// Registration of the server: one table of registry entries, written by DllRegisterServer and
// removed, entry by entry and in reverse, by DllUnregisterServer, plus the type library.
//
// The machine's registration (HKLM\Software\Classes) is what regsvr32 does and needs
// administrator rights; the user's (HKCU\Software\Classes, through DllInstall "user") makes
// the controls available to the one user without them.
#ifndef KARVEX_COM_REGISTRATION_H_
#define KARVEX_COM_REGISTRATION_H_

#include "platform/win32_api.h"

#include <string>
#include <vector>

namespace karvex::com {

enum class RegistrationScope { kMachine, kUser };

// One value the registration writes: `key` below the classes root, `name` empty for the
// key's default value. On 64-bit Windows the class keys (CLSID\...) have a registry view per
// bitness while the ProgID keys are shared by both: `shared_with` names, for a shared entry,
// the class key ("CLSID\{...}") whose registration in either view keeps it; it is empty for
// the class's own keys.
struct RegistryEntry {
  std::wstring key;
  std::wstring name;
  std::wstring value;
  std::wstring shared_with;
};

// The entries for the server at `server_path`, parents before their sub-keys.
std::vector<RegistryEntry> RegistrationTable(const std::wstring& server_path);

// Writes the table and registers the type library; on failure removes what it wrote.
HRESULT RegisterServer(RegistrationScope scope);
// Removes what RegisterServer writes, except the shared ProgID keys of a class that the other
// bitness's server still has registered; S_OK also when nothing was registered.
HRESULT UnregisterServer(RegistrationScope scope);

}  // namespace karvex::com

#endif  // KARVEX_COM_REGISTRATION_H_
