// Scrub throughput and memory against cp.
//
// Scrubs a 256 MiB customer notes file (82-byte records) and a 256 MiB employee file
// (12485-byte records), every record in use, with the default rules, and copies the same
// file with cp, alternating the two for several rounds with the page cache warm; prints the
// median of each, their ratio, and the peak resident memory of the scrub. Each scrub runs in
// a fresh child process (this program with --child), which reports its own VmHWM: the
// rusage of a spawned child also counts the parent's memory from before the exec. Then a
// 1 GiB employee file is scrubbed once, to show that memory does not grow with the file.
//
//   scrub_bench [--rules KQSCRUB.DAT] [--dir FOLDER] [--rounds N]
// Targets: scrub at most 2 x cp; peak RSS under 16 MiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "datafiles/datafiles.h"
#include "platform/env.h"
#include "scrub/modKQScrub.h"

extern char** environ;

namespace {

using karvex::RecordLayout;

constexpr uint64_t kMiB = 1024 * 1024;

struct Child {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
};

// Runs `args` timed; with `out`, the child's standard output (its peak memory) goes to that
// file and is read back.
Child Spawn(const std::vector<std::string>& args, const std::string& out = "") {
  Child child;
  const auto start = std::chrono::steady_clock::now();
  child.status = karvex::bench::Spawn(args, out);
  child.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!out.empty()) {
    std::ifstream report(out);
    report >> child.max_rss_kib;
  }
  return child;
}

// A file of `bytes` (rounded down to whole records) whose every record is in use: a key of
// digits at 0 and printable text everywhere else, so that every rule finds a value to replace.
void WriteDataFile(const std::string& path, uint32_t record_length, uint64_t bytes) {
  const uint64_t count = bytes / record_length;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  const uint64_t per_chunk = std::max<uint64_t>(1, 4 * kMiB / record_length);
  for (uint64_t r = 0; r < count;) {
    chunk.clear();
    for (uint64_t k = 0; k < per_chunk && r < count; ++k, ++r) {
      std::string rec(record_length, ' ');
      for (uint32_t i = 0; i < record_length; ++i) rec[i] = static_cast<char>('a' + (r + i) % 26);
      char key[24];
      std::snprintf(key, sizeof key, "%010llu", static_cast<unsigned long long>(r + 1));
      rec.replace(0, 10, key);
      chunk += rec;
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

const RecordLayout* LayoutByName(const std::string& name) {
  if (name == "CUSTNOTE") return &karvex::kCustNoteLayout;
  if (name == "EMPL") return &karvex::kEmplLayout;
  return nullptr;
}

// --child RULES LAYOUT FILE: load the rules, scrub the file, exit 0 when it was scrubbed.
int RunChild(const std::string& rules_path, const std::string& layout_name,
             const std::string& file) {
  std::ifstream in(rules_path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  karvex::ScrubEngine().Rules = karvex::ParseScrubRules(image, rules_path);
  const RecordLayout* layout = LayoutByName(layout_name);
  if (layout == nullptr) return 2;
  const std::string path = karvex::CurrentEnv()->WindowsPath(file);
  if (!karvex::ScrubRecordFile(path, *layout)) {
    std::fprintf(stderr, "%s\n", karvex::ScrubEngine().ScrubErrorText.c_str());
    return 1;
  }
  // The peak resident set of this process, in KiB, for the parent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) std::printf("%ld\n", std::atol(line.c_str() + 6));
  }
  return 0;
}

struct Measure {
  double cp = 0;
  double scrub = 0;
  long rss_kib = 0;
};

Measure Compare(const std::string& self, const std::string& rules, const std::string& layout,
                const std::string& file, int rounds) {
  const std::string copy = file + ".cp";
  const std::string report = file + ".rss";
  std::vector<double> cp_times, scrub_times;
  long rss = 0;
  // One untimed pass of each warms the page cache.
  Spawn({"cp", file, copy});
  Spawn({self, "--child", rules, layout, file}, report);
  for (int i = 0; i < rounds; ++i) {
    std::filesystem::remove(copy);
    Child c = Spawn({"cp", file, copy});
    if (c.status != 0) std::exit(1);
    cp_times.push_back(c.seconds);
    Child s = Spawn({self, "--child", rules, layout, file}, report);
    if (s.status != 0) std::exit(1);
    scrub_times.push_back(s.seconds);
    rss = std::max(rss, s.max_rss_kib);
  }
  std::filesystem::remove(copy);
  std::filesystem::remove(report);
  return {karvex::bench::Median(cp_times), karvex::bench::Median(scrub_times), rss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3], argv[4]);

  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::string rules = std::filesystem::path(self).parent_path() / "KQSCRUB.DAT";
  std::string dir;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rules") == 0) rules = argv[i + 1];
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!std::filesystem::exists(rules)) {
    std::fprintf(stderr, "no rules file %s (build karvex_rules, or pass --rules)\n", rules.c_str());
    return 1;
  }
  if (dir.empty()) {
    std::string templ = (std::filesystem::temp_directory_path() / "scrub_bench.XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    dir = templ;
  }

  struct Job {
    const char* label;
    const char* layout;
    uint32_t record_length;
    uint64_t bytes;
    bool compare;
  };
  const Job jobs[] = {
      {"customer notes, 82-byte records, 256 MiB", "CUSTNOTE", 82, 256 * kMiB, true},
      {"employee, 12485-byte records, 256 MiB", "EMPL", 12485, 256 * kMiB, true},
      {"employee, 12485-byte records, 1 GiB", "EMPL", 12485, 1024 * kMiB, false},
  };
  std::printf("%-44s %9s %9s %7s %13s\n", "file", "cp s", "scrub s", "ratio", "peak RSS MiB");
  for (const Job& job : jobs) {
    const std::string file = dir + "/" + job.layout + ".001";
    WriteDataFile(file, job.record_length, job.bytes);
    Measure m;
    if (job.compare) {
      m = Compare(self, rules, job.layout, file, rounds);
      std::printf("%-44s %9.3f %9.3f %7.2f %13.1f\n", job.label, m.cp, m.scrub, m.scrub / m.cp,
                  m.rss_kib / 1024.0);
      karvex::bench::TableRow(std::string("in process: scrub of one file, ") + job.label, "",
                              karvex::bench::Duration(m.scrub),
                              "`cp`: " + karvex::bench::Duration(m.cp), m.scrub / m.cp, "<= 2",
                              m.scrub / m.cp <= 2);
    } else {
      Child s = Spawn({self, "--child", rules, job.layout, file}, file + ".rss");
      std::filesystem::remove(file + ".rss");
      if (s.status != 0) return 1;
      std::printf("%-44s %9s %9.3f %7s %13.1f\n", job.label, "-", s.seconds, "-",
                  s.max_rss_kib / 1024.0);
      karvex::bench::TableRow(std::string("in process: scrub peak RSS, ") + job.label, "",
                              std::to_string(s.max_rss_kib / 1024) + " MiB", "-", 0, "< 16 MiB",
                              s.max_rss_kib < 16 * 1024);
    }
    std::filesystem::remove(file);
  }
  std::filesystem::remove(dir);
  return 0;
}
