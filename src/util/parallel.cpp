#include "util/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "util/process_identity.hpp"

namespace orvel {

namespace {

// Whether the pool library may have been set up or used in this process.
// Set before it is (sequentially consistent), so that a fork made after any
// use finds it set in the child's copy.
std::atomic<bool> g_pool_touched{false};
// Set in a forked child of a process that had used the pool.
std::atomic<bool> g_sequential{false};
// The process the pool state above belongs to (this_process()); a forked
// child finds an ancestor's here until it adopts the copy.
std::uint64_t g_process = this_process();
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

// ---- threads of the module's own ------------------------------------------------------
//
// An OwnThread holds a runner: a thread of the module's own that runs work
// for one holder at a time. Taking one takes an idle runner, or starts a new
// one when none is idle, so every holder has a runner to itself and no
// holder ever waits for another. Once given back, a runner waits idle for
// its next holder while fewer runners than hardware threads are idle, and
// ends otherwise. Idle runners are never ended, not even at exit: they wait
// on a lock that is never destroyed and on a condition of their own, and
// touch nothing that exit tears down.
//
// Reusing the threads spares every run the start of a thread, its
// registration with the pool's library and, at its end, the teardown of its
// allocator heap, which the next run's thread would fault back in.
//
// Handing work from one thread to a sleeping one costs the time the other
// takes to wake up: on an idle processor tens of microseconds, above all a
// virtual one, which its host must schedule first. So the wake-ups are
// started early, where the other side is known to follow shortly: a runner
// is woken as it is taken, while its holder still prepares the run, and a
// holder once the run calls own_thread_work_ending. A thread so woken stays
// awake for a short while (kAwakeAfterWake), polling for what it was woken
// for, and then sleeps again: nobody ever polls for longer, and a thread
// that waits for anything else sleeps.
//
// All of it belongs to the process that started the runners. A forked child
// has none of them (only the thread that forked comes along), and its copy
// of the lock below may have been taken by a thread that did not come along.
// So a child never looks at any of it: the process that owns the runners is
// recorded before anyone takes the lock, by its identity (which no forked
// descendant shares, not even one that got the owner's process id back),
// and any other process runs its work on the caller, whether or not it has
// adopted its pool.

namespace detail {

// One run handed to a runner; it lives on the holder's stack until the
// runner has marked it done and released the lock.
struct RunnerCall {
  const std::function<void()>* work = nullptr;
  std::exception_ptr failure;
  std::atomic<bool> done{false};  // set under g_runners.lock
  std::condition_variable finished;
};

// A runner's state, made by whoever starts the runner and deleted by the
// runner as it ends; a runner ends only once its holder has given it back.
struct Runner {
  std::atomic<RunnerCall*> call{nullptr};  // the run to start; set under g_runners.lock
  bool ending = false;                     // under g_runners.lock
  Runner* next_idle = nullptr;
  std::condition_variable wake;
};

}  // namespace detail

namespace {

using detail::Runner;
using detail::RunnerCall;

// How long a thread woken for something on its way polls for it before it
// sleeps again: about twice what waking an idle virtual processor takes.
constexpr std::chrono::microseconds kAwakeAfterWake{100};

// Constant-initialised and trivially destructible: built before any code
// runs, and nothing of it is torn down at exit while runners wait on it.
struct RunnerSet {
  std::mutex lock;
  Runner* idle = nullptr;  // a stack of idle runners, the last one given back on top
  std::size_t idle_count = 0;
  // How many runners stay idle at most: one per hardware thread, read when
  // the first runner is taken.
  std::size_t idle_bound = 0;
};
static_assert(std::is_trivially_destructible_v<RunnerSet>);
constinit RunnerSet g_runners;
// The process the runners belong to (this_process()); 0 until the first
// holder claims them.
constinit std::atomic<std::uint64_t> g_runners_process{0};
// The run the calling thread carries out for a holder, on a runner.
constinit thread_local RunnerCall* t_runner_call = nullptr;

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls `ready` for at most kAwakeAfterWake, without sleeping.
template <class Ready>
void poll_awhile(const Ready& ready) noexcept {
  const auto until = std::chrono::steady_clock::now() + kAwakeAfterWake;
  for (unsigned round = 1; !ready(); ++round) {
    cpu_relax();
    if (round % 16 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

// Blocks of every small size, one of each, that a runner holds for its
// life: each keeps a page of its size in the runner's allocator heap. The
// module's allocator gives a page back to the system as soon as it falls
// empty (util/allocator.cpp), and a heap that holds nothing but the blocks
// of the run at hand has its pages fall empty, go back and come again dozens
// of times a run, each time with system calls that interrupt every
// processor the process runs on. Up to 16 KiB, the sizes the allocator
// takes from its small pages, in steps finer than its own size classes.
class HeapAnchors {
 public:
  HeapAnchors() noexcept {
    // Without memory for all of them, fewer: runs are only slower.
    try {
      blocks_.reserve(kMost);
      for (std::size_t size = 8; size <= kLargest && blocks_.size() < kMost;
           size += std::max<std::size_t>(8, size / 8)) {
        blocks_.push_back(::operator new(size));
      }
    } catch (const std::bad_alloc&) {
    }
  }
  ~HeapAnchors() {
    for (void* block : blocks_) ::operator delete(block);
  }
  HeapAnchors(const HeapAnchors&) = delete;
  HeapAnchors& operator=(const HeapAnchors&) = delete;

 private:
  static constexpr std::size_t kLargest = 16 * 1024;
  static constexpr std::size_t kMost = 64;  // the sizes up to kLargest are 55
  std::vector<void*> blocks_;
};

void run_runner(Runner* self) noexcept {
  const HeapAnchors anchors;
  const auto has_call = [self] { return self->call.load(std::memory_order_acquire) != nullptr; };
  std::unique_lock<std::mutex> guard(g_runners.lock);
  // Started, or woken, for a holder whose run is on its way.
  bool woken = true;
  for (;;) {
    if (self->ending) break;
    if (RunnerCall* call = self->call.load(std::memory_order_relaxed)) {
      self->call.store(nullptr, std::memory_order_relaxed);
      guard.unlock();
      t_runner_call = call;
      detail::run_captured(*call->work, call->failure);
      t_runner_call = nullptr;
      guard.lock();
      // Under the lock: the holder ends the run only once it holds the
      // lock and sees it done.
      call->done.store(true, std::memory_order_release);
      call->finished.notify_one();
      woken = false;
    } else if (woken) {
      guard.unlock();
      poll_awhile(has_call);
      guard.lock();
      woken = false;
    } else {
      self->wake.wait(guard);
      woken = true;
    }
  }
  guard.unlock();
  delete self;
}

// Whether this process may use the runners: the one that claimed them
// first. Claimed before the lock is first taken, so that a process forked
// afterwards finds another process's id here.
bool owns_runners() noexcept {
  const std::uint64_t process = this_process();
  std::uint64_t owner = g_runners_process.load(std::memory_order_acquire);
  if (owner == 0 && g_runners_process.compare_exchange_strong(owner, process)) return true;
  return owner == process;
}

}  // namespace

OwnThread::OwnThread() noexcept {
  if (pool_runs_sequentially() || !owns_runners()) return;
  {
    std::lock_guard<std::mutex> guard(g_runners.lock);
    if (g_runners.idle_bound == 0) {
      g_runners.idle_bound = std::max(std::thread::hardware_concurrency(), 1u);
    }
    runner_ = g_runners.idle;
    if (runner_ != nullptr) {
      g_runners.idle = runner_->next_idle;
      --g_runners.idle_count;
    }
  }
  if (runner_ != nullptr) {
    // A held runner never ends, so it may be woken outside the lock.
    runner_->wake.notify_one();
    return;
  }
  try {
    auto fresh = std::make_unique<Runner>();
    std::thread(run_runner, fresh.get()).detach();
    runner_ = fresh.release();
  } catch (const std::exception&) {
    runner_ = nullptr;  // no thread to be had: the work runs on the caller
  }
}

OwnThread::~OwnThread() {
  if (runner_ == nullptr) return;
  std::lock_guard<std::mutex> guard(g_runners.lock);
  if (g_runners.idle_count < g_runners.idle_bound) {
    runner_->next_idle = g_runners.idle;
    g_runners.idle = runner_;
    ++g_runners.idle_count;
  } else {
    // Under the lock: the runner deletes its state once it has the lock.
    runner_->ending = true;
    runner_->wake.notify_one();
  }
}

void OwnThread::run(const std::function<void()>& work) {
  if (runner_ == nullptr) {
    work();
    return;
  }
  RunnerCall call;
  call.work = &work;
  const auto done = [&call] { return call.done.load(std::memory_order_acquire); };
  std::unique_lock<std::mutex> guard(g_runners.lock);
  runner_->call.store(&call, std::memory_order_release);
  runner_->wake.notify_one();
  while (!done()) {
    call.finished.wait(guard);
    if (done()) break;
    // Woken as the run nears its end (or for nothing, rarely).
    guard.unlock();
    poll_awhile(done);
    guard.lock();
  }
  guard.unlock();
  if (call.failure) std::rethrow_exception(call.failure);
}

void own_thread_work_ending() noexcept {
  // The holder ends the run only once it is done, so its condition is
  // still there.
  if (t_runner_call != nullptr) t_runner_call->finished.notify_one();
}

void run_on_own_thread(const std::function<void()>& work) { OwnThread().run(work); }

void adopt_pool_after_fork() {
  const std::uint64_t now = this_process();
  if (now == g_process) return;
  g_process = now;
  if (g_pool_touched.load()) g_sequential.store(true);
}

}  // namespace orvel
