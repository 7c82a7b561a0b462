#include "rules/trips/duplicate_trip.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/siphash.hpp"
#include "util/parallel.hpp"

namespace orvel {

namespace {

struct DuplicateTrip {
  static constexpr NoticeKindInfo kind{"duplicate_trip", NoticeSeverity::Warning,
                                       "Duplicate trips found (same service, route, stop times)"};
  Field<"tripCount", std::uint64_t> trip_count;
  Field<"exampleTripIds", std::string> example_trip_ids;
};

// The stop_times records of each trip_id, an empty one included, in record
// order: one flat array of positions and one range per trip_id.
class StopTimesInFileOrder {
 public:
  explicit StopTimesInFileOrder(std::span<const StopTime> stop_times) {
    std::vector<std::uint32_t> slot(stop_times.size());
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < stop_times.size(); ++i) {
      const auto [it, added] =
          slot_of_.try_emplace(stop_times[i].trip_id, static_cast<std::uint32_t>(sizes.size()));
      if (added) sizes.push_back(0);
      slot[i] = it->second;
      ++sizes[it->second];
    }
    offsets_.resize(sizes.size() + 1);
    for (std::size_t s = 0; s < sizes.size(); ++s) offsets_[s + 1] = offsets_[s] + sizes[s];
    rows_.resize(stop_times.size());
    for (std::size_t s = 0; s < sizes.size(); ++s) sizes[s] = offsets_[s];
    for (std::size_t i = 0; i < stop_times.size(); ++i) {
      rows_[sizes[slot[i]]++] = static_cast<std::uint32_t>(i);
    }
  }

  std::span<const std::uint32_t> find(StringId trip_id) const noexcept {
    const auto it = slot_of_.find(trip_id);
    if (it == slot_of_.end()) return {};
    return std::span<const std::uint32_t>(rows_).subspan(
        offsets_[it->second], offsets_[it->second + 1] - offsets_[it->second]);
  }

 private:
  boost::unordered_flat_map<StringId, std::uint32_t> slot_of_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> rows_;
};

// An optional value as a 64-bit presence marker, then the value if present.
template <class Opt, class Write>
void write_optional(rules::SipHasher13& hasher, const Opt& value, Write write) {
  hasher.write_u64(value.has_value() ? 1 : 0);
  if (value.has_value()) write(*value);
}

// The digest of a trip's signature: service, route, direction, block, shape
// and its stop times in file order (stop, arrival, departure).
std::uint64_t trip_signature_digest(const Trip& trip, std::span<const StopTime> stop_times,
                                    std::span<const std::uint32_t> rows) noexcept {
  rules::SipHasher13 hasher;
  hasher.write_u32(trip.service_id);
  hasher.write_u32(trip.route_id);
  write_optional(hasher, trip.direction_id,
                 [&](BinaryFlag d) { hasher.write_u64(static_cast<std::uint64_t>(d)); });
  write_optional(hasher, trip.block_id, [&](StringId id) { hasher.write_u32(id); });
  write_optional(hasher, trip.shape_id, [&](StringId id) { hasher.write_u32(id); });
  if (rows.empty()) hasher.write_u32(0);
  for (const std::uint32_t i : rows) {
    const StopTime& st = stop_times[i];
    hasher.write_u32(st.stop_id);
    const auto write_time = [&](GtfsTime t) {
      hasher.write_u32(static_cast<std::uint32_t>(t.seconds));
    };
    write_optional(hasher, st.arrival_time, write_time);
    write_optional(hasher, st.departure_time, write_time);
  }
  return hasher.finish();
}

}  // namespace

void DuplicateTripValidator::validate(RuleContext& ctx) const {
  if (!ctx.google_rules()) return;
  const std::span<const Trip> trips = ctx.table<Trip>().records();
  const std::span<const StopTime> stop_times = ctx.table<StopTime>().records();
  const StopTimesInFileOrder by_trip(stop_times);

  // Digests are pure; computed on the pool, grouped here in trips.txt order.
  std::vector<std::uint64_t> digest(trips.size());
  parallel_for_each_index(trips.size(), [&](std::size_t i) {
    digest[i] = trip_signature_digest(trips[i], stop_times, by_trip.find(trips[i].trip_id));
  });
  boost::unordered_flat_map<std::uint64_t, std::uint32_t> first_of_digest;
  std::vector<std::uint32_t> group_of(trips.size());
  std::vector<std::uint32_t> sizes;
  for (std::size_t i = 0; i < trips.size(); ++i) {
    const auto [it, added] =
        first_of_digest.try_emplace(digest[i], static_cast<std::uint32_t>(sizes.size()));
    if (added) sizes.push_back(0);
    group_of[i] = it->second;
    ++sizes[it->second];
  }

  // Only groups of two or more trips are reported: their trip id texts,
  // each group sorted by text (stable), the groups by their first text
  // (stable, so groups starting with equal texts keep their first appearance).
  std::vector<std::vector<std::string_view>> groups;
  std::vector<std::int64_t> slot(sizes.size(), -1);
  for (std::size_t i = 0; i < trips.size(); ++i) {
    const std::uint32_t g = group_of[i];
    if (sizes[g] < 2) continue;
    if (slot[g] < 0) {
      slot[g] = static_cast<std::int64_t>(groups.size());
      groups.emplace_back().reserve(sizes[g]);
    }
    groups[static_cast<std::size_t>(slot[g])].push_back(ctx.text(trips[i].trip_id));
  }
  for (auto& ids : groups) std::stable_sort(ids.begin(), ids.end());
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.front() < b.front(); });

  for (const auto& ids : groups) {
    std::string examples;
    for (std::size_t k = 0; k < std::min<std::size_t>(ids.size(), 5); ++k) {
      if (k > 0) examples += ", ";
      examples += ids[k];
    }
    ctx.emit(DuplicateTrip{.trip_count = ids.size(), .example_trip_ids = std::move(examples)});
  }
}

}  // namespace orvel
