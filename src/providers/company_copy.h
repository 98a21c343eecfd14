// Copying a company's files into a folder of their own, as the Scrubber fills its work folder
// and `karvex scrub` fills the folder it is given.
#ifndef KARVEX_PROVIDERS_COMPANY_COPY_H_
#define KARVEX_PROVIDERS_COMPANY_COPY_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace karvex {

// Called after each file of a copy with the path of the file copied (the original).
using CopyProgress = std::function<void(const std::string& from)>;

// Copies the company's files, `folder` + "*." + `id`, into `into` (both ending in "\"), then
// the system data file of the component folder when there is one. Each target's path goes into
// `copied` before its copy starts, so that a caller can remove what a copy that stopped
// half-way left; `after_each` (may be empty) is called after each file.
//
// Stops at the first listing or copy that fails and throws its error; throws kBadData for an
// ID that no file extension can hold, and kNotFound for a company of a backup folder that has
// no data files (a backup, which must be restored first), and kInvalidArgument when the
// temporary folder is `folder` (RefuseTempFolderAsCompanyFolder). A blank `folder` copies no
// company file (the pattern would list whatever folder is current), only the system data file.
void CopyCompany(const std::string& folder, const std::string& id, const std::string& into,
                 std::vector<std::string>& copied, const CopyProgress& after_each = {});

// CopyCompany and then ScrubCompanyFolder on `into` (a fresh or empty folder), in one pass:
// `into` ends as the two would leave it, but each record file is scrubbed on its way into the
// copy, a file the scrub deletes is never copied, and the original is only read. Throws what
// CopyCompany throws (a file that could not be read or written); returns what the scrub
// would return, with the engine's ScrubFolder set to `into`. Returns nullopt, having copied
// nothing, when the scrub could not start (ReadyToScrubWhileCopying, or a run refused as
// ScrubRun says): the caller copies and scrubs in two steps, and the scrub reports why as it
// always has. One run of the engine, as ScrubCompanyFolder is; the copies that run on worker
// threads are handed their rules and give their faults back, and are joined before it returns.
std::optional<bool> CopyAndScrubCompany(const std::string& folder, const std::string& id,
                                        const std::string& into, std::vector<std::string>& copied,
                                        const CopyProgress& after_each = {});

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_COMPANY_COPY_H_
