// Unpacking an archive of many small entries, the way the Scrubber unpacks the Picker's
// archive into its work folder: MhZip (action 6) against `7z x` of the same AES-256 archive into
// an empty folder, measured in the same run, alternating which goes first, several rounds;
// prints the medians and their ratio, for a small and for a large entry count. The time per
// entry must not grow with the number of entries: the large archive's time per entry against
// the small one's is the second measure (1 when the unpack is linear). Most of what is left per
// entry is the AES key derivation of each entry, in libzip.
//
//   unpack_bench [entries] [rounds]      (default 4096 entries, 5 rounds)
#include <stdlib.h>  // setenv

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "outside/mhzip.h"

namespace fs = std::filesystem;

namespace {

using karvex::bench::Duration;
using karvex::bench::Median;
using karvex::bench::SecondsSince;
using karvex::bench::TableRow;

constexpr char kPassword[] = "brindle";

// A folder of `count` small files of a few hundred bytes each, and its archive built by MhZip.
void MakeArchive(const fs::path& c, int count, const std::string& folder,
                 const std::string& archive) {
  fs::create_directories(c / folder);
  for (int i = 0; i < count; ++i) {
    std::string data = "record " + std::to_string(i) + " " + std::string(300 + i % 200, 'r');
    std::FILE* f = std::fopen((c / folder / ("F" + std::to_string(i) + ".001")).c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
      std::perror("write");
      std::exit(1);
    }
    std::fclose(f);
  }
  karvex::MhZip zip;
  zip.set_archive_path("C:\\" + archive);
  zip.set_file_spec("C:\\" + folder + "\\*.001");
  zip.set_password(kPassword);
  zip.Perform(karvex::kMhZipActionBuild);
  if (zip.status() != karvex::kStatusDone) {
    std::fprintf(stderr, "MhZip build status %d\n", zip.status());
    std::exit(1);
  }
}

struct Medians {
  double mhzip;
  double reference;
};

Medians Measure(const fs::path& c, int count, int rounds) {
  const std::string folder = "IN" + std::to_string(count);
  const std::string archive = "A" + std::to_string(count) + ".ZIP";
  MakeArchive(c, count, folder, archive);
  const fs::path out = c / "OUT";
  auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  auto run_mhzip = [&] {
    fresh();
    const auto start = std::chrono::steady_clock::now();
    karvex::MhZip zip;
    zip.set_archive_path("C:\\" + archive);
    zip.set_base_folder("C:\\OUT\\");
    zip.set_file_spec("*.*");
    zip.set_password(kPassword);
    zip.Perform(karvex::kMhZipActionUnpack);
    const double s = SecondsSince(start);
    if (zip.status() != karvex::kStatusDone) {
      std::fprintf(stderr, "MhZip unpack status %d\n", zip.status());
      std::exit(1);
    }
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(out)) ++n;
    if (n != static_cast<size_t>(count)) {
      std::fprintf(stderr, "MhZip unpacked %zu files of %d\n", n, count);
      std::exit(1);
    }
    return s;
  };
  auto run_7z = [&] {
    fresh();
    const auto start = std::chrono::steady_clock::now();
    if (karvex::bench::Spawn({"7z", "x", "-y", std::string("-p") + kPassword, "-o" + out.string(),
                              (c / archive).string()},
                             "/dev/null") != 0) {
      std::fprintf(stderr, "7z x failed\n");
      std::exit(1);
    }
    return SecondsSince(start);
  };
  const auto [ours, theirs] = karvex::bench::AlternatingRounds(rounds, run_mhzip, run_7z);
  const Medians m{Median(ours), Median(theirs)};
  std::printf("%d entries: MhZip unpack median %.3f s, 7z x median %.3f s, ratio %.3f\n", count,
              m.mhzip, m.reference, m.mhzip / m.reference);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (count < 16 || count > karvex::kMaxUnpackEntries || rounds < 1) {
    std::fprintf(stderr, "usage: unpack_bench [entries: 16 to %lld] [rounds]\n",
                 static_cast<long long>(karvex::kMaxUnpackEntries));
    return 2;
  }
  const fs::path root = karvex::bench::BenchFolder("", "karvex-unpack-bench");
  fs::create_directories(root / "c" / "TEMP");
  fs::create_directories(root / "c" / "WINDOWS");
  setenv("KARVEX_DRIVES", ("C:=" + (root / "c").string()).c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);

  const int small = count / 8;
  const Medians few = Measure(root / "c", small, rounds);
  const Medians many = Measure(root / "c", count, rounds);
  const double growth = (many.mhzip / count) / (few.mhzip / small);
  std::printf("time per entry, %d against %d entries: %.3f (1 when linear; target <= 1.5)\n", count,
              small, growth);
  TableRow("in process: MhZip unpack (AES-256) against `7z x`", std::to_string(count) + " entries",
           Duration(many.mhzip), Duration(many.reference), many.mhzip / many.reference, "<= 3",
           many.mhzip / many.reference <= 3);
  TableRow("MhZip unpack: time per entry, " + std::to_string(count) + " against " +
               std::to_string(small) + " entries",
           std::to_string(count) + " entries", Duration(many.mhzip / count) + " per entry",
           Duration(few.mhzip / small) + " per entry", growth, "<= 1.5", growth <= 1.5);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
