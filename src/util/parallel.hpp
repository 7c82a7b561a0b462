// Access to the shared work-stealing pool and the fork-join helpers built on
// it. The pool has its default size (one worker per CPU) and is created on
// first use.
//
// No exception ever crosses into the pool's own code (the module carries its
// own copy of the C++ runtime and unwinder, which cannot unwind through the
// pool library's frames): every task body runs
// inside a barrier that captures what it throws, and the helpers rethrow
// after all sides have finished. This also means a failing side never
// cancels its siblings: both sides of a join always run to completion.
//
// The pool across fork(): a forked child holds a copy of the pool but none
// of its workers, only the thread that forked, and the copy (with the
// pool's allocator) may have been taken in the middle of another thread's
// work, holding a lock that nobody in the child will ever release. So a
// child never touches a copy of a pool that its parent used: the helpers
// below run their pieces one after another on the calling thread there, for
// the rest of its life. A child of a process that never used the pool
// starts a pool of its own with its first parallel work. Nothing is done
// before a fork, and nothing ever waits for one.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

namespace orvel {

// Number of worker threads the pool runs with (1 when the helpers run
// sequentially on this thread).
std::size_t pool_concurrency();

// Sets the pool library up now, if it is not yet, on a thread of its own
// while the caller waits. Its one-time setup reads the library's settings
// from the environment: a caller that must not let other threads read the
// environment calls this first, where it can. It also keeps the pool for
// the life of the process, so that its workers outlast the threads of their
// own that hand it work. Later calls do nothing.
void prepare_pool();

namespace detail {
struct Runner;
}  // namespace detail

// A thread of the module's own, held from construction to destruction, that
// runs work which hands pieces to the pool on behalf of a thread that must
// not be registered with the pool's library (see above). The threads are
// kept from holder to holder: each holder has one to itself, taken idle or
// started, and at most one per hardware thread stays idle once given back.
// Taking one wakes it, so that it is up by the time the work comes: take it
// before preparing the work.
//
// Where the helpers run sequentially, in a forked child of the process that
// started the threads, and when no thread can be started, there is no thread
// and `run` runs the work on the calling thread.
class OwnThread {
 public:
  OwnThread() noexcept;
  ~OwnThread();
  OwnThread(const OwnThread&) = delete;
  OwnThread& operator=(const OwnThread&) = delete;

  // Runs `work` on the thread and waits for it; what `work` throws is
  // rethrown here. One run at a time.
  void run(const std::function<void()>& work);

 private:
  detail::Runner* runner_ = nullptr;
};

// Called by work that an OwnThread runs once what is left of it is short:
// the holder, asleep while it waits, is woken now, so that it is up by the
// time the work ends. Does nothing elsewhere.
void own_thread_work_ending() noexcept;

// Runs `work` on a thread of the module's own, taken for the call, and
// waits for it (see OwnThread).
void run_on_own_thread(const std::function<void()>& work);

// Called in a process that may be a forked child, before its first parallel
// work there, by one thread at a time: the first call in a child decides,
// from what its parent did before the fork, whether the child starts a pool
// of its own (the parent never used the pool) or runs the helpers on the
// calling thread for the rest of its life. Later calls, and every call in
// the process that started the pool, do nothing.
void adopt_pool_after_fork();

// Whether the helpers run their pieces one after another on the calling
// thread (in a forked child of a process that used the pool). When they do
// not, the pool counts as used from this call on: every helper asks before
// it touches the pool, so a child forked afterwards never touches its copy.
bool pool_runs_sequentially() noexcept;

namespace detail {

template <class F>
void run_captured(F& f, std::exception_ptr& failure) noexcept {
  try {
    f();
  } catch (...) {
    failure = std::current_exception();
  }
}

}  // namespace detail

// Runs `a` and `b` in parallel and waits for both: `b` is offered to the
// pool as a task and `a` runs at once on the calling thread, which then takes
// `b` back or, while another worker runs it, executes other tasks of the
// pool until it has ended (a pool wait, so one worker cannot deadlock on
// nested joins). If either side throws, the other still runs to completion;
// then the first failure (that of `a` when both fail) is rethrown.
template <class A, class B>
void join_both(A&& a, B&& b) {
  std::exception_ptr fa;
  std::exception_ptr fb;
  if (pool_runs_sequentially()) {
    detail::run_captured(a, fa);
    detail::run_captured(b, fb);
    if (fa) std::rethrow_exception(fa);
    if (fb) std::rethrow_exception(fb);
    return;
  }
  tbb::task_group group;
  group.run([&]() noexcept { detail::run_captured(b, fb); });
  detail::run_captured(a, fa);
  group.wait();
  if (fa) std::rethrow_exception(fa);
  if (fb) std::rethrow_exception(fb);
}

// Runs `f` isolated from unrelated work of the pool: while it waits for its
// own parallel work, the calling thread takes no other task. A failure of `f`
// is rethrown after the isolation has ended.
template <class F>
void run_isolated(F&& f) {
  if (pool_runs_sequentially()) {
    f();
    return;
  }
  std::exception_ptr failure;
  tbb::this_task_arena::isolate([&]() noexcept { detail::run_captured(f, failure); });
  if (failure) std::rethrow_exception(failure);
}

// Calls body(i) for every i in [0, n) on the pool, each index once. Every
// index runs even if some throw; afterwards the failure of the lowest failing
// index is rethrown, so the reported failure does not depend on timing.
template <class Body>
void parallel_for_each_index(std::size_t n, Body&& body) {
  if (n == 0) return;
  std::exception_ptr first;
  if (pool_runs_sequentially()) {
    for (std::size_t i = 0; i < n; ++i) {
      std::exception_ptr failure;
      auto call = [&] { body(i); };
      detail::run_captured(call, failure);
      if (failure && !first) first = failure;
    }
    if (first) std::rethrow_exception(first);
    return;
  }
  std::mutex lock;
  std::size_t first_index = n;
  tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) noexcept {
    std::exception_ptr failure;
    auto call = [&] { body(i); };
    detail::run_captured(call, failure);
    if (failure) {
      std::lock_guard<std::mutex> guard(lock);
      if (i < first_index) {
        first_index = i;
        first = failure;
      }
    }
  });
  if (first) std::rethrow_exception(first);
}

// Calls body(begin, end) for contiguous ranges that together cover [0, n),
// each index in exactly one range, on the pool; the pool decides the ranges.
// Every range runs even if some throw; afterwards the failure of the range
// with the lowest begin is rethrown.
template <class Body>
void parallel_for_ranges(std::size_t n, Body&& body) {
  if (n == 0) return;
  if (pool_runs_sequentially()) {
    body(std::size_t{0}, n);
    return;
  }
  std::mutex lock;
  std::exception_ptr first;
  std::size_t first_begin = n;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n),
                    [&](const tbb::blocked_range<std::size_t>& r) noexcept {
                      std::exception_ptr failure;
                      auto call = [&] { body(r.begin(), r.end()); };
                      detail::run_captured(call, failure);
                      if (failure) {
                        std::lock_guard<std::mutex> guard(lock);
                        if (r.begin() < first_begin) {
                          first_begin = r.begin();
                          first = failure;
                        }
                      }
                    });
  if (first) std::rethrow_exception(first);
}

}  // namespace orvel
