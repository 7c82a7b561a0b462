// Travel speed: the simulated hash-table order that decides the order of its
// notices, and the rule itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rules/stop_times/travel_speed.hpp"
#include "../rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// A chained hash table as plainly as it can be written: a list per bucket,
// and on every resize each key re-inserted, old buckets in index order.
std::vector<std::uint32_t> simulated_table_order(const std::vector<std::uint32_t>& hashes) {
  std::vector<std::vector<std::uint32_t>> buckets(16);
  std::uint32_t threshold = 12;
  const auto bucket = [&](std::uint32_t h) { return (h ^ (h >> 16)) & (buckets.size() - 1); };
  for (std::uint32_t k = 0; k < hashes.size(); ++k) {
    buckets[bucket(hashes[k])].push_back(k);
    if (k >= threshold) {
      std::vector<std::vector<std::uint32_t>> old = std::move(buckets);
      buckets.assign(old.size() * 2, {});
      threshold = static_cast<std::uint32_t>(static_cast<float>(buckets.size()) * 0.75f);
      for (const auto& list : old) {
        for (const std::uint32_t key : list) buckets[bucket(hashes[key])].push_back(key);
      }
    }
  }
  std::vector<std::uint32_t> order;
  for (const auto& list : buckets) order.insert(order.end(), list.begin(), list.end());
  return order;
}

TEST(TravelSpeedBucketOrder, MatchesAPlainTableAcrossResizes) {
  std::mt19937 random(20240601);
  for (const std::size_t n : {0, 1, 11, 12, 13, 14, 23, 24, 25, 26, 47, 48, 49, 50, 97, 1000, 5000}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint32_t> hashes(n);
      // Small hash ranges force collisions within buckets; full-width ones
      // exercise the high half folded in by h ^ (h >> 16).
      const std::uint32_t range = round % 2 == 0 ? 64u : UINT32_MAX;
      for (auto& h : hashes) h = std::uniform_int_distribution<std::uint32_t>(0, range)(random);
      SCOPED_TRACE(std::to_string(n) + " keys, round " + std::to_string(round));
      ASSERT_EQ(travel_speed::bucket_order(hashes), simulated_table_order(hashes));
    }
  }
}

TEST(TravelSpeedBucketOrder, HighHalfDecidesTheBucketToo) {
  // 0x10000 lands in bucket 1 of 16, after bucket 0's key 0x20 (0x20 & 15 = 0).
  EXPECT_EQ(travel_speed::bucket_order(std::vector<std::uint32_t>{0x10000u, 0x20u, 3u}),
            (std::vector<std::uint32_t>{1, 0, 2}));
}

}  // namespace
}  // namespace orvel
