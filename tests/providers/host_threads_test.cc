// The controls as real hosts drive them: several host threads at once, each running the
// sequence on a company of its own (as apartments do), a message handler that starts a second
// scrub or releases the controls from a message-loop turn of a run, and two threads on one
// company. Each run's result is compared with the same sequence run alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/datafiles.h"
#include "outside/mhzip.h"
#include "platform/env.h"
#include "providers/create_control.h"
#include "providers/provider_fixture.h"
#include "scrub/modKQScrub.h"
#include "selection/company_discovery.h"
#include "support/record_builder.h"

namespace karvex::testing {
namespace {

using ::testing::IsEmpty;

// The message-loop turn of the calling host thread: each thread installs what its own message
// handler does, as each apartment has a message loop of its own.
thread_local std::function<void()>* t_on_turn = nullptr;

class ScopedTurnHandler {
 public:
  explicit ScopedTurnHandler(std::function<void()> handler) : handler_(std::move(handler)) {
    t_on_turn = &handler_;
  }
  ~ScopedTurnHandler() { t_on_turn = nullptr; }
  ScopedTurnHandler(const ScopedTurnHandler&) = delete;
  ScopedTurnHandler& operator=(const ScopedTurnHandler&) = delete;

 private:
  std::function<void()> handler_;
};

struct TestCompany {
  std::string folder;  // normalised, "C:\\HARBOUR\\"
  std::string id;
  int64_t version;
  std::string name;
  std::vector<std::string> banks;  // the names of its bank accounts
  bool odd_note_file = false;      // a customer note file of 87 bytes (82-byte records)

  std::string hint() const { return folder + "|" + id; }
};

// What one host's sequence saw.
struct Outcome {
  int32_t status = -1;
  std::string reason;    // the thread's ScrubErrorText after Execute
  int64_t version = -1;  // the thread's CompanyVersion after Execute
  std::string filename;  // empty when Filename was not read or failed
  std::string filename_error;
  std::map<std::string, std::string> files;  // the archive's entries
};

class HostThreadsTest : public ProviderTest {
 protected:
  HostThreadsTest() {
    WriteRules({{"", "", "Name", "Account #"},
                {"", "", "AcctNumber", "000000#"},
                {"", "", "Text", "note #"},
                {"COMPANY", "", "Phone", "555-0100"}});
    CurrentEnv()->InstallHostHooks(HostHooks{[] {
                                               if (t_on_turn != nullptr && *t_on_turn)
                                                 (*t_on_turn)();
                                             },
                                             {},
                                             {}});
  }
  ~HostThreadsTest() override { CurrentEnv()->InstallHostHooks(HostHooks{}); }

  const TestCompany harbour_{
      "C:\\HARBOUR\\",
      "001",
      2004 * 10000,
      "Harbour Lane Bakery",
      {"First Maritime Savings", "Quayside Credit Union", "Lighthouse Federal Bank"}};
  const TestCompany orchard_{"C:\\ORCHARD\\",
                             "002",
                             1999 * 10000,
                             "Orchard Road Nurseries",
                             {"Valley Farmers Trust", "Greenfield Cooperative Bank"}};

  void WriteCompany(const TestCompany& c) {
    std::string record = CompanyRecord();
    record.replace(0, 40, std::string(c.name).append(40 - c.name.size(), ' '));
    record.replace(150, 8, RecordBuilder::LittleEndian(static_cast<uint64_t>(c.version), 8));
    drive_.WriteFile(c.folder + "COMPANY." + c.id, record);
    const RecordLayout& banks = c.version >= 2000 * 10000 ? kBanksNewerLayout : kBanksOlderLayout;
    std::string bank_file;
    uint32_t seed = 1;
    for (const std::string& bank : c.banks) {
      bank_file += RecordBuilder(banks, seed)
                       .Set("Name", bank)
                       .Set("AcctNumber", "40" + std::to_string(7310000 + seed * 977))
                       .bytes();
      ++seed;
    }
    drive_.WriteFile(c.folder + "KXBANKS." + c.id, bank_file);
    std::string notes;
    for (int i = 1; i <= 40; ++i) {
      notes += RecordBuilder(kCustNoteLayout, 100 + i)
                   .Set("Text", "called about invoice " + std::to_string(1000 + i))
                   .bytes();
    }
    if (c.odd_note_file) notes.resize(87);
    drive_.WriteFile(c.folder + "CUSTNOTE." + c.id, notes);
    drive_.WriteFile(c.folder + "CUSTX." + c.id, "customer cross index of " + c.name);
    drive_.WriteFile(c.folder + "NOTES." + c.id, "notes kept as they are");
    // Listed once here, so that the threads' picks only read the list.
    LoadCompanyList(c.folder);
  }

