#include "rules/stop_times/travel_speed.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"
#include "rules/siphash.hpp"
#include "util/parallel.hpp"

namespace orvel {

namespace travel_speed {

std::uint32_t trip_id_hash(std::string_view text) noexcept {
  std::uint32_t h = 0;
  rules::for_each_utf16_unit(text, [&h](char16_t unit) { h = 31u * h + unit; });
  return h;
}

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

std::uint64_t id_text_hash(std::string_view text) noexcept {
  rules::SipHasher13 hasher;
  hasher.write_bytes(text);
  const unsigned char end = 0xFF;
  hasher.write_bytes(&end, 1);
  return hasher.finish();
}

}  // namespace travel_speed

namespace {

using travel_speed::SpeedGroups;

// km/h by route type kind: tram, subway, rail, bus, ferry, cable tram, aerial
// lift, funicular, trolleybus, monorail, extended types, any other number.
constexpr std::array<double, 12> kMaxSpeedKph = {100, 150, 500, 150, 80, 30,
                                                 50,  50,  150, 150, 200, 200};

template <bool Far>
struct FastTravel {
  static constexpr NoticeKindInfo kind =
      Far ? NoticeKindInfo{"fast_travel_between_far_stops", NoticeSeverity::Warning,
                           "fast travel between far stops"}
          : NoticeKindInfo{"fast_travel_between_consecutive_stops", NoticeSeverity::Warning,
                           "fast travel between consecutive stops"};
  // The schema lists no fields for these codes.
  static constexpr bool schema_lists_no_fields = true;
  Field<"tripCsvRowNumber", std::uint64_t> trip_csv_row_number;
  Field<"tripId", std::string_view> trip_id;
  Field<"routeId", std::string_view> route_id;
  Field<"speedKph", double> speed_kph;
  Field<"distanceKm", double> distance_km;
  Field<"csvRowNumber1", std::uint64_t> csv_row_number1;
  Field<"stopSequence1", std::uint32_t> stop_sequence1;
  Field<"stopId1", std::string_view> stop_id1;
  Field<"stopName1", std::string_view> stop_name1;
  OmittableField<"departureTime1", GtfsTime> departure_time1;
  Field<"csvRowNumber2", std::uint64_t> csv_row_number2;
  Field<"stopSequence2", std::uint32_t> stop_sequence2;
  Field<"stopId2", std::string_view> stop_id2;
  Field<"stopName2", std::string_view> stop_name2;
  OmittableField<"arrivalTime2", GtfsTime> arrival_time2;
};

// One implausible pair of a trip: positions in its stop-time list.
struct SpeedFinding {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  double speed_kph = 0;
  double distance_km = 0;
  bool far = false;
};

struct LatLon {
  double lat = 0;
  double lon = 0;
};

// The seconds a vehicle is taken to need from departure d to arrival a: a
// minute when the times do not move forward, and a minute more when both
// are whole minutes (a timetable rounded to the minute).
double travel_seconds(GtfsTime departure, GtfsTime arrival) noexcept {
  const std::int64_t dt = std::int64_t{arrival.seconds} - departure.seconds;
  if (dt < 1) return 60.0;
  if (arrival.seconds % 60 == 0 && departure.seconds % 60 == 0) return static_cast<double>(dt + 60);
  return static_cast<double>(dt);
}

double speed_kph(double distance_km, GtfsTime departure, GtfsTime arrival) noexcept {
  return distance_km * 3600.0 / travel_seconds(departure, arrival);
}

// The feed's lookups the rule reads, all keyed by id with the last record
// winning.
struct SpeedTables {
  TableView<Stop> stops;
  TableView<Route> routes;
  TableView<Trip> trips;
  TableView<StopTime> stop_times;
  const IdIndex& stop_by_id;
  const IdIndex& route_by_id;
  const IdIndex& trip_by_id;
  const GroupIndex& stop_times_by_trip;

