/*
 * Turns fuzz bytes into choices and looks after the drive that targets work on. InputReader only
 * moves forward, so the order of reads fixes what each input byte means. The one static drive
 * outlives an input, so ClearDrive() has to run before a target writes its files, or leftovers
 * would reach the next run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace karvex::fuzz {
namespace fs = std::filesystem;

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant failed: %s\n", what.c_str());
  // abort() need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

uint8_t InputReader::Byte() {
  if (pos_ >= bytes_.size()) return 0;
  return static_cast<uint8_t>(bytes_[pos_++]);
}

uint16_t InputReader::U16() {
  // Read in its own statement because the operands of | have no fixed order; bytes 34 12 give
  // 0x1234.
  const uint16_t low = Byte();
  return static_cast<uint16_t>(low | Byte() << 8);
}

std::string_view InputReader::Take(size_t n) {
  // pos_ never passes the size, so the subtraction cannot wrap.
  const size_t take = std::min(n, bytes_.size() - pos_);
  std::string_view out = bytes_.substr(pos_, take);
  pos_ += take;
  return out;
}

std::string_view InputReader::Rest() { return Take(bytes_.size() - pos_); }

std::string Cycle(std::string_view seed, size_t length, char fill) {
  // An empty seed would add nothing and the loop would never end; "ab" to length 5 gives "ababa".
  if (seed.empty()) return std::string(length, fill);
  std::string out;
  out.reserve(length);
  while (out.size() < length) out.append(seed.substr(0, length - out.size()));
  return out;
}

testing::TempDrive& Drive() {
  // Never destroyed before exit; its destructor removes the host folder then.
  static testing::TempDrive drive;
  return drive;
}

void ClearDrive() {
  const fs::path root = Drive().c_root();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    // A folder without owner write and search permission could not be emptied.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
  }
  fs::create_directories(root / "TEMP");
  fs::create_directories(root / "KARVEX");
}

Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  std::error_code ec;
  for (auto i = fs::recursive_directory_iterator(root, ec); !ec && i != fs::end(i);
       i.increment(ec)) {
    const std::string rel = fs::relative(i->path(), root).generic_string();
    // Does not follow links, so a link is recorded as itself, not as its target.
    const fs::file_status st = i->symlink_status();
    if (fs::is_symlink(st)) {
      snapshot[rel] = "L" + fs::read_symlink(i->path(), ec).string();
    } else if (fs::is_directory(st)) {
      snapshot[rel] = "D";
    } else if (fs::is_regular_file(st)) {
      std::ifstream in(i->path(), std::ios::binary);
      snapshot[rel] = "F" + std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      snapshot[rel] = "O";
    }
  }
  return snapshot;
}

std::string Hex(std::string_view bytes, size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Where char is signed, a byte such as 0xE9 would otherwise give a negative index.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  if (bytes.size() > limit) out += "...";
  return out;
}

}  // namespace karvex::fuzz
