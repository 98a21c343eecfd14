#include "providers/company_copy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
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
  bool data = true;   // one of the company's listed files, opened as the listing found it
  uint64_t size = 0;  // its length when listed, for the progress of the copy
};

// Copies one file of the company into `to`.
void CopyOne(const CompanyFile& file, const std::string& to) {
  if (file.data) {
    CurrentEnv()->CopyDataFile(file.from, to);
  } else {
    CurrentEnv()->CopyFile(file.from, to);
  }
}

// Bytes of the progress report of a copy of `files`: the length of each.
uint64_t TotalSize(const std::vector<CompanyFile>& files) {
  uint64_t total = 0;
  for (const CompanyFile& file : files) total += file.size;
  return total;
}

// The length of a file about to be copied; 0 when it cannot be asked (the copy says why).
uint64_t SizeForProgress(const std::string& path) {
  uint64_t size = 0;
  ErrorTrap().Run([&] { size = CurrentEnv()->GetFileSize(path); });
  return size;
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
    for (const std::string& name : names) {
      files.push_back({folder + name, name, true, SizeForProgress(folder + name)});
    }
  }
  // The system data file is optional where it is missing, but one that is there and cannot be
  // copied (a full disk) leaves the copy as incomplete as a company file would.
  const std::string system_data = ComponentFolderNormalised() + kSystemDataFileName;
  if (env->PathExists(system_data)) {
    files.push_back({system_data, kSystemDataFileName, false, SizeForProgress(system_data)});
  }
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
  // `meter` is the one the step adds its bytes done to.
  void Start(std::function<std::string()> step, size_t order, std::string from,
             std::shared_ptr<std::atomic<uint64_t>> meter) {
    WaitUntil([&] { return Running() < most_; });
    Copy& copy = copies_.emplace_back();
    copy.from = std::move(from);
    copy.order = order;
    copy.meter = std::move(meter);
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
    std::shared_ptr<std::atomic<uint64_t>> meter;  // bytes done, added to by the copy's thread
    uint64_t bytes_reported = 0;                   // the calling thread's own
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

  // Also passes the bytes the copies have done since the last report to the Env.
  void ReportFinished() {
    Env* env = CurrentEnv();
    for (Copy& copy : copies_) {
      const uint64_t bytes = copy.meter->load(std::memory_order_relaxed);
      if (bytes > copy.bytes_reported) {
        env->ReportWork(bytes - copy.bytes_reported);
        copy.bytes_reported = bytes;
      }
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
  Env* env = CurrentEnv();
  env->StartWork("Copying", TotalSize(files));
  // Every new name would otherwise be looked for in a listing of the folder of its own.
  const std::unique_ptr<FolderNamesHold> names = env->HoldFolderNames(into);
  for (const CompanyFile& file : files) {
    copied.push_back(into + file.name);
    CopyOne(file, into + file.name);
    env->ReportWork(file.size);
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
  // Every file counts, a deleted one as done when it is passed; a scrubbed one is reported by
  // its scrub as it goes.
  env->StartWork("Scrubbing", TotalSize(files));
  SideBySideCopies side_by_side(after_each);
  // The faults of the scrub by the file's place in the walk: the engine keeps the last one's,
  // as a walk one file after the other would have left it.
  std::vector<std::pair<size_t, std::string>> faults;
  for (size_t order = 0; order < files.size(); ++order) {
    const CompanyFile& file = files[order];
    const std::string base = DataFileBaseName(file.name);
    const FileDispatch dispatch = DispatchFor(base, engine.CompanyVersion);
    // A file the scrub would delete from the copy is not copied at all.
    if (dispatch.action == FileAction::kDelete) {
      env->ReportWork(file.size);
      continue;
    }
    const std::string to = into + file.name;
    copied.push_back(to);
    if (dispatch.action == FileAction::kLeave) {
      CopyOne(file, to);
      env->ReportWork(file.size);
    } else if (side_by_side.available() && env->GetFileSize(file.from) >= kSideBySideBytes) {
      auto meter = std::make_shared<std::atomic<uint64_t>>(0);
      if (std::function<std::string()> step =
              PrepareCopyScrub(file.from, to, *dispatch.layout, base, meter.get())) {
        side_by_side.Start(std::move(step), order, file.from, std::move(meter));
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
