// What a user waits for: the karvex command started as a process, against the reference
// command doing the same job, alternated in one run, the median of several pairs; and the
// command's peak resident memory (GNU time's maximum RSS of the process itself).
//
//   command_bench [--large] [--pairs N] [--dir FOLDER]
//
// Measures, each printed as one row of a Markdown table (measure, size, karvex, reference,
// ratio, target, verdict):
// - start-up: `karvex --version` against `ls -f` of an empty folder;
// - 1000 companies: `karvex companies` with a valid list file against `ls -f` of the folder,
//   and with the list file removed against `cat` of the files the rebuild reads;
// - `karvex scrub --into` of generated companies of 64 MiB and 512 MiB (and 2 GiB with
//   --large) against `cp -r`, and the same for a company whose big files have every third
//   record not in use;
// - peak RSS of `karvex attach --scrub` at each size;
// - `karvex attach` (AES-256) of a 128 MiB company against `zip -P -6` and
//   `7z a -tzip -mem=AES256 -mx=5 -mmt=on`: wall time, CPU time and archive size.
// The companies are the demo company with its customer and customer note files replaced by
// varied records (bench_records.h) up to the size asked for.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using karvex::bench::Median;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr char kPassword[] = "brindle";

struct Run {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the process and what it waited for
};

// Runs `args` with standard output to /dev/null (or `out`) and times it. A failing command
// ends the benchmark: a ratio against a command that did not do its job means nothing.
Run Timed(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  const karvex::bench::Finished f = karvex::bench::SpawnTimed(args, out);
  if (f.status != 0) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    std::fprintf(stderr, "failed: %s\n", line.c_str());
    std::exit(1);
  }
  return {f.wall, f.cpu};
}

// The peak RSS in MiB of `args` as a process of its own, measured by GNU time (the rusage of
// a child started from this process would also count this process's memory before the exec).
double PeakRssMiB(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path report = scratch / "time.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
  timed.insert(timed.end(), args.begin(), args.end());
  Timed(timed);
  std::ifstream in(report);
  double kib = 0;
  in >> kib;
  return kib / 1024;
}

struct Medians {
  Run ours;
  Run theirs;
};

// Alternates the two commands for `pairs` pairs (which one goes first alternates too), after
// one untimed warm-up of each; `before_ours` and `before_theirs` run untimed before each run of
// that side (each removes what its side wrote last, so that both start alike).
Medians Alternate(const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                  int pairs, const std::function<void()>& before_ours = nullptr,
                  const std::function<void()>& before_theirs = nullptr) {
  auto run = [](const std::vector<std::string>& args, const std::function<void()>& before) {
    if (before) before();
    return Timed(args);
  };
  run(ours, before_ours);
  run(theirs, before_theirs);
  std::vector<double> ow, oc, tw, tc;
  for (int i = 0; i < pairs; ++i) {
    Run a, b;
    if (i % 2 == 0) {
      a = run(ours, before_ours);
      b = run(theirs, before_theirs);
    } else {
      b = run(theirs, before_theirs);
      a = run(ours, before_ours);
    }
    ow.push_back(a.wall);
    oc.push_back(a.cpu);
    tw.push_back(b.wall);
    tc.push_back(b.cpu);
  }
  return {{Median(ow), Median(oc)}, {Median(tw), Median(tc)}};
}

using karvex::bench::Duration;
using karvex::bench::TableRow;

