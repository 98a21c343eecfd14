// The compression control's unpack action over a random archive.
//
// Input: one byte choosing the file specification, then the archive's bytes.
//
// Besides not crashing: a failure is a karvex::Error with a status that says so, and nothing
// is written outside the base folder: after the action the drive holds what it held before,
// plus ordinary files directly in the base folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "outside/mhzip.h"
#include "platform/error.h"

namespace {
using karvex::fuzz::Check;

constexpr std::array<std::string_view, 4> kSpecs = {"*.*", "Company*.*", "C:\\X\\*.001",
                                                    "\"a.txt\" \"B.TXT\""};
constexpr std::string_view kArchive = "C:\\IN\\A.ZIP";
constexpr std::string_view kBase = "C:\\OUT\\";
constexpr std::string_view kBaseHost = "OUT/";

bool KnownStatus(int32_t status) {
  return status <= karvex::kStatusDone && status >= karvex::kStatusFolderNotListed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex::fuzz::InputReader in(data, size);
  const std::string_view spec = kSpecs[in.Byte() % kSpecs.size()];
  const std::string_view archive = in.Rest();

  karvex::fuzz::ClearDrive();
  karvex::testing::TempDrive& drive = karvex::fuzz::Drive();
  drive.WriteFile(std::string(kArchive), std::string(archive));
  drive.MakeFolder(std::string(kBase));
  drive.WriteFile("C:\\SENTINEL.TXT", "kept");
  const karvex::fuzz::Snapshot before = karvex::fuzz::TakeSnapshot(drive.c_root());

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
  }
  return 0;
}
