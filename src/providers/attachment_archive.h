// What both controls do alike with their archive: the attachment's final name, and keeping
// or deleting it when the control is released.
#ifndef KARVEX_PROVIDERS_ATTACHMENT_ARCHIVE_H_
#define KARVEX_PROVIDERS_ATTACHMENT_ARCHIVE_H_

#include <string>
#include <string_view>

#include "fileutil/modPickandScrub.h"
#include "outside/mhzip.h"
#include "selection/attachment_properties.h"

namespace karvex {

// Builds `archive` (the working name, an empty file) from the file specification `files` on
// the compression control `zip`, as both controls do: the company's index file `index_file`
// and the working archive itself (which may match the pattern when the files come from the
// temporary folder) are left out, options 40 := 0 and 33 := 3, the configured password.
// Returns the control's status; throws what the control throws.
int32_t BuildArchiveOn(MhZip& zip, const std::string& archive, const std::string& files,
                       const std::string& index_file);

// `path` between double quotes, as one path of a file specification with several.
std::string QuotedSpec(std::string_view path);

// The reason a company of a backup folder (see IsBackupFolder) cannot be packed: it has no
// data files until it is restored.
std::string BackupNotAttachable(const std::string& id, const std::string& folder);

// Throws kBadData when the company ID `id` is blank, or holds a byte that no file extension
// can hold (IsWindowsNameText, the one rule for an ID's characters).
// The ID becomes part of the patterns that name the company's files ("*." + ID) and of the
// attachment's name: a wildcard or path character there would take in other companies' files
// or reach into other folders.
void CheckCompanyID(const std::string& id);

// Deletes one file, ignoring every error. Unlike DeleteFiles it never reads `path` as a
// wildcard, so a control deletes exactly the file it owns.
void RemoveFileQuietly(const std::string& path);

// Deletes the control's archive file quietly (RemoveFileQuietly), gives up its claim and
// forgets its name. `bCompressed` is the caller's to set.
void RemoveArchiveFile(AttachmentProperties& properties);

// Filename's second half: when the archive exists, renames it to temporary folder + "KXACT" +
// the ID without its padding (CompanyFileExtension) + ".CMP", claims it there for this control
// (FileClaim) and returns that name; empty when the archive file is gone. A file of the final name
// that no live control claims (kept by "SaveScrubFile", left by an ended or killed run) is first
// moved aside, kept under a name that says when it was made (see KeptAsideName); "LastScrubFile"
// follows it when it named it. One that a live control claims makes the call throw kAlreadyExists,
// and so does any other failure; the working archive is then deleted and the control owns none. A
// second call returns the name it already has.
std::string RenameToAttachmentName(AttachmentProperties& properties);

// The name under which a leftover attachment `final_name` ("C:\TEMP\KXACT001.CMP") made at
// `modified` (seconds since 1970, UTC) is kept aside: its base name, "-", the local date and
// time of day as YYYYMMDD-HHMMSS, then "-<n>" for n > 1, then its extension
// ("C:\TEMP\KXACT001-20261223-224727.CMP").
std::string KeptAsideName(const std::string& final_name, int64_t modified, int n);

// Termination of a control that owns an archive: keeps it (and records its path as
// "LastScrubFile") when "SaveScrubFile" of section "Debug" is exactly "True", otherwise
// deletes it; then the control owns none. Never throws.
void ReleaseArchive(AttachmentProperties& properties) noexcept;

}  // namespace karvex

#endif  // KARVEX_PROVIDERS_ATTACHMENT_ARCHIVE_H_
