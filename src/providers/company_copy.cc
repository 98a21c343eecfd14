#include "providers/company_copy.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "driver/scrub_driver.h"
#include "fileutil/modPickandScrub.h"
#include "outside/qpro.h"
#include "platform/env.h"
#include "platform/error.h"
#include "platform/system_files.h"
#include "providers/attachment_archive.h"
#include "scrub/modKQScrub.h"
#include "scrub/record_scrub.h"
#include "selection/company_discovery.h"

namespace karvex {
namespace {

struct CompanyFile {
  std::string from;  // the file's path
  std::string name;  // its name in the copy
  bool data = true;  // one of the company's listed files, opened as the listing found it
};

// Copies one file of the company into `to`.
void CopyOne(const CompanyFile& file, const std::string& to) {
  if (file.data) {
    CurrentEnv()->CopyDataFile(file.from, to);
  } else {
    CurrentEnv()->CopyFile(file.from, to);
  }
}

// The files a copy of the company takes, in the order they are copied.
std::vector<CompanyFile> CompanyFiles(const std::string& folder, const std::string& id) {
  Env* env = CurrentEnv();
  std::vector<CompanyFile> files;
  if (!QPTrim(folder).empty()) {
    CheckCompanyID(id);
    RefuseTempFolderAsCompanyFolder(folder);
    // The company's own data files only: a FIFO (which would block the copy) or a link to a
    // file outside the folder is left out with a warning.
    const std::vector<std::string> names = env->ListDataFiles(CompanyFilesPattern(folder, id));
    // A company of a backup folder has no data files until it is restored.
    if (names.empty() && IsBackupFolder(folder)) {
      throw Error(ErrorKind::kNotFound, BackupNotAttachable(id, folder));
    }
    for (const std::string& name : names) files.push_back({folder + name, name});
  }
  // The system data file is optional where it is missing, but one that is there and cannot be
  // copied (a full disk) leaves the copy as incomplete as a company file would.
  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  if (env->PathExists(system_data)) files.push_back({system_data, kSystemDataFileName, false});
  return files;
}

// Record files of at least this size are copied side by side, each on a thread of its own,
// while the calling thread goes on with the rest: each is written by a thread of its own too,
// so two large files take little more time than the larger alone.
constexpr uint64_t kSideBySideBytes = uint64_t{4} << 20;

// Side-by-side copies of a company's large record files. The calling thread alone gives the
// message-loop turns, while it waits; the copies themselves give none.
class SideBySideCopies {
 public:
  // `after_each` (may be empty) hears of each copy once it is seen finished.
  explicit SideBySideCopies(const CopyProgress& after_each)
      : most_(std::clamp<unsigned>(std::thread::hardware_concurrency() / 2, 1, 4)),
        after_each_(after_each) {}
  SideBySideCopies(const SideBySideCopies&) = delete;
  SideBySideCopies& operator=(const SideBySideCopies&) = delete;
  // A copy that is still running when an error ends the walk is waited for (its own error
  // is dropped): the caller removes what the copies made.
  ~SideBySideCopies() {
    for (Copy& copy : copies_) {
      if (copy.thread.joinable()) copy.thread.join();
    }
  }

  // False when copies cannot run side by side here (a single processor).
  bool available() const { return most_ > 1; }

  // Starts `step` (a PrepareCopyScrub step) on a thread of its own, once fewer copies than
  // the most run; `order` is the file's place in the walk, `from` its original.
  void Start(std::function<std::string()> step, size_t order, std::string from) {
    WaitUntil([&] { return Running() < most_; });
    Copy& copy = copies_.emplace_back();
    copy.from = std::move(from);
    copy.order = order;
    copy.thread = std::thread([this, &copy, step = std::move(step)] {
      std::string fault;
      std::exception_ptr error;
      try {
        fault = step();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      copy.fault = std::move(fault);
      copy.error = error;
      copy.done = true;
      finished_.notify_one();
    });
  }

  // Waits for every copy. Throws the error of the first copy in the walk's order that failed;
  // otherwise adds the faults, by the walk's place, to `faults`.
  void Finish(std::vector<std::pair<size_t, std::string>>& faults) {
    WaitUntil([&] { return Running() == 0; });
    std::exception_ptr first;
    for (Copy& copy : copies_) {
      copy.thread.join();
      if (copy.error && !first) first = copy.error;
      if (!copy.fault.empty()) faults.emplace_back(copy.order, copy.fault);
    }
    if (first) std::rethrow_exception(first);
  }

 private:
  struct Copy {
    std::string from;
    size_t order = 0;
    std::thread thread;
    std::string fault;
    std::exception_ptr error;
    bool done = false;      // guarded by mutex_
    bool reported = false;  // the calling thread's own
  };

  size_t Running() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t running = 0;
    for (const Copy& copy : copies_) running += copy.done ? 0 : 1;
    return running;
  }

