#include "providers/Picker.h"

#include <memory>
#include <string>

#include "fileutil/modPickandScrub.h"
#include "fileutil/pick_hint.h"
#include "outside/mhzip.h"
#include "outside/qpro.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "providers/attachment_archive.h"
#include "selection/company_discovery.h"
#include "selection/frmPicker.h"
#include "selection/picker_view.h"

namespace karvex {

Picker::~Picker() { ReleaseArchive(*this); }

int32_t Picker::IAttachmentHolder_GetDefaultPick(const std::string& aIncomingParam) {
  if (SplitPickHint(aIncomingParam).size() != 2) return 1;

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
  return QPTrim(aID).empty() ? 1 : 0;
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
  return trap.has_pending() ? 1 : 0;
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
  return aCompany.empty() ? std::string() : aPath + "*." + aID;
}

void Picker::BuildArchive() {
  if (bCompressed) return;
  CheckCompanyID(aID);
  RefuseTempFolderAsCompanyFolder(aPath);
  RemoveArchiveFile(*this);
  aCompressedFilename = NewArchiveName(aPath, aID);

  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  std::string files;
  if (SystemDataOnly()) {
    files = system_data;
  } else if (SystemDataRequested) {
    files = QuotedSpec(aPath + "*." + aID) + " " + QuotedSpec(system_data);
  } else {
    files = aPath + "*." + aID;
  }

  int32_t status = 0;
  std::string unreadable;
  try {
    frmPicker form;
    MhZip& zip = form.MhZip1;
    try {
      status = BuildArchiveOn(zip, aCompressedFilename, files, aPath + "KXIDX." + aID);
    } catch (const Error&) {
      // A company of a backup folder is a backup (an archive or spanned volumes): it has no
      // data files of its own to pack until it is restored.
      if (zip.status() == kStatusNothingMatched && IsBackupFolder(aPath)) {
        throw Error(ErrorKind::kNotFound, BackupNotAttachable(aID, aPath));
      }
      throw;
    }
    if (!zip.unreadable_files().empty()) unreadable = zip.unreadable_files().front();
  } catch (...) {
    // The half-built archive is this control's; it must not linger in the temporary folder.
    RemoveArchiveFile(*this);
    throw;
  }
  if (status != 0) {
    RemoveArchiveFile(*this);
    throw Error(ErrorKind::kIoError, "the company's files could not all be read (cannot read " +
                                         unreadable + "); no archive was made of " + aPath + "*." +
                                         aID);
  }
  bCompressed = true;
}

}  // namespace karvex
