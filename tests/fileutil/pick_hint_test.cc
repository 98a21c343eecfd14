/*
 * Checks how a pick hint is cut into parts at its bars, comparing the whole result list for each
 * input.
 */
#include "fileutil/pick_hint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Non-empty text with n bars gives n + 1 parts, so "|" gives two; empty text gives none.
TEST(SplitPickHintTest, SplitsAtEveryBarAndKeepsEmptyParts) {
  EXPECT_THAT(SplitPickHint(""), IsEmpty());
  EXPECT_THAT(SplitPickHint("C:\\DATA"), ElementsAre("C:\\DATA"));
  EXPECT_THAT(SplitPickHint("C:\\DATA\\|001"), ElementsAre("C:\\DATA\\", "001"));
  EXPECT_THAT(SplitPickHint("a|b|c"), ElementsAre("a", "b", "c"));
  EXPECT_THAT(SplitPickHint("C:\\DATA|"), ElementsAre("C:\\DATA", ""));
  EXPECT_THAT(SplitPickHint("|"), ElementsAre("", ""));
  EXPECT_THAT(SplitPickHint(" | 001 "), ElementsAre(" ", " 001 "));  // nothing trimmed
}

}  // namespace
}  // namespace karvex
