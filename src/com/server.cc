// The DLL's entry points: what COM and regsvr32 call.
#include "platform/win32_api.h"
#include <unknwn.h>

#include <cwchar>

#include "com/controls.h"
#include "com/registration.h"
#include "com/server_module.h"

using karvex::com::RegistrationScope;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    karvex::com::SetServerModule(instance);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const karvex::com::ControlClass& control : karvex::com::ControlClasses()) {
    if (clsid != *control.clsid) continue;
    IClassFactory* factory = control.create_factory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  if (karvex::com::ServerInUse()) return S_FALSE;
  karvex::com::ReleaseServerTypeLibrary();
  return S_OK;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
  return karvex::com::RegisterServer(RegistrationScope::kMachine);
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return karvex::com::UnregisterServer(RegistrationScope::kMachine);
}

// regsvr32 /n /i:user registers for the current user only (no administrator rights needed);
// regsvr32 /u /n /i:user removes that registration. Without "user" it is the machine's.
HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR command_line) {
  const RegistrationScope scope = command_line != nullptr && _wcsicmp(command_line, L"user") == 0
                                      ? RegistrationScope::kUser
                                      : RegistrationScope::kMachine;
  return install ? karvex::com::RegisterServer(scope) : karvex::com::UnregisterServer(scope);
}

}  // extern "C"
