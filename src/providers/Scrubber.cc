#include "providers/Scrubber.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "outside/mhzip.h"
#include "outside/qpro.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "platform/windows_path.h"
#include "providers/Picker.h"
#include "providers/attachment_archive.h"
#include "providers/company_copy.h"
#include "scrub/modKQScrub.h"
#include "selection/frmPicker.h"
#include "trust/attachment_check.h"

namespace karvex {

namespace {

bool IsFallbackFolder(const std::string& folder) {
  return EqualsIgnoreCase(folder, kFallbackWorkFolder);
}

constexpr char kScrubSection[] = "Scrub";
constexpr char kAttachAfterFaultKey[] = "AttachAfterFault";

// The files a build could not read, for its message; the system data file that AddData(0)
// asked for says so when the component folder has none to copy.
std::string DescribeUnreadable(const std::vector<std::string>& unreadable, int32_t status) {
  if (unreadable.empty()) return "the compression control's status was " + std::to_string(status);
  std::string text = "cannot read ";
  for (size_t i = 0; i < unreadable.size(); ++i) {
    if (i > 0) text += ", ";
    text += unreadable[i];
  }
  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  for (const std::string& path : unreadable) {
    if (EqualsIgnoreCase(FileNameOf(path), kSystemDataFileName) &&
        !CurrentEnv()->PathExists(system_data)) {
      text += "; there is no system data file " + system_data;
      break;
    }
  }
  return text;
}

// Runs one step of Execute: when `tolerant`, an error abandons only this step; otherwise it
// reaches the host.
template <typename Body>
void RunStep(bool tolerant, Body&& body) {
  if (tolerant) {
    ErrorTrap().Run(std::forward<Body>(body));
  } else {
    body();
  }
}

}  // namespace

int32_t Scrubber::ExecuteAndKeepStatus(IAttachmentHolder* AttachmentHolder,
                                       const std::string& aIncomingParam) {
  // A call refused for want of a Picker changes nothing; one that ended by an error on the way
  // leaves no copy that is known to be scrubbed.
  const bool has_picker = dynamic_cast<Picker*>(AttachmentHolder) != nullptr;
  int32_t status = 1;
  try {
    status = IAttachmentHolder_Execute(AttachmentHolder, aIncomingParam);
  } catch (const std::exception& e) {
    if (has_picker) scrub_fault_ = e.what();
    throw;
  } catch (...) {
    if (has_picker) scrub_fault_ = "the scrub ended by an error";
    throw;
  }
  if (status == 0) {
    scrub_fault_.reset();
  } else {
    const std::string& reason = ScrubEngine().ScrubErrorText;
    scrub_fault_ = reason.empty() ? "the scrub reported a fault" : reason;
  }
  return status;
}

bool Scrubber::AttachAfterFault() const {
  return attach_after_fault_ ||
         ReadSetting(kSettingsFileName, kScrubSection, kAttachAfterFaultKey, "") == "True";
}

Scrubber::~Scrubber() {
  ReleaseArchive(*this);
  RemoveWorkFolder();
}

int32_t Scrubber::IAttachmentHolder_Execute(IAttachmentHolder* AttachmentHolder,
                                            const std::string& aIncomingParam) {
  auto* picker = dynamic_cast<Picker*>(AttachmentHolder);
  if (picker == nullptr) {
    throw Error(ErrorKind::kInvalidArgument,
                "the Scrubber scrubs the company a Picker has chosen, and was given no Picker");
  }
  // The host may release the Picker from a message-loop turn of this run.
  const std::shared_ptr<IAttachmentHolder> picker_held = picker->KeepAlive();
  // A scrub started from a turn of another on this thread is refused before it touches
  // anything of this control's.
  const ScrubRun run;
  if (run.refused()) return 1;
  scrubbing_ = true;
  struct EndOfScrub {
    bool& scrubbing;
    ~EndOfScrub() { scrubbing = false; }
  } const end_of_scrub{scrubbing_};

  if (bCompressed) {
    bCompressed = false;
    RemoveArchiveFile(*this);
  }
  // A second Execute discards the previous work folder, and from then on every error only
  // abandons its step; a first one lets the errors of taking the company over reach the host.
  const bool tolerant = !WorkFolder.empty();
  if (tolerant) RemoveWorkFolder();
  RunStep(tolerant, [&] {
    aCompany = picker->aCompany;
    aPath = picker->aPath;
    aID = picker->aID;
  });
  SystemDataRequested = false;
  // A Picker that has chosen no company (and holds no archive) leaves nothing to scrub: the
  // driver would report an empty work folder as scrubbed, and the host would take that for a
  // scrubbed company.
  if (!picker->bCompressed && (QPTrim(aPath).empty() || QPTrim(aID).empty())) {
    ScrubEngine().ScrubErrorText = "the Picker has chosen no company; nothing was scrubbed";
    return 1;
  }
  RunStep(tolerant, [&] { WorkFolder = NewWorkFolder(); });
  if (!IsFreshFolder(WorkFolder)) {
    // Never copy into, scrub or later empty a folder this control did not just create. The
    // driver never runs, so the reason is left where it would leave its own.
    WorkFolder.clear();
    ScrubEngine().ScrubErrorText = "No work folder could be created in " + TempFolder();
    return 1;
  }

  // A work folder that lacks a file of the company would be scrubbed and packed as if it were
  // the whole company: the run ends here, with the reason, and nothing is left to attach.
  // A copy from the company folder is mostly scrubbed on its way into the work folder.
  std::optional<bool> scrubbed_on_copy;
  const bool filled = picker->bCompressed ? UnpackPickerArchive(*picker, tolerant)
                                          : CopyCompanyFiles(scrubbed_on_copy);
  if (!filled) {
    RemoveWorkFolder();
    return 1;
  }
  if (scrubbed_on_copy) return *scrubbed_on_copy ? 0 : 1;

  bool scrubbed = false;
  ErrorTrap trap;
  trap.Run([&] {
    ScrubEngine().ScrubFolder = WorkFolder;
    scrubbed = ScrubCompanyFolder();
  });
  // The error is suppressed here, but its reason stays as the engine's last failure: a status
  // of 1 never comes without one, nor with an earlier run's.
  if (trap.has_pending()) ScrubEngine().ScrubErrorText = trap.pending()->what();
  return scrubbed ? 0 : 1;
}

void Scrubber::RefuseWhileScrubbing() const {
  if (!scrubbing_) return;
  throw Error(ErrorKind::kInvalidArgument,
              "the Scrubber is still scrubbing the company; its attachment is made once Execute "
              "has returned");
}

bool Scrubber::UnpackPickerArchive(Picker& picker, bool tolerant) {
  // The archive is this control's from here on; the Picker no longer owns it.
  bCompressed = true;
  aCompressedFilename = picker.aCompressedFilename;
  archive_claim = std::move(picker.archive_claim);
  picker.bCompressed = false;
  picker.aCompressedFilename.clear();

  const auto discard_archive = [&] {
    bCompressed = false;
    RemoveArchiveFile(*this);
  };
  ErrorTrap trap;
  trap.Run([&] {
    frmPicker form;
    MhZip& zip = form.MhZip1;
    zip.set_archive_path(aCompressedFilename);
    zip.set_base_folder(WorkFolder);
    zip.set_file_spec("*.*");
    zip.SetInt(kMhZipAction, kMhZipActionUnpack);
  });
  // Nothing unscrubbed may stay behind for Filename: the Picker's archive is still the plain
  // company.
  discard_archive();
  if (!trap.has_pending()) return true;
  if (!tolerant) {
    // A first Execute lets the error reach the host; what the unpack wrote goes with it.
    RemoveWorkFolder();
    throw *trap.pending();
  }
  ScrubEngine().ScrubErrorText = "the company's archive could not be unpacked whole (" +
                                 std::string(trap.pending()->what()) + "); nothing was scrubbed";
  return false;
}

bool Scrubber::CopyCompanyFiles(std::optional<bool>& scrubbed) {
  // Execute removes the whole work folder when the copy fails, so the list is not needed.
  std::vector<std::string> copied;
  ErrorTrap trap;
  if (trap.Run([&] {
        scrubbed = CopyAndScrubCompany(aPath, aID, WorkFolder, copied);
        if (!scrubbed) CopyCompany(aPath, aID, WorkFolder, copied);
      })) {
    return true;
  }
  ScrubEngine().ScrubErrorText = "the company's files could not all be copied (" +
                                 std::string(trap.pending()->what()) + "); nothing was scrubbed";
  return false;
}

std::string Scrubber::IAttachmentHolder_Filename() {
  if (!bCompressed && WorkFolder.empty()) return std::string();  // no copy, nothing to attach
  // The copy of a scrub that reported a fault may still hold confidential data.
  if (scrub_fault_ && !AttachAfterFault()) {
    throw Error(ErrorKind::kOther,
                "the scrub reported a fault (" + *scrub_fault_ + "); nothing to attach");
  }
  if (!bCompressed) {
    BuildArchive();
    if (!bCompressed) return std::string();
    CheckBuiltArchive();
  }
  return RenameToAttachmentName(*this);
}

// With [Scrub] VerifyAttachment=True, an archive that still holds a confidential value is
// removed and the call fails towards the host, naming the first leak (never the value).
void Scrubber::CheckBuiltArchive() {
  if (!AttachmentCheckWanted()) return;
  std::string leak;
  try {
    leak = FirstLeakInAttachment(aCompressedFilename, aPath, aID, ScrubEngine().Rules);
  } catch (...) {
    RemoveArchiveFile(*this);
    bCompressed = false;
    throw;
  }
  if (leak.empty()) return;
  RemoveArchiveFile(*this);
  bCompressed = false;
  ScrubEngine().ScrubErrorText = leak;
  throw Error(ErrorKind::kBadData, leak);
}

std::string Scrubber::IAttachmentHolder_MIMEType() { return kAttachmentMIMEType; }

std::string Scrubber::IAttachmentHolder_Description() {
  return aCompany.empty() ? std::string() : CompanyFilesPattern(aPath, aID);
}

int32_t Scrubber::IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam) { return 0; }

