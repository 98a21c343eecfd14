// The component library's own translation unit: the layers' objects are linked into the shared
// library in whole, and the library target needs a source of its own. It exports the library's
// version under a C name for whoever loaded it. The component folder is not found from here but
// from an address in the platform code (ComponentAnchor in platform/posix_env.cc and
// platform/win32_env.cc), which is linked into the same object.
namespace karvex {
#ifdef _WIN32
#define KARVEX_EXPORT __declspec(dllexport)
#else
#define KARVEX_EXPORT __attribute__((visibility("default")))
#endif
extern "C" KARVEX_EXPORT const char* karvex_component_version() {
  return KARVEX_VERSION;
}
}  // namespace karvex
