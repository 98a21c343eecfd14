// Building a company's archive: MhZip (AES-256, the default) against `zip -j -P <pw> -6` of the
// same files, measured in the same run, alternating which goes first, several rounds; prints
// the median times, their ratio and the archive sizes. Targets: time ratio at most 1.0, size
// ratio at most 1.02.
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

#include "bench/bench_util.h"
#include "outside/mhzip.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPassword[] = "brindle";

const char* const kFirstNames[] = {"James", "Maria", "Robert", "Linda",  "Michael", "Susan",
                                   "David", "Karen", "Thomas", "Nancy",  "Daniel",  "Betty",
                                   "Paul",  "Helen", "Mark",   "Sandra", "Steven",  "Donna"};
const char* const kLastNames[] = {"Anderson",  "Brooks",    "Castillo", "Dawson",   "Ellison",
                                  "Fletcher",  "Gonzales",  "Hartley",  "Iverson",  "Jennings",
                                  "Kowalski",  "Lindqvist", "Moreno",   "Novak",    "O'Brien",
                                  "Patterson", "Quinlan",   "Ramirez",  "Sullivan", "Thornton"};
const char* const kCompanies[] = {"Supply Co",  "Hardware",     "Plumbing & Heating",
                                  "Auto Parts", "Landscaping",  "Dental Group",
                                  "Bakery",     "Electric Inc", "Farms LLC",
                                  "Printing",   "Builders",     "Veterinary Clinic"};
const char* const kStreets[] = {"Main St",   "Oak Ave",       "Maple Dr",    "Cedar Ln",
                                "Park Blvd", "Washington St", "Lake Rd",     "Hillcrest Way",
                                "River Rd",  "Elm Ct",        "Sunset Blvd", "Church St"};
const char* const kCities[] = {"Springfield", "Riverside", "Fairview", "Madison",    "Georgetown",
                               "Clinton",     "Salem",     "Franklin", "Greenville", "Bristol"};
const char* const kStates[] = {"OH", "TX", "CA", "NY", "PA", "IL", "MI", "GA", "NC", "WA"};
const char* const kNotePhrases[] = {"Called about late invoice", "Prefers delivery before noon",
                                    "Net 30 terms approved",     "Sent statement by mail",
                                    "Disputed freight charge",   "Credit hold lifted",
                                    "Ask for Jim in receiving",  "Paid by check #",
                                    "New billing address",       "Tax exempt cert on file",
                                    "Left voicemail re balance", "Order shipped partial",
                                    "Will pay remainder Friday", "Requested copy of W-9",
                                    "Returned goods credited"};

template <size_t N>
const char* Pick(std::mt19937& rng, const char* const (&list)[N]) {
  return list[rng() % N];
}

// Writes `text` at `offset` of `rec`, cut or filled with spaces to `width`.
void Put(std::string& rec, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) rec[offset + i] = i < text.size() ? text[i] : ' ';
}

