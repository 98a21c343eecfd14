#include "support/temp_drive.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/env.h"

namespace karvex::testing {
namespace fs = std::filesystem;

TempDrive::TempDrive() : TempDrive(Options{}) {}

TempDrive::TempDrive(Options options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/karvex-drive-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
  base_ = tmpl;
  c_root_ = base_ + "/c";
  fs::create_directories(c_root_ + "/TEMP");
  std::string drives = "C:=" + c_root_;
  if (options.map_d) {
    d_root_ = base_ + "/d";
    fs::create_directories(d_root_);
    drives += ";D:=" + d_root_;
  }
  drives += ";Z:=/";
  SetVar("KARVEX_DRIVES", drives);
  SetVar("KXTEMP", "C:\\TEMP\\");
  if (!options.keep_component_dir) {
    fs::create_directories(c_root_ + "/KARVEX");
    SetVar("KARVEX_COMPONENT_DIR", c_root_ + "/KARVEX");
  }
}

TempDrive::~TempDrive() {
  for (auto it = saved_vars_.rbegin(); it != saved_vars_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  std::error_code ec;
  // A test may have made folders read-only; give them back before removing.
  for (auto i = fs::recursive_directory_iterator(base_, ec); !ec && i != fs::end(i);
       i.increment(ec)) {
    if (i->is_directory(ec) && !i->is_symlink(ec)) {
      fs::permissions(i->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(base_, ec);
}

void TempDrive::SetVar(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  saved_vars_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

std::string TempDrive::component_folder() const { return Env::Default()->ComponentFolder(); }

std::string TempDrive::HostPath(const std::string& windows_path) const {
  return Env::Default()->HostPath(windows_path);
}

void TempDrive::WriteFile(const std::string& windows_path, const std::string& bytes) const {
  const fs::path host = HostPath(windows_path);
  fs::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + host.string());
}

std::string TempDrive::ReadFile(const std::string& windows_path) const {
  const std::string host = HostPath(windows_path);
  std::ifstream in(host, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + host);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void TempDrive::MakeFolder(const std::string& windows_path) const {
  fs::create_directories(HostPath(windows_path));
}

bool TempDrive::Exists(const std::string& windows_path) const {
  std::error_code ec;
  return fs::exists(HostPath(windows_path), ec);
}

std::vector<std::string> TempDrive::List(const std::string& windows_folder) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostPath(windows_folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace karvex::testing
