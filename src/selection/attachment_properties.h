// The six properties that both attachment controls carry, as plain fields. The selection
// dialog reads `aParam` and writes `aParam`, `aCompany`, `aPath` and `aID` of the control that
// opened it, through this struct.
#ifndef KARVEX_SELECTION_ATTACHMENT_PROPERTIES_H_
#define KARVEX_SELECTION_ATTACHMENT_PROPERTIES_H_

#include <memory>
#include <string>

#include "platform/env.h"

namespace karvex {

struct AttachmentProperties {
  std::string aCompany;             // display name of the chosen company
  std::string aPath;                // normalised folder of its data files
  std::string aParam;               // pick hint "folder|id"; the dialog writes its folder back
  std::string aID;                  // company identifier, the data files' extension
  bool bCompressed = false;         // true while the control owns a finished archive
  std::string aCompressedFilename;  // that archive's full path, empty when none

  // Not a property: while the archive has its final name, the claim that tells other runs
  // that a live control owns it.
  std::unique_ptr<FileClaim> archive_claim;
};

}  // namespace karvex

#endif  // KARVEX_SELECTION_ATTACHMENT_PROPERTIES_H_
