#include "util/parallel.hpp"

#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(JoinBoth, RunsBothSidesEvenWhenOneFails) {
  std::atomic<bool> right_done{false};
  EXPECT_THROW(orvel::join_both([] { throw std::runtime_error("left"); },
                                [&] { right_done = true; }),
               std::runtime_error);
  EXPECT_TRUE(right_done);
}

TEST(JoinBoth, RethrowsTheLeftFailureWhenBothFail) {
  try {
    orvel::join_both([] { throw std::runtime_error("left"); },
                     [] { throw std::logic_error("right"); });
    FAIL() << "expected a failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "left");
  }
}

TEST(JoinBoth, FirstSideRunsAtOnceOnTheCallingThread) {
  for (int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    tbb::task_arena arena(workers);
    arena.execute([&] {
      const std::thread::id caller = std::this_thread::get_id();
      std::mutex lock;
      std::vector<std::string> order;
      std::thread::id first_side;
      orvel::join_both(
          [&] {
            first_side = std::this_thread::get_id();
            std::lock_guard<std::mutex> guard(lock);
            order.push_back("first");
          },
          [&] {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back("second");
          });
      EXPECT_EQ(first_side, caller);
      ASSERT_EQ(order.size(), 2u);
      // With one worker nothing can take the second side before the first
      // side has run.
      if (workers == 1) {
        EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
      }
    });
  }
}

// A join tree of the given depth over 2^depth leaves; leaf `failing` (if
// any) throws its own index.
void join_tree(int depth, int first_leaf, const std::vector<int>& failing,
               std::atomic<int>& leaves) {
  if (depth == 0) {
    leaves++;
    for (int f : failing) {
      if (f == first_leaf) throw std::runtime_error(std::to_string(f));
    }
    return;
  }
  const int half = 1 << (depth - 1);
  orvel::join_both([&] { join_tree(depth - 1, first_leaf, failing, leaves); },
                   [&] { join_tree(depth - 1, first_leaf + half, failing, leaves); });
}

TEST(JoinBoth, NestedJoinsFinishOnEveryPoolSizeAndTheLeftmostFailureWins) {
  struct Case {
    std::vector<int> failing;
    std::string winner;  // empty: no failure
  };
  const std::vector<Case> cases = {
      {{}, ""}, {{63}, "63"}, {{40, 7, 63}, "7"}, {{32, 31}, "31"}, {{0, 1}, "0"},
  };
  for (int workers : {1, 2, 8}) {
    tbb::task_arena arena(workers);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << workers << " workers, winner " << c.winner);
      std::atomic<int> leaves{0};
      std::string thrown;
      arena.execute([&] {
        try {
          join_tree(6, 0, c.failing, leaves);
        } catch (const std::runtime_error& e) {
          thrown = e.what();
        }
      });
      EXPECT_EQ(leaves.load(), 64);  // every leaf ran, failures or not
      EXPECT_EQ(thrown, c.winner);
    }
  }
}

TEST(RunIsolated, RethrowsAfterTheParallelWorkEnded) {
  std::atomic<int> done{0};
  EXPECT_THROW(orvel::run_isolated([&] {
                 orvel::parallel_for_each_index(64, [&](std::size_t i) {
                   done++;
                   if (i == 5) throw std::runtime_error("chunk");
                 });
               }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 64);
}

TEST(ParallelForEachIndex, VisitsEveryIndexOnceAndReportsLowestFailure) {
  constexpr std::size_t n = 1000;
  std::vector<std::atomic<int>> hits(n);
  try {
    orvel::parallel_for_each_index(n, [&](std::size_t i) {
      hits[i]++;
      if (i == 700 || i == 300) throw std::out_of_range(std::to_string(i));
    });
    FAIL() << "expected a failure";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "300");
  }
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);
  EXPECT_GE(orvel::pool_concurrency(), 1u);
}

// ---- the pool across fork() ---------------------------------------------------------

using namespace std::chrono_literals;

// Waits for the child `pid`, or for any child (-1), for at most a minute:
// its exit status, -2 when it did not exit, -1 when there is none, and -3
// when time ran out (a child named by its id is killed then), so that a
// hang never stops the suite.
int wait_bounded(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      return -3;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// Forks, runs `child` in the child and ends it with the returned status.
// Returns the child's exit status, or a failure (see wait_bounded).
int in_forked_child(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 100;
    try {
      status = child();
    } catch (...) {
    }
    ::_exit(status);
  }
  return pid < 0 ? -1 : wait_bounded(pid);
}

