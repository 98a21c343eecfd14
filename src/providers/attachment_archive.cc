#include "providers/attachment_archive.h"

#include <ctime>
#include <memory>
#include <string>

#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/windows_name.h"

namespace karvex {

namespace {
constexpr char kDebugSection[] = "Debug";
constexpr char kSaveScrubFileKey[] = "SaveScrubFile";
constexpr char kLastScrubFileKey[] = "LastScrubFile";
}  // namespace

int32_t BuildArchiveOn(MhZip& zip, const std::string& archive, const std::string& files,
                       const std::string& index_file) {
  zip.set_archive_path(archive);
  zip.set_base_folder("");
  zip.set_file_spec(files);
  zip.set_second_file_spec(QuotedSpec(index_file) + " " + QuotedSpec(archive));
  // The two options are set as the system has always set them before a build, so that a
  // compression control that gives them a meaning gets the values it was built against; ours
  // keeps them and changes nothing by them.
  zip.SetInt(kMhZipOption40, 0);
  zip.SetInt(kMhZipOption33, 3);
  zip.set_password(ConfiguredArchivePassword());
  zip.Perform(kMhZipActionBuild);
  return zip.status();
}

std::string QuotedSpec(std::string_view path) { return "\"" + std::string(path) + "\""; }

std::string BackupNotAttachable(const std::string& id, const std::string& folder) {
  return "the company " + id + " in " + folder +
         " is a backup, which cannot be attached: restore it in the accounting application "
         "first, then attach the restored company";
}

void CheckCompanyID(const std::string& id) {
  // Its padding gone, a blank ID would leave "*." (the names without an extension).
  if (CompanyFileExtension(id).empty()) {
    throw Error(ErrorKind::kBadData, "the company ID is blank; it names no files");
  }
  if (IsWindowsNameText(id)) return;
  throw Error(ErrorKind::kBadData, "the company ID \"" + id +
                                       "\" holds a character no file extension can hold; its "
                                       "files cannot be named");
}

void RemoveFileQuietly(const std::string& path) {
  if (path.empty()) return;
  ErrorTrap trap;
  trap.Run([&] { CurrentEnv()->RemoveFile(path); });
}

namespace {

// Deletes the control's archive. Where a deleted file keeps its name until every handle of it
// is closed (Windows without POSIX deletion, Wine), another run that opens the name just then
// would find it unclaimed once this claim ends, and move the dying file aside, where it would
// stay for good: a claimed archive therefore leaves its name first, for one that no run looks
// for, while the claim still holds it.
void RemoveOwnArchive(const AttachmentProperties& properties) {
  const std::string& path = properties.aCompressedFilename;
  if (path.empty()) return;
  std::string doomed = path;
  if (properties.archive_claim) {
    Env* env = CurrentEnv();
    env->Randomize();
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::string name =
          path + "." + std::to_string(static_cast<int>(env->Random() * 99999.0)) + ".DEL";
      try {
        env->RenameFile(path, name);
        doomed = name;
        break;
      } catch (const Error& e) {
        if (e.kind() != ErrorKind::kAlreadyExists) break;
      }
    }
  }
  RemoveFileQuietly(doomed);
}

}  // namespace

void RemoveArchiveFile(AttachmentProperties& properties) {
  RemoveOwnArchive(properties);
  properties.archive_claim.reset();
  properties.aCompressedFilename.clear();
}

std::string KeptAsideName(const std::string& final_name, int64_t modified, int n) {
  const size_t dot = final_name.rfind('.');
  const size_t slash = final_name.find_last_of("\\:");
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? final_name.substr(0, dot) : final_name;
  const std::string ext = has_ext ? final_name.substr(dot) : std::string();
  const std::time_t when = static_cast<std::time_t>(modified);
  char stamp[32] = "00000000-000000";
  if (const std::tm* local = std::localtime(&when)) {
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
  }
  return stem + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ext;
}

