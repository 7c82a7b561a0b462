#include "python/blocking_pool.hpp"

#include <algorithm>
#include <utility>

namespace orvel::py {

namespace {

// The pool whose thread this is.
thread_local BlockingPool* t_pool = nullptr;

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> guard(lock_);
    closing_ = true;
    wake_.notify_all();
    changed_.wait(guard, [this] { return threads_ == 0; });
    ended = take_ended();
  }
  join_all(ended);
}

void BlockingPool::submit(std::function<void()> job) {
  std::vector<std::thread> ended;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ended = take_ended();
    jobs_.push_back(std::move(job));
    try {
      // A waiting thread takes it, else a new one while the bound allows;
      // else it waits for a thread to finish or pause.
      if (jobs_.size() <= waiting_) {
        wake_.notify_one();
      } else {
        start_threads_for_queue();
      }
    } catch (...) {
      if (threads_ == paused_.load()) {
        // No thread at work to take it (the caller may be a paused job
        // that would wait for it): the job must not run later behind the
        // caller's back.
        jobs_.pop_back();
        throw;
      }
      // A live thread will take it.
    }
  }
  join_all(ended);
}

void BlockingPool::pause() noexcept {
  std::lock_guard<std::mutex> guard(lock_);
  paused_.fetch_add(1);
  try {
    start_threads_for_queue();
  } catch (...) {
    // The queued jobs wait for a thread as they did.
  }
}

void BlockingPool::resume() noexcept { paused_.fetch_sub(1); }

void BlockingPool::start_threads_for_queue() {
  // Each waiting thread takes one queued job; the rest need threads.
  std::size_t unserved = jobs_.size() > waiting_ ? jobs_.size() - waiting_ : 0;
  while (unserved > 0 && threads_ - paused_.load() < max_threads_) {
    // The new thread first takes the lock, so it finds its handle in place.
    const ThreadSlot slot = running_.emplace(running_.end());
    try {
      *slot = std::thread([this, slot] { work(slot); });
    } catch (...) {
      running_.erase(slot);
      throw;
    }
    ++threads_;
    peak_ = std::max(peak_, threads_);
    --unserved;
  }
}

void BlockingPool::retire_idle_threads() {
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> guard(lock_);
    retiring_ = true;
    wake_.notify_all();
    changed_.wait(guard, [this] { return waiting_ == 0; });
    retiring_ = false;
    ended = take_ended();
  }
  join_all(ended);
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

std::size_t BlockingPool::idle_thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_;
}

std::size_t BlockingPool::peak_thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

std::vector<std::thread> BlockingPool::take_ended() {
  std::vector<std::thread> ended;
  ended.swap(ended_);
  return ended;
}

BlockingPool* BlockingPool::current() noexcept { return t_pool; }

void BlockingPool::work(ThreadSlot self) {
  t_pool = this;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (jobs_.empty()) {
      if (retiring_ || closing_) break;
      const auto deadline = std::chrono::steady_clock::now() + idle_timeout_;
      ++waiting_;
      const bool woken = wake_.wait_until(guard, deadline, [this] {
        return !jobs_.empty() || closing_ || retiring_;
      });
      --waiting_;
      changed_.notify_all();
      // Idle too long, or the pool closes or retires its idle threads.
      if (!woken || jobs_.empty()) break;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    guard.unlock();
    job();
    job = nullptr;
    guard.lock();
    // Jobs that resumed may have taken the threads at work beyond the
    // bound: this one ends rather than take another job.
    if (threads_ - paused_.load() > max_threads_) break;
  }
  ended_.push_back(std::move(*self));
  running_.erase(self);
  --threads_;
  changed_.notify_all();
}

std::size_t default_blocking_thread_bound() noexcept {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace orvel::py