  // The host's sequence on one thread: Picker GetDefaultPick, Scrubber Execute, Filename (its
  // archive opened), release. `in_execute_turns` (may be empty) is the host's message handler
  // in the turns of Execute.
  Outcome Sequence(const TestCompany& c, std::function<void()> in_execute_turns = {}) {
    Outcome out;
    std::shared_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
    std::shared_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
    if (picker->GetDefaultPick(c.hint()) != 0) {
      out.reason = "GetDefaultPick chose nothing";
      return out;
    }
    {
      const ScopedTurnHandler handler(std::move(in_execute_turns));
      out.status = scrubber->Execute(picker.get(), "");
    }
    out.reason = ScrubEngine().ScrubErrorText;
    out.version = ScrubEngine().CompanyVersion;
    if (out.status == 0) {
      try {
        out.filename = scrubber->Filename();
        out.files = OpenArchiveSafely(out.filename);
      } catch (const Error& e) {
        out.filename_error = e.what();
      }
    }
    return out;
  }

  // OpenArchive for several threads at once: each call unpacks into a folder of its own.
  std::map<std::string, std::string> OpenArchiveSafely(const std::string& archive) {
    const std::string out = "C:\\UNPACKED" + std::to_string(++unpacked_) + "\\";
    drive_.MakeFolder(out);
    MhZip zip;
    zip.set_archive_path(archive);
    zip.set_base_folder(out);
    zip.set_file_spec("*.*");
    zip.set_password("brindle");
    zip.SetInt(kMhZipAction, kMhZipActionUnpack);
    return Snapshot(out);
  }

  // The work folders and archives the temporary folder holds.
  std::vector<std::string> Leftovers() const { return TempFiles(); }

