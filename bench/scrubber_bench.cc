// The Scrubber's Execute (copy of the company plus the scrub) against `cp -r` of the same
// company folder.
//
// Writes the demo company with the built `karvex demo`, scales its record files up to about
// 256 MiB in all (each file keeps the demo's records, those with a blank key included, and
// grows by copies of its records in use, as a busy company's files do), then alternates, for
// several rounds with the page cache warm, a Picker's default pick followed by a timed Scrubber
// Execute, and a timed `cp -r` of the folder; prints the median of each and their ratio.
//
//   scrubber_bench [--mib N] [--rounds N] [--dir FOLDER] [--whole-files]
// Target: Execute at most 3 x cp -r.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/demo_scale.h"
#include "providers/IAttachmentHolder.h"
#include "providers/create_control.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kMiB = 1024 * 1024;

using karvex::bench::MakeBenchCompany;
using karvex::bench::Median;
using karvex::bench::SecondsSince;
using karvex::bench::Spawn;

double TimeScrubberExecute() {
  std::unique_ptr<karvex::IAttachmentHolder> picker = karvex::CreateControl("Karvex.Picker");
  if (picker->GetDefaultPick("C:\\DATA|001") != 0) {
    std::fprintf(stderr, "the default pick of C:\\DATA|001 failed\n");
    std::exit(1);
  }
  std::unique_ptr<karvex::IAttachmentHolder> scrubber = karvex::CreateControl("Karvex.Scrubber");
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = scrubber->Execute(picker.get(), "");
  const double seconds = SecondsSince(start);
  if (status != 0) {
    std::fprintf(stderr, "Execute returned %d\n", status);
    std::exit(1);
  }
  return seconds;  // releasing the controls (removing the work folder) is not timed
}

double TimeCopy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  const auto start = std::chrono::steady_clock::now();
  if (Spawn({"cp", "-r", from.string(), to.string()}) != 0) {
    std::fprintf(stderr, "cp -r failed\n");
    std::exit(1);
  }
  const double seconds = SecondsSince(start);
  fs::remove_all(to);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t mib = 256;
  int rounds = 5;
  std::string dir;
  bool whole_files = false;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--whole-files") == 0) {
      whole_files = true;
    } else if (has_value && std::strcmp(argv[i], "--mib") == 0) {
      mib = std::strtoull(argv[++i], nullptr, 10);
    } else if (has_value && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (has_value && std::strcmp(argv[i], "--dir") == 0) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--mib N] [--rounds N] [--dir FOLDER] [--whole-files]\n",
                   argv[0]);
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path base = karvex::bench::BenchFolder(dir, "scrubber_bench");
  const fs::path drive = base / "c";
  const uint64_t total = MakeBenchCompany(bin, base, drive, mib * kMiB, whole_files);
  std::printf("company: %.1f MiB in %s\n", static_cast<double>(total) / kMiB,
              (drive / "DATA").c_str());

  const fs::path copy = base / "cp-copy";
  TimeScrubberExecute();  // warm the page cache and the rules
  TimeCopy(drive / "DATA", copy);
  std::vector<double> execute, cp;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      execute.push_back(TimeScrubberExecute());
      cp.push_back(TimeCopy(drive / "DATA", copy));
    } else {
      cp.push_back(TimeCopy(drive / "DATA", copy));
      execute.push_back(TimeScrubberExecute());
    }
    std::printf("round %d: Execute %.3f s, cp -r %.3f s\n", round + 1, execute.back(), cp.back());
  }
  const double e = Median(execute), c = Median(cp);
  std::printf("median: Scrubber Execute %.3f s, cp -r %.3f s, ratio %.2f (target at most 3.00)\n",
              e, c, e / c);
  karvex::bench::TableRow(std::string("in process: Scrubber Execute against `cp -r`") +
                              (whole_files ? ", one record in three or four not in use" : ""),
                          std::to_string(mib) + " MiB", karvex::bench::Duration(e),
                          karvex::bench::Duration(c), e / c, whole_files ? "<= 2" : "<= 1.3",
                          e / c <= (whole_files ? 2.0 : 1.3));
  if (dir.empty()) fs::remove_all(base);
  return 0;
}
