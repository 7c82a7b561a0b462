// Allocations of our own code, and of the C++ runtime used by it, must come
// from mimalloc.
#include <gtest/gtest.h>
#include <mimalloc.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef ORVEL_SANITIZE
// Sanitizer builds keep the default allocator, so both tests skip instead of checking heap regions
// that mimalloc does not own.
constexpr bool kReplaced = false;
#else
constexpr bool kReplaced = true;
#endif

TEST(Allocator, NewedObjectsComeFromMimalloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  auto value = std::make_unique<long>(42);
  // mi_is_in_heap_region is true only for pointers inside memory mimalloc manages, so this shows
  // operator new itself was routed to it.
  EXPECT_TRUE(mi_is_in_heap_region(value.get()));
  std::vector<int> numbers(1000, 7);
  EXPECT_TRUE(mi_is_in_heap_region(numbers.data()));
}

TEST(Allocator, RuntimeAllocationsComeFromMimalloc) {
  if (!kReplaced) GTEST_SKIP() << "sanitizer build keeps the default allocator";
  std::ostringstream out;
  for (int i = 0; i < 100; ++i) out << "row " << i << ',';
  const std::string text = out.str();
  // Past 100 characters the string cannot sit in its inline small-string storage, so data() points
  // into a heap block.
  ASSERT_GT(text.size(), 100u);
  EXPECT_TRUE(mi_is_in_heap_region(text.data()));

  // The long file name pushes the path beyond small-string storage, so native() has to allocate.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    "gtfs_orvel_allocator_check_with_a_long_name";
  const std::string native = dir.native();
  EXPECT_TRUE(mi_is_in_heap_region(native.data()));
  std::error_code ec;
  // The error_code overload reports a missing directory as false instead of throwing.
  EXPECT_TRUE(std::filesystem::exists(dir.parent_path(), ec));
}

}  // namespace
