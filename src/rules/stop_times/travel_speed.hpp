// Travel speed: trips whose timetable implies an implausible speed between
// consecutive stops, or between a stop and an earlier one more than 10 km
// away. Trips that run one route through the same stops at the same times
// are judged once, as a group.
//
// The order of the notices is fixed by two simulated hash-table walks: the
// trips are visited in the order a chained table keyed by the trip id texts
// would iterate them, and the groups in the order such a table keyed by the
// trip patterns would. Only texts and first appearance decide them, never
// StringId values, which depend on the interning order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "rules/rule_list.hpp"

namespace orvel::travel_speed {

// The hash of a trip id text: h = 31 * h + u over its UTF-16 code units,
// wrapping at 32 bits, starting at 0.
std::uint32_t trip_id_hash(std::string_view text) noexcept;

// The 32-bit key of a 64-bit pattern hash: its high half XOR its low half.
constexpr std::uint32_t pattern_key_hash(std::uint64_t pattern) noexcept {
  return static_cast<std::uint32_t>(pattern >> 32) ^ static_cast<std::uint32_t>(pattern);
}

// The positions 0..n-1 of n distinct keys with these hashes, in the order a
// chained hash table iterates them after the keys were inserted in position
// order: 16 buckets at first, doubled (and every key re-inserted) once a key
// at 0-based position k >= 3/4 of the bucket count was added; a key goes to
// the end of bucket (h ^ (h >> 16)) & (buckets - 1); the walk takes the
// buckets in index order.
std::vector<std::uint32_t> bucket_order(std::span<const std::uint32_t> hashes);

// SipHash-1-3 (zero keys) of an id text followed by the byte 0xFF.
std::uint64_t id_text_hash(std::string_view text) noexcept;

// The steps of the rule, for measuring them on their own.

// The trips of stop_times.txt (positions in the feed's trip index) in the
// order the rule visits them: bucket_order under trip_id_hash.
std::vector<std::uint32_t> trip_visit_order(const RuleContext& ctx);

// Trips that run one route through the same stops at the same times, as
// groups: patterns in the order of their first trip, each group's trips in
// visit order; trips whose trip or route is unknown take no part.
struct SpeedGroups {
  std::vector<std::uint64_t> patterns;  // the pattern hash of each group
  std::vector<std::uint32_t> offsets;   // group p holds trips[offsets[p], offsets[p + 1])
  std::vector<std::uint32_t> trips;     // positions in the trip index
  std::vector<std::uint32_t> order;     // the groups in the order they are reported

  std::span<const std::uint32_t> members(std::size_t p) const noexcept {
    return std::span<const std::uint32_t>(trips).subspan(offsets[p], offsets[p + 1] - offsets[p]);
  }
};
SpeedGroups speed_groups(const RuleContext& ctx, std::span<const std::uint32_t> trip_order);

}  // namespace orvel::travel_speed
