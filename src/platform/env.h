// The operating-system seam. Everything above it speaks Windows paths ("C:\DATA\COMPANY.001"),
// single-byte Windows-1252 texts held in std::string; the implementation maps them onto the
// host. Every service the system uses of the operating system goes through one Env.
//
// Failures are reported by throwing karvex::Error (see error.h) whose message names the path,
// unless a method says otherwise. Env::Default() is the real one; EnvWrapper forwards every
// call to another Env so that a test can override a single call (env_wrapper.h).
//
// Threads. One Env serves every thread of the host that calls the component (a host may run
// controls in several apartments at once) and the component's own worker threads (copies,
// chunk writers, compression, the trust tools' checks). Every member may be called from
// several threads at once, with these limits:
//  - The host hooks (MessageLoopTurn, SetBusyPointer, Warn) are called only on a thread of
//    the host, by the host's own call into the component, and run on that thread; a worker
//    thread never calls them. InstallHostHooks may come from any host thread while others are
//    calling the hooks: a call under way finishes with the hooks it began with.
//  - A message-loop turn may re-enter the component on the calling thread: the host's code in
//    the turn may call any member of any control, release a control, or install hooks. What
//    the engine refuses then is said where it keeps its state (scrub/modKQScrub.h, ScrubRun).
//  - A File, FileClaim or FolderNamesHold is used by one thread at a time.
//  - ScopedEnv changes the Env of every thread: tests and the command's setup only, while no
//    other thread uses the component.
#ifndef KARVEX_PLATFORM_ENV_H_
#define KARVEX_PLATFORM_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace karvex {

enum class FileAccess {
  kRead,       // existing file, read only
  kReadWrite,  // existing file, read and write in place
  kCreate,     // create, or truncate an existing file, for writing (and reading)
  // Create a file that does not exist yet, for writing (and reading). Fails with
  // kAlreadyExists when anything has the name, a symbolic link too (also one that points
  // nowhere): nothing is ever written through a name that was there before.
  kCreateNew,
  // An existing file read as a company's data, read only, as ListDataFiles lists it: the
  // folder's own file, or a symbolic link to a file inside the folder. A name that leads
  // elsewhere by the time it is opened (a link put in its place after the listing) fails with
  // kNotAFile, and nothing of the file it leads to is read.
  kReadData,
};

// An open file for record (positioned) access. Closed when destroyed.
class File {
 public:
  virtual ~File() = default;
  // Current length in bytes.
  virtual uint64_t Size() = 0;
  // Reads up to `n` bytes at `offset` into `buf`; returns the number read, short only at the
  // end of the file. Throws on an I/O error.
  virtual size_t ReadAt(uint64_t offset, void* buf, size_t n) = 0;
  // Writes all `n` bytes at `offset`, lengthening the file when needed. Throws on failure
  // (kNoSpace for a full disk).
  virtual void WriteAt(uint64_t offset, const void* buf, size_t n) = 0;
};

// A claim on a file, from Env::ClaimFile until it is destroyed or the process ends: while it
// lasts no other claim on the same file is granted, in this process (on any of its threads) or
// in another. The file may be renamed while claimed; the claim goes with it.
class FileClaim {
 public:
  virtual ~FileClaim() = default;
  // The claimed file's last modification, in seconds since 1970-01-01 UTC.
  virtual int64_t ModifiedTime() = 0;
};

// What the host installs: the message-loop turn ("DoEvents") that long operations give after
// every record, the busy (hourglass) pointer, where warnings for the person using the host go
// (a file left out, and why), and how far long work is (a progress bar). Any may be empty.
// Each starts empty, so that a host names only the hooks it has ({.warning = ...}).
struct HostHooks {
  std::function<void()> message_loop_turn = {};
  std::function<void(bool busy)> busy_pointer = {};
  std::function<void(const std::string& message)> warning = {};
  // A step of long work starts: `label` ("Copying", "Scrubbing", "Packing", "Unpacking",
  // "Verifying") and the bytes it will report through work_done in all.
  std::function<void(const std::string& label, uint64_t total_bytes)> work_started = {};
  // `bytes` more of the current step's bytes are done.
  std::function<void(uint64_t bytes)> work_done = {};
};

