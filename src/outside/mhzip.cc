// The compression control over libzip. Building hands libzip data already deflated by
// DeflatePipeline, so that the deflating runs on several cores and libzip only encrypts and
// writes; unpacking reads through libzip entry by entry. Both read and write the archive
// through CurrentEnv() (zip_env_source.h).
#include "outside/mhzip.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "outside/zip_api.h"
#include "outside/zip_deflate_pipeline.h"
#include "outside/zip_env_source.h"
#include "outside/zip_handles.h"
#include "outside/zip_read_errors.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "platform/terminal.h"
#include "platform/wildcard.h"
#include "platform/windows_name.h"

namespace karvex {
namespace {

constexpr char kSettingsSection[] = "Attachment";
constexpr char kPasswordKey[] = "ArchivePassword";
constexpr char kDefaultPassword[] = "brindle";
constexpr char kEncryptionKey[] = "ArchiveEncryption";
constexpr char kEncryptionDefault[] = "AES256";
constexpr char kEncryptionTraditional[] = "ZipCrypto";

// The setting "ArchiveCompression": "Fast" (the default) or "Smallest".
constexpr char kCompressionKey[] = "ArchiveCompression";
constexpr char kCompressionSmallest[] = "Smallest";

// Chosen by measurement on varied company records: libdeflate's level 8 makes archives about
// 3 % smaller than zlib's 6 for about the same CPU time as zip -6; level 9 gains 0.2 % more for
// half as much time again, and the near-optimal levels 10 to 12 (as small as 7-Zip's or
// smaller) cost five to eighteen times the CPU of level 8. "Fast" takes 8 on at most eight
// threads; "Smallest" takes 11 in chunks of 2 MiB on every core, for a desk on a slow link:
// smaller than 12 in the default chunks (a chunk starts without a dictionary) at half its CPU.
constexpr int kFastDeflateLevel = 8;
constexpr int kSmallestDeflateLevel = 11;
constexpr size_t kSmallestChunkBytes = size_t{2} << 20;
// libzip's own deflate levels end at 9; it is told a level only for its records, the pipeline
// deflates.
constexpr int kMostZipLevel = 9;
constexpr size_t kMaxAesPasswordBytes = 100;

std::string SettingsFile() { return CurrentEnv()->WindowsFolder() + kSettingsFileName; }
constexpr unsigned kMaxDeflateThreads = 8;
constexpr size_t kUnpackBufferBytes = 256 * 1024;

// Unpacking is bounded, so that a hostile archive cannot fill the disk: by each entry's declared
// size, by the setting "UnpackLimitMB" (MiB one action may write, default 16 GiB), by the free
// space of the target folder less a reserve, and by the number of entries.
constexpr char kUnpackLimitKey[] = "UnpackLimitMB";
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultUnpackLimitMiB = 16 * 1024;
constexpr uint64_t kFreeSpaceReserve = 64 * kMiB;

// The end-of-central-directory record of an archive without entries: all that an empty ZIP
// archive is.
constexpr unsigned char kEmptyArchive[22] = {0x50, 0x4B, 0x05, 0x06};

// One path of a file specification: the folder part (up to its last "\" or ":", kept as
// written) and the file name or wildcard after it.
struct SpecPath {
  std::string path;
  std::string folder;
  std::string pattern;
  bool wildcard = false;
};

std::string_view TrimSpaces(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A file specification is one path, or several paths each between double quotes and separated
// by spaces. An unterminated quote runs to the end of the text.
std::vector<SpecPath> ParseFileSpec(std::string_view spec) {
  std::vector<std::string> paths;
  spec = TrimSpaces(spec);
  if (!spec.empty() && spec.front() == '"') {
    size_t pos = 0;
    while ((pos = spec.find('"', pos)) != std::string_view::npos) {
      size_t end = spec.find('"', pos + 1);
      if (end == std::string_view::npos) end = spec.size();
      std::string_view item = TrimSpaces(spec.substr(pos + 1, end - pos - 1));
      if (!item.empty()) paths.emplace_back(item);
      pos = end + 1;
      if (pos >= spec.size()) break;
    }
  } else if (!spec.empty()) {
    paths.emplace_back(spec);
  }
  std::vector<SpecPath> result;
  for (std::string& path : paths) {
    SpecPath p;
    const size_t cut = path.find_last_of("\\:");
    p.folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    p.pattern = cut == std::string::npos ? path : path.substr(cut + 1);
    p.wildcard = p.pattern.find_first_of("*?") != std::string::npos;
    p.path = std::move(path);
    result.push_back(std::move(p));
  }
  return result;
}

// True for an entry name that can only land in the target folder itself: no folder part, no
// drive, not "." or "..", nothing a Windows file name cannot hold.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && IsWindowsNameText(name);
}

std::string EnsureTrailingBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != ':') folder += '\\';
  return folder;
}

