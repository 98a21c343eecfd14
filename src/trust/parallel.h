// Running the tasks of the trust tools on a few threads: each task is one file, one archive
// entry or one run of records, taken in order by whichever thread is free.
#ifndef KARVEX_TRUST_PARALLEL_H_
#define KARVEX_TRUST_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace karvex {

// The threads a check uses when its caller names none: the machine's, at most eight.
inline unsigned DefaultCheckThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs task(0) .. task(count - 1) on up to `threads` threads (0: DefaultCheckThreads()), with
// `worker` a number below the thread count, so that each thread can keep its own state. When
// a task throws, no further task is started and the first exception is rethrown here once
// every thread has stopped.
inline void RunTasks(size_t count, unsigned threads,
                     const std::function<void(size_t task, unsigned worker)>& task) {
  if (threads == 0) threads = DefaultCheckThreads();
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex mutex;
  const auto run = [&](unsigned worker) {
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        task(i, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first) first = std::current_exception();
        failed = true;
      }
    }
  };
  if (threads <= 1) {
    run(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w) pool.emplace_back(run, w);
    for (std::thread& t : pool) t.join();
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace karvex

#endif  // KARVEX_TRUST_PARALLEL_H_
