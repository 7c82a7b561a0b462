// Allocations of our own code, and of the C++ runtime used by it, must come
// from mimalloc.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

#ifdef ORVEL_SANITIZE
constexpr bool kReplaced = false;
#else
constexpr bool kReplaced = true;
#endif

TEST(Allocator, NewedObjectsComeFromMimalloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  auto value = std::make_unique<long>(42);
  EXPECT_TRUE(mi_is_in_heap_region(value.get()));
  std::vector<int> numbers(1000, 7);
  EXPECT_TRUE(mi_is_in_heap_region(numbers.data()));
}

TEST(Allocator, AlignedAllocationsComeFromMimalloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  struct alignas(256) Wide {
    char bytes[256];
  };
  auto wide = std::make_unique<Wide>();
  EXPECT_TRUE(mi_is_in_heap_region(wide.get()));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 256, 0u);
}

// Running out of memory is an exception the boundaries can catch, never an
// abort of the host process.
TEST(Allocator, ExhaustionThrowsBadAlloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  EXPECT_THROW(static_cast<void>(::operator new(huge)), std::bad_alloc);
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_THROW(static_cast<void>(::operator new(huge, std::align_val_t{64})), std::bad_alloc);
}

TEST(Allocator, RuntimeAllocationsComeFromMimalloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  std::ostringstream out;
  for (int i = 0; i < 100; ++i) out << "row " << i << ',';
  const std::string text = out.str();
  ASSERT_GT(text.size(), 100u);
  EXPECT_TRUE(mi_is_in_heap_region(text.data()));

  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    "gtfs_orvel_allocator_check_with_a_long_name";
  const std::string native = dir.native();
  EXPECT_TRUE(mi_is_in_heap_region(native.data()));
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::exists(dir.parent_path(), ec));
}

// Waits, bounded, for a forked child; its exit code, or -1 when it was killed
// by a signal or did not end within 60 s (then it is killed).
int wait_for_child(pid_t pid) {
  int status = 0;
  for (int waited = 0; waited < 600; ++waited) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::usleep(100'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Whether the page holding `p` is mapped in this process.
bool page_mapped(const void* p) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) / page * page), 1,
                   &resident) == 0;
}

// Runs `child` in a child forked while two threads start and end threads
// that allocate (leaving memory of ended threads behind for mimalloc to
// collect): mimalloc's state may be copied in the middle of their work, and
// its code must not run in the child. The child's exit code, or -1 (killed
// by a signal, or still running after 60 s).
template <class F>
int in_child_forked_beside_churn(F&& child) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int i = 0; i < 2; ++i) {
    churn.emplace_back([&stop] {
      while (!stop.load()) {
        std::thread([] { std::vector<std::string> texts(64, std::string(200, 't')); }).join();
      }
    });
  }
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  stop.store(true);
  for (std::thread& t : churn) t.join();
  if (pid < 0) return -1;
  return wait_for_child(pid);
}

struct alignas(256) Wide {
  char bytes[256];
};
struct alignas(8192) PageWide {
  char bytes[100];
};

// A forked child allocates without mimalloc, aligned as asked, and gives its
// blocks back: a large one is unmapped at once. A block that mimalloc made
// before the fork is never given to another allocator: neither an ordinary
// one nor one over 1 GiB, which mimalloc maps high above the addresses its
// segment map covers.
TEST(Allocator, AForkedChildGivesEveryBlockBackToTheAllocatorItCameFrom) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  auto from_parent = std::make_unique<std::vector<char>>(1 << 20, 'p');
  auto huge_from_parent = std::make_unique<std::vector<char>>((std::size_t{3} << 29) + 5, 'h');
  auto wide_from_parent = std::make_unique<Wide>();
  auto page_wide_from_parent = std::make_unique<PageWide>();
  ASSERT_TRUE(mi_is_in_heap_region(from_parent->data()));
  const int outcome = in_child_forked_beside_churn([&] {
    int failures = 0;
    const auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
    for (int round = 0; round < 20; ++round) {
      auto numbers = std::make_unique<std::vector<int>>(1000, round);
      auto big = std::make_unique<std::vector<char>>(std::size_t{64} << 20, 'c');
      auto wide = std::make_unique<Wide>();
      auto page_wide = std::make_unique<PageWide>();
      auto tiny = std::make_unique<char>('t');
      check(!mi_is_in_heap_region(numbers->data()) && !mi_is_in_heap_region(big->data()) &&
            !mi_is_in_heap_region(wide.get()) && !mi_is_in_heap_region(page_wide.get()));
      check(reinterpret_cast<std::uintptr_t>(wide.get()) % alignof(Wide) == 0);
      check(reinterpret_cast<std::uintptr_t>(page_wide.get()) % alignof(PageWide) == 0);
      check(reinterpret_cast<std::uintptr_t>(numbers->data()) % 16 == 0);
      const char* big_data = big->data();
      big.reset();
      check(!page_mapped(big_data));
    }
    check((*from_parent)[12345] == 'p' && (*huge_from_parent)[(std::size_t{3} << 29)] == 'h');
    from_parent.reset();
    huge_from_parent.reset();
    wide_from_parent.reset();
    page_wide_from_parent.reset();
    return failures == 0 ? 0 : 1;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_TRUE(mi_is_in_heap_region(std::make_unique<long>(1).get()));
}

// A child's own child gives back what the child made, to the C library and
// the system: the marks of the child's blocks hold in every process it forks.
TEST(Allocator, AGrandchildGivesBackTheBlocksItsParentMade) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  const int outcome = in_child_forked_beside_churn([] {
    auto small = std::make_unique<std::vector<int>>(1000, 1);
    auto big = std::make_unique<std::vector<char>>(std::size_t{8} << 20, 'b');
    const char* big_data = big->data();
    const pid_t pid = ::fork();
    if (pid == 0) {
      small.reset();
      big.reset();
      ::_exit(page_mapped(big_data) ? 1 : 0);
    }
    return pid > 0 ? wait_for_child(pid) : 2;
  });
  EXPECT_EQ(outcome, 0);
}

}  // namespace