void RemoveQuietly(const std::string& path) {
  try {
    CurrentEnv()->RemoveFile(path);
  } catch (const Error&) {
    // A leftover temporary file is not worth a second error.
  }
}

// The setting "UnpackLimitMB" in bytes; a value that is not a positive number of MiB counts
// as unset.
uint64_t ConfiguredUnpackLimit() {
  const std::string value = CurrentEnv()->ReadProfileString(SettingsFile(), kSettingsSection,
                                                            kUnpackLimitKey, "");
  const std::string_view digits = TrimSpaces(value);
  uint64_t mib = 0;
  bool valid = !digits.empty() && digits.size() <= 12;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    mib = mib * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!valid || mib == 0) mib = kDefaultUnpackLimitMiB;
  return mib * kMiB;
}

// The entry's name as a Windows-1252 text. A name flagged as UTF-8 is converted (and kept as
// it is when 1252 cannot spell it); any other name is taken as the bytes a Windows program
// wrote. libzip shows the flag only indirectly: its strict reading converts an unflagged
// name that is not ASCII, so it equals the raw bytes only when the name is flagged or ASCII.
std::optional<std::string> EntryName(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return std::nullopt;
  const std::string name = raw;
  const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  if (strict == nullptr) return std::nullopt;
  if (name == strict) {
    if (std::optional<std::string> ansi = Cp1252FromUtf8(name)) return ansi;
  }
  return name;
}

// The declared sizes of the entries an unpack takes (plain names matching `specs`), for its
// progress; an entry that declares nothing counts nothing.
uint64_t WantedBytes(zip_t* archive, zip_int64_t count, const std::vector<SpecPath>& specs) {
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::optional<std::string> name = EntryName(archive, index);
    if (!name || !IsPlainFileName(*name)) continue;
    if (std::none_of(specs.begin(), specs.end(), [&](const SpecPath& spec) {
          return FileNameMatches(spec.pattern, *name);
        })) {
      continue;
    }
    zip_stat_t st;
    if (zip_stat_index(archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      total += st.size;
    }
  }
  return total;
}

struct BuildFile {
  std::string path;  // Windows path
  std::string name;  // the entry name: the file name alone
  uint64_t size = 0;
  bool data = false;  // listed by a wildcard as one of its folder's data files
};

}  // namespace

struct MhZip::State {
  std::string archive_path;
  std::string base_folder;
  std::string file_spec;
  std::string second_file_spec;
  std::string password;
  int32_t option33 = 0;
  int32_t option40 = 0;
  int32_t action = 0;
  int32_t status = kStatusDone;
  std::vector<std::string> unreadable;
  std::optional<Error> unreadable_reason;  // why the first of `unreadable` could not be read

  void AddUnreadable(const std::string& path, const Error& reason) {
    if (unreadable.empty()) unreadable_reason = reason;
    unreadable.push_back(path);
  }

  ~State() { WipePassword(); }

  void WipePassword() {
    volatile char* p = password.data();
    for (size_t i = 0; i < password.size(); ++i) p[i] = 0;
    password.clear();
  }

  [[noreturn]] void Fail(int32_t new_status, ErrorKind kind, const std::string& message) {
    status = new_status;
    throw Error(kind, message);
  }

