// Runs the built karvex command in a private world: a TempDrive (drive C:, KXTEMP C:\TEMP\, a
// component folder C:\KARVEX\ holding the build's default rules), HOME and XDG_DATA_HOME
// inside it, and no display, so that nothing outside the test's own folder is touched and
// tests can run in parallel.
#ifndef KARVEX_TESTS_CLI_CLI_HARNESS_H_
#define KARVEX_TESTS_CLI_CLI_HARNESS_H_

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_drive.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace karvex::testing {

// A started command: its process id on POSIX, its process handle on Windows (none: 0).
#ifdef _WIN32
using ChildProcess = HANDLE;
#else
using ChildProcess = pid_t;
#endif

// The separator of the folders of a host path, as the command writes the paths it names.
#ifdef _WIN32
inline constexpr char kHostSeparator[] = "\\";
#else
inline constexpr char kHostSeparator[] = "/";
#endif

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of a host folder, name to content (sub-folders are not entered).
using FolderImage = std::map<std::string, std::string>;

class CliTest : public ::testing::Test {
 protected:
  CliTest() = default;
  // A drive of its own kind, e.g. one on a free letter (TempDrive::Options::free_letter).
  explicit CliTest(TempDrive::Options drive) : drive_(drive) {}

  void SetUp() override {
    const char* bin = std::getenv("KARVEX_BIN_DIR");
    ASSERT_NE(bin, nullptr) << "KARVEX_BIN_DIR is not set";
    bin_dir_ = bin;
    drive_.MakeFolder(On("\\KARVEX"));
    drive_.MakeFolder(On("\\HOME"));
    drive_.MakeFolder(On("\\WORK"));
  }

  // A path on the test drive: its letter ("C:" unless it has a free one), then `rest`.
  std::string On(const std::string& rest) const { return drive_.letter() + rest; }

  // Puts the build's default rules into the component folder.
  void InstallDefaultRules() {
    const std::string rules = ReadHostFile(bin_dir_ + "/KQSCRUB.DAT");
    ASSERT_FALSE(rules.empty()) << "the build's default rules " << bin_dir_ << "/KQSCRUB.DAT";
    drive_.WriteFile(On("\\KARVEX\\KQSCRUB.DAT"), rules);
  }

  // Runs `karvex args...` in the host folder `cwd` (default: the drive's C:\WORK\).
  // `extra_env` entries ("NAME=value") override the inherited environment.
  CliResult Run(const std::vector<std::string>& args, const std::string& cwd = "",
                const std::vector<std::string>& extra_env = {}) {
    return Finish(Start(args, cwd, extra_env));
  }

#ifdef _WIN32
  // Starts `karvex args...` as Run does and returns its process handle (0 when it could not be
  // started); Finish waits for it and closes the handle.
  ChildProcess Start(const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::vector<std::string>& extra_env = {}) {
    // The environment block: this process's variables (KARVEX_DRIVES, KXTEMP and the
    // component folder of the drive among them) less HOME, XDG_DATA_HOME and those that
    // `extra_env` overrides, then the test's own, sorted without regard to case as Windows
    // keeps them.
    std::vector<std::wstring> env_strings;
    std::vector<std::wstring> extra;
    for (const std::string& x : extra_env) extra.push_back(Wide(x));
    auto name_of = [](const std::wstring& entry) {
      // A name may begin with '=' (the per-drive current folders).
      return entry.substr(0, entry.find(L'=', 1));
    };
    auto same_name = [](const std::wstring& a, const std::wstring& b) {
      return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
    };
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
        const std::wstring entry = e;
        const std::wstring name = name_of(entry);
        if (same_name(name, L"HOME") || same_name(name, L"XDG_DATA_HOME")) continue;
        bool overridden = false;
        for (const std::wstring& x : extra) {
          if (same_name(name_of(x), name)) overridden = true;
        }
        if (!overridden) env_strings.push_back(entry);
      }
      FreeEnvironmentStringsW(block);
    }
    env_strings.push_back(L"HOME=" + Wide(drive_.HostPath(On("\\HOME"))));
    env_strings.push_back(L"XDG_DATA_HOME=" + Wide(drive_.HostPath(On("\\HOME"))));
    for (const std::wstring& x : extra) env_strings.push_back(x);
    std::stable_sort(
        env_strings.begin(), env_strings.end(), [&](const std::wstring& a, const std::wstring& b) {
          return CompareStringOrdinal(name_of(a).c_str(), -1, name_of(b).c_str(), -1, TRUE) ==
                 CSTR_LESS_THAN;
        });
    std::wstring env_block;
    for (const std::wstring& e : env_strings) {
      env_block += e;
      env_block += L'\0';
    }
    env_block += L'\0';

    const std::wstring program = Wide(bin_dir_ + "/karvex.exe");
    std::wstring command_line = Quoted(program);
    for (const std::string& a : args) command_line += L" " + Quoted(Wide(a));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const std::wstring& path, DWORD access, DWORD disposition) {
      return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const std::wstring dir = Wide(cwd.empty() ? drive_.HostPath(On("\\WORK")) : cwd);
    PROCESS_INFORMATION process{};
    bool started = false;
    DWORD error = 0;
    int attempt = 0;
    // Wine under load now and then refuses to create a process with an internal error; the
    // command never ran then, and it is started again after a pause.
    for (; attempt < 4 && !started; ++attempt) {
      if (attempt > 0) Sleep(250);
      const HANDLE in = open(L"NUL", GENERIC_READ, OPEN_EXISTING);
      const HANDLE out = open(Wide(OutPath()), GENERIC_WRITE, CREATE_ALWAYS);
      const HANDLE err = open(Wide(ErrPath()), GENERIC_WRITE, CREATE_ALWAYS);
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = in;
      startup.hStdOutput = out;
      startup.hStdError = err;
      started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                err != INVALID_HANDLE_VALUE &&
                CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env_block.data(),
                               dir.c_str(), &startup, &process);
      error = GetLastError();
      for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      }
      if (!started && error != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
      ADD_FAILURE() << "cannot start " << bin_dir_ << "/karvex.exe (error " << error << ")";
      return 0;
    }
    // Every refused start is counted in the test's output, so that a rise shows.
    if (attempt > 1) {
      std::fprintf(stderr, "note: Wine refused to start karvex.exe %d time(s) before it ran\n",
                   attempt - 1);
    }
    CloseHandle(process.hThread);
    return process.hProcess;
  }

  // Waits for a command that Start started; its exit code.
  CliResult Finish(ChildProcess process) {
    CliResult result;
    if (process == 0) return result;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    result.status = static_cast<int>(code);
    // A Windows program's text output ends its lines in CR LF; the tests compare the lines.
    result.out = WithoutCarriageReturns(ReadHostFile(OutPath()));
    result.err = WithoutCarriageReturns(ReadHostFile(ErrPath()));
    RemoveOutputFile(OutPath());
    RemoveOutputFile(ErrPath());
    return result;
  }

  // Removes a file the ended command wrote. Under Wine the command's handles on it may close a
  // moment after its process is seen ended, and until then the file cannot be removed.
  static void RemoveOutputFile(const std::string& path) {
    const std::wstring wide = Wide(path);
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (DeleteFileW(wide.c_str()) || GetLastError() != ERROR_SHARING_VIOLATION) return;
      Sleep(10);
    }
    ADD_FAILURE() << "the command's output file " << path << " is still open";
  }

  // Runs like Run, but ends the command (exit code 137, as a SIGKILL on POSIX) when it has
  // not finished within `limit`: a command that hangs fails its test instead of holding the
  // suite.
  CliResult RunWithin(std::chrono::seconds limit, const std::vector<std::string>& args) {
    const ChildProcess process = Start(args);
    if (process != 0 &&
        WaitForSingleObject(process, static_cast<DWORD>(limit.count() * 1000)) == WAIT_TIMEOUT) {
      TerminateProcess(process, 137);
    }
    return Finish(process);
  }

  static std::string WithoutCarriageReturns(std::string text) {
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      text[kept++] = text[i];
    }
    text.resize(kept);
    return text;
  }

  // UTF-8 (or, where a text is not UTF-8, Windows-1252) as UTF-16.
  static std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    UINT code_page = CP_UTF8;
    int n = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
    if (n == 0) {
      code_page = 1252;
      n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    }
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
  }

  // One argument of a command line as the C runtime's parser takes it back: in double quotes,
  // with the backslashes before a quote (and before the closing one) doubled.
  static std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        quoted.append(backslashes * 2 + 1, L'\\');
      } else {
        quoted.append(backslashes, L'\\');
      }
      backslashes = 0;
      quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
  }

