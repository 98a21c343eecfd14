// Creation of a control by its programmatic identifier, the library name "Karvex", a point and
// the class name: "Karvex.Picker", "Karvex.Scrubber" (compared without regard to case, as the
// registry compares them).
#ifndef KARVEX_PROVIDERS_CREATE_CONTROL_H_
#define KARVEX_PROVIDERS_CREATE_CONTROL_H_

#include <memory>
#include <string_view>

#include "providers/IAttachmentHolder.h"

namespace karvex {

// A new control. Throws kInvalidArgument for an identifier that names no control.
std::unique_ptr<IAttachmentHolder> CreateControl(std::string_view prog_id);

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_CREATE_CONTROL_H_