  // Turns the host's message loop until `ready`, and reports the copies seen finished. `ready`
  // is asked before the report, so that a copy that finished in between is not left
  // unreported when the wait ends.
  template <typename Ready>
  void WaitUntil(Ready&& ready) {
    Env* env = CurrentEnv();
    for (;;) {
      const bool now_ready = ready();
      ReportFinished();
      if (now_ready) return;
      ScrubMessageLoopTurn(*env);
      std::unique_lock<std::mutex> lock(mutex_);
      finished_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }

  void ReportFinished() {
    for (Copy& copy : copies_) {
      bool done;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done = copy.done;
      }
      if (!done || copy.reported) continue;
      copy.reported = true;
      if (after_each_ && !copy.error) after_each_(copy.from);
    }
  }

  const unsigned most_;
  std::list<Copy> copies_;  // a list: each thread keeps a reference to its own
  std::mutex mutex_;
  std::condition_variable finished_;
  const CopyProgress& after_each_;
};

void CopyAll(const std::vector<CompanyFile>& files, const std::string& into,
             std::vector<std::string>& copied, const CopyProgress& after_each) {
  // Every new name would otherwise be looked for in a listing of the folder of its own.
  const std::unique_ptr<FolderNamesHold> names = CurrentEnv()->HoldFolderNames(into);
  for (const CompanyFile& file : files) {
    copied.push_back(into + file.name);
    CopyOne(file, into + file.name);
    if (after_each) after_each(file.from);
  }
}

}  // namespace

void CopyCompany(const std::string& folder, const std::string& id, const std::string& into,
                 std::vector<std::string>& copied, const CopyProgress& after_each) {
  CopyAll(CompanyFiles(folder, id), into, copied, after_each);
}

std::optional<bool> CopyAndScrubCompany(const std::string& folder, const std::string& id,
                                        const std::string& into, std::vector<std::string>& copied,
                                        const CopyProgress& after_each) {
  const ScrubRun run;
  if (run.refused()) return std::nullopt;
  ScrubEngineState& engine = ScrubEngine();
  const std::vector<CompanyFile> files = CompanyFiles(folder, id);
  engine.ScrubFolder = into;
  // The version comes from the company record file that the copy's "COMPANY.*" would list
  // first; the copy holds the same bytes.
  std::string company_file;
  for (const CompanyFile& file : files) {
    if (DataFileBaseName(file.name) == "COMPANY") {
      company_file = file.from;
      break;
    }
  }
  if (!ReadyToScrubWhileCopying(company_file)) return std::nullopt;
  Env* env = CurrentEnv();
  // Every new name would otherwise be looked for in a listing of the folder of its own.
  const std::unique_ptr<FolderNamesHold> names = env->HoldFolderNames(into);
  SideBySideCopies side_by_side(after_each);
  // The faults of the scrub by the file's place in the walk: the engine keeps the last one's,
  // as a walk one file after the other would have left it.
  std::vector<std::pair<size_t, std::string>> faults;
  for (size_t order = 0; order < files.size(); ++order) {
    const CompanyFile& file = files[order];
    const std::string base = DataFileBaseName(file.name);
    const FileDispatch dispatch = DispatchFor(base, engine.CompanyVersion);
    // A file the scrub would delete from the copy is not copied at all.
    if (dispatch.action == FileAction::kDelete) continue;
    const std::string to = into + file.name;
    copied.push_back(to);
    if (dispatch.action == FileAction::kLeave) {
      CopyOne(file, to);
    } else if (side_by_side.available() && env->GetFileSize(file.from) >= kSideBySideBytes) {
      if (std::function<std::string()> step =
              PrepareCopyScrub(file.from, to, *dispatch.layout, base)) {
        side_by_side.Start(std::move(step), order, file.from);
        continue;
      }
    }
    if (dispatch.action == FileAction::kScrub &&
        !CopyScrubbedRecordFile(file.from, to, *dispatch.layout, base)) {
      faults.emplace_back(order, engine.ScrubErrorText);
    }
    if (after_each) after_each(file.from);
  }
  side_by_side.Finish(faults);
  if (faults.empty()) return true;
  engine.ScrubErrorText =
      std::max_element(faults.begin(), faults.end(), [](const auto& a, const auto& b) {
        return a.first < b.first;
      })->second;
  return false;
}

}  // namespace karvex