  // Member 44, or the configured password when it is empty. One holding a NUL byte fails the
  // request before anything is written.
  std::string EffectivePassword() {
    if (password.find('\0') != std::string::npos) {
      Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
           "the password given for the archive " + archive_path +
               " holds a NUL byte, which no archive password can hold");
    }
    if (!password.empty()) return password;
    try {
      return ConfiguredArchivePassword();
    } catch (const Error&) {
      status = kStatusBadRequest;
      throw;
    }
  }

  // "ZipCrypto" (in any case) selects the traditional method; every other value, and no value,
  // gives WinZip AES-256.
  uint16_t EncryptionMethod() const {
    const std::string value = CurrentEnv()->ReadProfileString(SettingsFile(), kSettingsSection,
                                                              kEncryptionKey, kEncryptionDefault);
    return EqualsIgnoreCase(TrimSpaces(value), kEncryptionTraditional) ? ZIP_EM_TRAD_PKWARE
                                                                       : ZIP_EM_AES_256;
  }

  // "Smallest" (in any case) selects the smallest archives; every other value, and no value,
  // the fast ones.
  bool SmallestWanted() const {
    const std::string value =
        CurrentEnv()->ReadProfileString(SettingsFile(), kSettingsSection, kCompressionKey, "");
    return EqualsIgnoreCase(TrimSpaces(value), kCompressionSmallest);
  }

  // The status of a failure that no step classified.
  int32_t FallbackStatus() const {
    return action == kMhZipActionBuild ? kStatusArchiveNotWritten : kStatusBadArchive;
  }

  void Build();
  void Unpack();
  std::vector<BuildFile> CollectBuildFiles();
  void WriteEmptyArchive();
  // The index of a file whose data could not be read, and why.
  struct ReadFailure {
    size_t index;
    Error reason;
  };
  std::optional<ReadFailure> WriteArchive(const std::vector<BuildFile>& files);
  void ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& name,
                    const std::string& folder, ZipIoFault* fault, uint64_t* budget);
  uint64_t CopyEntryData(zip_file_t* entry, File& out, const std::string& name,
                         std::optional<uint64_t> declared, bool weak_password_check,
                         uint64_t budget, const std::string& folder, ZipIoFault* fault);
  [[noreturn]] void FailFromZip(zip_error_t* error, const std::string& name, ZipIoFault* fault,
                                bool weak_password_check = false);
  [[noreturn]] void FailLimit(const std::string& name, uint64_t budget, const std::string& folder);

  // How much one unpack into `folder` may write: the setting, and never more than the free
  // space less the reserve. Set at the start of each unpack.
  uint64_t unpack_limit = 0;
  bool limit_is_free_space = false;
};

// An empty setting counts as unset: an archive is never left without protection. A NUL byte
// would end the password where libzip reads it, and the desk would be told a password the
// archive does not have.
std::string ConfiguredArchivePassword() {
  std::string configured = CurrentEnv()->ReadProfileString(SettingsFile(), kSettingsSection,
                                                           kPasswordKey, kDefaultPassword);
  if (configured.find('\0') != std::string::npos) {
    throw Error(ErrorKind::kBadData, "the setting " + std::string(kPasswordKey) + " of " +
                                         SettingsFile() +
                                         " holds a NUL byte, which no archive password can "
                                         "hold; set one without it (no archive was made or "
                                         "opened)");
  }
  return configured.empty() ? std::string(kDefaultPassword) : configured;
}

MhZip::MhZip() : state_(new State) {}
MhZip::~MhZip() = default;

void MhZip::SetText(int member, std::string_view value) {
  switch (member) {
    case kMhZipArchivePath:
      state_->archive_path = value;
      return;
    case kMhZipBaseFolder:
      state_->base_folder = value;
      return;
    case kMhZipFileSpec:
      state_->file_spec = value;
      return;
    case kMhZipSecondFileSpec:
      state_->second_file_spec = value;
      return;
    case kMhZipPassword:
      state_->WipePassword();
      state_->password = value;
      return;
    default:
      throw Error(ErrorKind::kInvalidArgument,
                  "the compression control has no text member " + std::to_string(member));
  }
}