int32_t Scrubber::IAttachmentHolder_AddData(int32_t DataType) {
  if (DataType == 0) SystemDataRequested = true;
  return 0;
}

void Scrubber::BuildArchive() {
  if (bCompressed) return;
  CheckCompanyID(aID);
  bool retried = false;
  std::vector<std::string> unreadable;
  std::optional<Error> reason;
  for (;;) {
    RemoveArchiveFile(*this);
    aCompressedFilename = NewArchiveName(WorkFolder, CompanyFileExtension(aID));
    int32_t status;
    try {
      status = BuildOnce(unreadable, reason);
    } catch (...) {
      RemoveArchiveFile(*this);
      throw;
    }
    if (status == kStatusDone) break;
    if (status == kStatusUnreadableFile && !IsFallbackFolder(WorkFolder) && !retried) {
      retried = true;
      if (MoveToFallbackFolder(unreadable)) continue;
    }
    // An archive that lacks a file of the scrubbed copy would reach the desk as the whole
    // company.
    RemoveArchiveFile(*this);
    // The kind and the system's reason are the first unreadable file's, as in the Picker's.
    std::string why = DescribeUnreadable(unreadable, status);
    if (reason) why += "; " + std::string(reason->what());
    throw Error(reason ? reason->kind() : ErrorKind::kIoError,
                "the scrubbed copy's files could not all be read (" + why +
                    "); no archive was made of the scrubbed copy of " +
                    CompanyFilesPattern(aPath, aID));
  }
  bCompressed = true;
}

