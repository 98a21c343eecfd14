// LoadCompanyList over a folder of random files: a list file of random bytes, company settings
// and second company files of any length, compressed backups that may or may not be archives,
// spanned backups and their span record files, in a data folder or a backup folder.
//
// Input: one byte choosing the folder kind, then parts of (name choice, length, seed length,
// seed bytes); a part's file is its seed repeated to its length, or the seed itself when the
// length is 0 (so that archives stay intact).
//
// Besides not crashing or throwing: no file but the list file changes in the folder, nothing
// appears outside the folder and the temporary folder, the entries are the list file's
// records, and a second call with nothing changed gives the same entries and list file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "selection/company_discovery.h"

namespace {
using karvex::CompanyListEntry;
using karvex::fuzz::Check;
using karvex::fuzz::Snapshot;

constexpr std::array<std::string_view, 20> kNames = {
    "KXCLISTW.DIR", "COMPANY.ABC",  "COMPANY2.ABC", "COMPANY.XYZ",   "COMPANY2.XYZ",
    "Company.abc",  "COMPANY",      "COMPANY.ABCD", "COMPANY2.ABCD", "COMPANY.",
    "KXACTABC.CMP", "KXACTXYZ.CMP", "KXACTDEF.C01", "spandir.DEF",   "AB.C01",
    "spandir.",     "KX.CMP",       "COMPANY.A B ", "COMPANY2.A B",  "kxactq.cmp",
};
constexpr std::string_view kDataFolder = "DATA";
constexpr std::string_view kBackupFolder = "BACKUP/KXCLSTRW";
constexpr std::string_view kListName = "KXCLISTW.DIR";

std::vector<CompanyListEntry> Load(const std::string& folder) {
  try {
    return karvex::LoadCompanyList(folder);
  } catch (const std::exception& e) {
    karvex::fuzz::Fail(std::string("LoadCompanyList threw: ") + e.what());
  }
}

std::string Records(const std::vector<CompanyListEntry>& entries) {
  std::string bytes;
  for (const CompanyListEntry& e : entries) bytes.append(e.record.begin(), e.record.end());
  return bytes;
}

// The folder's files other than the list file must be exactly as written; beyond the folder
// only the temporary folder may gain anything.
void CheckOthersKept(const Snapshot& before, const Snapshot& after, const std::string& list) {
  for (const auto& [path, content] : before) {
    if (path == list) continue;
    auto it = after.find(path);
    Check(it != after.end(), path + " disappeared");
    Check(it->second == content, path + " changed");
  }
  for (const auto& [path, content] : after) {
    if (before.count(path) != 0 || path == list) continue;
    Check(path.starts_with("TEMP/"), path + " was created outside the temporary folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  karvex::fuzz::InputReader in(data, size);
  const bool backup = (in.Byte() & 1) != 0;
  const std::string host_folder(backup ? kBackupFolder : kDataFolder);
  std::string folder = "C:\\" + host_folder + "\\";
  for (char& c : folder) c = c == '/' ? '\\' : c;

  karvex::fuzz::ClearDrive();
  karvex::testing::TempDrive& drive = karvex::fuzz::Drive();
  drive.MakeFolder(folder);
  for (int part = 0; part < 12; ++part) {
    const std::string_view name = kNames[in.Byte() % kNames.size()];
    const uint16_t length = in.U16();
    const std::string_view seed = in.Take(in.U16());
    drive.WriteFile(folder + std::string(name),
                    length == 0 ? std::string(seed) : karvex::fuzz::Cycle(seed, length, '\0'));
    if (in.AtEnd()) break;
  }

  const std::string list = host_folder + "/" + std::string(kListName);
  const Snapshot before = karvex::fuzz::TakeSnapshot(drive.c_root());
  const std::vector<CompanyListEntry> first = Load(folder);
  const Snapshot after = karvex::fuzz::TakeSnapshot(drive.c_root());
  CheckOthersKept(before, after, list);

  auto list_file = after.find(list);
  const std::string stored = list_file == after.end() ? std::string() : list_file->second.substr(1);
  const size_t whole = stored.size() - stored.size() % karvex::kCompanyListEntryLength;
  Check(Records(first) == stored.substr(0, whole),
        "the entries are not the list file's records (" + std::to_string(first.size()) +
            " entries, list file of " + std::to_string(stored.size()) + " bytes)");

  const std::vector<CompanyListEntry> second = Load(folder);
  const Snapshot again = karvex::fuzz::TakeSnapshot(drive.c_root());
  Check(Records(second) == Records(first), "a second call gave other entries");
  auto list_again = again.find(list);
  Check((list_again == again.end()) == (list_file == after.end()) &&
            (list_file == after.end() || list_again->second == list_file->second),
        "a second call changed the list file");
  return 0;
}