void MhZip::SetInt(int member, int32_t value) {
  switch (member) {
    case kMhZipOption33:
      state_->option33 = value;
      return;
    case kMhZipOption40:
      state_->option40 = value;
      return;
    case kMhZipAction:
      state_->action = value;
      state_->status = kStatusDone;
      state_->unreadable.clear();
      state_->unreadable_reason.reset();
      if (value != kMhZipActionBuild && value != kMhZipActionUnpack) {
        state_->Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
                     "the compression control has no action " + std::to_string(value));
      }
      // Whatever escapes an action, the status never says it succeeded.
      try {
        value == kMhZipActionBuild ? state_->Build() : state_->Unpack();
      } catch (const Error&) {
        if (state_->status == kStatusDone) state_->status = state_->FallbackStatus();
        throw;
      } catch (const std::bad_alloc&) {
        state_->status = state_->FallbackStatus();
        throw Error(ErrorKind::kOther, std::string("out of memory: the archive ") +
                                           state_->archive_path + " could not be " +
                                           (value == kMhZipActionBuild ? "built" : "unpacked"));
      } catch (const std::exception& e) {
        state_->status = state_->FallbackStatus();
        throw Error(ErrorKind::kOther, "the archive " + state_->archive_path + ": " + e.what());
      }
      return;
    default:
      throw Error(ErrorKind::kInvalidArgument,
                  "the compression control has no integer member " + std::to_string(member));
  }
}

int32_t MhZip::GetInt(int member) const {
  switch (member) {
    case kMhZipStatus:
      return state_->status;
    case kMhZipAction:
      return state_->action;
    case kMhZipOption33:
      return state_->option33;
    case kMhZipOption40:
      return state_->option40;
    default:
      throw Error(ErrorKind::kInvalidArgument,
                  "the compression control has no integer member " + std::to_string(member));
  }
}

const std::vector<std::string>& MhZip::unreadable_files() const { return state_->unreadable; }

const std::optional<Error>& MhZip::unreadable_reason() const { return state_->unreadable_reason; }

// --- Building.

std::vector<BuildFile> MhZip::State::CollectBuildFiles() {
  Env* env = CurrentEnv();
  const std::vector<SpecPath> specs = ParseFileSpec(file_spec);
  if (specs.empty()) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
         "no files are named for the archive " + archive_path);
  }
  const std::vector<SpecPath> excluded = ParseFileSpec(second_file_spec);
  auto is_excluded = [&](const SpecPath& spec, const std::string& name) {
    return std::any_of(excluded.begin(), excluded.end(), [&](const SpecPath& ex) {
      return EqualsIgnoreCase(ex.folder, spec.folder) && FileNameMatches(ex.pattern, name);
    });
  };

  std::vector<BuildFile> files;
  std::unordered_set<std::string> entry_names;  // upper case: one entry per name
  for (const SpecPath& spec : specs) {
    std::vector<std::string> names;
    try {
      // A wildcard takes the folder's own data files only (no FIFO, no link leading out of the
      // folder); a file named outright is taken as named.
      names = spec.wildcard ? env->ListDataFiles(spec.path) : env->ListFiles(spec.path);
    } catch (const Error& e) {
      if (spec.wildcard) {
        Fail(kStatusFolderNotListed, e.kind(),
             "cannot list " + spec.path + " for the archive " + archive_path + ": " + e.what());
      }
    }
    if (!spec.wildcard && names.empty()) {
      AddUnreadable(spec.path,
                    Error(ErrorKind::kNotFound, "cannot read", spec.path, "no such file"));
      continue;
    }
    for (const std::string& name : names) {
      if (is_excluded(spec, name)) continue;
      // The archive never holds itself (a work folder in the temporary folder matches it).
      if (EqualsIgnoreCase(spec.folder + name, archive_path)) continue;
      // The same file named twice ("*.DAT" and "SYSINFO.DAT") is stored once; of two files of
      // the same name in different folders the first named is kept.
      if (!entry_names.insert(UpperCp1252(name)).second) continue;
      files.push_back({spec.folder + name, name, 0, spec.wildcard});
    }
  }

  // A file that cannot even be opened is known to be unreadable before anything is written.
  std::vector<BuildFile> readable;
  for (BuildFile& file : files) {
    try {
      file.size =
          env->OpenFile(file.path, file.data ? FileAccess::kReadData : FileAccess::kRead)->Size();
      readable.push_back(std::move(file));
    } catch (const Error& e) {
      AddUnreadable(file.path, e);
    }
  }
  return readable;
}

// Like every archive, the empty one replaces the archive file only once it is complete.
void MhZip::State::WriteEmptyArchive() {
  std::string temp;
  try {
    SiblingFile sibling = CreateSiblingFile(archive_path);
    temp = sibling.path;
    sibling.file->WriteAt(0, kEmptyArchive, sizeof(kEmptyArchive));
    sibling.file.reset();
    PutInPlace(temp, archive_path);
  } catch (const Error& e) {
    if (!temp.empty()) RemoveQuietly(temp);
    Fail(kStatusArchiveNotWritten, e.kind(),
         "cannot write the archive " + archive_path + ": " + e.what());
  }
}

