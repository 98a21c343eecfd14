// Company discovery on a folder of companies (1000 by default), against what the file system
// costs anyway:
// - showing the folder with a valid list file, against `ls -f` of the folder;
// - the rebuild (no list file), against `cat` of the files the rebuild reads, in process and
//   as the whole command `karvex companies` against the `cat` command.
// Each pair runs alternately for several rounds in the same process; the medians and their
// ratio are printed. Usage: discovery_bench [companies 1..30000] [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_records.h"
#include "bench/bench_util.h"
#include "selection/company_discovery.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a program with its output thrown away; returns when it has exited.
void Spawn(const std::vector<std::string>& args) { karvex::bench::Spawn(args, "/dev/null"); }

double Seconds(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using karvex::bench::Median;
using karvex::bench::WriteCompany;

struct Pair {
  const char* what;
  const char* reference;
  double target;
  std::function<void()> before;  // untimed preparation of each measured call
  std::function<void()> measured;
  std::function<void()> baseline;
};

void RunPair(const Pair& pair, int rounds, int companies) {
  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    if (pair.before) pair.before();
    ours.push_back(Seconds(pair.measured));
    theirs.push_back(Seconds(pair.baseline));
  }
  const double a = Median(ours), b = Median(theirs);
  char target[16];
  std::snprintf(target, sizeof target, "<= %.1f", pair.target);
  karvex::bench::TableRow(pair.what, std::to_string(companies) + " companies",
                          karvex::bench::Duration(a),
                          std::string(pair.reference) + ": " + karvex::bench::Duration(b), a / b,
                          target, a / b <= pair.target);
}

}  // namespace

int main(int argc, char** argv) {
  const int companies = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  if (companies < 1 || companies > 30000 || rounds < 1) {
    std::fprintf(stderr, "usage: discovery_bench [companies 1..30000] [rounds]\n");
    return 2;
  }

  std::string base_template = (fs::temp_directory_path() / "karvex-discovery-XXXXXX").string();
  if (mkdtemp(base_template.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path base = base_template;
  const fs::path data = base / "c" / "DATA";
  fs::create_directories(data);
  fs::create_directories(base / "c" / "TEMP");
  setenv("KARVEX_DRIVES", ("C:=" + (base / "c").string()).c_str(), 1);
  setenv("KXTEMP", "C:\\TEMP\\", 1);

  std::vector<std::string> cat = {"cat"};
  for (int n = 0; n < companies; ++n) {
    WriteCompany(data, n);
    const std::string id = karvex::bench::CompanyID(n);
    cat.push_back((data / (std::string("COMPANY.") + id)).string());
    cat.push_back((data / (std::string("COMPANY2.") + id)).string());
  }
  const std::string folder = "C:\\DATA\\";
  const fs::path list_file = data / "KXCLISTW.DIR";
  size_t listed = karvex::LoadCompanyList(folder).size();  // warms the cache, writes the list
  if (listed != static_cast<size_t>(companies)) {
    std::fprintf(stderr, "listed %zu of %d companies\n", listed, companies);
    return 1;
  }

  std::printf("company discovery, %d companies, %d rounds, medians\n", companies, rounds);
  RunPair({"in process: valid list file (LoadCompanyList)", "ls -f", 3.0, nullptr,
           [&] { listed = karvex::LoadCompanyList(folder).size(); },
           [&] {
             Spawn({"ls", "-f", data.string()});
           }},
          rounds, companies);
  RunPair({"in process: rebuild (LoadCompanyList, no list file)", "cat of the files read", 2.0,
           [&] { fs::remove(list_file); }, [&] { listed = karvex::LoadCompanyList(folder).size(); },
           [&] { Spawn(cat); }},
          rounds, companies);
  // The whole command, as a person waits for it, against the cat command of its files.
  const std::string karvex = (fs::path(argv[0]).parent_path() / "karvex").string();
  int command_status = 0;
  RunPair({"`karvex companies` rebuild (no list file)", "cat of the COMPANY* files", 1.5,
           [&] { fs::remove(list_file); },
           [&] { command_status |= karvex::bench::Spawn({karvex, "companies", folder}, "/dev/null"); },
           [&] { Spawn(cat); }},
          rounds, companies);
  if (command_status != 0) {
    std::fprintf(stderr, "karvex companies failed\n");
    listed = 0;
  }
  const bool complete = listed == static_cast<size_t>(companies) && fs::exists(list_file);

  fs::remove_all(base);
  if (!complete) {
    std::fprintf(stderr, "the last call listed %zu of %d companies\n", listed, companies);
    return 1;
  }
  return 0;
}
