// Helpers shared by the fuzz targets: invariant checks that stop the process (so that the
// fuzzer keeps the input), a reader that turns fuzz bytes into choices, one private drive C:
// per process, and a snapshot of that drive to compare before and after a run.
#ifndef KARVEX_FUZZ_FUZZ_SUPPORT_H_
#define KARVEX_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "support/temp_drive.h"

namespace karvex::fuzz {

// Prints `what` and aborts: an invariant failed.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// Reads choices from the front of a fuzz input; past the end every read gives zeros or empty.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte();
  uint16_t U16();  // little-endian
  std::string_view Take(size_t n);
  std::string_view Rest();
  bool AtEnd() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// `seed` repeated (and cut) to `length` bytes; `fill` bytes when the seed is empty.
std::string Cycle(std::string_view seed, size_t length, char fill);

// The process's private drive C: (and its KXTEMP and component folder), made on first use and
// removed at exit. ClearDrive() empties it between inputs, leaving C:\TEMP\ and C:\KARVEX\.
testing::TempDrive& Drive();
void ClearDrive();

// Every entry under the host folder `root`, by relative path: "F" + content for a file, "D"
// for a folder, "L" + target for a symbolic link, "O" for anything else.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& root);

// A short, printable description of bytes for messages.
std::string Hex(std::string_view bytes, size_t limit = 64);

}  // namespace karvex::fuzz

#endif  // KARVEX_FUZZ_FUZZ_SUPPORT_H_
