// Allocations of our own code, and of the C++ runtime used by it, must come
// from mimalloc.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
