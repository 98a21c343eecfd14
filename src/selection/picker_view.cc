/*
 * Supplies the view that draws the company selection dialog: a factory set by the host goes first,
 * and a plug-in's entry point stands in when none is set. Both sit in function-local statics,
 * built on first use. Creating a view runs the availability check first and then picks from the
 * same two sources, so an entry point found once serves later dialogs too.
 */
#include "selection/picker_view.h"

#include <string>
#include <utility>

#include "platform/env.h"
#include "platform/error.h"

namespace karvex {
namespace {

// The toolkit's view, installed by the host. Touched only on the user-interface thread.
PickerViewFactory& InstalledFactory() {
  static PickerViewFactory factory;
  return factory;
}

// The plug-in's entry point once it has been loaded; plug-ins stay loaded.
PickerViewPluginEntry& PluginEntry() {
  static PickerViewPluginEntry entry = nullptr;
  return entry;
}

}  // namespace

void InstallPickerViewFactory(PickerViewFactory factory) {
  InstalledFactory() = std::move(factory);
}

bool HasPickerViewFactory() { return static_cast<bool>(InstalledFactory()); }

void RequirePickerView() {
  if (InstalledFactory() || PluginEntry() != nullptr) return;
  Env* env = CurrentEnv();
  if (!env->DisplayReachable()) {
    throw Error(ErrorKind::kNotFound, "no window system: no display answers");
  }
  // If the load throws, the assignment is not reached and the entry stays null, so a later call
  // tries again.
  try {
    PluginEntry() = reinterpret_cast<PickerViewPluginEntry>(
        env->PluginFunction(kPickerViewPlugin, kPickerViewPluginEntry));
  } catch (const Error& e) {
    throw Error(e.kind(), std::string("the window system view cannot be loaded: ") + e.what());
  }
}

std::unique_ptr<PickerView> CreatePickerView() {
  constexpr char kCannotShow[] = "cannot show the company selection dialog: ";
  try {
    RequirePickerView();
  } catch (const Error& e) {
    throw Error(e.kind(), kCannotShow + std::string(e.what()));
  }
  const PickerViewFactory& factory = InstalledFactory();
  // The entry point's raw pointer goes straight into a unique_ptr, which owns the view from then
  // on.
  std::unique_ptr<PickerView> view = factory ? factory() : std::unique_ptr<PickerView>(PluginEntry()());
  if (!view) {
    throw Error(ErrorKind::kOther, kCannotShow + std::string("the window system gave no view"));
  }
  return view;
}

}  // namespace karvex