int32_t Scrubber::BuildOnce(std::vector<std::string>& unreadable, std::optional<Error>& reason) {
  const std::string company_files = CompanyFilesPattern(WorkFolder, aID);
  const std::string files = SystemDataRequested ? QuotedSpec(company_files) + " " +
                                                      QuotedSpec(WorkFolder + kSystemDataFileName)
                                                : company_files;
  frmPicker form;
  const int32_t status = BuildArchiveOn(form.MhZip1, aCompressedFilename, files,
                                        WorkFolder + "KXIDX." + CompanyFileExtension(aID));
  unreadable = form.MhZip1.unreadable_files();
  reason = form.MhZip1.unreadable_reason();
  return status;
}

bool Scrubber::MoveToFallbackFolder(const std::vector<std::string>& unreadable) {
  Env* env = CurrentEnv();
  const std::string fallback = kFallbackWorkFolder;
  const std::string system_data = std::string(kSystemDataFileName);

  // The fallback folder is shared. The rebuilt archive takes every file of the pattern there,
  // so files of that pattern that are not this control's would be packed (and, of the same
  // name, overwritten): then there is no retry.
  if (env->FolderExists(fallback)) {
    std::vector<std::string> present;
    try {
      present = env->ListFiles(CompanyFilesPattern(fallback, aID));
    } catch (const Error&) {
      return false;
    }
    for (const std::string& name : present) {
      if (!EqualsIgnoreCase(fallback + name, aCompressedFilename)) return false;
    }
    if (env->PathExists(fallback + system_data)) return false;
  }

  std::vector<std::string> names;
  try {
    names = env->ListFiles(CompanyFilesPattern(WorkFolder, aID));
  } catch (const Error&) {
    return false;
  }
  if (Exist(WorkFolder + system_data) == kExistTrue) names.push_back(system_data);
  // The retry packs what the fallback folder holds: a file that could not be read because it
  // is gone would be left out of it unsaid. The files that could not be read go first, so that
  // when they cannot be read for the copy either, little else has been written to the shared
  // folder.
  std::vector<std::string> ordered;
  for (const std::string& path : unreadable) {
    const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
      return EqualsIgnoreCase(WorkFolder + name, path);
    });
    if (found == names.end()) return false;
    ordered.push_back(*found);
    names.erase(found);
  }
  ordered.insert(ordered.end(), names.begin(), names.end());

  const bool existed = env->FolderExists(fallback);
  bool failed = false;
  MakeFolderPath("c:\\temp", failed);
  fallback_folder_created_ = !existed && env->FolderExists(fallback);
  if (failed || !env->FolderExists(fallback)) {
    // Keep the scrubbed copy where it is rather than lose it on the way.
    AbandonFallbackFolder();
    return false;
  }

  fallback_files_.clear();
  for (const std::string& name : ordered) {
    const std::string target = fallback + name;
    if (std::any_of(fallback_files_.begin(), fallback_files_.end(),
                    [&](const std::string& f) { return EqualsIgnoreCase(f, target); })) {
      continue;
    }
    try {
      // The shared folder's name is taken only by creating it: a file, or a link, that is
      // there by now (another run's, a stranger's) is neither written through nor, at the
      // clean-up, deleted.
      env->OpenFile(target, FileAccess::kCreateNew);
      // Recorded before the copy: a copy that fails half-way leaves a file that is ours too.
      fallback_files_.push_back(target);
      env->CopyFile(WorkFolder + name, target);
    } catch (const Error&) {
      AbandonFallbackFolder();
      return false;
    }
  }

  RemoveWorkFolder();
  WorkFolder = fallback;
  return true;
}

void Scrubber::AbandonFallbackFolder() noexcept {
  for (const std::string& file : fallback_files_) RemoveFileQuietly(file);
  fallback_files_.clear();
  if (fallback_folder_created_) {
    ErrorTrap trap;
    trap.Run([&] { CurrentEnv()->RemoveFolder(kFallbackWorkFolder); });
    fallback_folder_created_ = false;
  }
}

void Scrubber::RemoveWorkFolder() noexcept {
  if (WorkFolder.empty()) return;
  ErrorTrap trap;
  if (IsFallbackFolder(WorkFolder)) {
    AbandonFallbackFolder();
  } else {
    trap.Run([&] { DeleteFiles(WorkFolder + "*.*"); });
    trap.Run([&] { CurrentEnv()->RemoveFolder(WorkFolder); });
  }
  WorkFolder.clear();
}

}  // namespace karvex
