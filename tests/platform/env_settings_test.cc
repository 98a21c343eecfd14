// Environment variables, the component folder, random numbers and the host hooks.
#include <gtest/gtest.h>
#ifdef _WIN32
#include "platform/win32_api.h"
#endif

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/env_test_util.h"
#include "platform/env_wrapper.h"
#include "support/temp_drive.h"

namespace karvex {
namespace {

using testing::KindThrownBy;
using testing::ScopedVar;
using testing::TempDrive;

class EnvSettingsTest : public ::testing::Test {
 protected:
  Env* env_ = Env::Default();
  TempDrive drive_;
};

#ifdef _WIN32
// Windows: the values are Windows paths already; one in a substituted drive's folder goes
// back to the drive, and TEMP falls back to the system's temporary folder.
TEST_F(EnvSettingsTest, TempVariablesGoThroughTheDrivesAndTempFallsBackToTheSystems) {
  wchar_t system_temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, system_temp);
  ASSERT_GT(n, 0u);
  ScopedVar a("KXTEMP", drive_.c_root() + "\\kx");
  ScopedVar b("TEMP", nullptr);
  EXPECT_EQ(env_->GetVar("KXTEMP"), "C:\\kx");
  EXPECT_TRUE(EqualsIgnoreCase(env_->GetVar("TEMP"),
                               std::filesystem::path(std::wstring(system_temp, n)).string()))
      << env_->GetVar("TEMP");
  ScopedVar c("TEMP", "relative\\x");
  EXPECT_EQ(env_->GetVar("TEMP"), "relative\\x");
  ScopedVar other("KARVEX_SOME_VAR", "/not/converted");
  EXPECT_EQ(env_->GetVar("KARVEX_SOME_VAR"), "/not/converted");
  EXPECT_EQ(env_->GetVar("KARVEX_UNSET_VAR_XYZ"), "");
}
#else
TEST_F(EnvSettingsTest, TempVariablesBecomeWindowsPathsAndTempFallsBack) {
  const std::string c = drive_.c_root();
  const std::string temp = c + "/temp-a/";
  const std::string tmpdir = c + "/tmpdir-b";
  const std::string kx = c + "/kx";
  struct Case {
    const char* kxtemp;
    const char* temp;
    const char* tmpdir;
    const char* want_kxtemp;
    const char* want_temp;
  };
  const Case cases[] = {
      {"C:\\KX\\", temp.c_str(), tmpdir.c_str(), "C:\\KX\\", "C:\\temp-a\\"},
      {kx.c_str(), nullptr, tmpdir.c_str(), "C:\\kx", "C:\\tmpdir-b"},
      {nullptr, nullptr, nullptr, "", "Z:\\tmp"},  // TEMP falls back to /tmp
      {"", "", "", "", "Z:\\tmp"},
      {"relative\\x", "D:\\T", nullptr, "relative\\x", "D:\\T"},  // not host paths: as they are
  };
  for (const Case& k : cases) {
    ScopedVar a("KXTEMP", k.kxtemp);
    ScopedVar b("TEMP", k.temp);
    ScopedVar d("TMPDIR", k.tmpdir);
    EXPECT_EQ(env_->GetVar("KXTEMP"), k.want_kxtemp);
    EXPECT_EQ(env_->GetVar("TEMP"), k.want_temp);
  }
  ScopedVar t("TMPDIR", tmpdir);
  EXPECT_EQ(env_->GetVar("TMPDIR"), "C:\\tmpdir-b");
  ScopedVar other("KARVEX_SOME_VAR", "/not/converted");
  EXPECT_EQ(env_->GetVar("KARVEX_SOME_VAR"), "/not/converted");
  EXPECT_EQ(env_->GetVar("KARVEX_UNSET_VAR_XYZ"), "");
}

TEST_F(EnvSettingsTest, TempHostPathThatNoDriveMapsCountsAsUnset) {
  ScopedVar drives("KARVEX_DRIVES", "C:=" + drive_.c_root());
  ScopedVar temp("TEMP", "/outside/any/drive");
  ScopedVar tmpdir("TMPDIR", drive_.c_root() + "/T");
  ScopedVar kx("KXTEMP", "/outside/too");
  EXPECT_EQ(env_->GetVar("TEMP"), "C:\\T");
  EXPECT_EQ(env_->GetVar("KXTEMP"), "");
}
#endif

TEST_F(EnvSettingsTest, ComponentFolderComesFromTheVariableElseTheLoadedObject) {
  drive_.MakeFolder("C:\\Comp\\Sub");
  {
    ScopedVar dir("KARVEX_COMPONENT_DIR", drive_.c_root() + "/Comp/Sub");
    EXPECT_EQ(env_->ComponentFolder(), "C:\\Comp\\Sub\\");
  }
  {
    ScopedVar dir("KARVEX_COMPONENT_DIR", drive_.c_root() + "/Comp/");
    EXPECT_EQ(env_->ComponentFolder(), "C:\\Comp\\");
  }
  ScopedVar dir("KARVEX_COMPONENT_DIR", nullptr);
  // The platform code is linked into this test program: its folder.
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::string exe = std::filesystem::path(self).parent_path().string();
  EXPECT_TRUE(EqualsIgnoreCase(env_->HostPath(env_->ComponentFolder()), exe + "\\"))
      << env_->HostPath(env_->ComponentFolder()) << " against " << exe;
#else
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(env_->HostPath(env_->ComponentFolder()), exe + "/");
#endif
}

TEST_F(EnvSettingsTest, RandomIsInTheUnitIntervalAndRandomizeReseeds) {
  env_->Randomize();
  double first = env_->Random();
  bool varied = false;
  for (int i = 0; i < 1000; ++i) {
    const double r = env_->Random();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    varied = varied || r != first;
  }
  EXPECT_TRUE(varied);
  // Seeded from the clock: two seedings start two different sequences.
  env_->Randomize();
  first = env_->Random();
  env_->Randomize();
  EXPECT_NE(env_->Random(), first);
}

// A host with several threads: one installs hooks while another gives turns. Every turn runs
// one whole set of hooks, the one installed when it began.
TEST_F(EnvSettingsTest, HostHooksInstalledByOneThreadWhileAnotherTurnsRunWhole) {
  constexpr int kTurns = 20000;
  constexpr int kInstalls = 2000;
  std::atomic<int> first_hook{0};
  std::atomic<int> second_hook{0};
  std::atomic<int> torn{0};  // turns that found their hook's own data changed under them
  std::atomic<bool> installing{true};
  const auto install = [&](std::atomic<int>& counter) {
    // Each hook carries data of its own, which a hook replaced during its call would lose.
    env_->InstallHostHooks({[&counter, &torn, mark = std::vector<int>(64, 7)] {
                              for (int v : mark) {
                                if (v != 7) ++torn;
                              }
                              ++counter;
                            },
                            {},
                            {}});
  };
  install(first_hook);
  std::thread installer([&] {
    for (int i = 0; i < kInstalls; ++i) install(i % 2 == 0 ? second_hook : first_hook);
    installing = false;
  });
  int turns = 0;
  while (turns < kTurns || installing) {
    env_->MessageLoopTurn();
    ++turns;
  }
  installer.join();
  env_->InstallHostHooks({});
  EXPECT_EQ(first_hook + second_hook, turns);
  EXPECT_EQ(torn, 0);
}

TEST_F(EnvSettingsTest, HostHooksAreCalledAndCanBeCleared) {
  int turns = 0;
  std::vector<bool> busy;
  std::vector<std::string> warnings;
  env_->InstallHostHooks({[&] { ++turns; }, [&](bool b) { busy.push_back(b); },
                          [&](const std::string& w) { warnings.push_back(w); }, {}, {}});
  env_->MessageLoopTurn();
  env_->MessageLoopTurn();
  env_->SetBusyPointer(true);
  env_->SetBusyPointer(false);
  env_->Warn("a file was left out");
  env_->InstallHostHooks({});
  env_->MessageLoopTurn();  // no hook: nothing happens
  env_->SetBusyPointer(true);
  env_->Warn("nobody hears this");
  EXPECT_EQ(turns, 2);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(warnings, std::vector<std::string>{"a file was left out"});
}

TEST(ScopedEnvTest, NestsAndRestores) {
  // Only the addresses matter: the wrappers are never called.
  EnvWrapper outer_env(Env::Default());
  EnvWrapper inner_env(Env::Default());
  Env* outer = &outer_env;
  Env* inner = &inner_env;
  EXPECT_EQ(CurrentEnv(), Env::Default());
  {
    ScopedEnv a(outer);
    EXPECT_EQ(CurrentEnv(), outer);
    {
      ScopedEnv b(inner);
      EXPECT_EQ(CurrentEnv(), inner);
    }
    EXPECT_EQ(CurrentEnv(), outer);
  }
  EXPECT_EQ(CurrentEnv(), Env::Default());
}

}  // namespace
}  // namespace karvex
