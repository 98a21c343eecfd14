// main() of every test program. Under ctest and when run by hand alike, the programs find the
// built component folder (KQSCRUB.DAT beside the library), the source tree and the built
// binaries through these variables, unless the caller has set them already. No test reaches the
// display of the desktop it was started from: a dialog a test shows is drawn offscreen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/posix_env_vars.h"

int main(int argc, char** argv) {
  setenv("KARVEX_COMPONENT_DIR", KARVEX_TEST_COMPONENT_DIR, /*overwrite=*/0);
  setenv("KARVEX_SOURCE_DIR", KARVEX_TEST_SOURCE_DIR, 0);
  setenv("KARVEX_BIN_DIR", KARVEX_TEST_BIN_DIR, 0);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
