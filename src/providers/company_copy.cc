#include "providers/company_copy.h"

#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "providers/attachment_archive.h"
#include "scrub/modKQScrub.h"
#include "scrub/record_scrub.h"
#include "selection/company_discovery.h"

namespace karvex {
namespace {

struct CompanyFile {
  std::string from;  // the file's path
  std::string name;  // its name in the copy
};

// The files a copy of the company takes, in the order they are copied.
std::vector<CompanyFile> CompanyFiles(const std::string& folder, const std::string& id) {
  Env* env = CurrentEnv();
  std::vector<CompanyFile> files;
  if (!QPTrim(folder).empty()) {
    CheckCompanyID(id);
    // The company's own data files only: a FIFO (which would block the copy) or a link to a
    // file outside the folder is left out with a warning.
    const std::vector<std::string> names = env->ListDataFiles(folder + "*." + id);
    // A company of a backup folder has no data files until it is restored.
    if (names.empty() && IsBackupFolder(folder)) {
      throw Error(ErrorKind::kNotFound, BackupNotAttachable(id, folder));
    }
    for (const std::string& name : names) files.push_back({folder + name, name});
  }
  // The system data file is optional where it is missing, but one that is there and cannot be
  // copied (a full disk) leaves the copy as incomplete as a company file would.
  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  if (env->PathExists(system_data)) files.push_back({system_data, kSystemDataFileName});
  return files;
}

void CopyAll(const std::vector<CompanyFile>& files, const std::string& into,
             std::vector<std::string>& copied, const CopyProgress& after_each) {
  Env* env = CurrentEnv();
  for (const CompanyFile& file : files) {
    copied.push_back(into + file.name);
    env->CopyFile(file.from, into + file.name);
    if (after_each) after_each(file.from);
  }
}

}  // namespace

void CopyCompany(const std::string& folder, const std::string& id, const std::string& into,
                 std::vector<std::string>& copied, const CopyProgress& after_each) {
  CopyAll(CompanyFiles(folder, id), into, copied, after_each);
}

std::optional<bool> CopyAndScrubCompany(const std::string& folder, const std::string& id,
                         const std::string& into, std::vector<std::string>& copied,
                         const CopyProgress& after_each) {
  const std::vector<CompanyFile> files = CompanyFiles(folder, id);
  ScrubEngine().ScrubFolder = into;
  // The version comes from the company record file that the copy's "COMPANY.*" would list
  // first; the copy holds the same bytes.
  std::string company_file;
  for (const CompanyFile& file : files) {
    if (DataFileBaseName(file.name) == "COMPANY") {
      company_file = file.from;
      break;
    }
  }
  if (!ReadyToScrubWhileCopying(company_file)) return std::nullopt;
  Env* env = CurrentEnv();
  bool clean = true;
  for (const CompanyFile& file : files) {
    const std::string base = DataFileBaseName(file.name);
    const FileDispatch dispatch = DispatchFor(base, ScrubEngine().CompanyVersion);
    // A file the scrub would delete from the copy is not copied at all.
    if (dispatch.action == FileAction::kDelete) continue;
    const std::string to = into + file.name;
    copied.push_back(to);
    if (dispatch.action == FileAction::kScrub) {
      if (!CopyScrubbedRecordFile(file.from, to, *dispatch.layout, base)) clean = false;
    } else {
      env->CopyFile(file.from, to);
    }
    if (after_each) after_each(file.from);
  }
  return clean;
}

}  // namespace karvex