  std::atomic<int> unpacked_{0};
};

// The sequence run alone gives the reference; it has really scrubbed (no bank's name is left,
// the file the scrub deletes is gone).
void ExpectScrubbed(const Outcome& alone, const TestCompany& c) {
  ASSERT_EQ(alone.status, 0) << alone.reason;
  ASSERT_FALSE(alone.files.empty()) << alone.filename_error;
  EXPECT_EQ(alone.files.count("CUSTX." + c.id), 0u);
  const std::string& banks = alone.files.at("KXBANKS." + c.id);
  for (const std::string& bank : c.banks) EXPECT_EQ(banks.find(bank), std::string::npos) << bank;
  EXPECT_NE(banks.find("Account 1"), std::string::npos);
}

TEST_F(HostThreadsTest, AScrubStartedFromATurnOfAnotherOnTheSameThreadIsRefusedAndChangesNothing) {
  WriteCompany(harbour_);
  WriteCompany(orchard_);
  const Outcome alone = Sequence(harbour_);
  ExpectScrubbed(alone, harbour_);

  // The host's message handler, in the first turn of Harbour's scrub, scrubs Orchard (1999).
  int nested_status = -1;
  std::string nested_reason;
  bool nested_ran = false;
  const Outcome first = Sequence(harbour_, [&] {
    if (nested_ran) return;
    nested_ran = true;
    std::shared_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
    std::shared_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
    ASSERT_EQ(picker->GetDefaultPick(orchard_.hint()), 0);
    nested_status = scrubber->Execute(picker.get(), "");
    nested_reason = ScrubEngine().ScrubErrorText;
    EXPECT_EQ(scrubber->Filename(), "");  // nothing was scrubbed, nothing to attach
  });
  ASSERT_TRUE(nested_ran);
  EXPECT_EQ(nested_status, 1);
  EXPECT_EQ(nested_reason, "a scrub is already running on this thread");
  EXPECT_EQ(first.status, 0) << first.reason;
  EXPECT_EQ(first.reason, alone.reason);  // the refusal is not the first run's reason
  EXPECT_EQ(first.version, harbour_.version);
  EXPECT_EQ(first.files, alone.files);
  EXPECT_THAT(Leftovers(), IsEmpty());

  // The thread scrubs again as ever once the run is over.
  const Outcome next = Sequence(orchard_);
  ExpectScrubbed(next, orchard_);
  EXPECT_EQ(next.version, orchard_.version);
}

// A message handler that asks the Scrubber for its attachment while it scrubs would be handed
// a copy not yet scrubbed: the call fails, and the attachment is the scrubbed one afterwards.
TEST_F(HostThreadsTest, FilenameFromATurnOfTheScrubbersOwnExecuteHandsNothingOver) {
  WriteCompany(harbour_);
  const Outcome alone = Sequence(harbour_);
  ExpectScrubbed(alone, harbour_);

  std::shared_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
  std::shared_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
  ASSERT_EQ(picker->GetDefaultPick(harbour_.hint()), 0);
  int asked = 0;
  std::string refusal;
  std::string handed;
  int32_t status = -1;
  {
    const ScopedTurnHandler handler([&] {
      if (asked++ > 0) return;
      try {
        handed = scrubber->Filename();
      } catch (const Error& e) {
        refusal = e.what();
      }
    });
    status = scrubber->Execute(picker.get(), "");
  }
  ASSERT_GT(asked, 0);
  EXPECT_EQ(status, 0) << ScrubEngine().ScrubErrorText;
  EXPECT_EQ(handed, "");
  EXPECT_EQ(refusal,
            "the Scrubber is still scrubbing the company; its attachment is made once Execute has "
            "returned");
  EXPECT_EQ(OpenArchiveSafely(scrubber->Filename()), alone.files);
}

TEST_F(HostThreadsTest, AReleaseDuringATurnTakesEffectWhenTheCallReturns) {
  WriteCompany(harbour_);
  const Outcome alone = Sequence(harbour_);
  ExpectScrubbed(alone, harbour_);

  struct Case {
    const char* label;
    bool release_scrubber;
    bool release_picker;
    bool picker_archive;  // the Picker has built its archive before the Scrubber's Execute
  };
  const Case cases[] = {
      {"the Scrubber", true, false, false},
      {"the Picker", false, true, false},
      {"both, the Picker's archive taken over", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
    std::shared_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
    ASSERT_EQ(picker->GetDefaultPick(harbour_.hint()), 0);
    if (c.picker_archive) {
      ASSERT_FALSE(picker->Filename().empty());
    }
    std::weak_ptr<IAttachmentHolder> watched = scrubber;
    bool released = false;
    bool alive_in_turn_after_release = false;
    int status = -1;
    {
      ScopedTurnHandler handler([&] {
        if (released) {
          alive_in_turn_after_release = alive_in_turn_after_release || !watched.expired();
          return;
        }
        released = true;
        if (c.release_scrubber) scrubber.reset();
        if (c.release_picker) picker.reset();
      });
      IAttachmentHolder* const s = scrubber.get();
      IAttachmentHolder* const p = picker.get();
      status = s->Execute(p, "");
    }
    ASSERT_TRUE(released);
    EXPECT_EQ(status, 0) << ScrubEngine().ScrubErrorText;
    if (c.release_scrubber) {
      EXPECT_TRUE(watched.expired());  // terminated once Execute returned
      EXPECT_TRUE(alive_in_turn_after_release);
      EXPECT_THAT(Leftovers(), IsEmpty());  // the work folder went with it
    } else {
      // The Scrubber goes on as if nothing had happened: its archive is the scrubbed company.
      EXPECT_EQ(OpenArchiveSafely(scrubber->Filename()), alone.files);
      scrubber.reset();
      EXPECT_THAT(Leftovers(), IsEmpty());
    }
    picker.reset();
    scrubber.reset();
    EXPECT_THAT(Leftovers(), IsEmpty());
  }
}

TEST_F(HostThreadsTest, AReleaseDuringATurnOfFilenameEndsTheControlWhenFilenameReturns) {
  WriteCompany(harbour_);
  std::shared_ptr<IAttachmentHolder> picker = CreateControl("Karvex.Picker");
  std::shared_ptr<IAttachmentHolder> scrubber = CreateControl("Karvex.Scrubber");
  ASSERT_EQ(picker->GetDefaultPick(harbour_.hint()), 0);
  ASSERT_EQ(scrubber->Execute(picker.get(), ""), 0);
  std::weak_ptr<IAttachmentHolder> watched = scrubber;
  std::string name;
  {
    ScopedTurnHandler handler([&] { scrubber.reset(); });
    IAttachmentHolder* const s = scrubber.get();
    name = s->Filename();
  }
  EXPECT_EQ(name, "C:\\TEMP\\KXACT001.CMP");
  EXPECT_TRUE(watched.expired());
  EXPECT_THAT(Leftovers(), IsEmpty());  // its archive and work folder went with it
}

// Two host threads, each with a company of its own. The first thread's message handler lets
// the second run its whole sequence inside the first's scrub (the second company is older and
// has a faulty file), so that anything the two shared would show in the first's result.
TEST_F(HostThreadsTest, TwoHostThreadsScrubTheirOwnCompaniesEachWithItsOwnEngine) {
  TestCompany faulty = orchard_;
  faulty.odd_note_file = true;
  WriteCompany(harbour_);
  WriteCompany(faulty);
  const Outcome harbour_alone = Sequence(harbour_);
  ExpectScrubbed(harbour_alone, harbour_);
  const Outcome faulty_alone = Sequence(faulty);
  ASSERT_EQ(faulty_alone.status, 1);
  ASSERT_EQ(faulty_alone.reason,
            "C:\\TEMP\\KX1\\CUSTNOTE.002 file size is not an even number of records.");

  std::mutex mutex;
  std::condition_variable changed;
  bool go = false;
  bool second_done = false;
  Outcome second;
  std::thread second_host([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return go; });
    }
    second = Sequence(faulty);
    std::lock_guard<std::mutex> lock(mutex);
    second_done = true;
    changed.notify_all();
  });
  bool let_go = false;
  // A run that succeeds keeps the thread's last reason (the faulty company's, run alone here).
  const std::string reason_before = ScrubEngine().ScrubErrorText;
  const Outcome first = Sequence(harbour_, [&] {
    if (let_go) return;
    let_go = true;
    std::unique_lock<std::mutex> lock(mutex);
    go = true;
    changed.notify_all();
    changed.wait(lock, [&] { return second_done; });
  });
  second_host.join();
  ASSERT_TRUE(let_go);

