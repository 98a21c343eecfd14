// Varied company records for the benchmarks: customers and customer notes with names,
// addresses, phone and tax numbers, amounts and dates as a busy company holds them, so that
// compression and scrubbing see realistic data rather than copies of a few records.
#ifndef KARVEX_BENCH_BENCH_RECORDS_H_
#define KARVEX_BENCH_BENCH_RECORDS_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/coding.h"

namespace karvex::bench {

inline const char* const kFirstNames[] = {"James", "Maria", "Robert", "Linda",  "Michael", "Susan",
                                   "David", "Karen", "Thomas", "Nancy",  "Daniel",  "Betty",
                                   "Paul",  "Helen", "Mark",   "Sandra", "Steven",  "Donna"};
inline const char* const kLastNames[] = {"Anderson",  "Brooks",    "Castillo", "Dawson",   "Ellison",
                                  "Fletcher",  "Gonzales",  "Hartley",  "Iverson",  "Jennings",
                                  "Kowalski",  "Lindqvist", "Moreno",   "Novak",    "O'Brien",
                                  "Patterson", "Quinlan",   "Ramirez",  "Sullivan", "Thornton"};
inline const char* const kCompanies[] = {"Supply Co",  "Hardware",     "Plumbing & Heating",
                                  "Auto Parts", "Landscaping",  "Dental Group",
                                  "Bakery",     "Electric Inc", "Farms LLC",
                                  "Printing",   "Builders",     "Veterinary Clinic"};
inline const char* const kStreets[] = {"Main St",   "Oak Ave",       "Maple Dr",    "Cedar Ln",
                                "Park Blvd", "Washington St", "Lake Rd",     "Hillcrest Way",
                                "River Rd",  "Elm Ct",        "Sunset Blvd", "Church St"};
inline const char* const kCities[] = {"Springfield", "Riverside", "Fairview", "Madison",    "Georgetown",
                               "Clinton",     "Salem",     "Franklin", "Greenville", "Bristol"};
inline const char* const kStates[] = {"OH", "TX", "CA", "NY", "PA", "IL", "MI", "GA", "NC", "WA"};
inline const char* const kNotePhrases[] = {"Called about late invoice", "Prefers delivery before noon",
                                    "Net 30 terms approved",     "Sent statement by mail",
                                    "Disputed freight charge",   "Credit hold lifted",
                                    "Ask for Jim in receiving",  "Paid by check #",
                                    "New billing address",       "Tax exempt cert on file",
                                    "Left voicemail re balance", "Order shipped partial",
                                    "Will pay remainder Friday", "Requested copy of W-9",
                                    "Returned goods credited"};

template <size_t N>
inline const char* Pick(std::mt19937& rng, const char* const (&list)[N]) {
  return list[rng() % N];
}

// Writes `text` at `offset` of `rec`, cut or filled with spaces to `width`.
inline void Put(std::string& rec, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) rec[offset + i] = i < text.size() ? text[i] : ' ';
}

// Writes `value` at `offset` of `rec` in `bytes` bytes, low byte first.
inline void PutNumber(std::string& rec, size_t offset, size_t bytes, uint64_t value) {
  EncodeInteger(rec.data() + offset, bytes, static_cast<int64_t>(value));
}

inline std::string Digits(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// A customer record of 693 bytes: names, addresses, phones, tax id, credit data, balances and
// dates as the accounting application keeps them (texts padded with spaces, binary amounts).
inline std::string CustomerRecord(std::mt19937& rng, uint32_t number) {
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
inline std::string NoteRecord(std::mt19937& rng, uint32_t customer, uint16_t line) {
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

// Writes a host file; a file that cannot be written ends the benchmark.
inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Company number `n`'s ID: "000" to "999", then "A00", "A01", … (base 36 after a letter).
inline std::string CompanyID(int n) {
  char id[16];
  if (n < 1000) {
    std::snprintf(id, sizeof id, "%03d", n);
    return id;
  }
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int m = n - 1000;
  return {static_cast<char>('A' + m / (36 * 36) % 26), kDigits[m / 36 % 36], kDigits[m % 36]};
}

// Company number `n`'s settings record and second company file as the application writes
// them: blank texts with a name, an address and dates filled in (what company discovery reads).
inline void WriteCompany(const std::filesystem::path& folder, int n) {
  const std::string id = CompanyID(n);
  std::string record(14683, ' ');
  const std::string name = "Company number " + std::to_string(n);
  record.replace(0, name.size(), name);
  record.replace(51, 14, "12 Main Street");
  record.replace(1793, 6, "010204");
  WriteFile(folder / (std::string("COMPANY.") + id), record);
  std::string second(700, ' ');
  for (int k = 0; k < 21; ++k) second.replace(6 * k, 6, "123199");
  WriteFile(folder / (std::string("COMPANY2.") + id), second);
}

}  // namespace karvex::bench

#endif  // KARVEX_BENCH_BENCH_RECORDS_H_
