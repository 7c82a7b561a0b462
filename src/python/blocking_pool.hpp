// The threads that run asynchronous validations: a bounded pool of native
// threads that start on demand and end after a short idle time.
//
// A job starts at once on a waiting thread, or on a new thread while fewer
// than the bound are at work; beyond the bound it waits in order until a
// thread is free. So the jobs at work at once stay within the bound (their
// memory grows with it), every submitted job runs, and a process that
// stopped validating keeps no idle threads. Nothing here touches Python.
//
// A job that waits on something outside the pool (a validation's progress
// callback, which may make calls of its own and wait for them) pauses: its
// thread does not count against the bound meanwhile, and a queued job may
// start in its place. So a job never waits for the thread of the job it
// came from, however many of them wait at once: every job at work either
// ends or pauses, and either lets the next queued job start.
//
// A thread that ends is joined by the pool (on the next submit, on
// retire_idle_threads, or when the pool is destroyed), so the pool can tell
// when an ended thread has let go of everything it held, its thread-local
// state included.
#pragma once

#include <atomic>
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
  // at work to run it (none alive, or every one paused) and none can be
  // started.
  void submit(std::function<void()> job);

  // Called on a thread of the pool inside its job: pause() before the job
  // waits on something outside the pool, resume() once it goes on. A paused
  // thread does not count against the bound, so pause() starts a thread for
  // a queued job when the bound allows it now (a failure to start one is
  // left to a later submit or pause). A resumed job goes on at once, even
  // when the bound is reached meanwhile: the jobs at work then exceed it
  // until enough of them end (a thread whose job ends while they do ends
  // too, instead of taking a queued job). resume() takes no lock: a process
  // forked while the job was paused may resume on a copy of the pool whose
  // lock a thread that did not come along holds for good.
  void pause() noexcept;
  void resume() noexcept;

  // The pool whose thread calls this; none on any other thread.
  static BlockingPool* current() noexcept;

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
  // Starts threads for the queued jobs that no waiting thread takes, while
  // the threads at work are fewer than the bound; under the lock. Throws
  // when no thread could be started.
  void start_threads_for_queue();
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
  // Threads whose job is paused; changed without the lock by resume().
  std::atomic<std::size_t> paused_{0};
  bool closing_ = false;
  bool retiring_ = false;
};

// The bound of the process-wide pool: one validation per hardware thread.
std::size_t default_blocking_thread_bound() noexcept;

// How long a thread of the process-wide pool waits for work before it ends.
inline constexpr std::chrono::milliseconds kBlockingIdleTimeout{5000};

}  // namespace orvel::py