  EXPECT_EQ(first.status, 0) << first.reason;
  EXPECT_EQ(first.reason, reason_before);
  EXPECT_EQ(first.version, harbour_.version);
  EXPECT_EQ(first.files, harbour_alone.files);
  EXPECT_EQ(second.status, 1);
  // Its own work folder's file (the first run holds KX1).
  EXPECT_EQ(second.reason,
            "C:\\TEMP\\KX2\\CUSTNOTE.002 file size is not an even number of records.");
  EXPECT_EQ(second.version, faulty.version);
  EXPECT_THAT(Leftovers(), IsEmpty());
}

// Two host threads at once, many rounds each, nothing to order them: every run is the run
// alone, and nothing is left once every control is released.
TEST_F(HostThreadsTest, TwoHostThreadsRunningTheSequenceAtOnceEachGetTheirOwnScrub) {
  WriteCompany(harbour_);
  WriteCompany(orchard_);
  const Outcome harbour_alone = Sequence(harbour_);
  ExpectScrubbed(harbour_alone, harbour_);
  const Outcome orchard_alone = Sequence(orchard_);
  ExpectScrubbed(orchard_alone, orchard_);

  constexpr int kRounds = 30;
  std::vector<std::string> failures[2];
  const auto host = [&](int which) {
    const TestCompany& company = which == 0 ? harbour_ : orchard_;
    const Outcome& alone = which == 0 ? harbour_alone : orchard_alone;
    for (int round = 1; round <= kRounds; ++round) {
      const Outcome got = Sequence(company);
      const std::string at = company.id + " round " + std::to_string(round) + ": ";
      if (got.status != 0) failures[which].push_back(at + "status 1: " + got.reason);
      if (got.files != alone.files) failures[which].push_back(at + "archive differs");
      if (got.version != company.version) failures[which].push_back(at + "another version");
    }
  };
  std::thread second(host, 1);
  host(0);
  second.join();
  EXPECT_THAT(failures[0], IsEmpty());
  EXPECT_THAT(failures[1], IsEmpty());
  EXPECT_THAT(Leftovers(), IsEmpty());
}

