// The compression control: builds and unpacks password-protected ZIP archives. It is driven the
// way the system drives it, by setting members addressed by dispatch number and then setting
// the action member, which performs the operation synchronously. Files and archives are read
// and written through CurrentEnv().
//
// Build (action 2): every ordinary file named by the file specification (member 13: one path,
// or several paths each between double quotes separated by one space; each path may end in a
// wildcard, which takes the folder's own regular files only: Env::ListDataFiles) is stored
// under its file name only, deflated (libdeflate level 8), encrypted with the password
// by the method of the setting "ArchiveEncryption" (section "Attachment" of KXACCTW.INI in the
// Windows folder: "ZipCrypto" in any case gives the traditional method, anything else, and no
// setting, WinZip AES-256). Files matching the second file specification (member 14, same
// syntax, the company's index file) are left out. A file named twice is stored once; of two
// files of the same name in different folders the first named is kept. Entry names are stored
// in UTF-8 (flagged so when not ASCII); every entry carries the time of the build. The archive
// file (member 6) is replaced only once the new archive is complete. A wildcard matching
// nothing is no error of its own; when no entry at all is left, the archive file holds an
// empty ZIP archive (its end record alone, 22 bytes) and the status says why
// (kStatusUnreadableFile or kStatusNothingMatched).
//
// Unpack (action 6): the entries whose names match a wildcard of the file specification
// (Windows rules, without regard to case; a folder part of that wildcard is ignored; a
// name flagged UTF-8 is read as Windows-1252) are written into the base folder (member 43),
// each replacing a file of the same name once the entry has been read completely. An entry
// whose name is empty, "." or "..", has a folder part ("/" or "\"), a drive or colon, or a
// character no Windows file name can hold, is skipped and written nowhere; skipping does not
// change the status. When an entry fails (wrong password, damaged data), the files written
// before it by the same action stay, the failing one is not written, and the status and the
// Error say what failed.
//
// Unpacking is bounded (kStatusLimitExceeded): by the entry count, by each entry's declared
// size, and by a limit on the bytes one action writes (a setting, never more than the free
// space of the base folder less a reserve).
//
// Password: member 44, or when it is empty the setting "ArchivePassword" of the same section
// (default "brindle"; an empty value counts as unset). It appears in no message. A password
// holding a NUL byte is refused: the action fails (kStatusBadRequest) and nothing is written.
// Options 33 and 40 are accepted and kept (GetInt returns them); they change nothing.
//
// Status (member 15) of the last action: see MhZipStatus. A failure other than
// kStatusUnreadableFile also throws karvex::Error naming the archive or file.
#ifndef KARVEX_OUTSIDE_MHZIP_H_
#define KARVEX_OUTSIDE_MHZIP_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace karvex {

// Dispatch numbers of the members the system uses.
enum MhZipMember : int {
  kMhZipArchivePath = 6,
  kMhZipFileSpec = 13,
  kMhZipSecondFileSpec = 14,
  kMhZipStatus = 15,
  kMhZipAction = 17,
  kMhZipOption33 = 33,
  kMhZipOption40 = 40,
  kMhZipBaseFolder = 43,
  kMhZipPassword = 44,
};

enum MhZipAction : int {
  kMhZipActionBuild = 2,
  kMhZipActionUnpack = 6,
};

// Status (member 15) of the last action. Every value but kStatusDone and kStatusUnreadableFile
// comes with a karvex::Error thrown by the action, whose message names the archive, file or
// folder (never the password).
enum MhZipStatus : int32_t {
  kStatusDone = 0,
  // The archive cannot be created, written or put in place (no space, access denied). The file
  // named by member 6 keeps what it held before the build.
  kStatusArchiveNotWritten = -1,
  // Unpack: the archive cannot be opened, is not a ZIP archive, is damaged or truncated, or
  // holds an entry stored by a method this control cannot read. Also an entry encrypted by the
  // traditional method whose data fails after its one-byte password check passed: the password
  // may be wrong as well, and the Error says so.
  kStatusBadArchive = -2,
  // Unpack: an encrypted entry does not open with the password.
  kStatusWrongPassword = -3,
  // Build: no file matches the file specification at all (and none was unreadable). The
  // archive file then holds an empty ZIP archive.
  kStatusNothingMatched = -4,
  // The request is incomplete: no archive path, no file specification, no base folder when
  // unpacking, or an unknown action.
  kStatusBadRequest = -5,
  // Unpack: a file cannot be written into the base folder, or the base folder does not exist.
  kStatusFileNotWritten = -6,
  // Build: a file named by the file specification could not be opened or read, or a quoted
  // path names no file. The archive holds every other file; nothing is thrown.
  kStatusUnreadableFile = -7,
  // Build: the folder of a wildcard in the file specification cannot be listed (it does not
  // exist, or the drive is not ready).
  kStatusFolderNotListed = -8,
  // Unpack: the archive holds more entries than a company has files (kMaxUnpackEntries), an
  // entry holds more than its declared size, or the entries would write more than the setting
  // "UnpackLimitMB" (MiB, default 16384) or the free space of the base folder less 64 MiB
  // allows. The entry being written is removed; entries written before it stay.
  kStatusLimitExceeded = -9,
};

// More entries than this is no company's backup, and is not unpacked.
constexpr int64_t kMaxUnpackEntries = 4096;

// The archive password: setting "ArchivePassword" of section "Attachment" in KXACCTW.INI in
// the Windows folder, "brindle" when it is unset or empty. Never logged or shown. Throws
// kBadData, naming the setting, when the value holds a NUL byte (the password would be cut
// short there).
std::string ConfiguredArchivePassword();

class MhZip {
 public:
  MhZip();
  ~MhZip();
  MhZip(const MhZip&) = delete;
  MhZip& operator=(const MhZip&) = delete;

  // Sets a text member (6, 13, 14, 43, 44). Throws kInvalidArgument for another number.
  void SetText(int member, std::string_view value);
  // Sets an integer member (17, 33, 40). Setting 17 performs the action.
  void SetInt(int member, int32_t value);
  // Reads an integer member: 15, the status; 17, 33 and 40 give the value last set.
  int32_t GetInt(int member) const;

  // The same members by role.
  void set_archive_path(std::string_view path) { SetText(kMhZipArchivePath, path); }
  void set_base_folder(std::string_view folder) { SetText(kMhZipBaseFolder, folder); }
  void set_file_spec(std::string_view spec) { SetText(kMhZipFileSpec, spec); }
  void set_second_file_spec(std::string_view spec) { SetText(kMhZipSecondFileSpec, spec); }
  void set_password(std::string_view password) { SetText(kMhZipPassword, password); }
  void Perform(int action) { SetInt(kMhZipAction, action); }
  int32_t status() const { return GetInt(kMhZipStatus); }

  // The files of the file specification that the last build could not open or read (those
  // behind kStatusUnreadableFile), as Windows paths.
  const std::vector<std::string>& unreadable_files() const;
  // Why the first of them could not be read (its kind and the system's reason); empty when
  // none was unreadable.
  const std::optional<Error>& unreadable_reason() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace karvex

#endif  // KARVEX_OUTSIDE_MHZIP_H_
