/*
 * Implements the pool declared in blocking_pool.hpp around one mutex. submit queues a job and
 * starts threads until every job that may be taken has a free thread. Each thread runs work(),
 * taking nested jobs first, then bounded ones while fewer than the bound are at work. A thread
 * that idles past the timeout, or finds nothing to take once closing, hands its own handle to
 * ended_; the next submit or the destructor joins it after releasing the lock.
 */
#include "python/blocking_pool.hpp"

#include <algorithm>
#include <utility>

namespace orvel::py {

namespace {

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

}  // namespace

// A bound of zero is raised to one; with zero, has_work_to_take would never let a bounded job be
// taken.
BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> guard(lock_);
    closing_ = true;
    wake_.notify_all();
    // Threads keep taking queued jobs while closing_ is set, so this wait ends only when both
    // queues are empty and every thread has left work().
    changed_.wait(guard, [this] { return threads_ == 0; });
    ended = take_ended();
  }
  join_all(ended);
}

bool BlockingPool::has_work_to_take() const {
  return !nested_.empty() || (!bounded_.empty() && bounded_at_work_ < max_threads_);
}

void BlockingPool::submit(std::function<void()> job, Kind kind) {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended = take_ended();
    std::deque<std::function<void()>>& queue = kind == Kind::Nested ? nested_ : bounded_;
    queue.push_back(std::move(job));
    try {
      start_threads_for_queue();
    } catch (...) {
      // A bounded job waits for any thread alive, which takes it once it is
      // free; a nested job must not wait for the jobs at work.
      const bool served = kind == Kind::Nested ? free_ >= nested_.size() : threads_ > 0;
      if (!served) {
        queue.pop_back();
        throw;
      }
    }
    wake_.notify_all();
  }
  join_all(ended);
}

void BlockingPool::start_threads_for_queue() {
  const std::size_t places = max_threads_ - std::min(bounded_at_work_, max_threads_);
  // Example: bound 4, 3 bounded at work, 5 bounded and 1 nested queued: places is 1 and takeable
  // is 2, so with no free thread two threads start.
  const std::size_t takeable = nested_.size() + std::min(bounded_.size(), places);
  while (free_ < takeable) {
    // The new thread first takes the lock, so it finds its handle in place.
    const ThreadSlot slot = running_.emplace(running_.end());
    try {
      *slot = std::thread([this, slot] { work(slot); });
    } catch (...) {
      running_.erase(slot);
      throw;
    }
    ++threads_;
    ++free_;
    peak_ = std::max(peak_, threads_);
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

std::size_t BlockingPool::peak_thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

std::size_t BlockingPool::peak_bounded_at_work() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_bounded_;
}

std::vector<std::thread> BlockingPool::take_ended() {
  std::vector<std::thread> ended;
  ended.swap(ended_);
  return ended;
}

void BlockingPool::work(ThreadSlot self) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!has_work_to_take()) {
      if (closing_) break;
      const bool woken = wake_.wait_for(guard, idle_timeout_,
                                        [this] { return has_work_to_take() || closing_; });
      // Idle too long, or the pool closes with nothing left to take.
      if (!woken || !has_work_to_take()) break;
    }
    const bool nested = !nested_.empty();
    std::deque<std::function<void()>>& queue = nested ? nested_ : bounded_;
    std::function<void()> job = std::move(queue.front());
    queue.pop_front();
    --free_;
    if (!nested) {
      ++bounded_at_work_;
      peak_bounded_ = std::max(peak_bounded_, bounded_at_work_);
    }
    guard.unlock();
    job();
    // The job and whatever it captured are destroyed before lock_ is taken again.
    job = nullptr;
    guard.lock();
    ++free_;
    if (!nested) --bounded_at_work_;
  }
  --free_;
  // A thread cannot join itself, so its handle goes to ended_ for another thread to join; free_
  // dropped first because a waiting thread counts as free.
  ended_.push_back(std::move(*self));
  running_.erase(self);
  --threads_;
  changed_.notify_all();
}

std::size_t default_blocking_thread_bound() noexcept {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace orvel::py