// Writes the archive of `files`. Returns the index of a file whose data could not be read
// (nothing is written then); throws for every other failure.
std::optional<MhZip::State::ReadFailure> MhZip::State::WriteArchive(
    const std::vector<BuildFile>& files) {
  const uint16_t method = EncryptionMethod();
  if (!zip_encryption_method_supported(method, 1)) {
    Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
         "cannot write the archive " + archive_path + ": this build cannot encrypt archives");
  }
  const std::string pass = EffectivePassword();

  std::vector<DeflatePipeline::Input> inputs;
  for (const BuildFile& file : files) inputs.push_back({file.path, file.size, file.data});
  const bool smallest = SmallestWanted();
  const int level = smallest ? kSmallestDeflateLevel : kFastDeflateLevel;
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, smallest ? ~0u : kMaxDeflateThreads);
  DeflatePipeline pipeline(std::move(inputs), level, threads,
                           smallest ? kSmallestChunkBytes : DeflatePipeline::kDefaultChunkBytes);

  ZipIoFault fault;
  ZipError error;
  ZipSource target(NewEnvWriteSource(archive_path, &fault, error.get()));
  if (!target) {
    Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
         "cannot create the archive " + archive_path + ": " + error.text());
  }
  ZipArchive archive(zip_open_from_source(target.get(), ZIP_CREATE | ZIP_TRUNCATE, error.get()));
  if (!archive) {
    Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
         "cannot create the archive " + archive_path + ": " + error.text());
  }
  target.release();

  // Every entry carries the time of the build.
  const time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  for (size_t i = 0; i < files.size(); ++i) {
    ZipSource data(pipeline.NewEntrySource(i, now, error.get()));
    // Names go in as UTF-8, flagged so, which is what other tools read correctly; ASCII names
    // need no flag and get none.
    const std::string stored_name = Utf8FromCp1252(files[i].name);
    zip_int64_t index =
        data ? zip_file_add(archive.get(), stored_name.c_str(), data.get(), ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
           "cannot add " + files[i].path + " to the archive " + archive_path + ": " +
               zip_strerror(archive.get()));
    }
    data.release();
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE,
                                 std::min(level, kMostZipLevel)) < 0 ||
        zip_file_set_encryption(archive.get(), entry, method, pass.c_str()) < 0) {
      Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
           "cannot prepare " + files[i].path + " for the archive " + archive_path + ": " +
               zip_strerror(archive.get()));
    }
  }

  if (zip_close(archive.get()) == 0) {
    archive.release();
    return std::nullopt;
  }
  // An interrupt, or memory running out, stopped a read; libzip has removed what it wrote.
  if (const std::exception_ptr escaped = pipeline.escaped()) std::rethrow_exception(escaped);
  if (fault.happened) {
    Fail(kStatusArchiveNotWritten, fault.kind,
         "cannot write the archive " + archive_path + ": " + fault.message);
  }
  if (pipeline.failed_input()) {
    return ReadFailure{*pipeline.failed_input(),
                       Error(pipeline.failure_kind(), pipeline.failure_message())};
  }
  if (zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_MEMORY) throw std::bad_alloc();
  Fail(kStatusArchiveNotWritten, ErrorKind::kOther,
       "cannot write the archive " + archive_path + ": " + zip_strerror(archive.get()));
}

