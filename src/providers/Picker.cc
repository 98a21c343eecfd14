#include "providers/Picker.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "fileutil/pick_hint.h"
#include "outside/mhzip.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "platform/windows_path.h"
#include "providers/attachment_archive.h"
#include "scrub/modKQScrub.h"
#include "selection/company_discovery.h"
#include "selection/frmPicker.h"
#include "selection/picker_view.h"

namespace karvex {

Picker::~Picker() { ReleaseArchive(*this); }

namespace {

// Why a default pick of `hint` chose nothing.
std::string DefaultPickFailure(const std::string& hint) {
  const std::vector<std::string> parts = SplitPickHint(hint);
  if (parts.size() != 2) {
    return "the default pick names no company: it takes a folder and a company ID joined by "
           "\"|\" (C:\\DATA|001)";
  }
  const std::string folder = NormaliseFolder(parts[0]);
  if (folder.empty()) return "the default pick names no folder (C:\\DATA|001)";
  // The selection works by drives, as the dialog does: a network path without a drive letter
  // is no folder it can show.
  if (!StartsWithDrive(folder)) {
    return "the default pick needs a folder on a drive letter (C:\\DATA|001), not " +
           QPTrim(parts[0]);
  }
  if (!CurrentEnv()->FolderExists(folder)) {
    return "the default pick names the folder " + folder + ", which does not exist";
  }
  return "the folder " + folder + " holds no company with the ID \"" + QPTrim(parts[1]) + "\"";
}

}  // namespace

int32_t Picker::IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam) {
  if (SplitPickHint(aIncomingParam).size() != 2) {
    ScrubEngine().ScrubErrorText = DefaultPickFailure(aIncomingParam);
    return 1;
  }

  const std::string chosen_path = aPath;
  const std::string chosen_id = aID;
  ErrorTrap trap;
  trap.Run([&] { aParam = aIncomingParam; });
  trap.Run([&] {
    frmPicker form;
    form.myPicker = this;
    bool selected = false;
    trap.Run([&] { selected = form.Setup(); });
    if (selected) {
      form.cmdOK_Click();
    } else {
      form.Unload();
    }
  });
  DiscardArchiveOfAnotherCompany(chosen_path, chosen_id);
  if (!QPTrim(aID).empty()) return 0;
  ErrorTrap().Run([&] { ScrubEngine().ScrubErrorText = DefaultPickFailure(aIncomingParam); });
  return 1;
}

int32_t Picker::IAttachmentHolder_Execute(IAttachmentHolder* AttachmentHolder,
                                          const std::string& aIncomingParam) {
  // Without a window system the dialog cannot be shown at all; that is the host's mistake, not
  // a step to pass over. The window system's view is loaded here, not before.
  try {
    RequirePickerView();
  } catch (const Error& e) {
    throw Error(e.kind(), std::string("cannot let the user choose a company: ") + e.what());
  }
  const std::string chosen_path = aPath;
  const std::string chosen_id = aID;
  ErrorTrap trap;
  SystemDataRequested = false;
  if (aParam.empty()) aParam = aIncomingParam;

  std::unique_ptr<frmPicker> form;
  trap.Run([&] {
    form = std::make_unique<frmPicker>();
    form->myPicker = this;
  });
  if (form) {
    trap.Run([&] { form->Setup(); });
    trap.Clear();
    trap.Run([&] { form->ShowModal(); });
    form->Unload();
  }
  DiscardArchiveOfAnotherCompany(chosen_path, chosen_id);
  if (!trap.has_pending()) return 0;
  // The error is suppressed, but a status of 1 never comes without its reason.
  ScrubEngine().ScrubErrorText = trap.pending()->what();
  return 1;
}

void Picker::DiscardArchiveOfAnotherCompany(const std::string& chosen_path,
                                            const std::string& chosen_id) {
  if (!bCompressed || (aPath == chosen_path && aID == chosen_id)) return;
  RemoveArchiveFile(*this);
  bCompressed = false;
}

int32_t Picker::IAttachmentHolder_AddData(int32_t DataType) {
  if (DataType == 0) {
    SystemDataRequested = true;
    if (aID.empty()) aID = "DAT";
  }
  return 0;
}

std::string Picker::IAttachmentHolder_Filename() {
  if (!bCompressed) {
    // Without a company folder the pattern would name files of whatever folder is current:
    // there is nothing to attach unless the system data file alone was asked for.
    const bool company_chosen = !QPTrim(aPath).empty() && !QPTrim(aID).empty();
    if (!company_chosen && !SystemDataOnly()) return std::string();
    BuildArchive();
    if (!bCompressed) return std::string();
  }
  return RenameToAttachmentName(*this);
}

std::string Picker::IAttachmentHolder_MIMEType() { return kAttachmentMIMEType; }

std::string Picker::IAttachmentHolder_Description() {
  return aCompany.empty() ? std::string() : CompanyFilesPattern(aPath, aID);
}

void Picker::BuildArchive() {
  if (bCompressed) return;
  CheckCompanyID(aID);
  RefuseTempFolderAsCompanyFolder(aPath);
  RemoveArchiveFile(*this);
  const std::string extension = CompanyFileExtension(aID);
  aCompressedFilename = NewArchiveName(aPath, extension);

  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  std::string files;
  if (SystemDataOnly()) {
    files = system_data;
  } else if (SystemDataRequested) {
    files = QuotedSpec(CompanyFilesPattern(aPath, aID)) + " " + QuotedSpec(system_data);
  } else {
    files = CompanyFilesPattern(aPath, aID);
  }

  int32_t status = 0;
  std::optional<Error> unreadable;
  try {
    frmPicker form;
    MhZip& zip = form.MhZip1;
    try {
      status = BuildArchiveOn(zip, aCompressedFilename, files, aPath + "KXIDX." + extension);
    } catch (const Error&) {
      // A company of a backup folder is a backup (an archive or spanned volumes): it has no
      // data files of its own to pack until it is restored.
      if (zip.status() == kStatusNothingMatched && IsBackupFolder(aPath)) {
        throw Error(ErrorKind::kNotFound, BackupNotAttachable(aID, aPath));
      }
      throw;
    }
    unreadable = zip.unreadable_reason();
  } catch (...) {
    // The half-built archive is this control's; it must not linger in the temporary folder.
    RemoveArchiveFile(*this);
    throw;
  }
  if (status != 0) {
    RemoveArchiveFile(*this);
    // The kind is the file's own (held by another program, gone, denied), so that the host
    // can tell them apart, and the message keeps the system's reason.
    const Error reason =
        unreadable.value_or(Error(ErrorKind::kIoError, "a file could not be read"));
    throw Error(reason.kind(), "the company's files could not all be read (" +
                                   std::string(reason.what()) + "); no archive was made of " +
                                   CompanyFilesPattern(aPath, aID));
  }
  bCompressed = true;
}

}  // namespace karvex
