// The compression control's unpack action over a random archive.
//
// Input: one byte choosing the file specification (bits 0-1), the unpack limit setting (bits
// 2-3: none, 1 MiB, 2 MiB, not a number) and the free space the disk reports (bits 4-5: unknown,
// below the reserve, 256 KiB and 1 MiB above it), then the archive's bytes.
//
// Besides not crashing: a failure is a karvex::Error with a status that says so, and nothing
// is written outside the base folder: after the action the drive holds what it held before,
// plus ordinary files directly in the base folder, none of them a half-written entry, and
// together no larger than the limit and the free space allow.
#include <array>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "outside/mhzip.h"
#include "platform/env_wrapper.h"
#include "platform/error.h"

namespace {
using karvex::fuzz::Check;

constexpr std::array<std::string_view, 4> kSpecs = {"*.*", "Company*.*", "C:\\X\\*.001",
                                                    "\"a.txt\" \"B.TXT\""};
constexpr std::string_view kArchive = "C:\\IN\\A.ZIP";
constexpr std::string_view kBase = "C:\\OUT\\";
constexpr std::string_view kBaseHost = "OUT/";

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kReserve = 64 * kMiB;  // what the control leaves free
constexpr std::array<const char*, 4> kLimitSettings = {nullptr, "1", "2", "plenty"};
constexpr std::array<uint64_t, 4> kLimitBytes = {UINT64_MAX, kMiB, 2 * kMiB, UINT64_MAX};
constexpr std::array<std::optional<uint64_t>, 4> kFreeSpace = {
    std::nullopt, kReserve - 1, kReserve + 256 * 1024, kReserve + kMiB};

// A disk that reports `free` bytes left, or nothing.
class ReportedDiskEnv : public karvex::EnvWrapper {
 public:
  explicit ReportedDiskEnv(std::optional<uint64_t> free)
      : EnvWrapper(karvex::Env::Default()), free_(free) {}
  std::optional<uint64_t> FreeSpace(const std::string& folder) override {
    return free_ ? free_ : EnvWrapper::FreeSpace(folder);
  }

 private:
  std::optional<uint64_t> free_;
};

bool KnownStatus(int32_t status) {
  return status <= karvex::kStatusDone && status >= karvex::kStatusLimitExceeded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex::fuzz::InputReader in(data, size);
  const uint8_t choice = in.Byte();
  const std::string_view spec = kSpecs[choice % 4];
  const size_t limit_choice = (choice >> 2) % 4;
  const std::optional<uint64_t> free = kFreeSpace[(choice >> 4) % 4];
  const std::string_view archive = in.Rest();
  uint64_t allowed = kLimitBytes[limit_choice];
  if (free) allowed = std::min(allowed, *free > kReserve ? *free - kReserve : 0);

  karvex::fuzz::ClearDrive();
  karvex::testing::TempDrive& drive = karvex::fuzz::Drive();
  drive.WriteFile(std::string(kArchive), std::string(archive));
  drive.MakeFolder(std::string(kBase));
  drive.WriteFile("C:\\SENTINEL.TXT", "kept");
  if (const char* limit = kLimitSettings[limit_choice]) {
    drive.WriteFile("C:\\WINDOWS\\KXACCTW.INI",
                    std::string("[Attachment]\r\nUnpackLimitMB=") + limit + "\r\n");
  }
  const karvex::fuzz::Snapshot before = karvex::fuzz::TakeSnapshot(drive.c_root());

  ReportedDiskEnv disk(free);
  karvex::ScopedEnv scoped(&disk);
  karvex::MhZip zip;
  bool threw = false;
  try {
    zip.set_archive_path(kArchive);
    zip.set_base_folder(kBase);
    zip.set_file_spec(spec);
    zip.Perform(karvex::kMhZipActionUnpack);
  } catch (const karvex::Error& e) {
    threw = true;
    Check(zip.status() != karvex::kStatusDone,
          std::string("threw with the status done: ") + e.what());
  }
  const int32_t status = zip.status();
  Check(KnownStatus(status), "unknown status " + std::to_string(status));
  Check(threw || status == karvex::kStatusDone,
        "status " + std::to_string(status) + " without an error");

  const karvex::fuzz::Snapshot after = karvex::fuzz::TakeSnapshot(drive.c_root());
  uint64_t written = 0;
  for (const auto& [path, content] : before) {
    auto it = after.find(path);
    Check(it != after.end() && it->second == content, path + " changed or disappeared");
  }
  for (const auto& [path, content] : after) {
    if (before.count(path) != 0) continue;
    const bool in_base =
        path.starts_with(kBaseHost) && path.find('/', kBaseHost.size()) == std::string::npos;
    Check(in_base, path + " was written outside the base folder");
    Check(content.starts_with("F"), path + " is not an ordinary file");
    Check(!path.ends_with(".~part"), path + " is a half-written entry left behind");
    written += content.size() - 1;
  }
  Check(written <= allowed, "wrote " + std::to_string(written) + " bytes, more than the " +
                                std::to_string(allowed) + " allowed");
  return 0;
}
