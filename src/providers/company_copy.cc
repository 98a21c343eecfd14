#include "providers/company_copy.h"

#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "providers/attachment_archive.h"
#include "selection/company_discovery.h"

namespace karvex {

void CopyCompany(const std::string& folder, const std::string& id, const std::string& into,
                 std::vector<std::string>& copied,
                 const std::function<void(const std::string& target)>& after_each) {
  Env* env = CurrentEnv();
  const auto copy = [&](const std::string& from, const std::string& to) {
    copied.push_back(to);
    env->CopyFile(from, to);
    if (after_each) after_each(to);
  };
  if (!QPTrim(folder).empty()) {
    CheckCompanyID(id);
    // The company's own data files only: a FIFO (which would block the copy) or a link to a
    // file outside the folder is left out with a warning.
    const std::vector<std::string> names = env->ListDataFiles(folder + "*." + id);
    // A company of a backup folder has no data files until it is restored.
    if (names.empty() && IsBackupFolder(folder)) {
      throw Error(ErrorKind::kNotFound, BackupNotAttachable(id, folder));
    }
    for (const std::string& name : names) copy(folder + name, into + name);
  }
  // The system data file is optional where it is missing, but one that is there and cannot be
  // copied (a full disk) leaves the copy as incomplete as a company file would.
  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  if (env->PathExists(system_data)) copy(system_data, into + kSystemDataFileName);
}

}  // namespace karvex