namespace {

// Moves the file of the final name aside when no live control claims it. Returns normally
// when the name is free afterwards (or was already); throws when a live control holds it.
void MoveLeftoverAside(const std::string& working, const std::string& final_name) {
  Env* env = CurrentEnv();
  std::unique_ptr<FileClaim> claim;
  try {
    claim = env->ClaimFile(final_name);
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::kNotFound) return;  // gone meanwhile
    throw Error(e.kind(), "cannot rename " + working + " to " + final_name + ": " + e.what());
  }
  if (!claim) {
    throw Error(ErrorKind::kAlreadyExists,
                "cannot rename " + working + " to " + final_name +
                    ": that is the attachment of another control that is still running");
  }
  // Held by no one: kept, under a name of its own, never overwritten.
  constexpr int kAsideNames = 100;
  for (int n = 1; n <= kAsideNames; ++n) {
    const std::string aside = KeptAsideName(final_name, claim->ModifiedTime(), n);
    try {
      env->RenameFile(final_name, aside);
    } catch (const Error& e) {
      if (e.kind() == ErrorKind::kAlreadyExists) continue;
      throw Error(e.kind(),
                  "cannot move the earlier attachment " + final_name + " aside: " + e.what());
    }
    if (EqualsIgnoreCase(ReadSetting(kSettingsFileName, kDebugSection, kLastScrubFileKey, ""),
                         final_name)) {
      ErrorTrap().Run(
          [&] { WriteSetting(kSettingsFileName, kDebugSection, kLastScrubFileKey, aside); });
    }
    return;
  }
  throw Error(ErrorKind::kAlreadyExists,
              "cannot move the earlier attachment " + final_name + " aside: every name is taken");
}

}  // namespace

std::string RenameToAttachmentName(AttachmentProperties& properties) {
  if (Exist(properties.aCompressedFilename) != kExistTrue) return std::string();
  CheckCompanyID(properties.aID);
  const std::string final_name =
      TempFolder() + "KXACT" + CompanyFileExtension(properties.aID) + ".CMP";
  if (EqualsIgnoreCase(properties.aCompressedFilename, final_name)) {
    return properties.aCompressedFilename;
  }
  Env* env = CurrentEnv();
  const std::string working = properties.aCompressedFilename;
  try {
    // Claimed before it takes the name, so that no other run ever finds it there unclaimed.
    properties.archive_claim = env->ClaimFile(working);
    if (!properties.archive_claim) {
      throw Error(ErrorKind::kAlreadyExists, "cannot claim the archive " + working);
    }
    // A few rounds: another run may take the freed name first.
    constexpr int kRounds = 3;
    for (int round = 1;; ++round) {
      try {
        env->RenameFile(working, final_name);
        break;
      } catch (const Error& e) {
        if (e.kind() != ErrorKind::kAlreadyExists || round == kRounds) throw;
      }
      MoveLeftoverAside(working, final_name);
    }
  } catch (...) {
    // Nothing is handed over; the working archive must not stay behind, nor be kept (and
    // named as kept) at termination.
    properties.archive_claim.reset();
    RemoveFileQuietly(working);
    properties.aCompressedFilename.clear();
    properties.bCompressed = false;
    throw;
  }
  properties.aCompressedFilename = final_name;
  return properties.aCompressedFilename;
}

void ReleaseArchive(AttachmentProperties& properties) noexcept {
  if (!properties.bCompressed) {
    properties.archive_claim.reset();
    return;
  }
  ErrorTrap trap;
  trap.Run([&] {
    const std::string save = ReadSetting(kSettingsFileName, kDebugSection, kSaveScrubFileKey, "");
    if (save == "True") {
      WriteSetting(kSettingsFileName, kDebugSection, kLastScrubFileKey,
                   properties.aCompressedFilename);
    } else {
      RemoveOwnArchive(properties);
    }
  });
  properties.archive_claim.reset();
  properties.aCompressedFilename.clear();
  properties.bCompressed = false;
}

}  // namespace karvex
