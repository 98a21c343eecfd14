/*
 * Builds the text as a list of parts, ordered from the most to the least needed, then drops parts
 * from the end until the rest fits. A known total gives a bar with a percentage, amounts, rate and
 * time left; a total of zero means unknown and gives a spinner and the elapsed seconds. Nothing is
 * kept between calls, so the caller passes the whole state each time.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace karvex::cli {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;
constexpr int kBarWidth = 20;
// The time left is shown once the rate rests on this much of the step.
constexpr double kSecondsBeforeEstimate = 0.5;

std::string Formatted(const char* format, double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// "0:07", "12:34", "1:02:03".
std::string Clock(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 becomes 60 and prints as "1:00", not
  // "0:60". `seconds` must not be negative.
  const auto s = static_cast<uint64_t>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>(s / 60 % 60),
                  static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return buf;
}

}  // namespace

std::string ProgressLine(const std::string& label, uint64_t total_bytes, uint64_t done_bytes,
                         double seconds, char spinner, size_t columns) {
  // The first part always shows; the later ones go, last first, when the line is too wide.
  std::vector<std::string> parts;
  if (total_bytes == 0) {
    parts.push_back(std::string(1, spinner) + " " + label);
    parts.push_back(Formatted("  %.1f s", seconds));
  } else {
    // A count beyond the total is held at the total; otherwise `kBarWidth - filled` below could go
    // negative.
    const uint64_t done = std::min(done_bytes, total_bytes);
    const int percent = static_cast<int>(done * 100 / total_bytes);
    // Rounds down: 42% fills 42 * 20 / 100 = 8 cells, and 99% fills 19, so the last cell waits for
    // 100%.
    const int filled = percent * kBarWidth / 100;
    char buf[16];
    std::snprintf(buf, sizeof buf, " %3d%%", percent);
    parts.push_back(label + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') +
                    "]" + buf);
    // Both in the total's unit, so that they read as a fraction.
    const bool gib = total_bytes >= static_cast<uint64_t>(kGiB);
    const double unit = gib ? kGiB : kMiB;
    const char* format = gib ? "%.2f" : "%.1f";
    parts.push_back("  " + Formatted(format, done / unit) + " of " +
                    Formatted(format, total_bytes / unit) + (gib ? " GiB" : " MiB"));
    // The average over the whole step, not the current speed; zero seconds gives 0 instead of a
    // division by zero.
    const double rate = seconds > 0 ? done / seconds : 0;
    if (seconds >= kSecondsBeforeEstimate && rate > 0) {
      parts.push_back(Formatted(rate >= 100 * kMiB ? "  %.0f MiB/s" : "  %.1f MiB/s", rate / kMiB));
      if (done < total_bytes) {
        parts.push_back("  " + Clock((total_bytes - done) / rate) + " left");
      }
    } else {
      parts.push_back(Formatted("  %.1f s", seconds));
    }
  }
  const size_t room = columns > 1 ? columns - 1 : 0;  // the last column would wrap the line
  size_t length = 0;
  for (const std::string& part : parts) length += part.size();
  while (parts.size() > 1 && length > room) {
    length -= parts.back().size();
    parts.pop_back();
  }
  std::string line;
  for (const std::string& part : parts) line += part;
  // Only a first part standing alone can still be too wide here. It is cut at its end, down to an
  // empty line when `columns` is 0 or 1.
  if (line.size() > room) line.resize(room);
  return line;
}

}  // namespace karvex::cli