// What Env::HoldFolderNames returns: names in its folder are resolved from one listing while
// it lives.
class FolderNamesHold {
 public:
  virtual ~FolderNamesHold() = default;
};

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // The operating system's Env. Never deleted.
  static Env* Default();

  // --- Files and folders. Paths are Windows paths; names are compared without regard to case.

  // Names (no folder part) of the ordinary files matching `pattern`, a folder followed by a
  // Windows wildcard ("C:\DATA\*.001", "C:\DATA\COMPANY.*"), in the file system's order.
  // Folders and hidden files (on Windows also system files) are not listed. Throws when the
  // folder cannot be listed.
  virtual std::vector<std::string> ListFiles(const std::string& pattern) = 0;
  // ListFiles for files that are to be read as data (a company's files): only the folder's
  // own regular files. Left out, each with a warning (Warn): a FIFO, socket, device or
  // folder of a matching name, and a symbolic link whose target lies outside the folder.
  virtual std::vector<std::string> ListDataFiles(const std::string& pattern) = 0;
  // Names of the sub-folders of `folder`, sorted without regard to case, hidden ones left
  // out. Throws when the folder cannot be listed.
  virtual std::vector<std::string> ListFolders(const std::string& folder) = 0;
  // True when `path` names an existing file or folder. Never throws.
  virtual bool PathExists(const std::string& path) = 0;
  // True when `path` names an existing folder. Never throws.
  virtual bool FolderExists(const std::string& path) = 0;
  // Length of the file in bytes.
  virtual uint64_t GetFileSize(const std::string& path) = 0;
  // Copies the file `from` to `to`, replacing `to` when it exists. `from` must be a regular
  // file: a FIFO, socket or device fails with kNotAFile (a folder with kAccessDenied) before
  // it is opened for reading. The copy is written into a new file beside `to` that then takes
  // its name, so whatever had the name (a file, a link, one of several names of a file) is
  // replaced, never written through, and stays as it was when the copy fails. A source that
  // yields fewer or more bytes than it held when opened (it changed meanwhile) fails the copy.
  virtual void CopyFile(const std::string& from, const std::string& to) = 0;
  // CopyFile of a company's data file, opened as FileAccess::kReadData opens it.
  virtual void CopyDataFile(const std::string& from, const std::string& to) = 0;
  // True when both paths name one existing file, links followed (same device and inode, same
  // volume and file index): also two names of one file. Never throws.
  virtual bool SameFile(const std::string& a, const std::string& b) = 0;
  // Renames `from` to `to`; fails with kAlreadyExists when `to` exists.
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;
  // Deletes one file.
  virtual void RemoveFile(const std::string& path) = 0;
  // Creates one folder; its parent must exist. Fails with kAlreadyExists when anything has
  // the name (a folder, a file, a link), so that a folder created is the caller's alone.
  virtual void CreateFolder(const std::string& path) = 0;
  // Removes one empty folder.
  virtual void RemoveFolder(const std::string& path) = 0;
  // Claims the regular file `path` for this caller: a file that a run still going holds under
  // its name. Null when another claim (of this process or of one still running) holds it.
  // Throws kNotFound when nothing has the name, kNotAFile for a FIFO, socket or device.
  virtual std::unique_ptr<FileClaim> ClaimFile(const std::string& path) = 0;
  // Opens a file for positioned access. Only a regular file is opened: a FIFO, socket or
  // device fails with kNotAFile (a folder with kAccessDenied), and never blocks the call.
  virtual std::unique_ptr<File> OpenFile(const std::string& path, FileAccess access) = 0;
  // The short (8.3) form of an existing path, or empty when the file system has none.
  virtual std::string ShortPath(const std::string& path) = 0;
  // Bytes that an unprivileged writer can still put into the existing folder `folder`, or
  // nullopt when the file system does not say (or the folder cannot be asked). Never throws.
  // The base answers nullopt, so an Env that cannot tell sets no bound.
  virtual std::optional<uint64_t> FreeSpace(const std::string& folder) { return std::nullopt; }
  // The last modification of the existing file or folder `path`, in seconds since
  // 1970-01-01 UTC, or nullopt when it cannot be asked. Never throws. The base answers nullopt,
  // so an Env that cannot tell makes nothing look old.
  virtual std::optional<int64_t> ModifiedTime(const std::string& path) { return std::nullopt; }
  // For a caller about to create or replace many files in the existing folder `folder`, which
  // nothing but this Env changes meanwhile: while the hold lives, names in the folder are
  // resolved without regard to case from one listing of it, kept up to date by this Env's own
  // changes, instead of listing the folder again for each name that does not exist as spelled.
  // Null where resolving needs no listing (the base). Never throws.
  virtual std::unique_ptr<FolderNamesHold> HoldFolderNames(const std::string& folder) {
    return nullptr;
  }

  // --- Paths at the edges.

  // The host path ("/srv/karvex/c/DATA/COMPANY.001") of a Windows path, each component
  // resolved case-insensitively; components that do not exist are kept as spelled. Throws
  // kBadPath for a drive that is not mapped.
  virtual std::string HostPath(const std::string& windows_path) = 0;
  // The Windows path of an absolute host path, through the drive whose root is its longest
  // prefix. A path that already is a Windows path comes back unchanged. Throws kBadPath when
  // no drive maps it.
  virtual std::string WindowsPath(const std::string& host_path) = 0;
  // The mapped drives, "C:", "D:", … in letter order.
  virtual std::vector<std::string> Drives() = 0;
  // The process's current folder as a Windows path ending in a backslash.
  virtual std::string CurrentFolder() = 0;

  // --- Environment and settings.

  // The value of an environment variable, empty when unset. Values of KXTEMP, TEMP and TMPDIR
  // that are host paths come back as Windows paths; TEMP falls back to TMPDIR, then /tmp. On
  // Windows a name in such a folder that 1252 cannot spell comes back as its short name;
  // throws kBadPath, naming the variable and the folder, when it has none.
  virtual std::string GetVar(const std::string& name) = 0;
  // Private profile (INI) read: sections and keys compared without regard to case, the value
  // trimmed and freed of one pair of enclosing quotes; `default_value` when the file, section
  // or key is missing. Never throws.
  virtual std::string ReadProfileString(const std::string& file, const std::string& section,
                                        const std::string& key,
                                        const std::string& default_value) = 0;
  // Private profile write: sets the key, keeping every other line; creates the file (and the
  // section) when missing. Throws when the file cannot be written.
  virtual void WriteProfileString(const std::string& file, const std::string& section,
                                  const std::string& key, const std::string& value) = 0;
  // The Windows folder, "C:\WINDOWS\".
  virtual std::string WindowsFolder() = 0;
  // The folder of the component library file, ending in a backslash (KARVEX_COMPONENT_DIR
  // overrides it on POSIX, and on Windows only in a program that links the platform code
  // itself, never in a DLL a host loads).
  virtual std::string ComponentFolder() = 0;

  // --- The window system.

  // True when a display answers, so that a window can be shown (on POSIX: DISPLAY or
  // WAYLAND_DISPLAY names a display whose socket exists, or one on another host). Never
  // throws.
  virtual bool DisplayReachable() = 0;
  // The address of the function `function` exported by the plug-in `name`, a shared library
  // in the folder of the component library file ("lib" + name + ".so" on POSIX). The plug-in
  // is loaded on the first call and stays loaded. Throws kNotFound, with the loader's reason,
  // when the file cannot be loaded or does not export the function.
  virtual void* PluginFunction(const std::string& name, const std::string& function) = 0;
  // The address of the function `function` exported by the system's shared library `library`
  // (a file name the loader finds the usual way, "libzip.so.4"), loaded on the first call, for
  // a library the component needs only for some of its work. Throws kNotFound, with the
  // loader's reason, when it cannot be loaded or does not export the function.
  virtual void* LibraryFunction(const std::string& library, const std::string& function) = 0;

  // --- Random numbers and the host.

  // Seeds the random generator from the clock.
  virtual void Randomize() = 0;
  // The next random number in [0, 1).
  virtual double Random() = 0;
  // Gives the host's message loop a turn on the calling thread (a host thread: see Threads at
  // the top). Cheap when no hook is installed.
  virtual void MessageLoopTurn() = 0;
  // Sets or clears the busy (hourglass) pointer of the active window.
  virtual void SetBusyPointer(bool busy) = 0;
  // Passes a warning for the person using the host to the host's warning hook; nothing when
  // none is installed.
  virtual void Warn(const std::string& message) = 0;
  // Passes the start of a step of long work, and the bytes it will report in all, to the
  // host's work_started hook; nothing when none is installed.
  virtual void StartWork(const std::string& label, uint64_t total_bytes) = 0;
  // Passes `bytes` more done of the current step to the host's work_done hook. Called per
  // file or per chunk of half a MiB or so, never per record; cheap when no hook is installed.
  virtual void ReportWork(uint64_t bytes) = 0;
  // Installs the host's hooks, replacing earlier ones, for every thread of the process.
  virtual void InstallHostHooks(HostHooks hooks) = 0;
};

// The Env that the layers above the seam use: Env::Default() unless a ScopedEnv is in force.
Env* CurrentEnv();

// Makes `env` the current Env for its lifetime (tests, the fault-injecting wrapper). Nests.
class ScopedEnv {
 public:
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace karvex

#endif  // KARVEX_PLATFORM_ENV_H_
