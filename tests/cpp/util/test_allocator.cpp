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

// A forked child allocates from the C library, and a block of the parent's
// mimalloc is never handed back to mimalloc there: mimalloc's state may have
// been copied in the middle of another thread's work (the fork below is
// made while threads allocate and end, leaving memory behind), and its code
// must not run in the child.
TEST(Allocator, AForkedChildAllocatesFromTheCLibraryAndLeavesMimallocAlone) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  auto from_parent = std::make_unique<std::vector<char>>(1 << 20, 'p');
  ASSERT_TRUE(mi_is_in_heap_region(from_parent->data()));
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
  if (pid == 0) {
    int failures = 0;
    struct alignas(256) Wide {
      char bytes[256];
    };
    for (int round = 0; round < 20; ++round) {
      auto numbers = std::make_unique<std::vector<int>>(1000, round);
      auto big = std::make_unique<std::vector<char>>(std::size_t{64} << 20, 'c');
      auto wide = std::make_unique<Wide>();
      if (mi_is_in_heap_region(numbers->data()) || mi_is_in_heap_region(big->data()) ||
          mi_is_in_heap_region(wide.get()) ||
          reinterpret_cast<std::uintptr_t>(wide.get()) % 256 != 0) {
        ++failures;
      }
    }
    if ((*from_parent)[12345] != 'p') ++failures;
    from_parent.reset();  // the parent's block: left to mimalloc's copy, untouched
    ::_exit(failures == 0 ? 0 : 1);
  }
  stop.store(true);
  for (std::thread& t : churn) t.join();
  ASSERT_GT(pid, 0);
  int status = -1;
  for (int waited = 0; waited < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    ::usleep(100'000);
  }
  if (status == -1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the child did not end within 60 s";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(mi_is_in_heap_region(std::make_unique<long>(1).get()));
}

}  // namespace
