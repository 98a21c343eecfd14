// The progress line's text: bar, percentage, bytes of the total, rate, time left, and what
// goes when the terminal is narrow.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <string>

namespace karvex::cli {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(ProgressLine, ShowsBarPercentBytesRateAndTimeLeft) {
  const struct {
    const char* name;
    uint64_t total, done;
    double seconds;
    const char* line;
  } cases[] = {
      {"half of 512 MiB after 2 s", 512 * kMiB, 256 * kMiB, 2.0,
       "Packing [##########..........]  50%  256.0 of 512.0 MiB  128 MiB/s  0:02 left"},
      // Before the rate can be told, the seconds instead.
      {"just started", 512 * kMiB, 10 * kMiB, 0.2,
       "Packing [....................]   1%  10.0 of 512.0 MiB  0.2 s"},
      {"a slow start", 512 * kMiB, 0, 3.0,
       "Packing [....................]   0%  0.0 of 512.0 MiB  3.0 s"},
      // From 1 GiB the bytes are counted in GiB, both in the total's unit.
      {"2 GiB", 2 * kGiB, kGiB / 2, 4.0,
       "Packing [#####...............]  25%  0.50 of 2.00 GiB  128 MiB/s  0:12 left"},
      {"slow", 100 * kMiB, 30 * kMiB, 600.0,
       "Packing [######..............]  30%  30.0 of 100.0 MiB  0.1 MiB/s  23:20 left"},
      {"over an hour left", 4 * kGiB, 100 * kMiB, 100.0,
       "Packing [....................]   2%  0.10 of 4.00 GiB  1.0 MiB/s  1:06:36 left"},
      // Done: no time left; more than announced (a file that grew) stops at the total.
      {"done", 512 * kMiB, 512 * kMiB, 4.0,
       "Packing [####################] 100%  512.0 of 512.0 MiB  128 MiB/s"},
      {"more than announced", 512 * kMiB, 600 * kMiB, 4.0,
       "Packing [####################] 100%  512.0 of 512.0 MiB  128 MiB/s"},
      // A bar fills only with whole steps of five percent.
      {"just under a step", 100 * kMiB, 9 * kMiB + kMiB / 2, 0.1,
       "Packing [#...................]   9%  9.5 of 100.0 MiB  0.1 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressLine("Packing", c.total, c.done, c.seconds, '|', 200), c.line);
  }
}

TEST(ProgressLine, WithoutATotalShowsTheSpinnerAndTheSeconds) {
  EXPECT_EQ(ProgressLine("Scrubbing", 0, 12345, 3.25, '/', 80), "/ Scrubbing  3.2 s");
}

TEST(ProgressLine, ANarrowTerminalLosesTheLaterPartsFirst) {
  const std::string full = ProgressLine("Packing", 512 * kMiB, 256 * kMiB, 2.0, '|', 200);
  const struct {
    size_t columns;
    const char* line;
  } cases[] = {
      {full.size() + 1, "Packing [##########..........]  50%  256.0 of 512.0 MiB  128 MiB/s  0:02 left"},
      {full.size(), "Packing [##########..........]  50%  256.0 of 512.0 MiB  128 MiB/s"},
      {60, "Packing [##########..........]  50%  256.0 of 512.0 MiB"},
      {40, "Packing [##########..........]  50%"},
      // Narrower than the bar itself: cut, never wrapped.
      {20, "Packing [##########"},
      {1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(ProgressLine("Packing", 512 * kMiB, 256 * kMiB, 2.0, '|', c.columns), c.line);
  }
}

}  // namespace
}  // namespace karvex::cli
