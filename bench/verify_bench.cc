// `karvex verify` of a scrubbed company's attachment against the original, as a whole
// process, beside `7z t` of the same attachment (reading and decrypting it once), with the
// peak memory of each.
//
// For each size, writes the demo company with the built `karvex demo`, grows it to the size
// (each record file by copies of its own records), attaches it scrubbed with `karvex attach
// --scrub`, then alternates the two commands for several rounds with the page cache warm and
// prints the median time of each, their ratio and verify's peak RSS.
//
//   verify_bench [--sizes 64,512] [--large] [--rounds N] [--dir FOLDER]
// --large adds a 2048 MiB company. Target: verify at most 1.5 x `7z t`; peak RSS under 64 MiB
// and flat from 64 MiB to 512 MiB. The grown company repeats the demo's records, so its
// values are the demo's few hundred: memory grows with the number of distinct values (about
// 100 bytes each, fingerprint table and filter), not with the records.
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
using karvex::bench::MakeBenchCompany;
using karvex::bench::Median;
using karvex::bench::SpawnMeasured;

constexpr uint64_t kMiB = 1024 * 1024;

struct SizeResult {
  uint64_t mib;
  double verify, test, ratio, peak_mib, test_peak_mib;
};

SizeResult RunSize(const fs::path& base, const fs::path& bin, uint64_t mib, int rounds) {
  const fs::path drive = base / ("c" + std::to_string(mib));
  const uint64_t total = MakeBenchCompany(bin, base, drive, mib * kMiB, false);
  const std::string karvex = (bin / "karvex").string();
  const fs::path attachment = drive / "att.cmp";
  SpawnMeasured({karvex, "attach", "C:\\DATA|001", "--scrub", "-o", attachment.string()});
  std::printf("company %.1f MiB, attachment %.1f MiB\n", static_cast<double>(total) / kMiB,
              static_cast<double>(fs::file_size(attachment)) / kMiB);

  const std::vector<std::string> verify = {karvex, "verify", attachment.string(), "--against",
                                           "C:\\DATA|001"};
  const std::vector<std::string> test = {"7z", "t", "-pbrindle", attachment.string()};
  SpawnMeasured(verify);  // warm the page cache
  SpawnMeasured(test);
  std::vector<double> v, t, peak, test_peak;
  for (int round = 0; round < rounds; ++round) {
    karvex::bench::Measured a, b;
    if (round % 2 == 0) {
      a = SpawnMeasured(verify);
      b = SpawnMeasured(test);
    } else {
      b = SpawnMeasured(test);
      a = SpawnMeasured(verify);
    }
    v.push_back(a.seconds);
    t.push_back(b.seconds);
    peak.push_back(a.peak_mib);
    test_peak.push_back(b.peak_mib);
    std::printf("  round %d: verify %.3f s (%.1f MiB), 7z t %.3f s (%.1f MiB)\n", round + 1,
                a.seconds, a.peak_mib, b.seconds, b.peak_mib);
  }
  fs::remove_all(drive);
  const double mv = Median(v), mt = Median(t);
  return {mib, mv, mt, mv / mt, Median(peak), Median(test_peak)};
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
  for (const SizeResult& r : results) {
    const std::string size = std::to_string(r.mib) + " MiB";
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.1f MiB", r.peak_mib);
    karvex::bench::TableRow("`karvex verify` of a scrubbed attachment against `7z t`", size,
                            karvex::bench::Duration(r.verify), karvex::bench::Duration(r.test),
                            r.ratio, "<= 1.5", r.ratio <= 1.5);
    karvex::bench::TableRow("`karvex verify` peak RSS", size, peak, "-", 0, "< 64 MiB",
                            r.peak_mib < 64);
    std::printf(
        "%5llu MiB: verify %.3f s, 7z t %.3f s, ratio %.2f (target at most 1.50); peak "
        "RSS verify %.1f MiB, 7z t %.1f MiB (target under 64)\n",
        static_cast<unsigned long long>(r.mib), r.verify, r.test, r.ratio, r.peak_mib,
        r.test_peak_mib);
  }
  if (results.size() >= 2) {
    // Flat: the largest company needs no more memory than the smallest, give or take.
    const SizeResult& small = results.front();
    const SizeResult& big = results.back();
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.1f MiB", big.peak_mib);
    std::snprintf(b, sizeof b, "%.1f MiB", small.peak_mib);
    const double growth = big.peak_mib / small.peak_mib;
    karvex::bench::TableRow("`karvex verify` peak RSS against the smallest company",
                            std::to_string(big.mib) + " vs " + std::to_string(small.mib) + " MiB",
                            a, b, growth, "<= 1.25 (flat)", growth <= 1.25);
  }
  if (dir.empty()) fs::remove_all(base);
  return 0;
}