#else
  // Starts `karvex args...` as Run does and returns its process id (0 when it could not be
  // started); Finish waits for it.
  ChildProcess Start(const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::vector<std::string>& extra_env = {}) {
    const std::string out_path = OutPath();
    const std::string err_path = ErrPath();
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "HOME" ||
          name == "XDG_DATA_HOME") {
        continue;
      }
      bool overridden = false;
      for (const std::string& x : extra_env) {
        if (x.substr(0, x.find('=')) == name) overridden = true;
      }
      if (!overridden) env_strings.push_back(entry);
    }
    env_strings.push_back("HOME=" + drive_.HostPath(On("\\HOME")));
    env_strings.push_back("XDG_DATA_HOME=" + drive_.HostPath(On("\\HOME")));
    for (const std::string& x : extra_env) env_strings.push_back(x);

    std::vector<std::string> argv_strings = runner_;
    argv_strings.push_back(bin_dir_ + "/karvex");
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string dir = cwd.empty() ? drive_.HostPath(On("\\WORK")) : cwd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (terminal_.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, terminal_.c_str(), O_RDWR | O_NOCTTY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return 0;
    }
    return pid;
  }

  // Waits for a command that Start started; its exit status, or 128 + the signal that ended it.
  CliResult Finish(ChildProcess pid) {
    CliResult result;
    if (pid == 0) return result;
    const std::string out_path = OutPath();
    const std::string err_path = ErrPath();
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadHostFile(out_path);
    result.err = ReadHostFile(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
  }

  // Runs like Run, but ends the command (SIGKILL, status 137) when it has not finished within
  // `limit`: a command that hangs fails its test instead of holding the suite.
  CliResult RunWithin(std::chrono::seconds limit, const std::vector<std::string>& args) {
    const pid_t pid = Start(args);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mutex);
      if (!finished.wait_for(lock, limit, [&] { return done; })) kill(pid, SIGKILL);
    });
    siginfo_t info{};
    if (pid != 0) waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // Finish reaps
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    finished.notify_all();
    watchdog.join();
    return Finish(pid);
  }