// The threads that took part in a parallel loop whose pieces take a while.
std::set<std::thread::id> threads_of_parallel_work() {
  std::mutex lock;
  std::set<std::thread::id> ids;
  orvel::parallel_for_each_index(64, [&](std::size_t) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> guard(lock);
    ids.insert(std::this_thread::get_id());
  });
  return ids;
}

const bool kManyCpus = std::thread::hardware_concurrency() > 1;

// In a child of a process that used the pool, the helpers keep their
// contracts, running every piece on the calling thread.
int check_sequential_helpers() {
  if (!orvel::pool_runs_sequentially() || orvel::pool_concurrency() != 1) return 1;
  const std::thread::id caller = std::this_thread::get_id();
  if (threads_of_parallel_work() != std::set<std::thread::id>{caller}) return 2;
  std::vector<int> hits(1000, 0);
  try {
    orvel::parallel_for_each_index(hits.size(), [&](std::size_t i) {
      hits[i]++;
      if (i == 700 || i == 300) throw std::out_of_range(std::to_string(i));
    });
    return 3;
  } catch (const std::out_of_range& e) {
    if (std::string(e.what()) != "300") return 4;
  }
  for (int h : hits) {
    if (h != 1) return 5;
  }
  bool right = false;
  try {
    orvel::join_both([] { throw std::runtime_error("left"); }, [&] { right = true; });
    return 6;
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) != "left" || !right) return 7;
  }
  std::size_t covered = 0;
  orvel::parallel_for_ranges(500,
                             [&](std::size_t begin, std::size_t end) { covered += end - begin; });
  if (covered != 500) return 8;
  int isolated = 0;
  orvel::run_isolated([&] { ++isolated; });
  return isolated == 1 ? 0 : 9;
}

// Work run on a thread of its own hands its pieces to the pool from there:
// the caller, a thread of the program's that never handed work to the pool,
// stays unregistered with the pool's library, and gets the work's failure.
TEST(RunOnOwnThread, TheCallerStaysUnknownToThePoolAndGetsTheFailure) {
  std::thread caller([] {
    const std::thread::id self = std::this_thread::get_id();
    const int unregistered = tbb::task_arena::not_initialized;
    ASSERT_EQ(tbb::this_task_arena::current_thread_index(), unregistered);
    std::set<std::thread::id> workers;
    orvel::run_on_own_thread([&] { workers = threads_of_parallel_work(); });
    EXPECT_FALSE(workers.empty());
    EXPECT_EQ(workers.count(self), 0u);
    EXPECT_EQ(tbb::this_task_arena::current_thread_index(), unregistered);
    try {
      orvel::run_on_own_thread([] { throw std::out_of_range("from the work"); });
      ADD_FAILURE() << "the failure did not come back";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "from the work");
    }
  });
  caller.join();
}

// A child of a process that used the pool never touches its copy (the copy
// may hold a lock of a worker that did not come along), whether the pool
// was at work at the moment of the fork or idle, and whether or not the
// child's first parallel work comes before or after its adoption of the
// copy; the parent goes on with its pool.
TEST(PoolAcrossFork, AChildOfAProcessThatUsedThePoolRunsSequentially) {
  orvel::prepare_pool();
  enum class AtFork { Idle, AtWork };
  for (const AtFork at_fork : {AtFork::Idle, AtFork::AtWork}) {
    SCOPED_TRACE(static_cast<int>(at_fork));
    (void)threads_of_parallel_work();  // the workers are up
    std::atomic<bool> stop{false};
    std::thread busy;
    if (at_fork == AtFork::AtWork) {
      busy = std::thread([&stop] {
        while (!stop.load()) (void)threads_of_parallel_work();
      });
    }
    const int status = in_forked_child([] {
      orvel::adopt_pool_after_fork();
      orvel::adopt_pool_after_fork();  // a second call changes nothing
      return check_sequential_helpers();
    });
    stop.store(true);
    if (busy.joinable()) busy.join();
    EXPECT_EQ(status, 0);
    // Adopting in the process that started the pool does nothing.
    orvel::adopt_pool_after_fork();
    EXPECT_FALSE(orvel::pool_runs_sequentially());
    if (kManyCpus) {
      EXPECT_GE(threads_of_parallel_work().size(), 2u);
    }
  }
}

