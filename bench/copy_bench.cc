// The copy of a company of many small files: `karvex scrub --into` (the command started as a
// process, as a user waits for it) against `cp -r` of the same folder, at 10,000 and 100,000
// files, alternated for several rounds with the page cache warm; prints the median of each,
// the cost per file, and how the cost per file grows from the smaller company to the larger.
//
// The company is the demo company (`karvex demo`) with N small files beside it: notes of a
// few hundred bytes of ordinary words, each its own, that the scrub leaves as they are.
//
//   copy_bench [--files N ...] [--rounds N] [--dir FOLDER]
// Targets: the cost per file at the largest size at most 3 x that at the smallest; each size
// at most 1.3 x cp -r.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace {

namespace fs = std::filesystem;

using karvex::bench::AlternatingRounds;
using karvex::bench::Duration;
using karvex::bench::Median;
using karvex::bench::SpawnMeasured;
using karvex::bench::TableRow;

constexpr const char* kWords[] = {"invoice", "delivery",  "harbour", "order",    "paid",
                                  "pending", "customer",  "account", "returned", "shipped",
                                  "monthly", "statement", "credit",  "balance",  "call back"};

// Writes the demo company into `folder` with `files` notes beside it.
void MakeCompany(const std::string& karvex, const fs::path& folder, int files) {
  fs::remove_all(folder);
  SpawnMeasured({karvex, "demo", folder.string()});
  std::mt19937 rng(static_cast<unsigned>(files));
  for (int i = 1; i <= files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "NOTE%06d.001", i);
    std::string text = "Note " + std::to_string(i) + ":";
    const size_t length = 200 + rng() % 400;
    while (text.size() < length) text += std::string(" ") + kWords[rng() % std::size(kWords)];
    std::ofstream(folder / name, std::ios::binary) << text << "\r\n";
  }
}

std::string PerFile(double seconds, int files) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f us/file", seconds / files * 1e6);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int rounds = 5;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (has_value && std::strcmp(argv[i], "--files") == 0) {
      sizes.push_back(std::max(1, std::atoi(argv[++i])));
    } else if (has_value && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (has_value && std::strcmp(argv[i], "--dir") == 0) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--files N ...] [--rounds N] [--dir FOLDER]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) sizes = {10000, 100000};
  std::sort(sizes.begin(), sizes.end());

  const fs::path base = karvex::bench::BenchFolder(dir, "karvex-copy-bench");
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const std::string karvex = (bin / "karvex").string();
  fs::create_directories(base / "c" / "TEMP");
  fs::create_directories(base / "home");
  setenv("KARVEX_DRIVES", ("C:=" + (base / "c").string() + ";Z:=/").c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);
  setenv("KARVEX_COMPONENT_DIR", bin.string().c_str(), 0);
  setenv("HOME", (base / "home").string().c_str(), 1);
  setenv("XDG_DATA_HOME", (base / "home").string().c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");

  const fs::path company = base / "c" / "DATA";
  const fs::path into = base / "c" / "OUT";
  const fs::path copy = base / "c" / "CPCOPY";
  std::vector<double> per_file;
  for (const int files : sizes) {
    MakeCompany(karvex, company, files);
    const auto [ours, theirs] = AlternatingRounds(
        rounds,
        [&] {
          fs::remove_all(into);
          const double s =
              SpawnMeasured({karvex, "scrub", "C:\\DATA|001", "--into", "C:\\OUT"}).seconds;
          fs::remove_all(into);
          return s;
        },
        [&] {
          fs::remove_all(copy);
          const double s = SpawnMeasured({"cp", "-r", company.string(), copy.string()}).seconds;
          fs::remove_all(copy);
          return s;
        });
    const double o = Median(ours);
    const double t = Median(theirs);
    std::printf("%d files: karvex scrub --into %s (%s), cp -r %s (%s)\n", files,
                Duration(o).c_str(), PerFile(o, files).c_str(), Duration(t).c_str(),
                PerFile(t, files).c_str());
    TableRow("`karvex scrub --into` of many small files", std::to_string(files) + " files",
             Duration(o) + ", " + PerFile(o, files), "cp -r " + Duration(t), o / t, "<= 1.3",
             o / t <= 1.3);
    per_file.push_back(o / files);
    fs::remove_all(company);
  }
  if (sizes.size() > 1) {
    const double growth = per_file.back() / per_file.front();
    TableRow("`karvex scrub --into` cost per file, largest against smallest company",
             std::to_string(sizes.back()) + " / " + std::to_string(sizes.front()) + " files",
             PerFile(per_file.back(), 1), PerFile(per_file.front(), 1), growth, "<= 3",
             growth <= 3);
  }
  if (dir.empty()) fs::remove_all(base);
  return 0;
}
