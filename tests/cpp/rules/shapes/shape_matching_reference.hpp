// A deliberately plain second implementation of the stop search and of the
// ordering, for differential tests: no spatial index (the box hits come from
// a pass over every segment, or every segment is scanned), the nearest
// segment by a pass of its own, and the ordering by trying every choice of
// candidates. Only the primitives pinned by their own tests (unit vectors,
// arc distance, the closest point of a segment) are shared.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "rules/shapes/shape_geometry.hpp"

namespace orvel::shapes::reference {

enum class Segments {
  InBox,  // segments whose box meets the stop's query box, as the indexed search
  Every,  // every segment, without any box
};

struct Search {
  std::vector<StopMatch> candidates;
  std::vector<MatchProblem> problems;
};

inline bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

inline bool finite_segment(const ShapeGeometry& shape, std::size_t i) {
  const auto v = shape.vertices();
  return finite2(v[i].lat, v[i].lon) && finite2(v[i + 1].lat, v[i + 1].lon);
}

inline std::vector<std::size_t> segments_to_scan(const ShapeGeometry& shape, const MatchStop& stop,
                                                 double r, Segments mode) {
  std::vector<std::size_t> out;
  const auto v = shape.vertices();
  const std::size_t segments = v.empty() ? 0 : v.size() - 1;
  if (mode == Segments::Every) {
    for (std::size_t i = 0; i < segments; ++i) out.push_back(i);
    return out;
  }
  if (!finite2(stop.lat, stop.lon)) return out;
  const double half_lat = r / 111111.0 * 1.5;
  double cos_lat = std::fabs(std::cos(stop.lat * 0.017453292519943295));
  if (cos_lat < 0.01) cos_lat = 0.01;
  const double half_lon = r / 111111.0 / cos_lat * 1.5;
  const double q_lat_lo = stop.lat - half_lat, q_lat_hi = stop.lat + half_lat;
  const double q_lon_lo = stop.lon - half_lon, q_lon_hi = stop.lon + half_lon;
  for (std::size_t i = 0; i < segments; ++i) {
    if (!finite_segment(shape, i)) continue;
    const double lat_lo = std::fmin(v[i].lat, v[i + 1].lat);
    const double lat_hi = std::fmax(v[i].lat, v[i + 1].lat);
    const double lon_lo = std::fmin(v[i].lon, v[i + 1].lon);
    const double lon_hi = std::fmax(v[i].lon, v[i + 1].lon);
    if (q_lat_lo <= lat_hi && lat_lo <= q_lat_hi && q_lon_lo <= lon_hi && lon_lo <= q_lon_hi) {
      out.push_back(i);
    }
  }
  return out;
}

inline void complete(const ShapeGeometry& shape, StopMatch& m) {
  const ShapeVertex& vertex = shape.vertices()[m.segment_index];
  m.distance_along_m = vertex.distance_m + arc_distance_m(vertex.unit, unit_vector(m.lat, m.lon));
  m.user_distance_along = 0.0;
}

// One local minimum per approach: the segments are cut into runs of
// consecutive indices; inside a run a match ends where the distance leaves
// the radius (or is not a number), or where it falls below the distance to
// the previous segment's end after having risen.
inline std::vector<StopMatch> scan(const ShapeGeometry& shape, const MatchStop& stop, double r,
                                   const std::vector<std::size_t>& segments) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto v = shape.vertices();
  const Vec3 s = unit_vector(stop.lat, stop.lon);
  std::vector<std::vector<std::size_t>> runs;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (k > 0 && segments[k] == segments[k - 1]) continue;
    if (runs.empty() || segments[k] > runs.back().back() + 1) runs.emplace_back();
    runs.back().push_back(segments[k]);
  }
  std::vector<StopMatch> out;
  bool open = false;
  StopMatch best;
  for (const auto& run : runs) {
    if (open) out.push_back(best);
    open = false;
    bool rose = false;
    double previous_end = inf;
    for (const std::size_t i : run) {
      const ArcPoint c =
          closest_point_on_arc(s, v[i].unit, v[i + 1].unit, v[i].lat, v[i].lon, v[i + 1].lat,
                               v[i + 1].lon);
      const double d = c.distance_m;
      const bool inside = d <= r;
      if (inside && open && rose && d < previous_end) {
        out.push_back(best);
        open = false;
      }
      if (inside && (!open || d < best.distance_to_stop_m)) {
        best = StopMatch{c.lat, c.lon, i, 0.0, 0.0, d};
        open = true;
      }
      if (!inside && open) {
        out.push_back(best);
        open = false;
      }
      previous_end = arc_distance_m(s, v[i + 1].unit);
      rose = previous_end > d;
    }
  }
  if (open && std::isfinite(best.distance_to_stop_m)) out.push_back(best);
  for (StopMatch& m : out) complete(shape, m);
  return out;
}

