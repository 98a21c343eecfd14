// The component library's own translation unit. The layers are linked in whole; this file only
// gives the shared object an anchor of its own, so that the component folder can be found from an
// address inside it.
namespace karvex {
extern "C" __attribute__((visibility("default"))) const char* karvex_component_version() {
  return KARVEX_VERSION;
}
}  // namespace karvex
