// The POSIX Env's window system: whether a display answers, from DISPLAY and WAYLAND_DISPLAY,
// and the plug-ins it loads from beside the component.
#include "platform/posix_display.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/error.h"

namespace karvex {
namespace {

// Checks whether the default Env sees a display, and how it loads functions from shared libraries.
// Each display test starts with the three display variables unset and an empty temporary folder,
// so only what the test sets can decide the answer. SetUp saves the former values before unsetting
// them, and TearDown puts them back for the tests that follow. The plug-in tests need no fixture:
// they call the loaded functions to prove their addresses, and check the error's kind and message
// when a load fails.
class DisplayReachableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/karvex-display.XXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"}) {
      const char* value = getenv(name);
      // The value is copied before unsetenv, as getenv's pointer need not outlast it; nullopt
      // keeps "was unset" apart from "was empty".
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::filesystem::remove_all(dir_);
  }

  // A listening Unix socket at `path`, as a compositor makes it.
  void MakeSocket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed struct and the bound of one less than the array keep the path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // bind has already made the file, and closing the descriptor does not remove it.
    close(fd);
  }

  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DisplayReachableTest, NothingSetIsNoDisplay) { EXPECT_FALSE(Env::Default()->DisplayReachable()); }

TEST_F(DisplayReachableTest, LocalX11DisplayNeedsItsSocket) {
  setenv("DISPLAY", ":64999", 1);
  EXPECT_FALSE(Env::Default()->DisplayReachable());
  setenv("DISPLAY", "unix:64999.0", 1);
  EXPECT_FALSE(Env::Default()->DisplayReachable());
  setenv("DISPLAY", "garbage", 1);
  EXPECT_FALSE(Env::Default()->DisplayReachable());
}

TEST_F(DisplayReachableTest, RemoteX11DisplayIsTakenAsReachable) {
  // Nothing here serves that display, so true has to come from the host name before the colon.
  setenv("DISPLAY", "desk-42.example.com:10.0", 1);
  EXPECT_TRUE(Env::Default()->DisplayReachable());
}

TEST_F(DisplayReachableTest, WaylandDisplayIsFoundInTheRuntimeFolder) {
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-7", 1);
  // The folder exists but holds no such socket yet: the variable alone is not enough.
  EXPECT_FALSE(Env::Default()->DisplayReachable());
  MakeSocket(dir_ + "/wayland-7");
  EXPECT_TRUE(Env::Default()->DisplayReachable());
  setenv("WAYLAND_DISPLAY", (dir_ + "/wayland-7").c_str(), 1);
  EXPECT_TRUE(Env::Default()->DisplayReachable()) << "an absolute name";
}


// libkarvex-test-plugin.so is built beside the test programs, which hold the platform code.
TEST(PluginFunctionTest, LoadsTheFunctionFromBesideTheComponentOrFromTheSystem) {
  using Answer = int (*)();
  // The plug-in's bare name is given; the "lib" prefix and ".so" are added by the Env.
  void* address = Env::Default()->PluginFunction("karvex-test-plugin", "karvex_test_plugin_answer");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(reinterpret_cast<Answer>(address)(), 42);
  using Strlen = size_t (*)(const char*);
  void* system = Env::Default()->LibraryFunction("libc.so.6", "strlen");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(reinterpret_cast<Strlen>(system)("karvex"), 6u);
}

TEST(PluginFunctionTest, MissingLibraryOrFunctionIsNotFoundAndNamed) {
  struct Case {
    std::function<void*()> load;
    const char* named;  // what the message must name
  };
  Env* env = Env::Default();
  // A missing library and a missing function share one error kind, so only the name in the message
  // tells them apart.
  const Case cases[] = {
      {[env] { return env->PluginFunction("karvex-no-such-plugin", "anything"); },
       "libkarvex-no-such-plugin.so"},
      {[env] { return env->LibraryFunction("libkarvex-no-such-library.so.9", "anything"); },
       "libkarvex-no-such-library.so.9"},
      {[env] { return env->PluginFunction("karvex-test-plugin", "no_such_function"); },
       "no_such_function"},
      {[env] { return env->LibraryFunction("libc.so.6", "karvex_no_such_function"); },
       "karvex_no_such_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    try {
      c.load();
      // Reached when the load returns at all, even with null: failure must be an exception.
      ADD_FAILURE() << "expected an error";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kNotFound);
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace karvex
