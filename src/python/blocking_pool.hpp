// The threads that run asynchronous validations: a bounded pool of native
// threads that start on demand and end after a short idle time.
//
// A job starts at once on a waiting thread, or on a new thread while fewer
// jobs than the bound are at work; beyond the bound it waits in order until
// a job at work ends. A job at work keeps its place however long it takes,
// whatever it waits for meanwhile (a validation's progress callback, say),
// so the jobs at work at once never exceed the bound and their memory grows
// with the bound, not with the number of jobs submitted.
//
// A nested job (one that a job at work asks for from inside, typically a
// validation started by another one's progress callback, which waits for
// it) neither waits nor counts: it starts at once, on a waiting thread or a
// new one. Queued behind the bound it could wait for ever for the places of
// the very jobs that wait for it. Nested jobs therefore exceed the bound by
// as many as the jobs at work ask for.
//
// A thread that ends is joined by the pool (on the next submit, or when the
// pool is destroyed). Nothing here touches Python.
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

  enum class Kind { Bounded, Nested };

  // Queues the job. Throws, leaving nothing queued, when the job would have
  // no thread: a nested job for which no thread waits and none can be
  // started, or a job when no thread is alive and none can be started.
  void submit(std::function<void()> job, Kind kind = Kind::Bounded);

  // Threads alive right now, and the most that were ever alive at once; the
  // most bounded jobs ever at work at once.
  std::size_t thread_count() const;
  std::size_t peak_thread_count() const;
  std::size_t peak_bounded_at_work() const;

 private:
  using ThreadSlot = std::list<std::thread>::iterator;

  void work(ThreadSlot self);
  // Whether a free thread has a job it may take now; under the lock.
  bool has_work_to_take() const;
  // Starts threads until every job that may be taken now has a free thread
  // (a waiting one, or one that is starting); under the lock. Throws when a
  // thread cannot be started.
  void start_threads_for_queue();
  // Takes the handles of the threads that have left work(), to be joined
  // once the lock is released.
  std::vector<std::thread> take_ended();

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Signalled when a thread ends.
  std::condition_variable changed_;
  std::deque<std::function<void()>> bounded_;
  std::deque<std::function<void()>> nested_;
  std::list<std::thread> running_;  // one per thread inside work()
  std::vector<std::thread> ended_;  // threads that left work(), not joined yet
  std::size_t threads_ = 0;
  std::size_t free_ = 0;  // threads without a job: waiting, starting or between jobs
  std::size_t bounded_at_work_ = 0;
  std::size_t peak_ = 0;
  std::size_t peak_bounded_ = 0;
  bool closing_ = false;
};

// The bound of the process-wide pool: one validation per hardware thread.
std::size_t default_blocking_thread_bound() noexcept;

// How long a thread of the process-wide pool waits for work before it ends.
inline constexpr std::chrono::milliseconds kBlockingIdleTimeout{5000};

}  // namespace orvel::py
