// The leak check as the component runs it on an attachment it built, before handing it over:
// asked for by the setting "VerifyAttachment" of section "Scrub" in KXACCTW.INI in the Windows
// folder ("True", in any case; off when unset or anything else). It reads the original
// company once and the attachment once, about as long as packing took: off by default.
#ifndef KARVEX_TRUST_ATTACHMENT_CHECK_H_
#define KARVEX_TRUST_ATTACHMENT_CHECK_H_

#include <string>
#include <vector>

#include "scrub/modKQScrub.h"

namespace karvex {

// Whether the settings ask for the check.
bool AttachmentCheckWanted();

// Searches the attachment at the Windows path `archive` (opened with the configured password)
// for the confidential values of company `id` in the Windows folder `folder`, the fields the
// scrub wrote by `rules` being the rules' own. Empty when no leak is found; else one line that
// names the first leak by file, record and field, where it was found and how many places
// leak, never the value. Throws karvex::Error when the company or the attachment cannot be
// read completely.
std::string FirstLeakInAttachment(const std::string& archive, const std::string& folder,
                                  const std::string& id, const std::vector<ScrubRule>& rules);

}  // namespace karvex

#endif  // KARVEX_TRUST_ATTACHMENT_CHECK_H_
