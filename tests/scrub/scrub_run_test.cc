// The engine's state per host thread, and its runs: what a run sees, what it leaves, and what
// a host's message handler sees and may start in a turn the run gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/error.h"
#include "scrub/modKQScrub.h"
#include "support/scrub_fixture.h"

namespace karvex::testing {
namespace {

class ScrubRunTest : public ScrubTest {
 protected:
  ScrubRunTest() {
    CurrentEnv()->InstallHostHooks(HostHooks{[this] {
                                               if (in_turn_) in_turn_();
                                             },
                                             {},
                                             {}});
  }

  std::function<void()> in_turn_;
};

TEST_F(ScrubRunTest, EachThreadHasAStateOfItsOwnThatNoOtherThreadSees) {
  ScrubEngine().ScrubFolder = "C:\\TEMP\\KX1\\";
  ScrubEngine().CompanyVersion = 2004 * 10000;
  ScrubEngine().ScrubErrorText = "the harbour company's reason";
  SetRules({{"", "Name", "Bank #"}});

  ScrubEngineState seen_there;
  std::thread other([&] {
    seen_there = ScrubEngine();
    ScrubEngine().ScrubFolder = "C:\\TEMP\\KX2\\";
    ScrubEngine().CompanyVersion = 1999 * 10000;
    ScrubEngine().ScrubErrorText = "the orchard company's reason";
    ScrubEngine().Rules.clear();
  });
  other.join();

  EXPECT_EQ(seen_there.ScrubFolder, "");
  EXPECT_EQ(seen_there.CompanyVersion, 0);
  EXPECT_EQ(seen_there.ScrubErrorText, "");
  EXPECT_TRUE(seen_there.Rules.empty());
  EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\TEMP\\KX1\\");
  EXPECT_EQ(ScrubEngine().CompanyVersion, 2004 * 10000);
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "the harbour company's reason");
  EXPECT_EQ(ScrubEngine().Rules.size(), 1u);
}

TEST_F(ScrubRunTest, ARunWorksOnACopyThatBecomesTheThreadsStateAtItsEnd) {
  ScrubEngine().ScrubFolder = "C:\\TEMP\\KX1\\";
  ScrubEngine().ScrubErrorText = "an earlier run's reason";
  ScrubEngineState seen_in_turn;
  in_turn_ = [&] { seen_in_turn = ScrubEngine(); };
  {
    const ScrubRun run;
    ASSERT_FALSE(run.refused());
    EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\TEMP\\KX1\\");  // taken from the thread's
    ScrubEngine().ScrubFolder = "C:\\TEMP\\KX7\\";
    ScrubEngine().CompanyVersion = 2004 * 10000;
    ScrubEngine().ScrubErrorText = "this run's reason";
    {
      const ScrubRun inner;  // the driver under Execute: part of the same run
      EXPECT_FALSE(inner.refused());
      EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\TEMP\\KX7\\");
      ScrubEngine().ScrubErrorText = "the driver's reason";
    }
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "the driver's reason");
    ScrubMessageLoopTurn(*CurrentEnv());
    // The host's code in the turn sees the thread's state as the last run left it.
    EXPECT_EQ(seen_in_turn.ScrubFolder, "C:\\TEMP\\KX1\\");
    EXPECT_EQ(seen_in_turn.ScrubErrorText, "an earlier run's reason");
    EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\TEMP\\KX7\\");  // the run's again after it
  }
  EXPECT_EQ(ScrubEngine().ScrubFolder, "C:\\TEMP\\KX7\\");
  EXPECT_EQ(ScrubEngine().CompanyVersion, 2004 * 10000);
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "the driver's reason");
}

TEST_F(ScrubRunTest, ARunStartedFromATurnOfARunIsRefusedAndLeavesTheFirstAsItWas) {
  bool refused_in_turn = false;
  std::string reason_in_turn;
  in_turn_ = [&] {
    const ScrubRun second;
    refused_in_turn = second.refused();
    reason_in_turn = ScrubEngine().ScrubErrorText;
  };
  {
    const ScrubRun first;
    ScrubEngine().ScrubErrorText = "the first run's reason";
    ScrubEngine().CompanyVersion = 2004 * 10000;
    ScrubMessageLoopTurn(*CurrentEnv());
    EXPECT_EQ(ScrubEngine().ScrubErrorText, "the first run's reason");
  }
  EXPECT_TRUE(refused_in_turn);
  EXPECT_EQ(reason_in_turn, "a scrub is already running on this thread");
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "the first run's reason");
  EXPECT_EQ(ScrubEngine().CompanyVersion, 2004 * 10000);

  // Once the run is over, the next starts as ever, also from a turn given outside a run.
  in_turn_ = [&] {
    const ScrubRun next;
    refused_in_turn = next.refused();
  };
  ScrubMessageLoopTurn(*CurrentEnv());
  EXPECT_FALSE(refused_in_turn);
}

TEST_F(ScrubRunTest, ATurnThatThrowsLeavesTheRunInForce) {
  in_turn_ = [] { throw Error(ErrorKind::kOther, "the host's handler failed"); };
  const ScrubRun run;
  ScrubEngine().ScrubErrorText = "the run's reason";
  EXPECT_THROW(ScrubMessageLoopTurn(*CurrentEnv()), Error);
  EXPECT_EQ(ScrubEngine().ScrubErrorText, "the run's reason");
  const ScrubRun inner;
  EXPECT_FALSE(inner.refused());
}

}  // namespace
}  // namespace karvex::testing
