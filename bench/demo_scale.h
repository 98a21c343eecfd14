// A busy company for the benchmarks: the demo company (written by the built `karvex demo`)
// grown to a given size, each record file to its share, by copies of its own records, on a
// private drive of its own.
#ifndef KARVEX_BENCH_DEMO_SCALE_H_
#define KARVEX_BENCH_DEMO_SCALE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/bench_util.h"

namespace karvex::bench {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Shares of the company's bytes by data file, roughly as a busy company holds them.
struct Share {
  const char* name;
  double weight;
};
inline constexpr Share kShares[] = {
    {"CUSTNOTE.001", 0.18}, {"CUST.001", 0.14},   {"ORDER.001", 0.14},   {"AORDER.001", 0.10},
    {"EMPL.001", 0.10},     {"VENDOR.001", 0.05}, {"POHDR.001", 0.05},   {"RCVHDR.001", 0.05},
    {"CUSTSHP.001", 0.05},  {"ADRDAT.001", 0.04}, {"KXBANKS.001", 0.02}, {"PR01.001", 0.02},
    {"SUTA.001", 0.02},     {"STDAT.001", 0.01},  {"OTDAT.001", 0.01},   {"LTDAT.001", 0.02},
};

// Grows the demo's record files to their share of `target` bytes. `manifest` is what
// `karvex demo --manifest` printed: each file's record length and records in use.
// With `whole_files`, the files grow by copies of the whole demo file instead, so that one
// record in three or four has a blank key: the worst case for writing back only records in use.
inline uint64_t ScaleCompany(const fs::path& folder, const nlohmann::json& manifest,
                             uint64_t target, bool whole_files) {
  for (const Share& share : kShares) {
    const nlohmann::json* entry = nullptr;
    for (const auto& f : manifest["files"]) {
      if (f["name"] == share.name) entry = &f;
    }
    const fs::path path = folder / share.name;
    const std::string image = ReadAll(path);
    if (entry == nullptr || image.empty()) {
      std::fprintf(stderr, "the demo company has no %s\n", share.name);
      std::exit(1);
    }
    const size_t length = (*entry)["record_length"];
    std::string in_use;
    if (whole_files) in_use = image;
    for (const auto& r : (*entry)["in_use"]) {
      if (whole_files) break;
      in_use.append(image, (r.get<size_t>() - 1) * length, length);
    }
    const uint64_t want = static_cast<uint64_t>(share.weight * static_cast<double>(target));
    std::ofstream out(path, std::ios::binary | std::ios::app);
    for (uint64_t size = image.size(); size < want; size += in_use.size()) {
      out.write(in_use.data(), static_cast<std::streamsize>(in_use.size()));
    }
  }
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
  return total;
}

// A benchmark company on a private drive: `drive` is made anew with the folders DATA (the
// company "001", C:\DATA\|001) and TEMP, and the process's environment points at it, so that
// whatever the benchmark runs (the built command or the controls in process) works there and
// nowhere else: C: is `drive` and Z: the root (KARVEX_DRIVES), the work folders go to
// C:\TEMP\ (KXTEMP), HOME is `base` and the component folder `bin` unless one is set. The
// company is the demo written by `bin`/karvex, grown to `target` bytes as ScaleCompany grows
// it. Returns the company's size in bytes; a demo that cannot be written ends the benchmark.
inline uint64_t MakeBenchCompany(const fs::path& bin, const fs::path& base, const fs::path& drive,
                                 uint64_t target, bool whole_files) {
  fs::remove_all(drive);
  fs::create_directories(drive / "TEMP");
  setenv("KARVEX_DRIVES", ("C:=" + drive.string() + ";Z:=/").c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);
  setenv("KARVEX_COMPONENT_DIR", bin.string().c_str(), 0);
  setenv("HOME", base.string().c_str(), 1);
  const fs::path manifest_path = base / "manifest.json";
  if (Spawn({(bin / "karvex").string(), "demo", (drive / "DATA").string(), "--manifest"},
            manifest_path.string()) != 0) {
    std::fprintf(stderr, "karvex demo failed\n");
    std::exit(1);
  }
  const nlohmann::json manifest = nlohmann::json::parse(ReadAll(manifest_path));
  return ScaleCompany(drive / "DATA", manifest, target, whole_files);
}

// A realistic benchmark company on a private drive, set up as MakeBenchCompany sets one up:
// `karvex demo --size` (every record its own values, texts of ordinary words outside the rule
// fields) of `target` bytes. Returns the company's size in bytes.
inline uint64_t MakeRealisticCompany(const fs::path& bin, const fs::path& base,
                                     const fs::path& drive, uint64_t target) {
  fs::remove_all(drive);
  fs::create_directories(drive / "TEMP");
  setenv("KARVEX_DRIVES", ("C:=" + drive.string() + ";Z:=/").c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);
  setenv("KARVEX_COMPONENT_DIR", bin.string().c_str(), 0);
  setenv("HOME", base.string().c_str(), 1);
  if (Spawn({(bin / "karvex").string(), "demo", (drive / "DATA").string(), "--size",
             std::to_string(target)},
            "/dev/null") != 0) {
    std::fprintf(stderr, "karvex demo --size failed\n");
    std::exit(1);
  }
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(drive / "DATA")) total += entry.file_size();
  return total;
}

}  // namespace karvex::bench

#endif  // KARVEX_BENCH_DEMO_SCALE_H_
