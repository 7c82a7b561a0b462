// The threads that run asynchronous validations: a bounded pool of detached
// native threads that start on demand and end after a short idle time.
//
// A job starts at once on a waiting thread, or on a new thread while fewer
// than the bound are alive; beyond the bound it waits in order until a
// thread is free. So concurrent validations never exceed the bound (their
// memory grows with it), every submitted job runs, and a process that
// stopped validating keeps no idle threads. Nothing here touches Python.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvel::py {

class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Waits until the queued jobs have run and every thread has ended.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the job; throws (leaving nothing queued) only when no thread is
  // alive to run it and none can be started.
  void submit(std::function<void()> job);

  // Threads alive right now, and the most that were ever alive at once.
  std::size_t thread_count() const;
  std::size_t peak_thread_count() const;

 private:
  void work();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t peak_ = 0;
  std::size_t waiting_ = 0;
  bool closing_ = false;
};

// The bound of the process-wide pool: one validation per hardware thread.
std::size_t default_blocking_thread_bound() noexcept;

// How long a thread of the process-wide pool waits for work before it ends.
inline constexpr std::chrono::milliseconds kBlockingIdleTimeout{5000};

}  // namespace orvel::py
