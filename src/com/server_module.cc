/*
 * Holds the state that the server's objects share: the module handle, the reference count and one
 * cached type library. The handle must be set before ServerPath is called, because Windows answers
 * a null handle with the host executable's path. The type library is loaded from that same path.
 */
#include "com/server_module.h"

#include <atomic>
#include <mutex>

namespace karvex::com {
namespace {

HMODULE g_module = nullptr;
std::atomic<long> g_references{0};
std::mutex g_library_mutex;
ITypeLib* g_library = nullptr;

}  // namespace

HMODULE ServerModule() { return g_module; }
void SetServerModule(HMODULE module) { g_module = module; }

std::wstring ServerPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters at first, and the call repeats.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void AddServerReference() { ++g_references; }
void ReleaseServerReference() { --g_references; }
bool ServerInUse() { return g_references.load() != 0; }

ITypeLib* ServerTypeLibrary(HRESULT* hr) {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  *hr = S_OK;
  if (g_library == nullptr) {
    const std::wstring path = ServerPath();
    *hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &g_library);
    if (FAILED(*hr)) {
      g_library = nullptr;
      return nullptr;
    }
  }
  // The cache keeps its own reference, so a caller's Release does not free the library under it.
  g_library->AddRef();
  return g_library;
}

HRESULT ServerTypeInfo(const GUID& guid, ITypeInfo** info) {
  *info = nullptr;
  HRESULT hr = S_OK;
  ITypeLib* library = ServerTypeLibrary(&hr);
  if (library == nullptr) return hr;
  hr = library->GetTypeInfoOfGuid(guid, info);
  library->Release();
  return hr;
}

void ReleaseServerTypeLibrary() {
  std::lock_guard<std::mutex> lock(g_library_mutex);
  if (g_library != nullptr) {
    g_library->Release();
    g_library = nullptr;
  }
}

}  // namespace karvex::com