// Two host threads on the same company: the attachment's name belongs to one running control
// at a time, so a Filename may fail while the other holds it, naming the file. No run is a
// false success, nothing is moved aside, and nothing is left.
TEST_F(HostThreadsTest, TwoHostThreadsOnOneCompanyNeverShareAnAttachmentNorLeaveOne) {
  WriteCompany(harbour_);
  const Outcome alone = Sequence(harbour_);
  ExpectScrubbed(alone, harbour_);

  constexpr int kRounds = 20;
  std::vector<std::string> failures[2];
  int attached[2] = {0, 0};
  const auto host = [&](int which) {
    for (int round = 1; round <= kRounds; ++round) {
      const Outcome got = Sequence(harbour_);
      const std::string at = "host " + std::to_string(which) + " round " + std::to_string(round);
      if (got.status != 0) failures[which].push_back(at + ": status 1: " + got.reason);
      if (!got.filename.empty()) {
        ++attached[which];
        if (got.files != alone.files) failures[which].push_back(at + ": archive differs");
      } else if (got.filename_error.find("KXACT001.CMP") == std::string::npos) {
        failures[which].push_back(
            at + ": no attachment, and no reason naming it: " + got.filename_error);
      }
    }
  };
  std::thread second(host, 1);
  host(0);
  second.join();
  EXPECT_THAT(failures[0], IsEmpty());
  EXPECT_THAT(failures[1], IsEmpty());
  EXPECT_GT(attached[0] + attached[1], 0);
  EXPECT_THAT(Leftovers(), IsEmpty());
}

// Another run may open the attachment's name at the moment its control is released (to claim
// it); where a deleted file keeps its name while a handle of it is open, the dying file must not
// be found unclaimed at the final name then, and moved aside for good.
TEST_F(HostThreadsTest, AnAttachmentOpenedAsItsControlIsReleasedIsNeitherMovedAsideNorLeft) {
  WriteCompany(harbour_);
  std::shared_ptr<IAttachmentHolder> first = CreateControl("Karvex.Picker");
  ASSERT_EQ(first->GetDefaultPick(harbour_.hint()), 0);
  ASSERT_EQ(first->Filename(), "C:\\TEMP\\KXACT001.CMP");
  std::unique_ptr<File> opened_by_another_run =
      CurrentEnv()->OpenFile("C:\\TEMP\\KXACT001.CMP", FileAccess::kRead);
  first.reset();

  std::shared_ptr<IAttachmentHolder> second = CreateControl("Karvex.Picker");
  ASSERT_EQ(second->GetDefaultPick(harbour_.hint()), 0);
  EXPECT_EQ(second->Filename(), "C:\\TEMP\\KXACT001.CMP");
  opened_by_another_run.reset();
  second.reset();
  EXPECT_THAT(Leftovers(), IsEmpty());
}

}  // namespace
}  // namespace karvex::testing