#endif

  std::string OutPath() const { return drive_.c_root() + "/.out" + out_suffix_; }
  std::string ErrPath() const { return drive_.c_root() + "/.err" + out_suffix_; }

#ifndef _WIN32  // a pseudo-terminal of POSIX
  // Runs `karvex args...` like Run, with standard error on a terminal (a pseudo-terminal whose
  // output comes back in `err`).
  CliResult RunOnTerminal(const std::vector<std::string>& args) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    terminal_ = ptsname(master);
    CliResult result = Run(args);
    terminal_.clear();
    fcntl(master, F_SETFL, O_NONBLOCK);
    result.err.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(master, buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
    close(master);
    return result;
  }
#endif

  // Writes the demo company into C:\DATA\ (on the drive's letter) and returns its manifest.
  nlohmann::json WriteDemo() { return WriteDemo(On("\\DATA")); }
  nlohmann::json WriteDemo(const std::string& folder) {
    const CliResult r = Run({"demo", folder, "--manifest"});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  FolderImage Image(const std::string& windows_folder) const {
    FolderImage image;
    for (const auto& entry : std::filesystem::directory_iterator(drive_.HostPath(windows_folder))) {
      if (entry.is_regular_file()) {
        image[entry.path().filename().string()] = ReadHostFile(entry.path().string());
      }
    }
    return image;
  }

  // The company files of a folder: what the original must keep. The company list file, a
  // cache the selection rebuilds in the folder it shows, is not part of a company.
  FolderImage CompanyImage(const std::string& windows_folder) const {
    FolderImage image = Image(windows_folder);
    image.erase("KXCLISTW.DIR");
    return image;
  }

#ifndef _WIN32  // 7z is a Linux program
  // Unpacks `archive` (host path) with 7z and the default password into a fresh folder of
  // the drive and returns its files.
  FolderImage Unpack(const std::string& archive, const std::string& into) {
    drive_.MakeFolder(into);
    const std::string command =
        "7z x -y -pbrindle -o'" + drive_.HostPath(into) + "' '" + archive + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Image(into);
  }
#endif

  TempDrive drive_;
  std::string bin_dir_;
  std::string terminal_;  // while set, the child's standard error
  // Tells apart the output files of commands started at the same time (Start and Finish).
  std::string out_suffix_;
  // While set, the command runs under this one (its full path first), e.g. setpriv.
  std::vector<std::string> runner_;
};

