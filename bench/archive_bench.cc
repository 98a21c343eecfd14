// Building a company's archive: MhZip (AES-256, the default) against `zip -j -P <pw> -6` of the
// same files, measured in the same run, alternating which goes first, several rounds; prints
// the median times, their ratio and the archive sizes. Targets: time ratio at most 0.3, size
// ratio at most 1.02. Then ArchiveCompression=Smallest against 7-Zip's ZIP (AES-256, -mx=5):
// size at most 0.97 of 7-Zip's, wall time at most half of its.
//
//   archive_bench [MiB] [rounds]      (default 128 MiB of company data, 7 rounds)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_util.h"
#include "outside/mhzip.h"
#include "platform/env.h"

namespace fs = std::filesystem;

namespace {

using karvex::bench::CustomerRecord;
using karvex::bench::NoteRecord;
using karvex::bench::WriteFile;

// Goes unquoted into the shell commands for zip and 7z, so it must hold no spaces or shell
// characters.
constexpr char kPassword[] = "brindle";

// A company of about `mib` MiB: customer files and customer note files of several sizes, the
// way a company folder holds them, plus its settings file and the index file (left out).
std::vector<std::string> MakeCompany(const fs::path& folder, size_t mib) {
  // The fixed seed gives a rebuilt company the same bytes from run to run, so archive sizes can be
  // compared between runs.
  std::mt19937 rng(20261222);
  const size_t total = mib << 20;
  // The shares add up to 100. At 128 MiB the first file gets 134217728 * 36 / 100 = 48318382
  // bytes, about 46 MiB.
  const size_t shares[] = {36, 20, 14, 10, 8, 6, 4, 2};  // percent of the data per file
  std::vector<std::string> names;
  size_t written = 0;
  int n = 0;
  for (size_t share : shares) {
    const bool notes = n % 2 == 1;
    const size_t bytes = total * share / 100;
    std::string data;
    // The last record may run past the target, by at most 692 bytes for a 693-byte customer
    // record, so 700 spare bytes avoid a reallocation.
    data.reserve(bytes + 700);
    uint32_t number = 0;
    while (data.size() < bytes) {
      ++number;
      if (notes) {
        // The upper bound is drawn again at each test, so a customer has one to four notes with
        // falling odds: a second line follows in about 3 of 4 cases, then a third in 1 of 2, then
        // a fourth in 1 of 4. The size test also stops in the middle of a customer once the file
        // is full.
        for (uint16_t line = 1; line <= 1 + rng() % 4 && data.size() < bytes; ++line) {
          data += NoteRecord(rng, number, line);
        }
      } else {
        data += CustomerRecord(rng, number);
      }
    }
    // Even n are customer files and odd n note files, and each pair shares a number: n = 0 gives
    // CUST1.001, n = 1 CNOTE1.001 and n = 7 CNOTE4.001.
    const std::string name = (notes ? "CNOTE" : "CUST") + std::to_string(n / 2 + 1) + ".001";
    WriteFile(folder / name, data);
    names.push_back(name);
    written += data.size();
    ++n;
  }
  // The 693-byte customer record is padded with 13990 spaces to 14683 bytes, the length
  // WriteCompany also uses for a settings record.
  WriteFile(folder / "COMPANY.001", CustomerRecord(rng, 1) + std::string(14683 - 693, ' '));
  names.push_back("COMPANY.001");
  // Matches *.001 but stays out of the returned names, so zip and 7z are not given it; the MhZip
  // run names it in its second file spec.
  WriteFile(folder / "KXIDX.001", std::string(4096, 'k'));
  std::printf("company: %zu files, %.1f MiB\n", names.size(), written / 1048576.0);
  return names;
}

using karvex::bench::Median;
using karvex::bench::SecondsSince;

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  // A relative TMPDIR is ignored because the shell commands change folder before they use paths
  // built from it.
  const char* tmp = std::getenv("TMPDIR");
  std::string base =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/karvex-archive-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so root must be taken from base after this call.
  if (mkdtemp(base.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = base;
  fs::create_directories(root / "c" / "KX1");
  fs::create_directories(root / "c" / "TEMP");
  // Maps C: to root/c, which is why the archive built as C:\TEMP\MHZIP.ZIP is later read from
  // root/c/TEMP. It must be set before the first MhZip run.
  setenv("KARVEX_DRIVES", ("C:=" + (root / "c").string()).c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);

  const std::vector<std::string> names = MakeCompany(root / "c" / "KX1", mib);
  std::string zip_command = "cd '" + (root / "c" / "KX1").string() + "' && zip -q -j -6 -P " +
                            kPassword + " '" + (root / "zip.zip").string() + "'";
  for (const std::string& name : names) zip_command += " " + name;

  auto run_mhzip = [&] {
    // Removing the last archive stays outside the timed part, as it does for the other tools.
    fs::remove(root / "c" / "TEMP" / "MHZIP.ZIP");
    const auto start = std::chrono::steady_clock::now();
    karvex::MhZip zip;
    zip.set_archive_path("C:\\TEMP\\MHZIP.ZIP");
    zip.set_base_folder("");
    zip.set_file_spec("C:\\KX1\\*.001");
    zip.set_second_file_spec("C:\\KX1\\KXIDX.001");
    zip.SetInt(karvex::kMhZipOption40, 0);
    zip.SetInt(karvex::kMhZipOption33, 3);
    zip.set_password(kPassword);
    zip.Perform(karvex::kMhZipActionBuild);
    // The clock stops before the status check, but setting up the MhZip object counts towards the
    // time.
    const double s = SecondsSince(start);
    if (zip.status() != 0) {
      std::fprintf(stderr, "MhZip status %d\n", zip.status());
      std::exit(1);
    }
    return s;
  };
  auto run_zip = [&] {
    fs::remove(root / "zip.zip");  // zip adds to an existing archive
    const auto start = std::chrono::steady_clock::now();
    // The time includes starting the shell and the zip process, while MhZip runs inside this
    // process.
    if (std::system(zip_command.c_str()) != 0) {
      std::fprintf(stderr, "zip failed\n");
      std::exit(1);
    }
    return SecondsSince(start);
  };

  // With 7 rounds each side runs 8 times, the first an untimed warm-up. The archives of the last
  // calls stay on disk for the size and open checks.
  const auto [mhzip_times, zip_times] =
      karvex::bench::AlternatingRounds(rounds, run_mhzip, run_zip);
  const double mhzip_median = Median(mhzip_times);
  const double zip_median = Median(zip_times);
  // Must be read before the Smallest rounds, which replace this same file.
  const auto mhzip_size = fs::file_size(root / "c" / "TEMP" / "MHZIP.ZIP");
  const auto zip_size = fs::file_size(root / "zip.zip");
  const std::string check = "7z t -p" + std::string(kPassword) + " '" +
                            (root / "c" / "TEMP" / "MHZIP.ZIP").string() + "' >/dev/null";
  const bool opens = std::system(check.c_str()) == 0;

  // hardware_concurrency may return 0, which counts as 1 here; 16 cores print as 8.
  std::printf("rounds: %d, deflate threads: up to %u\n", rounds,
              std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  std::printf("MhZip (AES-256): median %.3f s, archive %llu bytes%s\n", mhzip_median,
              static_cast<unsigned long long>(mhzip_size), opens ? "" : " (7z t FAILED)");
  std::printf("zip -P -6:       median %.3f s, archive %llu bytes\n", zip_median,
              static_cast<unsigned long long>(zip_size));
  std::printf("time ratio %.3f (target <= 0.3), size ratio %.4f (target <= 1.02)\n",
              mhzip_median / zip_median, static_cast<double>(mhzip_size) / zip_size);
  karvex::bench::TableRow("in process: MhZip build (AES-256) against `zip -P -6`",
                          std::to_string(mib) + " MiB", karvex::bench::Duration(mhzip_median),
                          karvex::bench::Duration(zip_median), mhzip_median / zip_median,
                          "<= 0.3", mhzip_median / zip_median <= 0.3 && opens);

  // ArchiveCompression=Smallest against 7-Zip's ZIP with AES-256 of the same files: at most
  // 0.97 of its size in at most half its wall time.
  karvex::Env::Default()->WriteProfileString("C:\\WINDOWS\\KXACCTW.INI", "Attachment",
                                             "ArchiveCompression", "Smallest");
  const std::string seven_command = "cd '" + (root / "c" / "KX1").string() +
                                    "' && 7z a -bd -tzip -mem=AES256 -mx=5 -mmt=on -p" +
                                    kPassword + " '" + (root / "7z.zip").string() + "'";
  std::string seven_files;
  for (const std::string& name : names) seven_files += " " + name;
  auto run_7z = [&] {
    fs::remove(root / "7z.zip");
    const auto start = std::chrono::steady_clock::now();
    if (std::system((seven_command + seven_files + " >/dev/null").c_str()) != 0) {
      std::fprintf(stderr, "7z failed\n");
      std::exit(1);
    }
    return SecondsSince(start);
  };
  // Reuses run_mhzip unchanged; what differs from the first comparison is the ArchiveCompression
  // setting written just before.
  const auto [smallest_times, seven_times] =
      karvex::bench::AlternatingRounds(rounds, run_mhzip, run_7z);
  const double smallest_median = Median(smallest_times);
  const double seven_median = Median(seven_times);
  const auto smallest_size = fs::file_size(root / "c" / "TEMP" / "MHZIP.ZIP");
  const auto seven_size = fs::file_size(root / "7z.zip");
  // The same command as before now tests the Smallest archive, since both builds write to one
  // path.
  const bool smallest_opens = std::system(check.c_str()) == 0;
  // Without the cast, integer division would turn a ratio such as 0.97 into 0.
  const double size_ratio = static_cast<double>(smallest_size) / seven_size;
  std::printf("Smallest (AES-256): median %.3f s, archive %llu bytes%s\n", smallest_median,
              static_cast<unsigned long long>(smallest_size),
              smallest_opens ? "" : " (7z t FAILED)");
  std::printf("7z a -tzip -mx=5:   median %.3f s, archive %llu bytes\n", seven_median,
              static_cast<unsigned long long>(seven_size));
  karvex::bench::TableRow("in process: MhZip build, ArchiveCompression=Smallest, size against "
                          "`7z a -tzip -mem=AES256 -mx=5 -mmt=on`",
                          std::to_string(mib) + " MiB", std::to_string(smallest_size) + " B",
                          std::to_string(seven_size) + " B", size_ratio, "<= 0.97",
                          size_ratio <= 0.97 && smallest_opens);
  karvex::bench::TableRow("in process: MhZip build, ArchiveCompression=Smallest, wall time "
                          "against the same 7-Zip",
                          std::to_string(mib) + " MiB", karvex::bench::Duration(smallest_median),
                          karvex::bench::Duration(seven_median), smallest_median / seven_median,
                          "<= 0.5", smallest_median / seven_median <= 0.5 && smallest_opens);

  // The error_code form keeps a failed clean-up from throwing and changing the exit status.
  std::error_code ec;
  fs::remove_all(root, ec);
  // A missed target shows only in the table; the exit status tells whether both MhZip archives
  // passed 7z t.
  return opens && smallest_opens ? 0 : 1;
}
