#include "util/parallel.hpp"

#include <atomic>

#include <unistd.h>

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace orvel {

// What stop_pool_before_fork and the open PoolUse spans agree through. Each
// side announces itself before it looks at the other (sequentially
// consistent atomics), so a span that uses the pool and a stop never both go
// ahead: either the stop sees the span and leaves the pool alone, or the
// span sees the fork and runs without the pool. Neither side ever waits for
// the other, and there is no mutex: a forked child must be able to close
// spans that were open when it was forked without waiting for threads that
// it does not have.
struct PoolUse::State {
  std::atomic<std::size_t> users{0};
  // Forks being prepared: threads of a process may fork one after another
  // while the first fork is still under way.
  std::atomic<int> forking{0};
};

namespace {

// Process-lifetime objects, replaced in a forked child; the copies they
// replace are left as they are (never destroyed), since threads that do
// not exist in the child may have been using them.
PoolUse::State* g_state = new PoolUse::State();
// Keeps the pool's library set up; stopping the workers consumes it, and it
// is attached again after the fork (under the caller's lock, so that any
// setup the library redoes then reads the environment there).
tbb::task_scheduler_handle* g_handle = nullptr;
std::atomic<bool> g_sequential{false};
// The process the pool state above belongs to; a forked child finds its
// parent's here until it adopts the copy.
pid_t g_process = ::getpid();
// What the latest stop_pool_before_fork found; meaningful to a child only
// when its copy of the state still counts a fork being prepared.
std::atomic<bool> g_stopped_for_fork{false};
// Whether the pool library may have been set up or used in this process
// (set before it is): a child of a process that never did can start afresh
// whatever its fork.
std::atomic<bool> g_pool_touched{false};
// Set on a thread inside a span opened while a fork was being prepared.
thread_local bool t_sequential_span = false;

void attach_handle() {
  g_pool_touched.store(true);
  if (g_handle == nullptr) g_handle = new tbb::task_scheduler_handle();
  if (!*g_handle) *g_handle = tbb::task_scheduler_handle(tbb::attach{});
}

}  // namespace

std::size_t pool_concurrency() {
  if (pool_runs_sequentially()) return 1;
  const int n = tbb::info::default_concurrency();
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool pool_runs_sequentially() noexcept {
  return t_sequential_span || g_sequential.load(std::memory_order_relaxed);
}

void prepare_pool() {
  if (g_handle != nullptr || pool_runs_sequentially()) return;
  attach_handle();
  // One trivial task takes the library through the rest of its one-time
  // setup (the profiling hooks', the task allocator's) on this thread.
  tbb::task_group group;
  group.run([] {});
  group.wait();
}

PoolUse::PoolUse() : state_(g_state), was_sequential_(t_sequential_span) {
  if (pool_runs_sequentially()) {
    state_ = nullptr;
    return;
  }
  g_pool_touched.store(true);
  state_->users.fetch_add(1);
  if (state_->forking.load() == 0) return;
  // A fork is being prepared, and its stop may not have seen this span:
  // step back and do the work on this thread.
  state_->users.fetch_sub(1);
  state_ = nullptr;
  t_sequential_span = true;
}

PoolUse::~PoolUse() {
  if (state_ != nullptr) state_->users.fetch_sub(1);
  t_sequential_span = was_sequential_;
}

bool stop_pool_before_fork() {
  PoolUse::State& state = *g_state;
  state.forking.fetch_add(1);
  g_stopped_for_fork.store(false);
  if (state.users.load() != 0 || g_sequential.load()) return false;
  attach_handle();
  // Waits for the workers to end; fails, leaving them running, while
  // another thread is still attached to the pool (a thread attaches with its
  // first parallel work and stays attached until it ends).
  const bool stopped = tbb::finalize(*g_handle, std::nothrow);
  g_stopped_for_fork.store(stopped);
  return stopped;
}

void pool_after_fork_in_parent() {
  PoolUse::State& state = *g_state;
  // The handle is empty after a stop, whether it succeeded or not.
  if (g_handle != nullptr) attach_handle();
  // Never below zero: the hooks may have been installed while a fork was
  // under way, so that it ends here without having been counted.
  int f = state.forking.load();
  while (f > 0 && !state.forking.compare_exchange_weak(f, f - 1)) {
  }
}

void adopt_pool_after_fork() {
  const pid_t now = ::getpid();
  if (now == g_process) return;
  g_process = now;
  // The copy of a pool whose workers a prepared fork ended can start
  // afresh (nothing restarted them while the fork was being prepared), and
  // so can one that the parent never set up.
  const bool stopped =
      !g_pool_touched.load() || (g_state->forking.load() > 0 && g_stopped_for_fork.load());
  g_state = new PoolUse::State();
  if (!stopped) {
    g_sequential.store(true);
    return;
  }
  if (g_handle != nullptr) attach_handle();
}

}  // namespace orvel
