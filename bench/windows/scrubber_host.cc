// A small compiled host of the in-process Scrubber on Windows, for bench/run.sh --windows: a
// Picker's default pick of FOLDER|ID and the Scrubber's Execute (the copy and the scrub of the
// company into its work folder), timed, against `xcopy /E /I` of the same folder, started by
// this process. Each is run once to warm the page cache, then ROUNDS times, alternating which
// goes first; the medians and their ratio are printed as a row of the benchmark table.
//
//   scrubber_host FOLDER|ID XCOPY_TARGET ROUNDS LABEL
// Target: Execute at most 0.5 times xcopy.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "providers/IAttachmentHolder.h"
#include "providers/create_control.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

double TimeExecute(const std::string& hint) {
  std::unique_ptr<karvex::IAttachmentHolder> picker = karvex::CreateControl("Karvex.Picker");
  if (picker->GetDefaultPick(hint) != 0) {
    std::fprintf(stderr, "the default pick of %s failed\n", hint.c_str());
    std::exit(1);
  }
  std::unique_ptr<karvex::IAttachmentHolder> scrubber = karvex::CreateControl("Karvex.Scrubber");
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = scrubber->Execute(picker.get(), "");
  const double seconds = Seconds(start);
  if (status != 0) {
    std::fprintf(stderr, "Execute returned %d\n", static_cast<int>(status));
    std::exit(1);
  }
  return seconds;  // releasing the controls (removing the work folder) is not timed
}

// `xcopy /E /I /Q FROM TO` with its output going nowhere; TO is removed before and after.
double TimeXcopy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::remove_all(Wide(to), ec);
  std::wstring command = L"xcopy.exe /E /I /Q \"" + Wide(from) + L"\" \"" + Wide(to) + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = nul;
  si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  const auto start = std::chrono::steady_clock::now();
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                      &pi)) {
    std::fprintf(stderr, "cannot start xcopy (error %lu)\n", GetLastError());
    std::exit(1);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  const double seconds = Seconds(start);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(nul);
  if (code != 0) {
    std::fprintf(stderr, "xcopy ended with %lu\n", code);
    std::exit(1);
  }
  std::filesystem::remove_all(Wide(to), ec);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: scrubber_host FOLDER|ID XCOPY_TARGET ROUNDS LABEL\n");
    return 2;
  }
  const std::string hint = argv[1];
  const std::string from = hint.substr(0, hint.rfind('|'));
  const std::string to = argv[2];
  const int rounds = std::max(1, std::atoi(argv[3]));
  TimeExecute(hint);
  TimeXcopy(from, to);
  std::vector<double> execute, xcopy;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      execute.push_back(TimeExecute(hint));
      xcopy.push_back(TimeXcopy(from, to));
    } else {
      xcopy.push_back(TimeXcopy(from, to));
      execute.push_back(TimeExecute(hint));
    }
    std::printf("round %d: Execute %.3f s, xcopy %.3f s\n", r + 1, execute.back(), xcopy.back());
  }
  const double e = Median(execute), x = Median(xcopy);
  std::printf("| under Wine, in process: Scrubber Execute (compiled host) against `xcopy /E /I` "
              "| %s | %.3f s | %.3f s | %.3f | <= 0.5 | %s |\n",
              argv[4], e, x, e / x, e / x <= 0.5 ? "met" : "MISSED");
  return 0;
}
