#include "util/parallel.hpp"

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

#include <tbb/info.h>
#include <tbb/task_arena.h>

namespace orvel {

namespace {

// Whether the pool library may have been set up or used in this process.
// Set before it is (sequentially consistent), so that a fork made after any
// use finds it set in the child's copy.
std::atomic<bool> g_pool_touched{false};
// Set in a forked child of a process that had used the pool.
std::atomic<bool> g_sequential{false};
// The process the pool state above belongs to; a forked child finds its
// parent's here until it adopts the copy.
pid_t g_process = ::getpid();
// An arena that never runs anything, made by prepare_pool: it holds the
// pool, and its workers, for the life of the process. Never destroyed.
tbb::task_arena* g_pool_holder = nullptr;

}  // namespace

std::size_t pool_concurrency() {
  if (pool_runs_sequentially()) return 1;
  const int n = tbb::info::default_concurrency();
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool pool_runs_sequentially() noexcept {
  if (g_sequential.load(std::memory_order_relaxed)) return true;
  if (!g_pool_touched.load(std::memory_order_relaxed)) g_pool_touched.store(true);
  return false;
}

void prepare_pool() {
  if (g_pool_holder != nullptr || pool_runs_sequentially()) return;
  run_on_own_thread([] {
    // One trivial task takes the library through its one-time setup (the
    // settings, the profiling hooks', the task allocator's).
    tbb::task_group group;
    group.run([] {});
    group.wait();
    // Without a hold of its own the pool, and its workers, would end with
    // the last thread registered with it, at the end of every run. The
    // holder is never destroyed: nothing of it is torn down at exit (a
    // scheduler handle would be, through the library's allocator, also in
    // a forked child).
    auto holder = std::make_unique<tbb::task_arena>();
    holder->initialize();
    g_pool_holder = holder.release();
  });
}

void run_on_own_thread(const std::function<void()>& work) {
  if (pool_runs_sequentially()) {
    work();
    return;
  }
  std::exception_ptr failure;
  std::thread runner;
  try {
    runner = std::thread([&] { detail::run_captured(work, failure); });
  } catch (const std::exception&) {
    work();
    return;
  }
  runner.join();
  if (failure) std::rethrow_exception(failure);
}

void adopt_pool_after_fork() {
  const pid_t now = ::getpid();
  if (now == g_process) return;
  g_process = now;
  if (g_pool_touched.load()) g_sequential.store(true);
}

}  // namespace orvel