// ---- threads of the module's own ----------------------------------------------------

// The kernel's id of the calling thread: unlike std::thread::id, never that
// of an earlier thread whose stack the C library reused.
pid_t kernel_thread_id() { return ::gettid(); }

std::size_t threads_in_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// Runs `holders` holders at once, each from a thread of the program's, whose
// works all wait until every one of them runs; returns the threads the works
// ran on, and whether they all met within the minute.
std::pair<std::set<pid_t>, bool> run_holders_at_once(std::size_t holders) {
  std::mutex lock;
  std::condition_variable arrived;
  std::size_t inside = 0;
  bool all_met = true;
  std::set<pid_t> runners;
  std::vector<std::thread> callers;
  for (std::size_t h = 0; h < holders; ++h) {
    callers.emplace_back([&] {
      orvel::run_on_own_thread([&] {
        std::unique_lock<std::mutex> guard(lock);
        runners.insert(kernel_thread_id());
        ++inside;
        arrived.notify_all();
        if (!arrived.wait_for(guard, 60s, [&] { return inside == holders; })) all_met = false;
      });
    });
  }
  for (std::thread& caller : callers) caller.join();
  return {runners, all_met};
}

// Holders one after another get the same thread, never their own.
TEST(OwnThread, HoldersOneAfterAnotherReuseOneThread) {
  std::set<pid_t> runners;
  for (int call = 0; call < 20; ++call) {
    orvel::run_on_own_thread([&] { runners.insert(kernel_thread_id()); });
  }
  EXPECT_EQ(runners.size(), 1u);
  EXPECT_EQ(runners.count(kernel_thread_id()), 0u);
}

// Holders at once never wait for one another: each has a thread to itself.
// Once given back, at most one thread per hardware thread stays idle, and
// the others end.
TEST(OwnThread, EveryHolderHasAThreadAndAtMostOnePerHardwareThreadStaysIdle) {
  const std::size_t bound = std::max(std::thread::hardware_concurrency(), 1u);
  const std::size_t before = threads_in_process();
  const std::size_t holders = 2 * bound + 4;
  const auto [runners, all_met] = run_holders_at_once(holders);
  EXPECT_TRUE(all_met);
  EXPECT_EQ(runners.size(), holders);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (threads_in_process() > before + bound && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_LE(threads_in_process(), before + bound);
  // The idle ones serve the next holders.
  const auto [again, met_again] = run_holders_at_once(bound);
  EXPECT_TRUE(met_again);
  EXPECT_EQ(again.size(), bound);
}

// A holder whose work tells it, early, that the end is near still waits for
// the end, and gets the work's outcome, however long the rest takes.
TEST(OwnThread, AHolderWokenBeforeTheEndWaitsForTheEnd) {
  for (const auto rest : {0ms, 1ms, 20ms}) {
    SCOPED_TRACE(rest.count());
    int result = 0;
    orvel::run_on_own_thread([&] {
      orvel::own_thread_work_ending();
      std::this_thread::sleep_for(rest);
      result = 42;
    });
    EXPECT_EQ(result, 42);
    try {
      orvel::run_on_own_thread([&] {
        orvel::own_thread_work_ending();
        std::this_thread::sleep_for(rest);
        throw std::out_of_range("after the end was near");
      });
      ADD_FAILURE() << "the failure did not come back";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "after the end was near");
    }
  }
  orvel::own_thread_work_ending();  // elsewhere it does nothing
}