inline StopMatch nearest(const ShapeGeometry& shape, const MatchStop& stop) {
  const double inf = std::numeric_limits<double>::infinity();
  StopMatch far{0.0, 0.0, 0, 0.0, 0.0, inf};
  const auto v = shape.vertices();
  if (v.empty()) return far;
  const Vec3 s = unit_vector(stop.lat, stop.lon);
  if (v.size() == 1) return StopMatch{v[0].lat, v[0].lon, 0, 0.0, 0.0, arc_distance_m(s, v[0].unit)};
  std::optional<std::size_t> chosen;
  double chosen_d = inf;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    if (!finite_segment(shape, i)) continue;
    const double ax = v[i].lat, ay = v[i].lon, bx = v[i + 1].lat, by = v[i + 1].lon;
    double px = ax, py = ay;
    const double len = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
    if (len != 0.0) {
      const double t = ((stop.lat - ax) * (bx - ax) + (stop.lon - ay) * (by - ay)) / len;
      const double tc = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
      px = ax + tc * (bx - ax);
      py = ay + tc * (by - ay);
    }
    const double d = (stop.lat - px) * (stop.lat - px) + (stop.lon - py) * (stop.lon - py);
    if (!std::isfinite(d)) continue;
    if (!chosen || d < chosen_d) {
      chosen = i;
      chosen_d = d;
    }
  }
  if (!chosen) return far;
  const std::size_t i = *chosen;
  const ArcPoint c = closest_point_on_arc(s, v[i].unit, v[i + 1].unit, v[i].lat, v[i].lon,
                                          v[i + 1].lat, v[i + 1].lon);
  if (!std::isfinite(c.distance_m)) return far;
  StopMatch m{c.lat, c.lon, i, 0.0, 0.0, c.distance_m};
  complete(shape, m);
  return m;
}

inline Search search(const ShapeGeometry& shape, const MatchStop& stop, Segments mode,
                     const MatchSettings& settings = {}) {
  const double r = settings.radius_m * (stop.wide_radius ? settings.wide_radius_factor : 1.0);
  Search out;
  out.candidates = scan(shape, stop, r, segments_to_scan(shape, stop, r, mode));
  if (out.candidates.size() > settings.max_matches) {
    std::size_t best = 0;
    for (std::size_t k = 0; k < out.candidates.size(); ++k) {
      if (out.candidates[k].distance_to_stop_m < out.candidates[best].distance_to_stop_m) best = k;
    }
    MatchProblem p;
    p.kind = MatchProblemKind::TooManyMatches;
    p.stop_time = stop.stop_time;
    p.match = out.candidates[best];
    p.match_count = out.candidates.size();
    out.problems.push_back(p);
  } else if (out.candidates.empty()) {
    const StopMatch m = nearest(shape, stop);
    if (m.distance_to_stop_m > r) {
      MatchProblem p;
      p.kind = MatchProblemKind::TooFar;
      p.stop_time = stop.stop_time;
      p.match = m;
      out.problems.push_back(p);
    }
  }
  return out;
}

// ---- ordering by trying every choice ----------------------------------------------