std::string MiB(double m) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MiB", m);
  return b;
}
std::string SizeName(uint64_t mib) {
  return mib >= 1024 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

class Bench {
 public:
  Bench(const fs::path& base, const fs::path& bin) : base_(base), bin_(bin) {
    fs::create_directories(base_ / "c" / "TEMP");
    fs::create_directories(base_ / "home");
    setenv("KARVEX_DRIVES", ("C:=" + (base_ / "c").string() + ";Z:=/").c_str(), 1);
    setenv("KXTEMP", "C:\\TEMP\\", 1);
    setenv("KARVEX_COMPONENT_DIR", bin_.string().c_str(), 0);
    setenv("HOME", (base_ / "home").string().c_str(), 1);
    setenv("XDG_DATA_HOME", (base_ / "home").string().c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }

  std::string karvex() const { return (bin_ / "karvex").string(); }
  fs::path c() const { return base_ / "c"; }

  // The demo company in c/NAME with CUST.001 and CUSTNOTE.001 replaced by varied records, so
  // that the company holds about `mib` MiB; with `every_third_unused` every third record of
  // those two files has a blank key (not in use).
  fs::path MakeCompany(const std::string& name, uint64_t mib, bool every_third_unused) {
    const fs::path folder = c() / name;
    fs::remove_all(folder);
    Timed({karvex(), "demo", folder.string()});
    uint64_t others = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n != "CUST.001" && n != "CUSTNOTE.001") others += e.file_size();
    }
    const uint64_t want = mib * kMiB > others ? mib * kMiB - others : 0;
    std::mt19937 rng(static_cast<unsigned>(mib * 2 + every_third_unused));
    WriteRecords(folder / "CUST.001", want * 55 / 100, rng, every_third_unused,
                 [&](uint32_t n) { return karvex::bench::CustomerRecord(rng, n); });
    WriteRecords(folder / "CUSTNOTE.001", want * 45 / 100, rng, every_third_unused,
                 [&](uint32_t n) { return karvex::bench::NoteRecord(rng, n / 3, n % 3); });
    return folder;
  }

  // The company's files that an attachment holds: every ".001" file but the index.
  static std::vector<std::string> AttachedFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string n = e.path().filename().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".001" && n != "KXIDX.001") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void Startup(int pairs) {
    fs::create_directories(base_ / "empty");
    const Medians m =
        Alternate({karvex(), "--version"}, {"ls", "-f", (base_ / "empty").string()}, pairs);
    const double r = m.ours.wall / m.theirs.wall;
    TableRow("`karvex --version`", "-", Duration(m.ours.wall), "`ls -f` empty: " + Duration(m.theirs.wall), r,
        "<= 2", r <= 2);
  }

  void Companies(int pairs) {
    const fs::path folder = c() / "MANY";
    fs::create_directories(folder);
    std::vector<std::string> cat = {"cat"};
    for (int n = 0; n < 1000; ++n) {
      karvex::bench::WriteCompany(folder, n);
      char id[4];
      std::snprintf(id, sizeof id, "%03d", n);
      cat.push_back((folder / (std::string("COMPANY.") + id)).string());
      cat.push_back((folder / (std::string("COMPANY2.") + id)).string());
    }
    const std::vector<std::string> list = {karvex(), "companies", folder.string()};
    Medians m = Alternate(list, {"ls", "-f", folder.string()}, pairs);
    double r = m.ours.wall / m.theirs.wall;
    TableRow("`karvex companies`, valid list file", "1000 companies", Duration(m.ours.wall),
        "`ls -f`: " + Duration(m.theirs.wall), r, "<= 2", r <= 2);
    m = Alternate(list, cat, pairs, [&] { fs::remove(folder / "KXCLISTW.DIR"); });
    r = m.ours.wall / m.theirs.wall;
    TableRow("`karvex companies`, list file removed", "1000 companies", Duration(m.ours.wall),
        "`cat` of the files read: " + Duration(m.theirs.wall), r, "<= 1.5", r <= 1.5);
  }

  // scrub --into against cp -r; returns nothing, prints the row.
  void ScrubInto(const fs::path& company, const std::string& label, const std::string& size,
                 double target, int pairs) {
    const fs::path into = c() / "INTO";
    const fs::path copy = base_ / "cp-copy";
    const Medians m = Alternate(
        {karvex(), "scrub", company.string() + "|001", "--into", into.string()},
        {"cp", "-r", company.string(), copy.string()}, pairs, [&] { fs::remove_all(into); },
        [&] { fs::remove_all(copy); });
    fs::remove_all(into);
    fs::remove_all(copy);
    const double r = m.ours.wall / m.theirs.wall;
    char t[16];
    std::snprintf(t, sizeof t, "<= %.1f", target);
    TableRow(label, size, Duration(m.ours.wall), "`cp -r`: " + Duration(m.theirs.wall), r, t, r <= target);
  }

  double AttachScrubRss(const fs::path& company) {
    const fs::path out = base_ / "rss.zip";
    const double rss =
        PeakRssMiB({karvex(), "attach", company.string() + "|001", "--scrub", "-o", out.string()},
                   base_);
    fs::remove(out);
    return rss;
  }

  void Attach(const fs::path& company, int pairs) {
    const std::vector<std::string> files = AttachedFiles(company);
    const fs::path ours_zip = base_ / "karvex.zip", zip_zip = base_ / "zip.zip",
                   sevenz_zip = base_ / "7z.zip";
    std::vector<std::string> zip = {"zip", "-q", "-j", "-6", "-P", kPassword, zip_zip.string()};
    std::vector<std::string> sevenz = {"7z",      "a",       "-tzip",
                                       "-mem=AES256", "-mx=5", "-mmt=on",
                                       std::string("-p") + kPassword, sevenz_zip.string()};
    for (const std::string& f : files) {
      zip.push_back((company / f).string());
      sevenz.push_back((company / f).string());
    }
    const std::vector<std::string> ours = {karvex(), "attach", company.string() + "|001", "-o",
                                           ours_zip.string()};
    auto fresh = [&] {
      // Both peers add to an archive that exists; each run starts without one.
      fs::remove(ours_zip);
      fs::remove(zip_zip);
      fs::remove(sevenz_zip);
    };
    fresh();
    Timed(ours);
    Timed(zip);
    Timed(sevenz);
    std::vector<double> ow, oc, zw, zc, sw, sc;
    for (int i = 0; i < pairs; ++i) {
      fresh();
      // The order rotates, so that none always runs on a cache the other warmed.
      for (int k = 0; k < 3; ++k) {
        const int which = (i + k) % 3;
        const Run r = Timed(which == 0 ? ours : which == 1 ? zip : sevenz);
        (which == 0 ? ow : which == 1 ? zw : sw).push_back(r.wall);
        (which == 0 ? oc : which == 1 ? zc : sc).push_back(r.cpu);
      }
    }
    const double o = Median(ow), z = Median(zw), s = Median(sw);
    const double ocpu = Median(oc), zcpu = Median(zc), scpu = Median(sc);
    const auto osize = fs::file_size(ours_zip), ssize = fs::file_size(sevenz_zip),
               zsize = fs::file_size(zip_zip);
    // (Info-ZIP's unzip reads no AES entries; 7-Zip is the client that checks them.)
    const bool opens = std::system(("7z t -p" + std::string(kPassword) + " '" +
                                    ours_zip.string() + "' >/dev/null")
                                       .c_str()) == 0;
    const std::string size = "128 MiB";
    TableRow("`karvex attach` (AES-256) archive size", size, std::to_string(osize) + " B",
        "7-Zip: " + std::to_string(ssize) + " B, `zip -P`: " + std::to_string(zsize) + " B",
        static_cast<double>(osize) / ssize, "<= 1.0 x 7-Zip", osize <= ssize && opens);
    TableRow("`karvex attach` wall time against `zip -P`", size, Duration(o), Duration(z), o / z, "<= 0.3",
        o / z <= 0.3);
    TableRow("`karvex attach` wall time against 7-Zip", size, Duration(o), Duration(s), o / s, "<= 0.2",
        o / s <= 0.2);
    TableRow("`karvex attach` CPU time against `zip -P`", size, Duration(ocpu),
        Duration(zcpu) + " (7-Zip: " + Duration(scpu) + ")", ocpu / zcpu, "<= 1.5", ocpu / zcpu <= 1.5);
    if (!opens) std::printf("the archive does not pass `7z t`\n");
    fresh();
  }

 private:
  void WriteRecords(const fs::path& path, uint64_t bytes, std::mt19937& rng, bool every_third,
                    const std::function<std::string(uint32_t)>& record) {
    (void)rng;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string batch;
    uint64_t written = 0;
    for (uint32_t n = 1; written < bytes; ++n) {
      std::string r = record(n);
      if (every_third && n % 3 == 0) std::memset(r.data(), ' ', 10);
      batch += r;
      written += r.size();
      if (batch.size() >= kMiB) {
        out.write(batch.data(), static_cast<std::streamsize>(batch.size()));
        batch.clear();
      }
    }
    out.write(batch.data(), static_cast<std::streamsize>(batch.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
  }

  fs::path base_;
  fs::path bin_;
};

}  // namespace

