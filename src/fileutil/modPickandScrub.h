// File and path utilities shared by the providers, company discovery and the scrub engine.
// All paths are Windows paths; folders are passed around normalised (trimmed, short form,
// upper case, ending in a backslash or a colon).
#ifndef KARVEX_FILEUTIL_MODPICKANDSCRUB_H_
#define KARVEX_FILEUTIL_MODPICKANDSCRUB_H_

#include <string>
#include <string_view>

#include "platform/system_files.h"

namespace karvex {

// Trimmed, short form where there is one, ending in "\" unless it ends in "\" or ":", upper
// case. An empty path stays empty.
std::string NormaliseFolder(std::string_view path);

// The normalised folder of the component library, where the rules file and the system data
// file are looked up.
std::string ComponentFolderNormalised();

// The extension of a company's files: its ID without the spaces that pad it to the company
// list's three characters ("AB " -> "AB"). The selection dialog hands the ID over padded, as
// the list stores it; every name and pattern of the company's files is made of this.
std::string CompanyFileExtension(std::string_view id);

// `folder` + "*." + CompanyFileExtension(`id`): the pattern of the company's files.
std::string CompanyFilesPattern(std::string_view folder, std::string_view id);

// Deletes every file matching `pattern`; never fails.
void DeleteFiles(std::string_view pattern);

// Normalised first non-empty of KXTEMP, TEMP, the component folder.
std::string TempFolder();

// Throws kInvalidArgument, saying so, when the temporary folder is `company_folder` (the
// folder of the company about to be copied or packed): every "*." + ID there would take in
// the working archives ("$KX1.001") that runs make, or that a killed run left, beside the
// company's own files.
void RefuseTempFolderAsCompanyFolder(const std::string& company_folder);

// Creates the first free temporary folder + "KX" + n (n = 1 to 99999) and returns it with a
// backslash appended. The folder is created only under a name nobody holds, so that runs at
// the same time each get their own. Never fails: when no candidate could be created (all
// taken, or a hundred free ones failed), the last candidate tried comes back, and the caller
// must check that it is a folder it may use (IsFreshFolder).
//
// First removes, each with a warning (Env::Warn), the leftovers of runs that did not end
// cleanly in the temporary folder: work folders ("KX" + n, holding files only) and working
// archives ("$KX" + n + "." + ext, and the ".~part" files beside them) unchanged for an hour
// and held (Env::ClaimFile) by no running control. NewArchiveName does the same.
std::string NewWorkFolder();

// True when the folder `folder` (ending in "\\") holds no file and no sub-folder. Throws what
// the listing throws.
bool FolderIsEmpty(const std::string& folder);

// True when `folder` (ending in "\\") exists and is empty: a work folder NewWorkFolder really
// created, which the caller may fill and later clear. When NewWorkFolder found no free name its
// candidate may be someone else's folder, which this tells apart. False for an empty text and
// when the folder cannot be listed.
bool IsFreshFolder(const std::string& folder);

// Creates every missing folder of `path`; `failed` tells whether a step failed.
void MakeFolderPath(std::string_view path, bool& failed);

// Creates an empty file temporary folder + "$KX" + n + "." + `extension` under a random free
// n and returns its path. `folder` is not used. Throws Error("cannot create an archive in " +
// folder) after a bounded number of attempts.
std::string NewArchiveName(std::string_view folder, std::string_view extension);

// The value of `key` in `section` of the settings `file`, or `default_value`; empty on error.
std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view default_value);

// Writes `value` as `key` in `section` of `file`.
void WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value);

}  // namespace karvex

#endif  // KARVEX_FILEUTIL_MODPICKANDSCRUB_H_
