// The narrow index widens from one to two to four bytes a number as larger
// numbers arrive, and every number pushed before and after reads back.
#include "util/narrow_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvel {
namespace {

TEST(NarrowIndex, WidensOnlyAsFarAsTheLargestNumberNeeds) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> values;
    std::size_t width;
  } cases[] = {
      {"empty", {}, 1},
      {"bytes", {0, 255, 7, 255}, 1},
      {"to_two", {3, 255, 256, 0, 65535}, 2},
      {"to_four_at_once", {1, 2, 65536, 9}, 4},
      {"one_then_two_then_four", {200, 300, 70000, 250, 65535, UINT32_MAX}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NarrowIndex index;
    index.reserve(3);
    for (const std::uint32_t v : c.values) index.push_back(v);
    EXPECT_EQ(index.width(), c.width);
    ASSERT_EQ(index.size(), c.values.size());
    EXPECT_EQ(index.empty(), c.values.empty());
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(index[i], c.values[i]) << i;
  }
}

}  // namespace
}  // namespace orvel