// The drive of the cases that give the command host paths of the drive's folders: on Windows
// those lie on the machine's own C:, which a drive on C: would replace.
inline constexpr TempDrive::Options kDriveOnAFreeLetter{.free_letter = true};

// The one line a failure prints: a single non-empty line, beginning with "karvex: ".
inline ::testing::AssertionResult IsOneLineFailure(const std::string& err) {
  if (err.empty() || err.back() != '\n' || err.find('\n') != err.size() - 1 ||
      err.rfind("karvex: ", 0) != 0) {
    return ::testing::AssertionFailure() << "not one \"karvex: \" line: [" << err << "]";
  }
  return ::testing::AssertionSuccess();
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Checks a scrubbed copy of the demo company against the original and the demo's manifest:
// deleted files are gone, kept files are equal, every record file has its length, records not
// in use are unchanged, bytes outside the rule fields are unchanged, and no confidential value
// the demo wrote is left, neither in its field nor anywhere in the copy. The company index is
// expected in the copy exactly when `index_expected`.
inline void ExpectScrubbedDemo(const nlohmann::json& manifest, const FolderImage& original,
                               const FolderImage& scrubbed, bool index_expected) {
  for (const auto& file : manifest["files"]) {
    const std::string name = file["name"];
    const std::string fate = file["fate"];
    SCOPED_TRACE(name);
    if (fate == "deleted" || (fate == "left-out" && !index_expected)) {
      EXPECT_EQ(scrubbed.count(name), 0u) << name << " should not be in the copy";
      continue;
    }
    ASSERT_EQ(scrubbed.count(name), 1u) << name << " is missing from the copy";
    const std::string& before = original.at(name);
    const std::string& after = scrubbed.at(name);
    if (fate != "scrubbed") {
      EXPECT_EQ(after, before) << name << " should be unchanged";
      continue;
    }
    ASSERT_EQ(after.size(), before.size());
    const size_t length = file["record_length"];
    std::vector<bool> in_field(length, false);
    for (const auto& field : file["fields"]) {
      const size_t offset = field[0], width = field[1];
      for (size_t i = offset; i < offset + width && i < length; ++i) in_field[i] = true;
    }
    std::vector<bool> in_use(file["record_count"].get<size_t>() + 1, false);
    for (const auto& r : file["in_use"]) in_use[r.get<size_t>()] = true;
    for (size_t record = 1; record < in_use.size(); ++record) {
      const size_t base = (record - 1) * length;
      for (size_t i = 0; i < length; ++i) {
        if (in_use[record] && in_field[i]) continue;
        if (after[base + i] != before[base + i]) {
          ADD_FAILURE() << name << " record " << record << " byte " << i
                        << (in_use[record] ? " (outside every rule field)" : " (record not in use)")
                        << " changed";
          break;
        }
      }
    }
  }
  for (const auto& v : manifest["values"]) {
    const std::string name = v["file"];
    const std::string value = FromHex(v["hex"]);
    const size_t offset = v["offset"];
    if (scrubbed.count(name) == 0) continue;
    // A one- or two-letter field (a state, an initial, checking or savings) may get back the
    // letter it had from the rule's replacement text.
    if (value.size() <= 2) continue;
    EXPECT_NE(scrubbed.at(name).substr(offset, value.size()), value)
        << "the " << v["field"] << " of " << name << " record " << v["record"] << " still holds \""
        << v["text"].get<std::string>() << "\"";
    if (value.size() < 6) continue;  // shorter texts occur by chance in binary data
    for (const auto& [other, bytes] : scrubbed) {
      if (other.rfind("KXIDX.", 0) == 0 && index_expected) continue;
      EXPECT_EQ(bytes.find(value), std::string::npos)
          << "\"" << v["text"].get<std::string>() << "\" (" << v["field"] << " of " << name
          << ") is still in " << other;
    }
  }
}

}  // namespace karvex::testing

#endif  // KARVEX_TESTS_CLI_CLI_HARNESS_H_
