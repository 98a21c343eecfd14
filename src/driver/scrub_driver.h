// The scrub driver: walks the company copy in ScrubEngine().ScrubFolder and hands every data
// file, by its base name, to the scrubber of its layout.
#ifndef KARVEX_DRIVER_SCRUB_DRIVER_H_
#define KARVEX_DRIVER_SCRUB_DRIVER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scrub/record_scrub.h"

namespace karvex {

// What the scrub does with a file of the company copy, by its base name.
enum class FileAction {
  kScrub,   // a record file: scrubbed with `layout`
  kDelete,  // deleted from the copy
  kLeave,   // left as it is
};

struct FileDispatch {
  FileAction action;
  // kScrub only, else nullptr; the file is scrubbed by ScrubRecordFile with it and its base
  // name (which only a layout filtered by file name looks at).
  const RecordLayout* layout;
};

// The base name the driver dispatches on: the file name up to its first dot, in upper case.
std::string DataFileBaseName(std::string_view file_name);

// The driver's choice for a file of base name `base_name` (upper case) in a company of
// version `company_version` (ten-thousandths): the first row of its dispatch table that the
// name passes. Everything that must follow the scrub's choice of layout asks here.
FileDispatch DispatchFor(std::string_view base_name, int64_t company_version);

// A layout the driver scrubs with, and the base names (or wildcard patterns, "PR0*") of the
// files it scrubs with it; `version` is a company version that chooses it.
struct ScrubbedLayout {
  std::vector<std::string_view> base_names;
  const RecordLayout* layout;
  int64_t version;
};

// Every layout of the dispatch table once (both bank layouts), in the table's order.
std::vector<ScrubbedLayout> ScrubbedLayouts();

// The version of the company record in the file at `path` (ten-thousandths); 0 when the file
// cannot be read, and the version bytes a short file lacks read as 0.
int64_t ReadCompanyVersion(const std::string& path);

// Scrubs the company copy in ScrubEngine().ScrubFolder: loads the rules, checks the version,
// then scrubs, deletes or leaves every file. True when every file was handled without a fault;
// false with ScrubEngine().ScrubErrorText set otherwise. One run of the engine (ScrubRun) on
// the calling thread: false, with the reason, when it is called from a message-loop turn of a
// run in progress on the thread.
bool ScrubCompanyFolder();

// For a scrub done while the company is copied: makes the checks ScrubCompanyFolder makes
// before its walk (the rules load and reach a field; the version of `company_file`, the
// company record file of the original, or none when empty, is 1998 or later) and sets the
// engine as it would. False when the scrub could not start, with no error let out: the caller
// then copies and runs ScrubCompanyFolder, which fails in the same way and reports it as
// ever. When true, each file of the company goes to the copy as DispatchFor decides for its
// base name and the engine's CompanyVersion: scrubbed by CopyScrubbedRecordFile, copied as
// it is, or left out.
bool ReadyToScrubWhileCopying(const std::string& company_file);

}  // namespace karvex

#endif  // KARVEX_DRIVER_SCRUB_DRIVER_H_
