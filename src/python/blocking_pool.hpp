// The threads that run asynchronous validations: a bounded pool of native
// threads that start on demand and end after a short idle time.
//
// A job starts at once on a waiting thread, or on a new thread while fewer
// than the bound are alive; beyond the bound it waits in order until a
// thread is free. So concurrent validations never exceed the bound (their
// memory grows with it), every submitted job runs, and a process that
// stopped validating keeps no idle threads. Nothing here touches Python.
//
// A thread that ends is joined by the pool (on the next submit, on
// retire_idle_threads, or when the pool is destroyed), so the pool can tell
// when an ended thread has let go of everything it held, its thread-local
// state included.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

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

  // Ends every thread that is waiting for work and returns once they have
  // ended completely. Threads busy with a job go on; later jobs start new
  // threads as needed.
  void retire_idle_threads();

  // Threads alive right now, those of them waiting for work, and the most
  // that were ever alive at once.
  std::size_t thread_count() const;
  std::size_t idle_thread_count() const;
  std::size_t peak_thread_count() const;

 private:
  using ThreadSlot = std::list<std::thread>::iterator;

  void work(ThreadSlot self);
  // Takes the handles of the threads that have left work(), to be joined
  // once the lock is released.
  std::vector<std::thread> take_ended();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Signalled when a thread stops waiting for work or ends.
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> running_;  // one per thread inside work()
  std::vector<std::thread> ended_;  // threads that left work(), not joined yet
  std::size_t threads_ = 0;
  std::size_t peak_ = 0;
  std::size_t waiting_ = 0;
  bool closing_ = false;
  bool retiring_ = false;
};

// The bound of the process-wide pool: one validation per hardware thread.
std::size_t default_blocking_thread_bound() noexcept;

// How long a thread of the process-wide pool waits for work before it ends.
inline constexpr std::chrono::milliseconds kBlockingIdleTimeout{5000};

}  // namespace orvel::py
