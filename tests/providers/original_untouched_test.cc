// The original company is only ever read: every provider sequence, the failing ones included,
// leaves every file of the company folder as it was and never asks to write there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/env.h"
#include "platform/error.h"
#include "providers/Picker.h"
#include "providers/Scrubber.h"
#include "providers/provider_fixture.h"
#include "providers/test_view.h"
#include "support/fault_env.h"

namespace karvex::testing {
namespace {

// Runs Picker and Scrubber through a table of named call sequences, some with injected faults, and
// checks the company folder after each one. Every entry becomes its own test with a fresh fixture
// drive. The test takes a snapshot, puts the write watch over the fault layer, makes that pair the
// current Env for one scope and calls the entry. A sequence checks its own results; the test body
// then checks the folder.
struct Sequence {
  const char* name;
  // Runs the host's calls; `faults` is in force beneath the write watch.
  std::function<void(ProviderTest& fixture, FaultInjectionEnv& faults)> run;
};

void PrintTo(const Sequence& sequence, std::ostream* os) { *os << sequence.name; }

// A failed ASSERT leaves only this helper: the failure is recorded, but the calling sequence goes
// on.
void Pick(Picker& picker) { ASSERT_EQ(picker.GetDefaultPick("C:\\DATA|001"), 0); }

const Sequence kSequences[] = {
    {"PickerArchiveWithSystemData",
     [](ProviderTest&, FaultInjectionEnv&) {
       Picker picker;
       Pick(picker);
       picker.AddData(0);
       EXPECT_FALSE(picker.Filename().empty());
     }},
    {"PickerUnknownCompany",
     [](ProviderTest&, FaultInjectionEnv&) {
       Picker picker;
       // The fixture creates files for 001 and 002 only, so 999 gives 1 and an empty name instead
       // of an exception.
       EXPECT_EQ(picker.GetDefaultPick("C:\\DATA|999"), 1);
       EXPECT_EQ(picker.Filename(), "");
     }},
    {"PickerChosenInTheDialog",
     [](ProviderTest&, FaultInjectionEnv&) {
       // Must be installed before Execute. Index 0 selects the first listed company; with an empty
       // list the view would cancel instead.
       ScopedTestView view(ScriptedView::Choose(0));
       Picker picker;
       EXPECT_EQ(picker.Execute(nullptr, "C:\\DATA\\"), 0);
       EXPECT_EQ(picker.Filename(), "C:\\TEMP\\KXACT001.CMP");
     }},
    {"PickerArchiveWithAnUnreadableFile",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       Picker picker;
       Pick(picker);
       // Injected after the pick, so that the fault meets Filename and not the pick.
       faults.Inject({.op = EnvOp::kOpenFile, .path_substring = "DATA\\CUSTX.001"});
       EXPECT_THROW(picker.Filename(), Error);
     }},
    {"PickerArchiveOnAFullDisk",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       Picker picker;
       Pick(picker);
       faults.Inject({.op = EnvOp::kFileWriteAt,
                      .kind = ErrorKind::kNoSpace,
                      .path_substring = "$KX",
                      .every_time = true});
       EXPECT_THROW(picker.Filename(), Error);
     }},
    {"ScrubberFromTheCompanyFolder",
     [](ProviderTest&, FaultInjectionEnv&) {
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
       scrubber.AddData(0);
       EXPECT_FALSE(scrubber.Filename().empty());
     }},
    {"ScrubberFromThePickersArchive",
     [](ProviderTest&, FaultInjectionEnv&) {
       Picker picker;
       Pick(picker);
       // Builds the archive before the scrubber runs; the previous sequence leaves this call out.
       ASSERT_FALSE(picker.Filename().empty());
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
       EXPECT_FALSE(scrubber.Filename().empty());
     }},
    {"ScrubberWithoutRules",
     [](ProviderTest& fixture, FaultInjectionEnv&) {
       fixture.RemoveRules();
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
     }},
    {"ScrubberCopyFailsHalfWay",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       faults.Inject(
           {.op = EnvOp::kCopyFile, .kind = ErrorKind::kNoSpace, .path_substring = "NOTES.001"});
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       scrubber.Execute(&picker, "");
       // Depending on the listing order nothing may have been copied; then there is nothing
       // to pack either, and Filename fails.
       try {
         // Only Error is tolerated; an exception of another type still fails the test.
         scrubber.Filename();
       } catch (const Error&) {
       }
     }},
    {"ScrubberScrubFailsHalfWay",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       // The KX1 part limits the fault to the working copy, since C:\DATA\COMPANY.001 does not
       // contain it.
       faults.Inject({.op = EnvOp::kFileWriteAt,
                      .kind = ErrorKind::kIoError,
                      .path_substring = "KX1\\COMPANY.001",
                      .every_time = true});
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 1);
     }},
    {"ScrubberUnpackFails",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       Picker picker;
       Pick(picker);
       ASSERT_FALSE(picker.Filename().empty());
       // The archive has to exist first, so the fault follows Filename. Execute then throws, where
       // a failed scrub returns 1.
       faults.Inject(
           {.op = EnvOp::kOpenFile, .path_substring = "KXACT001.CMP", .every_time = true});
       Scrubber scrubber;
       EXPECT_THROW(scrubber.Execute(&picker, ""), Error);
     }},
    {"ScrubberRetriedFromTheFallbackFolder",
     [](ProviderTest&, FaultInjectionEnv& faults) {
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
       // Set between the two calls, so Execute can fill KX1 undisturbed and Filename meets the
       // fault. NOTES.001 in other folders still opens.
       faults.Inject(
           {.op = EnvOp::kOpenFile, .path_substring = "\\KX1\\NOTES.001", .every_time = true});
       EXPECT_FALSE(scrubber.Filename().empty());
       EXPECT_EQ(scrubber.work_folder(), "c:\\temp\\");
     }},
    {"ScrubberExecutedTwice",
     [](ProviderTest&, FaultInjectionEnv&) {
       Picker picker;
       Pick(picker);
       Scrubber scrubber;
       EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
       EXPECT_FALSE(scrubber.Filename().empty());
       EXPECT_EQ(scrubber.Execute(&picker, ""), 0);
       EXPECT_FALSE(scrubber.Filename().empty());
     }},
};

class OriginalUntouchedTest : public ProviderTest,
                              public ::testing::WithParamInterface<Sequence> {};

TEST_P(OriginalUntouchedTest, NoFileOfTheCompanyFolderIsWritten) {
  const auto before = Snapshot(kDataFolder);
  FaultInjectionEnv faults;
  // The watch is outermost, so it sees a write even where a fault would have stopped it. It keeps
  // a pointer to faults, which must therefore be declared first.
  WriteWatchEnv watch(&faults, kDataFolder);
  {
    ScopedEnv scoped(&watch);
    GetParam().run(*this, faults);
  }
  // The snapshot alone is not enough: a refused write changes nothing and throws Error, which a
  // sequence expecting an Error would accept.
  EXPECT_THAT(watch.violations(), ::testing::IsEmpty());
  EXPECT_EQ(Snapshot(kDataFolder), before);
}

INSTANTIATE_TEST_SUITE_P(Sequences, OriginalUntouchedTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                           // GoogleTest needs unique names of letters, digits and underscores
                           // here, so table names must keep to that.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace karvex::testing
