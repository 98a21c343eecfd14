#include "selection/company_discovery.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datafiles/company_record.h"
#include "fileutil/modPickandScrub.h"
#include "outside/mhzip.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/terminal.h"
#include "platform/windows_name.h"
#include "selection/company_list_entry.h"

namespace karvex {

namespace {

// A list file whose full path holds this text (case counts) belongs to a backup folder.
constexpr std::string_view kBackupFolderMark = "KXCLSTRW";
constexpr std::string_view kCompanyFilePattern = "COMPANY.*";
constexpr std::string_view kCompressedBackupPattern = "KX*.CMP";
constexpr std::string_view kSpannedBackupPattern = "KX*.C01";
// Step 5 of the rebuild lists every first volume, not only the "KX" ones.
constexpr std::string_view kAnyFirstVolumePattern = "*.C01";
constexpr std::string_view kSpanRecordPrefix = "spandir.";
constexpr std::string_view kUnpackFileSpec = "Company*.*";

// Sets the busy pointer for the lifetime of a call.
class BusyPointer {
 public:
  explicit BusyPointer(Env* env) : env_(env) {
    ErrorTrap().Run([&] { env_->SetBusyPointer(true); });
  }
  ~BusyPointer() {
    ErrorTrap().Run([&] { env_->SetBusyPointer(false); });
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  Env* env_;
};

// The data files a listing yields; none when the listing fails (drive not ready, folder gone).
// A FIFO or a link leading out of the folder is left out (with a warning): it is no company.
std::vector<std::string> ListOrNothing(const std::string& pattern) {
  std::vector<std::string> names;
  ErrorTrap().Run([&] { names = CurrentEnv()->ListDataFiles(pattern); });
  return names;
}

// Reads the file at `path`, opened for reading only, from its start into `out` until `length`
// bytes are read or the file ends; returns the bytes read. Throws what opening or reading
// throws, with what was read before in `out`.
size_t ReadFront(const std::string& path, char* out, size_t length) {
  std::unique_ptr<File> file = CurrentEnv()->OpenFile(path, FileAccess::kRead);
  size_t done = 0;
  while (done < length) {
    const size_t n = file->ReadAt(done, out + done, length - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// The first `length` bytes of a file; what the file does not hold (it is short, missing or
// unreadable) reads as zero bytes. The file is opened for reading only: the Windows original
// opens it shared, and POSIX has no share modes, so other programs may have it open anyway.
std::string ReadHead(const std::string& path, size_t length, bool* not_a_file = nullptr) {
  std::string bytes(length, '\0');
  ErrorTrap trap;
  trap.Run([&] { ReadFront(path, bytes.data(), length); });
  // A FIFO or device of the name is never read (it could block the listing for good); the
  // user hears why the company shows blank.
  const bool special = trap.has_pending() && trap.pending()->kind() == ErrorKind::kNotAFile;
  if (not_a_file != nullptr) *not_a_file = special;
  if (special) {
    // Worded as a listing words what it leaves out, so that the host can tell it once: the
    // file as the platform names it and what it is, or, from a platform that does not say,
    // the path and what the refusal means.
    const Error& refusal = *trap.pending();
    const std::string& file = refusal.subject().empty() ? path : refusal.subject();
    const std::string what = refusal.reason().empty() ? "not a regular file" : refusal.reason();
    CurrentEnv()->Warn("skipped " + file + ": " + what);
  }
  return bytes;
}

// "COMPANY.ABC " -> "COMPANY2.ABC": the name of the second company file.
std::string SecondCompanyFileName(const std::string& name, size_t dot) {
  std::string ext = name.substr(dot + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return name.substr(0, dot) + "2." + ext;
}

bool IsBareCompanyName(const std::string& name) {
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper == "COMPANY" || upper == "COMPANY.";
}

// An ID that can name the company's files: not blank (a blank one would make "*." + ID name
// every file without an extension) and no character a file extension cannot hold.
bool IsListableID(const std::string& id) {
  return id.find_first_not_of(' ') != std::string::npos && IsWindowsNameText(id);
}

// The records of one rebuild, in the order they go into the list file.
struct Rebuilt {
  std::vector<CompanyListEntry> entries;
  bool stored = false;  // the list file holds exactly these records
};

class Rebuild {
 public:
  Rebuild(std::string folder, std::string list_path)
      : folder_(std::move(folder)), list_path_(std::move(list_path)) {}

  // Writes the list file anew from the company files of `scan_folder` (already listed as
  // `company_files` when it is the folder itself) and the spanned backups of the folder.
  // `extracted`: the scan folder is the work folder of unpacked backups, whose copies are
  // deleted once read.
  Rebuilt Run(int expected, const std::string& scan_folder,
              const std::vector<std::string>* company_files, bool extracted) {
    Rebuilt result;
    DeleteFiles(list_path_);
    if (expected == 0) {
      result.stored = true;
      return result;
    }
    std::unique_ptr<File> list;
    // Record access in shared mode on Windows; POSIX has no share modes.
    ErrorTrap().Run([&] { list = CurrentEnv()->OpenFile(list_path_, FileAccess::kCreate); });

    const std::vector<std::string> listed =
        company_files ? std::vector<std::string>{}
                      : ListOrNothing(scan_folder + std::string(kCompanyFilePattern));
    for (const std::string& name : company_files ? *company_files : listed) {
      AddCompany(scan_folder, name, extracted, result.entries);
    }
    for (const std::string& name : ListOrNothing(folder_ + std::string(kAnyFirstVolumePattern))) {
      AddSpannedBackup(name, result.entries);
    }

    if (list) result.stored = Store(*list, result.entries);
    if (list && !result.stored) {
      // A half-written list could later be trusted for its length; leave none.
      list.reset();
      DeleteFiles(list_path_);
    }
    return result;
  }

 private:
  void AddCompany(const std::string& scan_folder, const std::string& name, bool extracted,
                  std::vector<CompanyListEntry>& entries) {
    const std::string path = scan_folder + name;
    const size_t dot = name.find('.');
    std::string id;
    if (dot != std::string::npos) {
      id = name.substr(dot + 1);
      id.erase(id.find_last_not_of(' ') + 1);
      id.resize(std::min<size_t>(id.size(), company_list::kID.width));
    }
    // A host file system can hold names that Windows cannot; a file whose ID breaks the ID rule
    // is no company (the ID would go into the providers' wildcards).
    if (dot != std::string::npos && !IsBareCompanyName(name) && IsListableID(id)) {
      const std::string second_path = scan_folder + SecondCompanyFileName(name, dot);
      const std::string settings = ReadHead(path, company_record::kLength);
      const std::string second = ReadHead(second_path, company_list::kSecondFileLength);
      entries.push_back(company_list::MakeCompanyEntry(NextNumber(entries), id, settings, second));
      if (extracted) DeleteFiles(second_path);
    }
    if (extracted) DeleteFiles(path);
  }

  void AddSpannedBackup(const std::string& name, std::vector<CompanyListEntry>& entries) {
    // Characters 6 to 8: "KXACTABC.C01" -> "ABC".
    const std::string id = name.size() > 5 ? name.substr(5, 3) : std::string();
    if (!IsListableID(id)) return;
    const std::string span_record = folder_ + std::string(kSpanRecordPrefix) + id;
    if (Exist(span_record) == 0) return;
    bool not_a_file = false;
    const std::string settings = ReadHead(span_record, company_record::kLength, &not_a_file);
    if (not_a_file) return;  // a FIFO or device of the name is no span record: as if missing
    const std::string_view name_field(settings.data() + company_record::kName.offset,
                                      company_record::kName.width);
    entries.push_back(company_list::MakeSpannedBackupEntry(NextNumber(entries), name_field, id));
  }

  static int16_t NextNumber(const std::vector<CompanyListEntry>& entries) {
    return static_cast<int16_t>(entries.size() + 1);
  }

  // The records in one write.
  static bool Store(File& list, const std::vector<CompanyListEntry>& entries) {
    std::string bytes(entries.size() * kCompanyListEntryLength, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
      std::memcpy(bytes.data() + i * kCompanyListEntryLength, entries[i].record.data(),
                  kCompanyListEntryLength);
    }
    return ErrorTrap().Run([&] { list.WriteAt(0, bytes.data(), bytes.size()); });
  }

  std::string folder_;
  std::string list_path_;
};

// Records 1 to `count` of the list file, or nothing when the file no longer holds them all: a
// run at the same time deleted it for its own rebuild between the count and this read.
std::optional<std::vector<CompanyListEntry>> ReadEntries(const std::string& list_path, int count) {
  const size_t length = size_t{kCompanyListEntryLength} * count;
  std::string bytes;
  const bool read = ErrorTrap().Run([&] {
    bytes.resize(length);
    bytes.resize(ReadFront(list_path, bytes.data(), length));
  });
  if (!read || bytes.size() < length) return std::nullopt;
  std::vector<CompanyListEntry> entries(count);
  for (int i = 0; i < count; ++i) {
    std::memcpy(entries[i].record.data(), bytes.data() + size_t{kCompanyListEntryLength} * i,
                kCompanyListEntryLength);
  }
  return entries;
}

std::string WithoutTrailingBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Unpacks the company files of every compressed backup into one fresh work folder and lists
// them; the work folder is emptied and removed afterwards.
Rebuilt RebuildFromBackups(Rebuild& rebuild, const std::string& folder, int expected,
                           const std::vector<std::string>& archives) {
  std::string work;
  ErrorTrap().Run([&] { work = NewWorkFolder(); });
  if (work.empty() || !IsFreshFolder(work)) {
    // No place to unpack: the archives contribute nothing, the spanned backups still count.
    const std::vector<std::string> no_company_files;
    return rebuild.Run(expected, folder, &no_company_files, false);
  }
  std::unique_ptr<MhZip> zip;
  ErrorTrap().Run([&] { zip = std::make_unique<MhZip>(); });
  for (const std::string& archive : archives) {
    if (!zip) break;
    // An archive that cannot be unpacked contributes nothing: what it wrote before it failed
    // (entries before a damaged one, or before one past the unpack limit) goes again.
    const std::vector<std::string> held = ListOrNothing(work + "*.*");
    ErrorTrap trap;
    const bool unpacked = trap.Run([&] {
      zip->set_archive_path(folder + archive);
      zip->set_base_folder(work);
      zip->set_file_spec(kUnpackFileSpec);
      zip->Perform(kMhZipActionUnpack);
    });
    if (unpacked) continue;
    // Left out of the list, which does not say why: the person looking for the company is told
    // (an interrupt, which stops every unpack, is said once by the command instead).
    if (!HeldInterrupts::Pending()) {
      CurrentEnv()->Warn("the backup " + folder + archive +
                         " is not listed: " + trap.pending()->what());
    }
    for (const std::string& name : ListOrNothing(work + "*.*")) {
      if (std::find(held.begin(), held.end(), name) == held.end()) {
        ErrorTrap().Run([&] { CurrentEnv()->RemoveFile(work + name); });
      }
    }
  }
  Rebuilt result = rebuild.Run(expected, work, nullptr, true);
  // The work folder only ever holds unpacked copies of confidential company data; what the
  // rebuild did not read (a file "COMPANY", a lone "COMPANY2.X") goes too.
  DeleteFiles(work + "*.*");
  ErrorTrap().Run([&] { CurrentEnv()->RemoveFolder(WithoutTrailingBackslash(work)); });
  return result;
}

}  // namespace

bool IsBackupFolder(std::string_view folder) {
  return folder.find(kBackupFolderMark) != std::string_view::npos;
}

int CountFiles(const std::string& pattern) {
  return static_cast<int>(ListOrNothing(pattern).size());
}

std::vector<CompanyListEntry> LoadCompanyList(const std::string& folder) {
  Env* env = CurrentEnv();
  BusyPointer busy(env);
  const std::string list_path = folder + std::string(kCompanyListFileName);

  int count = 0;
  if (Exist(list_path) != 0) {
    ErrorTrap().Run(
        [&] { count = static_cast<int>(env->GetFileSize(list_path) / kCompanyListEntryLength); });
  }

  Rebuild rebuild(folder, list_path);
  // The records as a rebuild finds them: what it stored in the list file, or what it found when
  // the file could not be written. They are returned as they are, not read back, since another
  // run may already be rebuilding the file.
  const auto rebuild_now = [&](int known_count) -> std::optional<Rebuilt> {
    if (!IsBackupFolder(list_path)) {
      const std::vector<std::string> company_files =
          ListOrNothing(folder + std::string(kCompanyFilePattern));
      const int expected = static_cast<int>(company_files.size());
      if (expected == known_count) return std::nullopt;
      return rebuild.Run(expected, folder, &company_files, false);
    }
    const std::vector<std::string> archives =
        ListOrNothing(folder + std::string(kCompressedBackupPattern));
    const int n_cmp = static_cast<int>(archives.size());
    const int expected = n_cmp + CountFiles(folder + std::string(kSpannedBackupPattern));
    if (expected == known_count) return std::nullopt;
    return n_cmp > 0 ? RebuildFromBackups(rebuild, folder, expected, archives)
                     : rebuild.Run(expected, folder, nullptr, false);
  };

  if (std::optional<Rebuilt> rebuilt = rebuild_now(count)) return std::move(rebuilt->entries);
  if (count == 0) return {};
  if (std::optional<std::vector<CompanyListEntry>> entries = ReadEntries(list_path, count)) {
    return std::move(*entries);
  }
  // The list file changed under the read: rebuild it as if it had never been valid.
  if (std::optional<Rebuilt> rebuilt = rebuild_now(-1)) return std::move(rebuilt->entries);
  return {};
}

}  // namespace karvex
