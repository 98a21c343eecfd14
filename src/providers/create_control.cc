/*
 * Tests the identifier against one constant per control class and returns a fresh object that the
 * caller owns; a new control class needs its own line here.
 */
#include "providers/create_control.h"

#include <string>

#include "platform/cp1252.h"
#include "platform/error.h"
#include "providers/Picker.h"
#include "providers/Scrubber.h"

namespace karvex {

std::unique_ptr<IAttachmentHolder> CreateControl(std::string_view prog_id) {
  if (EqualsIgnoreCase(prog_id, kPickerProgID)) return std::make_unique<Picker>();
  if (EqualsIgnoreCase(prog_id, kScrubberProgID)) return std::make_unique<Scrubber>();
  throw Error(ErrorKind::kInvalidArgument,
              "no control is registered as \"" + std::string(prog_id) + "\"");
}

}  // namespace karvex
