// Writes the benchmarks' busy company of a given size, for the benchmarks that time other
// programs on it (bench/windows/run.sh): the demo company grown as demo_scale.h grows it, in
// DIR/c/DATA (company 001). Prints the folder.
//
//   make_bench_company DIR MIB
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/demo_scale.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bench_company DIR MIB\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path base = fs::absolute(argv[1]);
  fs::create_directories(base);
  const uint64_t mib = std::strtoull(argv[2], nullptr, 10);
  const uint64_t bytes = karvex::bench::MakeBenchCompany(bin, base, base / "c", mib << 20, false);
  std::fprintf(stderr, "company 001: %.1f MiB\n", bytes / 1048576.0);
  std::printf("%s\n", (base / "c" / "DATA").c_str());
  return 0;
}