struct Ordering {
  bool feasible = false;
  double min_cost = 0.0;
  bool unique = false;
  std::vector<std::size_t> choice;  // candidate number per stop, when feasible
  std::optional<MatchProblem> out_of_order;
};

// Calls f(choice) for every choice of one candidate per stop of the first
// `count` stops.
template <class F>
void for_each_choice(const std::vector<std::vector<StopMatch>>& lists, std::size_t count, F f) {
  std::vector<std::size_t> choice(count, 0);
  for (std::size_t k = 0; k < count; ++k) {
    if (lists[k].empty()) return;
  }
  while (true) {
    f(choice);
    std::size_t k = count;
    while (k > 0) {
      --k;
      if (++choice[k] < lists[k].size()) break;
      choice[k] = 0;
      if (k == 0) return;
    }
    if (count == 0) return;
  }
}

inline bool ordered(const std::vector<std::vector<StopMatch>>& lists,
                    const std::vector<std::size_t>& choice) {
  double along = 0.0;
  for (std::size_t k = 0; k < choice.size(); ++k) {
    const double next = lists[k][choice[k]].distance_along_m;
    if (!(along <= next)) return false;
    along = next;
  }
  return true;
}

inline double cost_of(const std::vector<std::vector<StopMatch>>& lists,
                      const std::vector<std::size_t>& choice) {
  double cost = 0.0;
  for (std::size_t k = 0; k < choice.size(); ++k) cost = cost + lists[k][choice[k]].distance_to_stop_m;
  return cost;
}

inline Ordering order(const std::vector<MatchStop>& stops,
                      const std::vector<std::vector<StopMatch>>& lists) {
  Ordering out;
  // The first stop u at which no ordered choice of stops 0..u exists.
  std::optional<std::size_t> blocked;
  for (std::size_t u = 0; u < stops.size() && !blocked; ++u) {
    bool any = false;
    for_each_choice(lists, u + 1, [&](const std::vector<std::size_t>& c) {
      if (ordered(lists, c)) any = true;
    });
    if (!any) blocked = u;
  }
  if (blocked) {
    const std::size_t u = *blocked;
    if (u == 0) return out;
    // The cheapest ordered choice of stops 0..u-1 ending at each candidate of
    // stop u-1; the first candidate with the smallest such cost.
    const std::size_t prev = u - 1;
    std::optional<std::size_t> prev_best;
    double prev_cost = 0.0;
    for (std::size_t c = 0; c < lists[prev].size(); ++c) {
      std::optional<double> best;
      for_each_choice(lists, u, [&](const std::vector<std::size_t>& ch) {
        if (ch[prev] != c || !ordered(lists, ch)) return;
        const double cost = cost_of(lists, ch);
        if (!best || cost < *best) best = cost;
      });
      if (best && (!prev_best || *best < prev_cost)) {
        prev_best = c;
        prev_cost = *best;
      }
    }
    std::size_t near = 0;
    for (std::size_t k = 1; k < lists[u].size(); ++k) {
      if (lists[u][k].distance_to_stop_m < lists[u][near].distance_to_stop_m) near = k;
    }
    MatchProblem p;
    p.kind = MatchProblemKind::OutOfOrder;
    p.stop_time = stops[u].stop_time;
    p.match = lists[u][near];
    p.previous_stop_time = stops[prev].stop_time;
    p.previous_match = lists[prev][*prev_best];
    out.out_of_order = p;
    return out;
  }
  out.feasible = true;
  bool first = true;
  for_each_choice(lists, stops.size(), [&](const std::vector<std::size_t>& c) {
    if (!ordered(lists, c)) return;
    const double cost = cost_of(lists, c);
    if (first || cost < out.min_cost) {
      out.min_cost = cost;
      out.choice = c;
      out.unique = true;
      first = false;
    } else if (cost == out.min_cost) {
      out.unique = false;
    }
  });
  return out;
}

}  // namespace orvel::shapes::reference