  explicit SpeedTables(const GtfsFeed& feed)
      : stops(feed.get<Stop>()),
        routes(feed.get<Route>()),
        trips(feed.get<Trip>()),
        stop_times(feed.get<StopTime>()),
        stop_by_id(feed.index().last<&Stop::stop_id>()),
        route_by_id(feed.index().last<&Route::route_id>()),
        trip_by_id(feed.index().last<&Trip::trip_id>()),
        stop_times_by_trip(feed.index().stop_times_by_trip()) {}

  const Stop* stop(StringId id) const noexcept {
    const std::optional<RowIndex> i = stop_by_id.find(id);
    return i ? &stops[*i] : nullptr;
  }

  // Where the stop is: its own coordinates, else its station's, else that
  // station's parent's; no range check.
  std::optional<LatLon> stop_location(StringId stop_id) const noexcept {
    const Stop* s = stop(stop_id);
    for (int level = 0; s != nullptr; ++level) {
      if (s->stop_lat.has_value() && s->stop_lon.has_value()) {
        return LatLon{*s->stop_lat, *s->stop_lon};
      }
      if (level == 2 || !rules::takes_part(s->parent_station)) break;
      s = stop(*s->parent_station);
    }
    return std::nullopt;
  }

  // The stop, unless it is unknown or has coordinates out of range.
  const Stop* valid_stop(StringId stop_id) const noexcept {
    const Stop* s = stop(stop_id);
    if (s == nullptr || !s->stop_lat.has_value() || !s->stop_lon.has_value()) return s;
    const double lat = *s->stop_lat;
    const double lon = *s->stop_lon;
    return std::fabs(lat) <= 90.0 && std::fabs(lon) <= 180.0 ? s : nullptr;
  }
};

// Hashes of id texts, computed once for the ids of stops.txt and routes.txt;
// any other id (a stop_id no stop has) is hashed when asked. Read-only once
// built, so pattern hashing can share it across threads.
class IdHashMemo {
 public:
  IdHashMemo(const RuleContext& ctx, const SpeedTables& tables) : ctx_(&ctx) {
    memo_.reserve(tables.stops.size() + tables.routes.size());
    for (const Stop& stop : tables.stops.records()) add(stop.stop_id);
    for (const Route& route : tables.routes.records()) add(route.route_id);
  }
  std::uint64_t operator()(StringId id) const noexcept {
    const auto it = memo_.find(id);
    return it != memo_.end() ? it->second : travel_speed::id_text_hash(ctx_->text(id));
  }

 private:
  void add(StringId id) {
    if (!memo_.contains(id)) memo_.emplace(id, travel_speed::id_text_hash(ctx_->text(id)));
  }
  const RuleContext* ctx_;
  boost::unordered_flat_map<StringId, std::uint64_t> memo_;
};

// The route's text hash, the stop-time count, then per stop time the stop's
// text hash and both times (-1 when absent).
std::uint64_t trip_pattern_hash(const SpeedTables& tables, const IdHashMemo& memo,
                                StringId route_id, std::span<const RowIndex> rows) noexcept {
  rules::SipHasher13 hasher;
  hasher.write_u64(memo(route_id));
  hasher.write_u64(rows.size());
  for (const RowIndex i : rows) {
    const StopTime& st = tables.stop_times[i];
    hasher.write_u64(memo(st.stop_id));
    hasher.write_i32(st.arrival_time.has_value() ? (*st.arrival_time).seconds : -1);
    hasher.write_i32(st.departure_time.has_value() ? (*st.departure_time).seconds : -1);
  }
  return hasher.finish();
}

// The findings of one trip's stop times against the speed limit: every
// consecutive pair too fast, then at most one far pair.
void find_fast_travel(const SpeedTables& tables, std::span<const RowIndex> rows, double limit,
                      std::vector<double>& distance, std::vector<SpeedFinding>& findings) {
  const std::size_t n = rows.size();
  findings.clear();
  if (n < 2) return;
  const auto st = [&](std::size_t i) -> const StopTime& { return tables.stop_times[rows[i]]; };

  // distance[i]: from the last located stop before stop time i + 1 to it; 0
  // when it has no location.
  distance.assign(n - 1, 0.0);
  std::optional<LatLon> previous = tables.stop_location(st(0).stop_id);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::optional<LatLon> next = tables.stop_location(st(i + 1).stop_id);
    if (!next) continue;
    if (previous) {
      distance[i] =
          rules::haversine_distance_km(previous->lat, previous->lon, next->lat, next->lon);
    }
    previous = next;
  }

