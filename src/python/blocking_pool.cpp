#include "python/blocking_pool.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace orvel::py {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(std::max<std::size_t>(max_threads, 1)), idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() {
  std::unique_lock<std::mutex> guard(lock_);
  closing_ = true;
  wake_.notify_all();
  ended_.wait(guard, [this] { return threads_ == 0; });
}

void BlockingPool::submit(std::function<void()> job) {
  std::lock_guard<std::mutex> guard(lock_);
  jobs_.push_back(std::move(job));
  // Every waiting thread takes one queued job; start a thread for the rest
  // while the bound allows, else the job waits for a thread to finish.
  if (jobs_.size() <= waiting_) {
    wake_.notify_one();
    return;
  }
  if (threads_ >= max_threads_) return;
  try {
    std::thread([this] { work(); }).detach();
  } catch (...) {
    if (threads_ > 0) return;  // a live thread will take it
    // No thread for it: the job must not run later behind the caller's back.
    jobs_.pop_back();
    throw;
  }
  ++threads_;
  peak_ = std::max(peak_, threads_);
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

std::size_t BlockingPool::peak_thread_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

void BlockingPool::work() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (jobs_.empty()) {
      const auto deadline = std::chrono::steady_clock::now() + idle_timeout_;
      ++waiting_;
      const bool woken = wake_.wait_until(guard, deadline, [this] {
        return !jobs_.empty() || closing_;
      });
      --waiting_;
      if (!woken || jobs_.empty()) break;  // idle too long, or the pool closes
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    guard.unlock();
    job();
    job = nullptr;
    guard.lock();
  }
  --threads_;
  ended_.notify_all();
}

std::size_t default_blocking_thread_bound() noexcept {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

}  // namespace orvel::py
