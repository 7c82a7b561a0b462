#include "rules/stop_times/travel_speed.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::travel_speed {

std::vector<std::uint32_t> bucket_order(std::span<const std::uint32_t> hashes) {
  const std::size_t n = hashes.size();
  if (n == 0) return {};
  // The table doubles after adding the key at position k once k reaches the
  // threshold, 3/4 of the bucket count (exact in single precision for every
  // power of two), and the thresholds grow faster than the positions: so
  // the final bucket count follows from n alone.
  std::uint64_t buckets = 16;
  std::uint64_t threshold = 12;
  while (n - 1 >= threshold) {
    buckets *= 2;
    threshold = buckets - buckets / 4;
  }
  // Appending keeps a bucket's keys in insertion order, and re-inserting
  // old buckets in index order keeps it too (a new bucket draws only on one
  // old bucket). So the walk is a stable sort of the positions by their
  // final bucket: a counting sort over flat arrays.
  const std::uint64_t mask = buckets - 1;
  const auto bucket_of = [mask](std::uint32_t h) {
    return static_cast<std::size_t>((h ^ (h >> 16)) & mask);
  };
  std::vector<std::uint32_t> start(static_cast<std::size_t>(buckets) + 1, 0);
  for (const std::uint32_t h : hashes) ++start[bucket_of(h) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<std::uint32_t> order(n);
  for (std::size_t k = 0; k < n; ++k) {
    order[start[bucket_of(hashes[k])]++] = static_cast<std::uint32_t>(k);
  }
  return order;
}

}  // namespace orvel::travel_speed
