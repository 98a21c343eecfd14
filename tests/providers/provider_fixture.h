// Fixture of the providers' tests: a private drive C: with one company "001" in C:\DATA\, the
// rules file and the system data file in the component folder (C:\KARVEX\), the scrub engine's
// shared state saved and restored, and helpers to open an archive and to watch the company
// folder for writes.
#ifndef KARVEX_TESTS_PROVIDERS_PROVIDER_FIXTURE_H_
#define KARVEX_TESTS_PROVIDERS_PROVIDER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileutil/modPickandScrub.h"
#include "outside/mhzip.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "selection/company_discovery.h"
#include "support/scoped_var.h"
#include "support/temp_drive.h"

namespace karvex::testing {

inline constexpr char kDataFolder[] = "C:\\DATA\\";
inline constexpr char kCompanyName[] = "Harbour Lane Bakery";
inline constexpr int kCompanyRecordLength = 14683;
inline constexpr int64_t kVersion2004 = 20040000;

// An Env that records every call that could change a file or folder below `folder`, and
// refuses it. A provider may only read the original company.
class WriteWatchEnv : public EnvWrapper {
 public:
  WriteWatchEnv(Env* target, std::string folder) : EnvWrapper(target), folder_(std::move(folder)) {}

  const std::vector<std::string>& violations() const { return violations_; }

  void CopyFile(const std::string& from, const std::string& to) override {
    Check("CopyFile to", to);
    EnvWrapper::CopyFile(from, to);
  }
  void CopyDataFile(const std::string& from, const std::string& to) override {
    Check("CopyDataFile to", to);
    EnvWrapper::CopyDataFile(from, to);
  }
  void RenameFile(const std::string& from, const std::string& to) override {
    Check("RenameFile from", from);
    Check("RenameFile to", to);
    EnvWrapper::RenameFile(from, to);
  }
  void RemoveFile(const std::string& path) override {
    Check("RemoveFile", path);
    EnvWrapper::RemoveFile(path);
  }
  void CreateFolder(const std::string& path) override {
    Check("CreateFolder", path);
    EnvWrapper::CreateFolder(path);
  }
  void RemoveFolder(const std::string& path) override {
    Check("RemoveFolder", path);
    EnvWrapper::RemoveFolder(path);
  }
  std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) override {
    if (access != FileAccess::kRead && access != FileAccess::kReadData) {
      Check("OpenFile for writing", path);
    }
    return EnvWrapper::OpenFile(path, access);
  }
  void WriteProfileString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& value) override {
    Check("WriteProfileString", file);
    EnvWrapper::WriteProfileString(file, section, key, value);
  }

 private:
  void Check(const char* what, const std::string& path) {
    if (path.size() >= folder_.size() &&
        EqualsIgnoreCase(std::string_view(path).substr(0, folder_.size()), folder_)) {
      violations_.push_back(std::string(what) + " " + path);
      throw Error(ErrorKind::kAccessDenied, "the original company is read only: " + path);
    }
  }

  std::string folder_;
  std::vector<std::string> violations_;
};

class ProviderTest : public ::testing::Test {
 public:
  ProviderTest() : saved_engine_(ScrubEngine()) {
    ScrubEngine() = ScrubEngineState{};
    WriteCompany();
    WriteRules({{"COMPANY", "", "Name", "Company #"}, {"COMPANY", "", "Phone", "555-0100"}});
    drive_.WriteFile(drive_.component_folder() + "SYSINFO.DAT", "system information");
  }
  ~ProviderTest() override { ScrubEngine() = std::move(saved_engine_); }

  // The company settings record of company 001: its name, a telephone number, version 2004.
  static std::string CompanyRecord() {
    std::string record(kCompanyRecordLength, 'x');
    auto put = [&](size_t offset, size_t width, std::string text) {
      text.resize(width, ' ');
      record.replace(offset, width, text);
    };
    put(0, 40, kCompanyName);
    put(137, 12, "617-555-0199");
    std::string version(8, '\0');
    for (int i = 0; i < 8; ++i) version[i] = static_cast<char>((kVersion2004 >> (8 * i)) & 0xFF);
    record.replace(150, 8, version);
    return record;
  }

  // Company 001 in C:\DATA\: its settings and second company file, a file the scrub deletes
  // (CUSTX), one it leaves alone (NOTES), the index, and a file of another company. The
  // company list is built once here, so that a later listing only reads it.
  void WriteCompany() {
    const std::string data = kDataFolder;
    drive_.WriteFile(data + "COMPANY.001", CompanyRecord());
    drive_.WriteFile(data + "COMPANY2.001", std::string(700, ' '));
    drive_.WriteFile(data + "CUSTX.001", "customer cross index");
    drive_.WriteFile(data + "NOTES.001", "notes kept as they are");
    drive_.WriteFile(data + "KXIDX.001", "index with key values");
    drive_.WriteFile(data + "OTHER.002", "another company's file");
    LoadCompanyList(data);
  }

  void RemoveRules() {
    std::filesystem::remove(
        drive_.HostPath(drive_.component_folder() + std::string(kRulesFileName)));
  }

  void WriteRules(const std::vector<ScrubRule>& rules) {
    drive_.WriteFile(drive_.component_folder() + std::string(kRulesFileName),
                     SerializeScrubRules(rules));
  }

  // Every file of `folder` (host names) with its content.
  std::map<std::string, std::string> Snapshot(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const std::string& name : drive_.List(folder)) {
      files[name] = drive_.ReadFile(folder + name);
    }
    return files;
  }

  // The entries of an archive, unpacked with `password` into a fresh folder, by name.
  std::map<std::string, std::string> OpenArchive(const std::string& archive,
                                                 const std::string& password) {
    const std::string out = "C:\\OPENED" + std::to_string(++opened_) + "\\";
    drive_.MakeFolder(out);
    MhZip zip;
    zip.set_archive_path(archive);
    zip.set_base_folder(out);
    zip.set_file_spec("*.*");
    zip.set_password(password);
    zip.SetInt(kMhZipAction, kMhZipActionUnpack);
    return Snapshot(out);
  }

  // Host names of the files in the temporary folder.
  std::vector<std::string> TempFiles() const { return drive_.List(drive_.temp_folder()); }

  TempDrive drive_;

 private:
  ScrubEngineState saved_engine_;
  int opened_ = 0;
};

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_PROVIDERS_PROVIDER_FIXTURE_H_
