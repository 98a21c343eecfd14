// `karvex verify` of a scrubbed attachment of a realistic company (karvex demo --size: every
// record its own names and numbers, texts of ordinary words outside the rule fields) against
// the original, as a whole process, beside `7z t` of the same attachment (reading and
// decrypting it once), with the peak memory of each; and `attach --scrub --verify` beside
// `attach --scrub`.
//
// For each size: writes the company, attaches it scrubbed with the default rules and checks
// that verify calls it clean (no failing hit); then alternates the pairs of commands for
// several rounds with the page cache warm and prints the median time of each and their ratio;
// then scrubs with rules files that each lack the rule for one confidential field (digits
// only ones among them) and checks that verify finds every one.
//
//   verify_bench [--sizes 64,512] [--large] [--rounds N] [--dir FOLDER]
// --large adds a 2048 MiB company. Targets: verify at most 1.5 x `7z t`, peak RSS under 256
// MiB; attach --scrub --verify at most 1.5 x attach --scrub; a correct scrub clean and every
// planted leak found, at every size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/demo_scale.h"

namespace {

namespace fs = std::filesystem;
using karvex::bench::Median;
using karvex::bench::SpawnTimed;

constexpr uint64_t kMiB = 1024 * 1024;

// Rule fields left without a rule, each a real fault verify must find.
constexpr const char* kLeftFields[] = {"BirthDate", "CCAuth", "SocSecNum", "AcctNumber", "Name"};

struct SizeResult {
  uint64_t mib;
  double verify, test, ratio, peak_mib;
  double attach_verify, attach, attach_ratio;
  int clean_status;
  int leaks_found;
};

karvex::bench::Finished Quiet(const std::vector<std::string>& args) {
  return SpawnTimed(args, "/dev/null", "/dev/null");
}

// A component folder whose rules are the default ones less every rule for `field`.
fs::path LeakyComponent(const fs::path& bin, const fs::path& base, const std::string& field) {
  const fs::path dir = base / ("rules-without-" + field);
  fs::create_directories(dir);
  const std::string karvex = (bin / "karvex").string();
  const fs::path shown = dir / "shown.txt";
  karvex::bench::Spawn({karvex, "rules", "show", (bin / "KQSCRUB.DAT").string()}, shown.string());
  std::ifstream in(shown);
  std::ofstream out(dir / "rules.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.find("|" + field + "|") == std::string::npos) out << line << "\n";
  }
  out.close();
  Quiet({karvex, "rules", "build", (dir / "rules.txt").string(), "-o",
         (dir / "KQSCRUB.DAT").string()});
  return dir;
}

SizeResult RunSize(const fs::path& base, const fs::path& bin, uint64_t mib, int rounds) {
  const fs::path drive = base / ("c" + std::to_string(mib));
  const uint64_t total = karvex::bench::MakeRealisticCompany(bin, base, drive, mib * kMiB);
  const std::string karvex = (bin / "karvex").string();
  const fs::path attachment = drive / "att.cmp";
  const fs::path again = drive / "again.cmp";
  Quiet({karvex, "attach", "C:\\DATA|001", "--scrub", "-o", attachment.string()});
  std::printf("company %.1f MiB, attachment %.1f MiB\n", static_cast<double>(total) / kMiB,
              static_cast<double>(fs::file_size(attachment)) / kMiB);

  SizeResult r{};
  r.mib = mib;
  const std::vector<std::string> verify = {karvex, "verify", attachment.string(), "--against",
                                           "C:\\DATA|001"};
  const std::vector<std::string> test = {"7z", "t", "-pbrindle", attachment.string()};
  const fs::path summary = drive / "verify.txt";
  r.clean_status = SpawnTimed(verify, summary.string(), "/dev/null").status;
  {
    std::ifstream in(summary);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    std::printf("  correct scrub: %s\n", last.c_str());
  }
  Quiet(test);  // warm the page cache
  std::vector<double> v, t, peak;
  for (int round = 0; round < rounds; ++round) {
    karvex::bench::Finished a, b;
    if (round % 2 == 0) {
      a = Quiet(verify);
      b = Quiet(test);
    } else {
      b = Quiet(test);
      a = Quiet(verify);
    }
    v.push_back(a.wall);
    t.push_back(b.wall);
    peak.push_back(static_cast<double>(a.max_rss_kib) / 1024);
    std::printf("  round %d: verify %.3f s (%.1f MiB), 7z t %.3f s\n", round + 1, a.wall,
                peak.back(), b.wall);
  }
  r.verify = Median(v);
  r.test = Median(t);
  r.ratio = r.verify / r.test;
  r.peak_mib = Median(peak);

  const std::vector<std::string> attach = {karvex, "attach", "C:\\DATA|001", "--scrub", "-o",
                                           again.string()};
  std::vector<std::string> attach_verify = attach;
  attach_verify.push_back("--verify");
  std::vector<double> av, aa;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool with = (round + k) % 2 == 0;
      fs::remove(again);
      const karvex::bench::Finished f = Quiet(with ? attach_verify : attach);
      if (f.status != 0) std::printf("  attach%s ended with %d\n", with ? " --verify" : "", f.status);
      (with ? av : aa).push_back(f.wall);
    }
    std::printf("  round %d: attach --scrub --verify %.3f s, attach --scrub %.3f s\n", round + 1,
                av.back(), aa.back());
  }
  r.attach_verify = Median(av);
  r.attach = Median(aa);
  r.attach_ratio = r.attach_verify / r.attach;

  for (const char* field : kLeftFields) {
    const fs::path component = LeakyComponent(bin, base, field);
    setenv("KARVEX_COMPONENT_DIR", component.string().c_str(), 1);
    fs::remove(again);
    Quiet(attach);
    setenv("KARVEX_COMPONENT_DIR", bin.string().c_str(), 1);
    const fs::path out = drive / (std::string("leak-") + field + ".txt");
    const int status =
        SpawnTimed({karvex, "verify", again.string(), "--against", "C:\\DATA|001"}, out.string())
            .status;
    std::ifstream in(out);
    std::string last, line;
    while (std::getline(in, line)) last = line;
    std::printf("  rules without %s: %s\n", field, last.substr(0, 60).c_str());
    if (status == 1 && last.rfind("LEAK:", 0) == 0) ++r.leaks_found;
  }
  fs::remove_all(drive);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> sizes = {64, 512};
  int rounds = 5;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--large") == 0) {
      sizes.push_back(2048);
    } else if (has_value && std::strcmp(argv[i], "--sizes") == 0) {
      sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        sizes.push_back(std::strtoull(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (has_value && std::strcmp(argv[i], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (has_value && std::strcmp(argv[i], "--dir") == 0) {
      dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--sizes 64,512] [--large] [--rounds N] [--dir FOLDER]\n",
                   argv[0]);
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path base = karvex::bench::BenchFolder(dir, "verify_bench");

  std::vector<SizeResult> results;
  for (uint64_t mib : sizes) results.push_back(RunSize(base, bin, mib, rounds));
  const int planted = static_cast<int>(std::size(kLeftFields));
  for (const SizeResult& r : results) {
    const std::string size = std::to_string(r.mib) + " MiB";
    char peak[32], found[32];
    std::snprintf(peak, sizeof peak, "%.1f MiB", r.peak_mib);
    std::snprintf(found, sizeof found, "%d of %d", r.leaks_found, planted);
    karvex::bench::TableRow("`karvex verify` of a scrubbed realistic attachment against `7z t`",
                            size, karvex::bench::Duration(r.verify),
                            karvex::bench::Duration(r.test), r.ratio, "<= 1.5", r.ratio <= 1.5);
    karvex::bench::TableRow("`karvex verify` peak RSS", size, peak, "-", 0, "< 256 MiB",
                            r.peak_mib < 256);
    karvex::bench::TableRow("`karvex verify` of a correct scrub", size,
                            r.clean_status == 0 ? "clean" : "LEAK", "-", 0, "clean",
                            r.clean_status == 0);
    karvex::bench::TableRow("`attach --scrub --verify` against `attach --scrub`", size,
                            karvex::bench::Duration(r.attach_verify),
                            karvex::bench::Duration(r.attach), r.attach_ratio, "<= 1.5",
                            r.attach_ratio <= 1.5);
    karvex::bench::TableRow("leaks found (rules without BirthDate, CCAuth, SocSecNum, "
                            "AcctNumber, Name)",
                            size, found, "-", 0, "all", r.leaks_found == planted);
  }
  if (dir.empty()) fs::remove_all(base);
  return 0;
}
