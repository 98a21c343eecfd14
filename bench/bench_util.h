// What every benchmark program needs: running another program (the reference tool, or this
// program as a fresh child), a folder to work in, the median of several rounds, and the rows
// of the table bench/run.sh prints.
#ifndef KARVEX_BENCH_BENCH_UTIL_H_
#define KARVEX_BENCH_BENCH_UTIL_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace karvex::bench {

struct Finished {
  int status;        // exit status, 128 when it did not exit
  double wall;       // seconds from start to end
  double cpu;        // user and system seconds of the process and what it waited for
  long max_rss_kib;  // the kernel's peak RSS of the child
};

// Runs `args` (looked up on PATH), waits for it and times it; with `out` (`err`), its standard
// output (error) goes to that file. A program that cannot be started ends the benchmark.
inline Finished SpawnTimed(const std::vector<std::string>& args, const std::string& out = "",
                           const std::string& err = "") {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!err.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Finished f;
  f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  f.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  f.max_rss_kib = usage.ru_maxrss;
  return f;
}

// Runs `args` as SpawnTimed does; returns its exit status.
inline int Spawn(const std::vector<std::string>& args, const std::string& out = "") {
  return SpawnTimed(args, out).status;
}

// A folder for a benchmark's files: `dir` (created when missing), or a fresh one named after
// `prefix` in the temporary folder when `dir` is empty. Ends the benchmark when it cannot be made.
inline std::filesystem::path BenchFolder(const std::string& dir, const std::string& prefix) {
  namespace fs = std::filesystem;
  if (!dir.empty()) {
    const fs::path base = fs::absolute(dir);
    fs::create_directories(base);
    return base;
  }
  std::string tmpl = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return tmpl;
}

struct Measured {
  double seconds;   // wall time
  double peak_mib;  // the child's peak resident set
};

// Runs `args` with its standard output and error thrown away and measures it. A failure (an
// exit status other than `expected`) ends the benchmark.
inline Measured SpawnMeasured(const std::vector<std::string>& args, int expected = 0) {
  const Finished f = SpawnTimed(args, "/dev/null", "/dev/null");
  if (f.status != expected) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), f.status);
    std::exit(1);
  }
  return {f.wall, static_cast<double>(f.max_rss_kib) / 1024.0};
}

// One row of the table bench/run.sh prints (Markdown): what was measured, at which size, our
// figure, the reference's, their ratio (none when 0), the target and whether it was met.
inline void TableRow(const std::string& measure, const std::string& size, const std::string& ours,
                     const std::string& reference, double ratio, const std::string& target,
                     bool met) {
  char r[32] = "";
  if (ratio > 0) std::snprintf(r, sizeof r, "%.3f", ratio);
  std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", measure.c_str(), size.c_str(),
              ours.c_str(), reference.c_str(), r, target.c_str(), met ? "met" : "MISSED");
  std::fflush(stdout);
}

// The seconds from `start` until now.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds, or milliseconds below a second, as the table shows them.
inline std::string Duration(double seconds) {
  char b[32];
  if (seconds < 1) {
    std::snprintf(b, sizeof b, "%.2f ms", seconds * 1e3);
  } else {
    std::snprintf(b, sizeof b, "%.3f s", seconds);
  }
  return b;
}

// Each measured call once to warm the page cache and both code paths, then `rounds` rounds of
// both, alternating which goes first; the seconds of each call, ours first.
inline std::pair<std::vector<double>, std::vector<double>> AlternatingRounds(
    int rounds, const std::function<double()>& ours, const std::function<double()>& reference) {
  ours();
  reference();
  std::pair<std::vector<double>, std::vector<double>> times;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      times.first.push_back(ours());
      times.second.push_back(reference());
    } else {
      times.second.push_back(reference());
      times.first.push_back(ours());
    }
  }
  return times;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace karvex::bench

#endif  // KARVEX_BENCH_BENCH_UTIL_H_
