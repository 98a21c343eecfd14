/*
 * Turns the control list into registry entries below Software\Classes and writes or removes them
 * under the root of the requested scope. RegisterServer and UnregisterServer both work from
 * RegistrationTable, so an entry added there is written and removed without further code. The type
 * library goes through oleaut32 instead, registered after the entries and unregistered before
 * them. A failed registration runs the whole removal and still returns the error that stopped it.
 */
#include "com/registration.h"

#include <oleauto.h>

#include "com/controls.h"
#include "com/karvex.h"
#include "com/server_module.h"

namespace karvex::com {
namespace {

constexpr wchar_t kClassesKey[] = L"Software\\Classes\\";
constexpr wchar_t kLibraryVersion[] = L"1.0";
constexpr WORD kLibraryMajor = 1;
constexpr WORD kLibraryMinor = 0;

// The braced text takes 38 characters and a terminator, so the 40-character buffer holds it.
std::wstring GuidText(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

HKEY RootOf(RegistrationScope scope) {
  return scope == RegistrationScope::kMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// RegCreateKeyExW opens a key that already exists, so registering again overwrites the value in
// place. An empty name is passed as null, which addresses the key's default value.
HRESULT WriteEntry(HKEY root, const RegistryEntry& entry) {
  HKEY key = nullptr;
  const std::wstring path = kClassesKey + entry.key;
  LONG status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    // The size of a REG_SZ value is in bytes and includes the terminator: "1.0" takes (3 + 1) * 2
    // = 8 bytes.
    const DWORD bytes = static_cast<DWORD>((entry.value.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key, entry.name.empty() ? nullptr : entry.name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(entry.value.c_str()), bytes);
    RegCloseKey(key);
  }
  return HRESULT_FROM_WIN32(status);
}

// Removes the entry's value, then its key once nothing else is left in it: a value or sub-key
// somebody else put there stays.
void RemoveEntry(HKEY root, const RegistryEntry& entry) {
  const std::wstring path = kClassesKey + entry.key;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  // The result is not checked: a value that is already absent must not keep an empty key from
  // being deleted.
  RegDeleteValueW(key, entry.name.empty() ? nullptr : entry.name.c_str());
  DWORD sub_keys = 0;
  DWORD values = 0;
  const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &sub_keys, nullptr,
                                       nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  // A key with two entries goes with the second one. For InprocServer32, the ThreadingModel pass
  // still counts the default value and leaves the key; the next pass counts zero and deletes it.
  if (status == ERROR_SUCCESS && sub_keys == 0 && values == 0) RegDeleteKeyW(root, path.c_str());
}

// True when the in-process server of `class_key` is registered in the 64-bit or the 32-bit
// view of `root` (on 32-bit Windows there is one view, and the flags are ignored).
bool ClassRegisteredInAnyView(HKEY root, const std::wstring& class_key) {
  const std::wstring path = kClassesKey + class_key + L"\\InprocServer32";
  for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

// The per-user type-library registration of oleaut32 (Windows Vista and later), looked up at
// run time: the cross compiler's headers do not declare it.
using RegisterForUser = HRESULT(WINAPI*)(ITypeLib*, OLECHAR*, OLECHAR*);
using UnregisterForUser = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// Gives null when oleaut32 is not loaded or does not export the name, so callers test the pointer
// before calling it.
template <typename Function>
Function Oleaut32(const char* name) {
  HMODULE oleaut32 = GetModuleHandleW(L"oleaut32.dll");
  if (oleaut32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(oleaut32, name)));
}

HRESULT RegisterLibrary(RegistrationScope scope) {
  HRESULT hr = S_OK;
  ITypeLib* library = ServerTypeLibrary(&hr);
  if (library == nullptr) return hr;
  std::wstring path = ServerPath();
  if (scope == RegistrationScope::kMachine) {
    hr = RegisterTypeLib(library, path.data(), nullptr);
  } else if (auto for_user = Oleaut32<RegisterForUser>("RegisterTypeLibForUser")) {
    hr = for_user(library, path.data(), nullptr);
  } else {
    hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  library->Release();
  return hr;
}

void UnregisterLibrary(RegistrationScope scope) {
  // The kind follows the pointer size of this build, 8 bytes for SYS_WIN64 and 4 for SYS_WIN32, so
  // that each bitness unregisters its own library entry.
  const SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  if (scope == RegistrationScope::kMachine) {
    UnRegisterTypeLib(LIBID_Karvex, kLibraryMajor, kLibraryMinor, LOCALE_NEUTRAL, kind);
  } else if (auto for_user = Oleaut32<UnregisterForUser>("UnRegisterTypeLibForUser")) {
    for_user(LIBID_Karvex, kLibraryMajor, kLibraryMinor, LOCALE_NEUTRAL, kind);
  }
}

}  // namespace

std::vector<RegistryEntry> RegistrationTable(const std::wstring& server_path) {
  const std::wstring library = GuidText(LIBID_Karvex);
  std::vector<RegistryEntry> table;
  for (const ControlClass& control : ControlClasses()) {
    const std::wstring clsid = GuidText(*control.clsid);
    const std::wstring prog_id = control.prog_id;
    const std::wstring versioned = control.versioned_prog_id;
    const std::wstring class_key = L"CLSID\\" + clsid;
    // The entries with class_key as their fourth member are the shared ones. They stand ahead of
    // the class's own keys so that the reverse walk in UnregisterServer reaches them last.
    const RegistryEntry entries[] = {
        {prog_id, L"", control.description, class_key},
        {prog_id + L"\\CLSID", L"", clsid, class_key},
        {prog_id + L"\\CurVer", L"", versioned, class_key},
        {versioned, L"", control.description, class_key},
        {versioned + L"\\CLSID", L"", clsid, class_key},
        {class_key, L"", control.description},
        {class_key + L"\\InprocServer32", L"", server_path},
        {class_key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {class_key + L"\\ProgID", L"", versioned},
        {class_key + L"\\VersionIndependentProgID", L"", prog_id},
        {class_key + L"\\TypeLib", L"", library},
        {class_key + L"\\Version", L"", kLibraryVersion},
        {class_key + L"\\Programmable", L"", L""},
    };
    table.insert(table.end(), std::begin(entries), std::end(entries));
  }
  return table;
}

HRESULT RegisterServer(RegistrationScope scope) {
  const std::wstring path = ServerPath();
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  for (const RegistryEntry& entry : RegistrationTable(path)) {
    hr = WriteEntry(RootOf(scope), entry);
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = RegisterLibrary(scope);
  // The removal goes by the table and not by how far the loop came; entries that were never
  // written are passed over by RemoveEntry.
  if (FAILED(hr)) UnregisterServer(scope);
  return hr;
}

HRESULT UnregisterServer(RegistrationScope scope) {
  UnregisterLibrary(scope);
  // An empty server path does not matter here: it only fills the InprocServer32 value, and
  // RemoveEntry uses the key and name alone.
  const std::vector<RegistryEntry> table = RegistrationTable(ServerPath());
  // In reverse, so that a class's own keys are gone before its shared ProgID keys are looked
  // at: those stay while the other bitness's server is registered for the class.
  for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
    // With the 32-bit server removed and the 64-bit one still registered, the class key is found
    // in the 64-bit view and the five ProgID entries are skipped.
    if (!entry->shared_with.empty() &&
        ClassRegisteredInAnyView(RootOf(scope), entry->shared_with)) {
      continue;
    }
    RemoveEntry(RootOf(scope), *entry);
  }
  return S_OK;
}

}  // namespace karvex::com