void MhZip::State::Build() {
  if (archive_path.empty()) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument, "no archive file is named for the build");
  }
  // 7-Zip cannot open an AES archive whose password has 100 bytes or more, so such an archive
  // would reach the desk unreadable.
  if (EncryptionMethod() == ZIP_EM_AES_256 && EffectivePassword().size() >= kMaxAesPasswordBytes) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
         "the archive password has " + std::to_string(kMaxAesPasswordBytes) +
             " bytes or more, which 7-Zip cannot open in an AES archive; set a shorter " +
             kPasswordKey + " in " + SettingsFile() + " (no archive was made)");
  }
  std::vector<BuildFile> files = CollectBuildFiles();
  // A file whose read fails part-way is found only while the archive is written; the archive
  // is then written again without it. Each round drops one file, so this ends.
  while (!files.empty()) {
    std::optional<ReadFailure> failed = WriteArchive(files);
    if (!failed) break;
    AddUnreadable(files[failed->index].path, failed->reason);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(failed->index));
  }
  if (files.empty()) {
    // libzip writes no file for an archive without entries; an empty ZIP archive is written so
    // that the archive file is always a valid archive after a build.
    WriteEmptyArchive();
    if (unreadable.empty()) {
      Fail(kStatusNothingMatched, ErrorKind::kNotFound,
           "no files match " + file_spec + " for the archive " + archive_path);
    }
  }
  status = unreadable.empty() ? kStatusDone : kStatusUnreadableFile;
}

// --- Unpacking.

void MhZip::State::FailLimit(const std::string& name, uint64_t budget, const std::string& folder) {
  const std::string what = "unpacking " + name + " from the archive " + archive_path +
                           " would write more than ";
  if (limit_is_free_space) {
    Fail(kStatusLimitExceeded, ErrorKind::kNoSpace,
         what + "the free space of " + folder + " allows (" + std::to_string(budget) +
             " bytes left)");
  }
  Fail(kStatusLimitExceeded, ErrorKind::kNoSpace,
       what + "the unpack limit of " + std::to_string(unpack_limit / kMiB) + " MiB (setting " +
           kUnpackLimitKey + " of " + SettingsFile() + ")");
}

void MhZip::State::FailFromZip(zip_error_t* error, const std::string& name, ZipIoFault* fault,
                               bool weak_password_check) {
  EntryReadFailure failure = EntryReadError(error, *fault, archive_path, name, weak_password_check);
  status = failure.wrong_password ? kStatusWrongPassword : kStatusBadArchive;
  throw failure.error;
}

// Copies the entry's data into `out`; returns the bytes written. An entry that holds more than
// it `declared`, or more than the `budget` allows, is stopped there.
uint64_t MhZip::State::CopyEntryData(zip_file_t* entry, File& out, const std::string& name,
                                     std::optional<uint64_t> declared, bool weak_password_check,
                                     uint64_t budget, const std::string& folder,
                                     ZipIoFault* fault) {
  std::vector<unsigned char> buffer(kUnpackBufferBytes);
  uint64_t offset = 0;
  for (;;) {
    StopIfInterrupted();
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) FailFromZip(zip_file_get_error(entry), name, fault, weak_password_check);
    if (n == 0) return offset;
    const uint64_t written = offset + static_cast<uint64_t>(n);
    if (declared && written > *declared) {
      Fail(kStatusLimitExceeded, ErrorKind::kBadData,
           "the archive " + archive_path + " is damaged: " + name + " holds more than the " +
               std::to_string(*declared) + " bytes it declares");
    }
    if (written > budget) FailLimit(name, budget, folder);
    try {
      out.WriteAt(offset, buffer.data(), static_cast<size_t>(n));
    } catch (const Error& e) {
      Fail(kStatusFileNotWritten, e.kind(),
           "cannot write " + folder + name + " from the archive " + archive_path + ": " + e.what());
    }
    CurrentEnv()->ReportWork(static_cast<uint64_t>(n));
    offset = written;
  }
}