void PutNumber(std::string& rec, size_t offset, size_t bytes, uint64_t value) {
  for (size_t i = 0; i < bytes; ++i) rec[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Digits(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// A customer record of 693 bytes: names, addresses, phones, tax id, credit data, balances and
// dates as the accounting application keeps them (texts padded with spaces, binary amounts).
std::string CustomerRecord(std::mt19937& rng, uint32_t number) {
  std::string rec(693, ' ');
  const std::string contact = std::string(Pick(rng, kFirstNames)) + " " + Pick(rng, kLastNames);
  Put(rec, 0, 10, "C" + std::to_string(100000 + number));
  Put(rec, 10, 40, std::string(Pick(rng, kLastNames)) + " " + Pick(rng, kCompanies));
  Put(rec, 50, 40, std::to_string(rng() % 9000 + 100) + " " + Pick(rng, kStreets));
  Put(rec, 90, 40, rng() % 4 == 0 ? "Suite " + std::to_string(rng() % 400) : "");
  Put(rec, 130, 20, Pick(rng, kCities));
  Put(rec, 150, 2, Pick(rng, kStates));
  Put(rec, 152, 10, Digits(rng, 5));
  Put(rec, 162, 12, Digits(rng, 3) + "-" + Digits(rng, 3) + "-" + Digits(rng, 4));
  Put(rec, 174, 12, rng() % 2 ? Digits(rng, 3) + "-" + Digits(rng, 3) + "-" + Digits(rng, 4) : "");
  Put(rec, 186, 32, contact);
  Put(rec, 218, 40, contact.substr(0, 1) + Pick(rng, kLastNames) + "@example.com");
  Put(rec, 258, 11, Digits(rng, 2) + "-" + Digits(rng, 7));
  Put(rec, 269, 20, rng() % 3 == 0 ? Digits(rng, 16) : "");
  Put(rec, 289, 6,
      rng() % 3 == 0 ? "0" + std::to_string(rng() % 9 + 1) + "2" + std::to_string(rng() % 8 + 2)
                     : "");
  for (int k = 0; k < 12; ++k) PutNumber(rec, 300 + 8 * k, 8, rng() % 5 == 0 ? 0 : rng() % 2000000);
  for (int k = 0; k < 6; ++k)
    Put(rec, 396 + 6 * k, 6, Digits(rng, 2) + Digits(rng, 2) + "2" + Digits(rng, 1));
  Put(rec, 432, 60, Pick(rng, kNotePhrases));
  PutNumber(rec, 492, 2, rng() % 3);
  PutNumber(rec, 494, 4, rng() % 500000);
  for (size_t i = 498; i < 692; ++i) rec[i] = 0;  // spare bytes, zero as written
  rec[692] = '\r';
  return rec;
}

// A customer note record of 82 bytes: customer key, line number, date and a note.
std::string NoteRecord(std::mt19937& rng, uint32_t customer, uint16_t line) {
  std::string rec(82, ' ');
  Put(rec, 0, 10, "C" + std::to_string(100000 + customer));
  PutNumber(rec, 10, 2, line);
  Put(rec, 12, 6, Digits(rng, 2) + Digits(rng, 2) + "2" + Digits(rng, 1));
  std::string note = Pick(rng, kNotePhrases);
  if (rng() % 2) note += " " + Digits(rng, 4);
  if (rng() % 3 == 0) note += " - " + std::string(Pick(rng, kFirstNames));
  Put(rec, 18, 64, note);
  return rec;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A company of about `mib` MiB: customer files and customer note files of several sizes, the
// way a company folder holds them, plus its settings file and the index file (left out).
std::vector<std::string> MakeCompany(const fs::path& folder, size_t mib) {
  std::mt19937 rng(20261222);
  const size_t total = mib << 20;
  const size_t shares[] = {36, 20, 14, 10, 8, 6, 4, 2};  // percent of the data per file
  std::vector<std::string> names;
  size_t written = 0;
  int n = 0;
  for (size_t share : shares) {
    const bool notes = n % 2 == 1;
    const size_t bytes = total * share / 100;
    std::string data;
    data.reserve(bytes + 700);
    uint32_t number = 0;
    while (data.size() < bytes) {
      ++number;
      if (notes) {
        for (uint16_t line = 1; line <= 1 + rng() % 4 && data.size() < bytes; ++line) {
          data += NoteRecord(rng, number, line);
        }
      } else {
        data += CustomerRecord(rng, number);
      }
    }
    const std::string name = (notes ? "CNOTE" : "CUST") + std::to_string(n / 2 + 1) + ".001";
    WriteFile(folder / name, data);
    names.push_back(name);
    written += data.size();
    ++n;
  }
  WriteFile(folder / "COMPANY.001", CustomerRecord(rng, 1) + std::string(14683 - 693, ' '));
  names.push_back("COMPANY.001");
  WriteFile(folder / "KXIDX.001", std::string(4096, 'k'));
  std::printf("company: %zu files, %.1f MiB\n", names.size(), written / 1048576.0);
  return names;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

using karvex::bench::Median;

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  const char* tmp = std::getenv("TMPDIR");
  std::string base =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/karvex-archive-bench-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = base;
  fs::create_directories(root / "c" / "KX1");
  fs::create_directories(root / "c" / "TEMP");
  setenv("KARVEX_DRIVES", ("C:=" + (root / "c").string()).c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);

  const std::vector<std::string> names = MakeCompany(root / "c" / "KX1", mib);
  std::string zip_command = "cd '" + (root / "c" / "KX1").string() + "' && zip -q -j -6 -P " +
                            kPassword + " '" + (root / "zip.zip").string() + "'";
  for (const std::string& name : names) zip_command += " " + name;

  auto run_mhzip = [&] {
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
    const double s = Seconds(start);
    if (zip.status() != 0) {
      std::fprintf(stderr, "MhZip status %d\n", zip.status());
      std::exit(1);
    }
    return s;
  };
  auto run_zip = [&] {
    fs::remove(root / "zip.zip");  // zip adds to an existing archive
    const auto start = std::chrono::steady_clock::now();
    if (std::system(zip_command.c_str()) != 0) {
      std::fprintf(stderr, "zip failed\n");
      std::exit(1);
    }
    return Seconds(start);
  };

  // Warm the page cache and both code paths once.
  run_mhzip();
  run_zip();
  std::vector<double> mhzip_times, zip_times;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      mhzip_times.push_back(run_mhzip());
      zip_times.push_back(run_zip());
    } else {
      zip_times.push_back(run_zip());
      mhzip_times.push_back(run_mhzip());
    }
  }
  const double mhzip_median = Median(mhzip_times);
  const double zip_median = Median(zip_times);
  const auto mhzip_size = fs::file_size(root / "c" / "TEMP" / "MHZIP.ZIP");
  const auto zip_size = fs::file_size(root / "zip.zip");
  const std::string check = "7z t -p" + std::string(kPassword) + " '" +
                            (root / "c" / "TEMP" / "MHZIP.ZIP").string() + "' >/dev/null";
  const bool opens = std::system(check.c_str()) == 0;

  std::printf("rounds: %d, deflate threads: up to %u\n", rounds,
              std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  std::printf("MhZip (AES-256): median %.3f s, archive %llu bytes%s\n", mhzip_median,
              static_cast<unsigned long long>(mhzip_size), opens ? "" : " (7z t FAILED)");
  std::printf("zip -P -6:       median %.3f s, archive %llu bytes\n", zip_median,
              static_cast<unsigned long long>(zip_size));
  std::printf("time ratio %.3f (target <= 1.0), size ratio %.4f (target <= 1.02)\n",
              mhzip_median / zip_median, static_cast<double>(mhzip_size) / zip_size);

  std::error_code ec;
  fs::remove_all(root, ec);
  return opens ? 0 : 1;
}