int main(int argc, char** argv) {
  bool large = false;
  int pairs = 5;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--pairs") == 0) {
      pairs = std::max(5, std::atoi(argv[++i]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--large] [--pairs N (at least 5)] [--dir FOLDER]\n",
                   argv[0]);
      return 2;
    }
  }
  const fs::path base = karvex::bench::BenchFolder(dir, "karvex-command-bench");
  Bench bench(base, fs::canonical("/proc/self/exe").parent_path());

  bench.Startup(std::max(pairs, 21));
  bench.Companies(std::max(pairs, 11));
  std::vector<uint64_t> sizes = {64, 512};
  if (large) sizes.push_back(2048);
  std::vector<double> rss;
  for (uint64_t mib : sizes) {
    const fs::path company = bench.MakeCompany("CO", mib, false);
    bench.ScrubInto(company, "`karvex scrub --into`", SizeName(mib), 1.3, pairs);
    rss.push_back(bench.AttachScrubRss(company));
    TableRow("`karvex attach --scrub` peak RSS", SizeName(mib), MiB(rss.back()), "-", 0, "< 32 MiB",
        rss.back() < 32);
    fs::remove_all(company);
  }
  TableRow("`karvex attach --scrub` peak RSS, largest against smallest company",
      SizeName(sizes.back()) + " / " + SizeName(sizes.front()), MiB(rss.back()), MiB(rss.front()),
      rss.back() / rss.front(), "flat (<= 1.25)", rss.back() / rss.front() <= 1.25);
  {
    const fs::path company = bench.MakeCompany("ALT", 512, true);
    bench.ScrubInto(company, "`karvex scrub --into`, every third record not in use", "512 MiB",
                    2.0, pairs);
    fs::remove_all(company);
  }
  {
    const fs::path company = bench.MakeCompany("ZIP", 128, false);
    bench.Attach(company, pairs);
    fs::remove_all(company);
  }
  if (dir.empty()) fs::remove_all(base);
  return 0;
}