  for (std::size_t i = 0; i + 1 < n; ++i) {
    const StopTime& from = st(i);
    const StopTime& to = st(i + 1);
    if (!from.departure_time.has_value() || !to.arrival_time.has_value()) continue;
    const double speed = speed_kph(distance[i], *from.departure_time, *to.arrival_time);
    if (speed > limit) {
      findings.push_back(SpeedFinding{static_cast<std::uint32_t>(i),
                                      static_cast<std::uint32_t>(i + 1), speed, distance[i],
                                      false});
    }
  }

  // Far pairs: from each arrival back over the earlier departures, with the
  // distance summed along the way; the first far pair found ends the search.
  for (std::size_t j = 1; j < n; ++j) {
    const StopTime& to = st(j);
    if (!to.arrival_time.has_value()) continue;
    double sum = 0.0;
    for (std::size_t k = j; k-- > 0;) {
      sum += distance[k];
      const StopTime& from = st(k);
      if (!from.departure_time.has_value()) continue;
      const double speed = speed_kph(sum, *from.departure_time, *to.arrival_time);
      if (speed > limit && sum > 10.0) {
        findings.push_back(SpeedFinding{static_cast<std::uint32_t>(k),
                                        static_cast<std::uint32_t>(j), speed, sum, true});
        return;
      }
    }
  }
}

template <bool Far>
void emit_fast_travel(RuleContext& ctx, const Trip& trip, std::uint64_t trip_row,
                      const SpeedFinding& f, const StopTime& st1, std::uint64_t row1,
                      const Stop& stop1, const StopTime& st2, std::uint64_t row2,
                      const Stop& stop2) {
  const auto name = [](const Stop& s) {
    return s.stop_name.has_value() ? std::string_view(*s.stop_name) : std::string_view();
  };
  ctx.emit(FastTravel<Far>{.trip_csv_row_number = trip_row,
                           .trip_id = ctx.text(trip.trip_id),
                           .route_id = ctx.text(trip.route_id),
                           .speed_kph = f.speed_kph,
                           .distance_km = f.distance_km,
                           .csv_row_number1 = row1,
                           .stop_sequence1 = st1.stop_sequence,
                           .stop_id1 = ctx.text(st1.stop_id),
                           .stop_name1 = name(stop1),
                           .departure_time1 = st1.departure_time,
                           .csv_row_number2 = row2,
                           .stop_sequence2 = st2.stop_sequence,
                           .stop_id2 = ctx.text(st2.stop_id),
                           .stop_name2 = name(stop2),
                           .arrival_time2 = st2.arrival_time});
}

}  // namespace

