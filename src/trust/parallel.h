// Running the tasks of the trust tools on a few threads: each task is one file, one archive
// entry or one run of records, taken in order by whichever thread is free.
#ifndef KARVEX_TRUST_PARALLEL_H_
#define KARVEX_TRUST_PARALLEL_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/env.h"

namespace karvex {

// The threads a check uses when its caller names none: the machine's, at most eight.
inline unsigned DefaultCheckThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Runs task(0) .. task(count - 1) on up to `threads` threads (0: DefaultCheckThreads()), with
// `worker` a number below the thread count, so that each thread can keep its own state. When
// a task throws, no further task is started and the first exception is rethrown here once
// every thread has stopped. The tasks may add the bytes they have done to `meter` (may be
// null): the calling thread passes its growth to the Env (ReportWork) while it waits.
inline void RunTasks(size_t count, unsigned threads,
                     const std::function<void(size_t task, unsigned worker)>& task,
                     const std::atomic<uint64_t>* meter = nullptr) {
  if (threads == 0) threads = DefaultCheckThreads();
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex mutex;
  std::condition_variable stopped;
  unsigned running = threads;  // guarded by mutex
  uint64_t reported = 0;       // the calling thread's own
  const auto report = [&] {
    if (meter == nullptr) return;
    const uint64_t bytes = meter->load(std::memory_order_relaxed);
    if (bytes > reported) CurrentEnv()->ReportWork(bytes - reported);
    reported = bytes;
  };
  const auto run = [&](unsigned worker) {
    for (size_t i; !failed && (i = next++) < count;) {
      try {
        task(i, worker);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first) first = std::current_exception();
        failed = true;
      }
      if (threads <= 1) report();
    }
  };
  if (threads <= 1) {
    run(0);
  } else {
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w) {
      pool.emplace_back([&, w] {
        run(w);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        stopped.notify_one();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (running > 0) {
        stopped.wait_for(lock, std::chrono::milliseconds(50));
        lock.unlock();
        report();
        lock.lock();
      }
    }
    for (std::thread& t : pool) t.join();
  }
  report();
  if (first) std::rethrow_exception(first);
}

}  // namespace karvex

#endif  // KARVEX_TRUST_PARALLEL_H_