void MhZip::State::ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& name,
                                const std::string& folder, ZipIoFault* fault, uint64_t* budget) {
  zip_stat_t st;
  try {
    st = StatReadableEntry(archive, index, *fault, archive_path, name);
  } catch (const Error&) {
    status = kStatusBadArchive;
    throw;
  }
  // An entry that announces more than may be written is refused before anything is written;
  // one that holds more than it announces is stopped when it passes its declared size.
  const std::optional<uint64_t> declared =
      (st.valid & ZIP_STAT_SIZE) != 0 ? std::optional<uint64_t>(st.size) : std::nullopt;
  if (declared && *declared > *budget) FailLimit(name, *budget, folder);

  ZipEntry entry(zip_fopen_index(archive, index, 0));
  if (!entry) FailFromZip(zip_get_error(archive), name, fault);

  // The entry is written beside its target and replaces it only once complete, so that a
  // damaged entry never destroys a file of the same name. Whatever fails on the way, the
  // temporary file is closed and removed.
  const std::string target = folder + name;
  struct Temporary {
    std::string path;
    std::unique_ptr<File> file;
    ~Temporary() {
      file.reset();
      if (!path.empty()) RemoveQuietly(path);
    }
  } temp;
  const auto fail_write = [&](const Error& e) {
    Fail(kStatusFileNotWritten, e.kind(),
         "cannot write " + target + " from the archive " + archive_path + ": " + e.what());
  };
  // A fresh name, never an existing one: a link already in the folder (also one whose name
  // differs only in case) must not carry the data to a file outside it.
  try {
    SiblingFile sibling = CreateSiblingFile(target);
    temp.path = std::move(sibling.path);
    temp.file = std::move(sibling.file);
  } catch (const Error& e) {
    fail_write(e);
  }
  const uint64_t written = CopyEntryData(entry.get(), *temp.file, name, declared,
                                         WeakPasswordCheck(st), *budget, folder, fault);
  temp.file.reset();
  try {
    PutInPlace(temp.path, target);
  } catch (const Error& e) {
    fail_write(e);
  }
  temp.path.clear();  // in place: nothing left to remove
  *budget -= written;
}

void MhZip::State::Unpack() {
  if (archive_path.empty()) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument, "no archive is named for unpacking");
  }
  if (base_folder.empty()) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
         "no folder is named to unpack the archive " + archive_path + " into");
  }
  const std::vector<SpecPath> specs = ParseFileSpec(file_spec);
  if (specs.empty()) {
    Fail(kStatusBadRequest, ErrorKind::kInvalidArgument,
         "no files are named to unpack from the archive " + archive_path);
  }
  const std::string folder = EnsureTrailingBackslash(base_folder);
  if (!CurrentEnv()->FolderExists(folder)) {
    Fail(
        kStatusFileNotWritten, ErrorKind::kNotFound,
        "the folder " + folder + " to unpack the archive " + archive_path + " into does not exist");
  }
  // Each entry asks for names that do not exist yet (its own, its temporary file's): one listing
  // of the folder answers them all, instead of one for each.
  const std::unique_ptr<FolderNamesHold> names = CurrentEnv()->HoldFolderNames(folder);

  ZipIoFault fault;
  ZipError error;
  ZipSource source(NewEnvReadSource(archive_path, &fault, error.get()));
  ZipArchive archive(
      source ? zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get())
             : nullptr);
  if (!archive) {
    status = kStatusBadArchive;
    throw ArchiveOpenError(fault, error, archive_path);
  }
  source.release();
  const std::string pass = EffectivePassword();
  zip_set_default_password(archive.get(), pass.c_str());

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count > kMaxUnpackEntries) {
    Fail(kStatusLimitExceeded, ErrorKind::kBadData,
         "the archive " + archive_path + " holds " + std::to_string(count) +
             " entries, more than a company's files (at most " +
             std::to_string(kMaxUnpackEntries) + "); nothing is unpacked");
  }
  unpack_limit = ConfiguredUnpackLimit();
  limit_is_free_space = false;
  if (const std::optional<uint64_t> free = CurrentEnv()->FreeSpace(folder)) {
    const uint64_t usable = *free > kFreeSpaceReserve ? *free - kFreeSpaceReserve : 0;
    if (usable < unpack_limit) {
      unpack_limit = usable;
      limit_is_free_space = true;
    }
  }
  uint64_t budget = unpack_limit;
  CurrentEnv()->StartWork("Unpacking", WantedBytes(archive.get(), count, specs));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::optional<std::string> entry_name = EntryName(archive.get(), index);
    if (!entry_name) {
      Fail(kStatusBadArchive, ErrorKind::kBadData,
           "the archive " + archive_path + " is damaged: entry " + std::to_string(i + 1) +
               " has no readable name");
    }
    const std::string& name = *entry_name;
    // Entries with a folder part, a drive, "..", or an absolute path are never written: they
    // could land outside the target folder. They do not change the status.
    if (!IsPlainFileName(name)) continue;
    const bool wanted = std::any_of(specs.begin(), specs.end(), [&](const SpecPath& spec) {
      return FileNameMatches(spec.pattern, name);
    });
    if (wanted) ExtractEntry(archive.get(), index, name, folder, &fault, &budget);
  }
}

}  // namespace karvex