// A child forked from a process with threads of its own (idle, or held by
// another thread at the fork) has none of them: its work runs on its calling
// thread, also before it adopts its pool, and never waits for a thread that
// did not come along.
TEST(OwnThread, AForkedChildRunsTheWorkOnItsCaller) {
  orvel::run_on_own_thread([] {});
  enum class AtFork { Idle, Held };
  for (const AtFork at_fork : {AtFork::Idle, AtFork::Held}) {
    SCOPED_TRACE(static_cast<int>(at_fork));
    std::atomic<bool> stop{false};
    std::thread holder;
    if (at_fork == AtFork::Held) {
      holder = std::thread([&stop] {
        while (!stop.load()) {
          orvel::run_on_own_thread([] { std::this_thread::sleep_for(100us); });
        }
      });
    }
    const int status = in_forked_child([] {
      for (int round = 1; round <= 2; ++round) {
        pid_t ran_on = 0;
        orvel::run_on_own_thread([&] { ran_on = kernel_thread_id(); });
        if (ran_on != kernel_thread_id()) return round;
        orvel::adopt_pool_after_fork();
      }
      return 0;
    });
    stop.store(true);
    if (holder.joinable()) holder.join();
    EXPECT_EQ(status, 0);
  }
  // The parent keeps its threads.
  pid_t ran_on = 0;
  orvel::run_on_own_thread([&] { ran_on = kernel_thread_id(); });
  EXPECT_NE(ran_on, kernel_thread_id());
}

// A descendant of the process that started the threads which got that
// process's id back (a pid that wrapped around, or one set in a pid
// namespace) is a forked child like any other: its work runs on its calling
// thread, and its pool runs the helpers sequentially. It never takes a copy
// of a thread that lives only in the ended owner.
//
// In a pid namespace of its own, the owner P (its second process) starts a
// thread, forks C and ends; C sets the namespace's last id so that its next
// child G gets P's id. Needs root where pid namespaces may be made.
enum PidReuse : int {
  kReused = 0,
  kNoNamespace = 70,    // unshare refused
  kNoOwnThread = 71,    // the test process had used the pool before: P has no thread
  kOwnerAlive = 72,     // P's id still taken when G was to be forked
  kIdNotSet = 73,       // ns_last_pid could not be written
  kOtherId = 74,        // G did not get P's id
  kRanElsewhere = 75,   // G's work did not run on G's calling thread
  kNotSequential = 76,  // G's pool would be the copy
};

bool write_last_pid(pid_t last) {
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(last);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

int grandchild_with_the_owners_id(pid_t owner) {
  if (::getpid() != owner) return kOtherId;
  pid_t ran_on = 0;
  orvel::run_on_own_thread([&] { ran_on = kernel_thread_id(); });
  if (ran_on != kernel_thread_id()) return kRanElsewhere;
  orvel::adopt_pool_after_fork();
  return orvel::pool_runs_sequentially() ? kReused : kNotSequential;
}

int owner_that_forks_and_ends() {
  orvel::adopt_pool_after_fork();  // as the module does before a run
  pid_t ran_on = 0;
  orvel::run_on_own_thread([&] { ran_on = kernel_thread_id(); });
  if (ran_on == kernel_thread_id()) return kNoOwnThread;
  const pid_t owner = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child > 0) ::_exit(kReused);  // P ends; C goes on, reaped by the namespace's first process
  // C: waits until P's id is free, then has it given to its next child.
  int status = kOwnerAlive;
  for (int wait = 0; wait < 12000; ++wait) {
    if (::kill(owner, 0) != 0 && errno == ESRCH) {
      status = !write_last_pid(owner - 1)
                   ? kIdNotSet
                   : in_forked_child([owner] { return grandchild_with_the_owners_id(owner); });
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  ::_exit(status);
}

TEST(OwnThread, ADescendantWithTheOwnersProcessIdRunsTheWorkOnItsCaller) {
  const int status = in_forked_child([] {
    if (::unshare(CLONE_NEWPID) != 0) return static_cast<int>(kNoNamespace);
    // The namespace's first process: P's parent, and C's once P has ended.
    return in_forked_child([] {
      const int owner = in_forked_child(owner_that_forks_and_ends);
      if (owner != kReused) return owner;
      return wait_bounded(-1);  // C, reaped here once P has ended
    });
  });
  if (status == kNoNamespace) GTEST_SKIP() << "no pid namespace can be made here (needs root)";
  if (status == kIdNotSet) GTEST_SKIP() << "the pid namespace's last id cannot be set here";
  if (status == kNoOwnThread) GTEST_SKIP() << "the test process used the pool before; run it alone";
  EXPECT_EQ(status, kReused);
}

}  // namespace
