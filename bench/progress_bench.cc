// What drawing the progress line costs: `karvex attach --scrub` of a company with its output on
// a terminal (a pseudo-terminal the benchmark reads, as a terminal window would), against the
// same command with standard error redirected (no line drawn), alternating, several rounds.
// Target: at most 1.02 times the time without the line. The terminal run must have drawn the
// bar of every phase, or the benchmark fails.
//
//   progress_bench [--mib N] [--rounds N]      (default 256 MiB, 5 rounds)
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/demo_scale.h"

namespace {

namespace fs = std::filesystem;

// Runs `args` with standard input, output and error on a new pseudo-terminal of 120 columns,
// reading what it writes until it exits; returns the seconds it took and the text in `screen`.
double RunOnTerminal(const std::vector<std::string>& args, std::string& screen) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 120;
  int master = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  screen.clear();
  char buf[4096];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    screen.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  const double seconds = karvex::bench::SecondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "on the terminal, %s failed:\n%s\n", args[0].c_str(), screen.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 256;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path base = karvex::bench::BenchFolder("", "karvex-progress-bench");
  const uint64_t bytes = karvex::bench::MakeBenchCompany(bin, base, base / "c", mib << 20, false);
  const std::vector<std::string> attach = {(bin / "karvex").string(), "attach", "C:\\DATA|001",
                                           "--scrub", "-o", (base / "out.cmp").string()};

  std::string screen;
  const auto [terminal, redirected] = karvex::bench::AlternatingRounds(
      rounds, [&] { return RunOnTerminal(attach, screen); },
      [&] {
        const karvex::bench::Finished run = karvex::bench::SpawnTimed(attach, "/dev/null", "/dev/null");
        if (run.status != 0) {
          std::fprintf(stderr, "karvex attach failed\n");
          std::exit(1);
        }
        return run.wall;
      });
  bool drawn = true;
  for (const char* bar : {"Scrubbing [", "Packing ["}) {
    if (screen.find(bar) == std::string::npos) {
      std::fprintf(stderr, "the terminal run drew no \"%s\" bar\n", bar);
      drawn = false;
    }
  }
  const double a = karvex::bench::Median(terminal);
  const double b = karvex::bench::Median(redirected);
  std::printf("attach --scrub of %.0f MiB: on a terminal %.3f s, standard error redirected %.3f s\n",
              bytes / 1048576.0, a, b);
  karvex::bench::TableRow("`karvex attach --scrub` drawing the progress line on a terminal, "
                          "against standard error redirected",
                          std::to_string(mib) + " MiB", karvex::bench::Duration(a),
                          karvex::bench::Duration(b), a / b, "<= 1.02", drawn && a / b <= 1.02);
  std::error_code ec;
  fs::remove_all(base, ec);
  return drawn ? 0 : 1;
}
