#include "providers/attachment_archive.h"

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

std::string ComponentFolderNormalised() { return NormaliseFolder(CurrentEnv()->ComponentFolder()); }

int32_t BuildArchiveOn(MhZip& zip, const std::string& archive, const std::string& files,
                       const std::string& index_file) {
  zip.set_archive_path(archive);
  zip.set_base_folder("");
  zip.set_file_spec(files);
  zip.set_second_file_spec(QuotedSpec(index_file) + " " + QuotedSpec(archive));
  zip.SetInt(kMhZipOption40, 0);
  zip.SetInt(kMhZipOption33, 3);
  zip.set_password(ConfiguredArchivePassword());
  zip.Perform(kMhZipActionBuild);
  return zip.status();
}

std::string QuotedSpec(std::string_view path) { return "\"" + std::string(path) + "\""; }

void CheckCompanyID(const std::string& id) {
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

std::string RenameToAttachmentName(AttachmentProperties& properties) {
  if (Exist(properties.aCompressedFilename) != kExistTrue) return std::string();
  CheckCompanyID(properties.aID);
  const std::string final_name = TempFolder() + "KXACT" + properties.aID + ".CMP";
  if (!EqualsIgnoreCase(properties.aCompressedFilename, final_name)) {
    CurrentEnv()->RenameFile(properties.aCompressedFilename, final_name);
    properties.aCompressedFilename = final_name;
  }
  return properties.aCompressedFilename;
}

void ReleaseArchive(AttachmentProperties& properties) noexcept {
  if (!properties.bCompressed) return;
  ErrorTrap trap;
  trap.Run([&] {
    const std::string save = ReadSetting(kSettingsFileName, kDebugSection, kSaveScrubFileKey, "");
    if (save == "True") {
      WriteSetting(kSettingsFileName, kDebugSection, kLastScrubFileKey,
                   properties.aCompressedFilename);
    } else {
      RemoveFileQuietly(properties.aCompressedFilename);
    }
  });
  properties.aCompressedFilename.clear();
  properties.bCompressed = false;
}

}  // namespace karvex