namespace travel_speed {

std::vector<std::uint32_t> trip_visit_order(const RuleContext& ctx) {
  const GroupIndex& trips = ctx.index().stop_times_by_trip();
  std::vector<std::uint32_t> hashes(trips.size());
  for (std::size_t g = 0; g < trips.size(); ++g) hashes[g] = trip_id_hash(ctx.text(trips.key(g)));
  return bucket_order(hashes);
}

SpeedGroups speed_groups(const RuleContext& ctx, std::span<const std::uint32_t> trip_order) {
  const SpeedTables tables(ctx.feed());
  const IdHashMemo memo(ctx, tables);

  // Each trip's pattern, computed on the pool (it reads nothing but the
  // feed); trips that cannot be judged get none.
  constexpr std::uint64_t kNoPattern = 0;
  std::vector<std::uint64_t> pattern(trip_order.size(), kNoPattern);
  std::vector<std::uint8_t> judged(trip_order.size(), 0);
  parallel_for_each_index(trip_order.size(), [&](std::size_t k) {
    const std::uint32_t g = trip_order[k];
    const std::optional<RowIndex> t = tables.trip_by_id.find(tables.stop_times_by_trip.key(g));
    if (!t) return;
    const StringId route_id = tables.trips[*t].route_id;
    if (route_id == 0 || !tables.route_by_id.contains(route_id)) return;
    pattern[k] = trip_pattern_hash(tables, memo, route_id, tables.stop_times_by_trip.rows(g));
    judged[k] = 1;
  });

  // Patterns in the order of their first trip, each with its trips in trip
  // order.
  SpeedGroups out;
  boost::unordered_flat_map<std::uint64_t, std::uint32_t> group_of_pattern;
  std::vector<std::uint32_t> group_of_trip(trip_order.size(), 0);
  std::vector<std::uint32_t> sizes;
  for (std::size_t k = 0; k < trip_order.size(); ++k) {
    if (!judged[k]) continue;
    const auto [it, added] =
        group_of_pattern.try_emplace(pattern[k], static_cast<std::uint32_t>(sizes.size()));
    if (added) {
      sizes.push_back(0);
      out.patterns.push_back(pattern[k]);
    }
    group_of_trip[k] = it->second;
    ++sizes[it->second];
  }
  out.offsets.resize(sizes.size() + 1);
  for (std::size_t p = 0; p < sizes.size(); ++p) out.offsets[p + 1] = out.offsets[p] + sizes[p];
  out.trips.resize(out.offsets.back());
  for (std::size_t p = 0; p < sizes.size(); ++p) sizes[p] = out.offsets[p];
  for (std::size_t k = 0; k < trip_order.size(); ++k) {
    if (judged[k]) out.trips[sizes[group_of_trip[k]]++] = trip_order[k];
  }

  std::vector<std::uint32_t> keys(out.patterns.size());
  for (std::size_t p = 0; p < keys.size(); ++p) keys[p] = pattern_key_hash(out.patterns[p]);
  out.order = bucket_order(keys);
  return out;
}

}  // namespace travel_speed

void StopTimeTravelSpeedValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Stops)) return;
  const std::vector<std::uint32_t> trip_order = travel_speed::trip_visit_order(ctx);
  const SpeedGroups groups = travel_speed::speed_groups(ctx, trip_order);
  const SpeedTables tables(ctx.feed());

  ctx.parallel_groups_ordered(groups.order.size(), [&](std::size_t k, RuleContext& item) {
    const std::span<const std::uint32_t> members = groups.members(groups.order[k]);
    // The group's first trip stands for all of them.
    const std::span<const RowIndex> rows = tables.stop_times_by_trip.rows(members.front());
    const Trip& first =
        tables.trips[*tables.trip_by_id.find(tables.stop_times_by_trip.key(members.front()))];
    const Route& route = tables.routes[*tables.route_by_id.find(first.route_id)];
    const double limit = kMaxSpeedKph[static_cast<std::size_t>(route.route_type.kind)];
    std::vector<double> distance;
    std::vector<SpeedFinding> findings;
    find_fast_travel(tables, rows, limit, distance, findings);
    if (findings.empty()) return;

    for (const std::uint32_t g : members) {
      const std::optional<RowIndex> t = tables.trip_by_id.find(tables.stop_times_by_trip.key(g));
      if (!t) continue;
      const Trip& trip = tables.trips[*t];
      const std::span<const RowIndex> own = tables.stop_times_by_trip.rows(g);
      if (trip.route_id != first.route_id || own.size() != rows.size()) continue;
      for (const SpeedFinding& f : findings) {
        const StopTime& st1 = tables.stop_times[own[f.from]];
        const StopTime& st2 = tables.stop_times[own[f.to]];
        const Stop* stop1 = tables.valid_stop(st1.stop_id);
        const Stop* stop2 = tables.valid_stop(st2.stop_id);
        if (stop1 == nullptr || stop2 == nullptr) continue;
        const std::uint64_t trip_row = tables.trips.row_number(*t);
        const std::uint64_t row1 = tables.stop_times.row_number(own[f.from]);
        const std::uint64_t row2 = tables.stop_times.row_number(own[f.to]);
        if (f.far) {
          emit_fast_travel<true>(item, trip, trip_row, f, st1, row1, *stop1, st2, row2, *stop2);
        } else {
          emit_fast_travel<false>(item, trip, trip_row, f, st1, row1, *stop1, st2, row2, *stop2);
        }
      }
    }
  });
}

}  // namespace orvel
