/*
 * Turns calendar and calendar_dates rows into day runs. For each service these are sorted,
 * disjoint spans of day numbers limited to a weekday mask and trimmed to start and end on a
 * running day. ServiceDateTable::build numbers services in first-seen order, groups rows by
 * service, unions each service's weekly intervals, and resolves its exception dates under the
 * policy and cuts them into the runs. It keeps all services' runs in one flat vector with
 * per-service end offsets, and find maps an id to the position that first_common_day takes.
 * DayProfile::build sweeps the runs of weighted services into stretches with per-weekday weight
 * sums, which its queries read.
 */
#include "rules/service_dates.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "util/civil_date.hpp"

namespace orvel {

namespace {

// How many days of weekday `weekday` lie in [first, last], counted without
// visiting them.
std::int64_t count_weekday_in(std::int64_t first, std::int64_t last, int weekday) noexcept {
  if (last < first) return 0;
  // The +7 keeps the dividend non-negative, because % of a negative int is negative in C++.
  // Example: first has weekday 5 and weekday 1 is asked for, so the offset is 3. With last = first
  // + 10 the count is (10 - 3) / 7 + 1 = 2.
  const int offset = (weekday - weekday_of_day_number(first) + 7) % 7;
  const std::int64_t day = first + offset;
  return day > last ? 0 : (last - day) / 7 + 1;
}

// Marks a row assigned to no service, an empty id without include_empty_id; bucket_rows skips such
// rows.
constexpr std::uint32_t kNoService = std::numeric_limits<std::uint32_t>::max();

constexpr bool has_weekday(WeekdayMask mask, int weekday) noexcept {
  return ((mask >> weekday) & 1u) != 0;
}

// The first day from `day` on whose weekday is in `mask` (not empty).
std::int64_t next_day_in(std::int64_t day, WeekdayMask mask) noexcept {
  int w = weekday_of_day_number(day);
  // Ends within six steps only because the mask is not empty; every caller checks that first,
  // since an empty mask would never stop.
  while (!has_weekday(mask, w)) {
    ++day;
    // Steps the weekday along with the day instead of recomputing it.
    w = w == 6 ? 0 : w + 1;
  }
  return day;
}

// The last day up to `day` whose weekday is in `mask` (not empty).
std::int64_t previous_day_in(std::int64_t day, WeekdayMask mask) noexcept {
  int w = weekday_of_day_number(day);
  while (!has_weekday(mask, w)) {
    --day;
    w = w == 0 ? 6 : w - 1;
  }
  return day;
}

// The weekdays of the days [first, last].
WeekdayMask weekdays_in(std::int64_t first, std::int64_t last) noexcept {
  // Seven or more consecutive days hold every weekday, so only spans of at most six days are
  // scanned. A reversed span gives 0.
  if (last - first >= 6) return kAllWeekdays;
  WeekdayMask mask = 0;
  for (std::int64_t day = first; day <= last; ++day) {
    mask = static_cast<WeekdayMask>(mask | (1u << weekday_of_day_number(day)));
  }
  return mask;
}

// Narrows [first, last] to its first and last day whose weekday is in
// `mask`; false when it holds no such day.
bool trim(std::int64_t& first, std::int64_t& last, WeekdayMask mask) noexcept {
  // The mask test also keeps next_day_in and previous_day_in from looping forever.
  if (mask == 0 || last < first) return false;
  first = next_day_in(first, mask);
  // Example: first has weekday 0, last = first + 2, and the mask holds only weekday 5. next_day_in
  // gives first + 5, which is past last, so the span holds no day.
  if (first > last) return false;
  // A masked day is known to lie in the span here, so this stops at or after first.
  last = previous_day_in(last, mask);
  return true;
}

void append_trimmed(std::vector<DayRun>& out, std::int64_t first, std::int64_t last,
                    WeekdayMask mask) {
  // Empty spans are dropped, so every stored run starts and ends on a running day.
  if (trim(first, last, mask)) out.push_back(DayRun{first, last, mask});
}

// One boundary of a calendar interval: from `day` on, the weekdays of `mask`
// are covered once more (`delta` +1) or once less (-1).
struct Boundary {
  std::int64_t day;
  WeekdayMask mask;
  int delta;
};

// The union of intervals, where overlapping intervals run on the union of
// their weekdays, as trimmed runs in `out`. `intervals` is used as scratch.
void union_of_intervals(std::vector<DayRun>& intervals, std::vector<Boundary>& boundaries,
                        std::vector<DayRun>& out) {
  out.clear();
  // A single interval needs no sweep; it is only trimmed.
  if (intervals.size() == 1) {
    append_trimmed(out, intervals[0].first, intervals[0].last, intervals[0].mask);
    return;
  }
  boundaries.clear();
  for (const DayRun& r : intervals) {
    boundaries.push_back(Boundary{r.first, r.mask, +1});
    // Each interval ends one day past its last day, so the sweep works on half-open spans.
    boundaries.push_back(Boundary{r.last + 1, r.mask, -1});
  }
  // Only days are compared. All boundaries of one day are applied before the stretch after them is
  // read, so their order within the day does not matter.
  std::sort(boundaries.begin(), boundaries.end(),
            [](const Boundary& a, const Boundary& b) { return a.day < b.day; });
  // Untrimmed stretches first (merged when they touch with one mask), then
  // trimmed in place.
  std::array<std::int64_t, 7> covered{};
  // The input is no longer needed once the boundaries hold it, so its vector is reused for the
  // stretches.
  std::vector<DayRun>& stretches = intervals;
  stretches.clear();
  std::size_t i = 0;
  while (i < boundaries.size()) {
    const std::int64_t day = boundaries[i].day;
    for (; i < boundaries.size() && boundaries[i].day == day; ++i) {
      for (int w = 0; w < 7; ++w) {
        if (has_weekday(boundaries[i].mask, w)) covered[static_cast<std::size_t>(w)] += boundaries[i].delta;
      }
    }
    // After the last boundary every count is back to zero, so no stretch opens.
    if (i == boundaries.size()) break;
    WeekdayMask mask = 0;
    for (int w = 0; w < 7; ++w) {
      if (covered[static_cast<std::size_t>(w)] > 0) mask = static_cast<WeekdayMask>(mask | (1u << w));
    }
    // No weekday is covered here, which is a gap between intervals.
    if (mask == 0) continue;
    const std::int64_t last = boundaries[i].day - 1;
    // Merges adjacent stretches with the same mask. Example: [10,19] and [20,29] with mask M give
    // boundaries 10+, 20-, 20+, 30-. At day 20 the -1 and +1 cancel, so the mask is still M and
    // the stretches join into [10,29].
    if (!stretches.empty() && stretches.back().last + 1 == day && stretches.back().mask == mask) {
      stretches.back().last = last;
    } else {
      stretches.push_back(DayRun{day, last, mask});
    }
  }
  // Trimming comes after merging, so only the ends of a merged stretch are moved.
  for (const DayRun& s : stretches) append_trimmed(out, s.first, s.last, s.mask);
}

// A calendar_dates row of one service: its day, its position in the file and
// its type.
struct Exception {
  std::int64_t day;
  // The row's file position, used as the tie-break within a day.
  std::size_t order;
  ExceptionType type;
};

// The final state of each exception date: none where the rows leave the
// calendar's answer standing.
enum class DayState : std::uint8_t { Unchanged, Added, Removed };

struct ResolvedException {
  std::int64_t day;
  DayState state;
};

void resolve_exceptions(std::vector<Exception>& rows, ServiceDatePolicy::Exceptions rule,
                        std::vector<ResolvedException>& out) {
  out.clear();
  // Within a day, rows are visited in file order, which LastDecides depends on.
  std::sort(rows.begin(), rows.end(), [](const Exception& a, const Exception& b) {
    return a.day != b.day ? a.day < b.day : a.order < b.order;
  });
  std::size_t i = 0;
  while (i < rows.size()) {
    const std::int64_t day = rows[i].day;
    DayState state = DayState::Unchanged;
    for (; i < rows.size() && rows[i].day == day; ++i) {
      const ExceptionType type = rows[i].type;
      // The last Added or Removed row of the day wins; rows of any other type leave the state as
      // it is.
      if (rule == ServiceDatePolicy::Exceptions::LastDecides) {
        if (type == ExceptionType::Added) state = DayState::Added;
        if (type == ExceptionType::Removed) state = DayState::Removed;
      } else if (type != ExceptionType::Added) {
        state = DayState::Removed;
      } else if (state == DayState::Unchanged) {
        state = DayState::Added;
      }
    }
    // Days left unchanged drop out; the output is sorted by day and holds each day once.
    if (state != DayState::Unchanged) out.push_back(ResolvedException{day, state});
  }
}

// Cuts every exception day out of `runs` and puts the added ones back as
// one-day runs; the result, sorted, goes to `out`.
void apply_exceptions(const std::vector<DayRun>& runs,
                      const std::vector<ResolvedException>& exceptions,
                      std::vector<DayRun>& out) {
  out.clear();
  std::size_t e = 0;
  // Emits one-day runs for added days lying before `day`, which are days in gaps between runs. It
  // advances e, so each exception is used once; removed days outside every run are simply passed
  // over.
  const auto put_added_before = [&](std::int64_t day) {
    for (; e < exceptions.size() && exceptions[e].day < day; ++e) {
      if (exceptions[e].state == DayState::Added) {
        const std::int64_t d = exceptions[e].day;
        // The mask is the day's own weekday bit, so an added day counts even on a weekday the
        // calendar does not run.
        out.push_back(DayRun{d, d, static_cast<WeekdayMask>(1u << weekday_of_day_number(d))});
      }
    }
  };
  for (const DayRun& run : runs) {
    put_added_before(run.first);
    std::int64_t from = run.first;
    // Each exception inside the run splits it. Example: run [10,20] with every weekday, removed
    // day 14 and added day 17 give [10,13], [15,16], [17,17] and [18,20].
    for (; e < exceptions.size() && exceptions[e].day <= run.last; ++e) {
      const std::int64_t d = exceptions[e].day;
      // When d is the run's first day or follows the previous exception, d - 1 < from, and trim
      // adds nothing.
      append_trimmed(out, from, d - 1, run.mask);
      from = d + 1;
      if (exceptions[e].state == DayState::Added) {
        out.push_back(DayRun{d, d, static_cast<WeekdayMask>(1u << weekday_of_day_number(d))});
      }
    }
    append_trimmed(out, from, run.last, run.mask);
  }
  // Flushes added days after the last run. The output stays sorted because everything is emitted
  // in day order.
  put_added_before(std::numeric_limits<std::int64_t>::max());
}

// Row positions grouped by service: offsets (services + 1) and positions.
struct Buckets {
  std::vector<std::uint32_t> offsets;
  std::vector<std::uint32_t> rows;

  std::span<const std::uint32_t> of(std::size_t s) const noexcept {
    // Positions of service s's rows, in file order.
    return std::span<const std::uint32_t>(rows).subspan(offsets[s], offsets[s + 1] - offsets[s]);
  }
};

Buckets bucket_rows(const std::vector<std::uint32_t>& service_of_row, std::size_t services) {
  Buckets b;
  b.offsets.assign(services + 1, 0);
  for (const std::uint32_t s : service_of_row) {
    // Counts are stored one slot ahead, so that the prefix sum turns offsets[s] into service s's
    // start. Example: services {1, 0, 1, none} give offsets {0, 1, 3} and rows {1, 0, 2}.
    if (s != kNoService) ++b.offsets[s + 1];
  }
  for (std::size_t s = 0; s < services; ++s) b.offsets[s + 1] += b.offsets[s];
  b.rows.resize(b.offsets[services]);
  // Each service's next free slot. Filling in row order keeps file order within a service, which
  // LastReplaces and the exception tie-break rely on.
  std::vector<std::uint32_t> fill(b.offsets.begin(), b.offsets.end() - 1);
  for (std::size_t i = 0; i < service_of_row.size(); ++i) {
    const std::uint32_t s = service_of_row[i];
    if (s != kNoService) b.rows[fill[s]++] = static_cast<std::uint32_t>(i);
  }
  return b;
}

}  // namespace

// Expects a day number that date_of_day_number maps back to a date; the optional is dereferenced
// unchecked.
std::string fmt_compact_day(std::int64_t day) { return fmt_compact_date(*date_of_day_number(day)); }

std::string fmt_hyphenated_day(std::int64_t day) {
  return fmt_hyphenated_date(*date_of_day_number(day));
}

WeekdayMask calendar_weekday_mask(const Calendar& row) noexcept {
  const BinaryFlag flags[7] = {row.monday, row.tuesday,  row.wednesday, row.thursday,
                               row.friday, row.saturday, row.sunday};
  WeekdayMask mask = 0;
  for (int w = 0; w < 7; ++w) {
    // Bit w is set for the w-th flag from monday (w = 0) to sunday (w = 6) when it is One; any
    // other value counts as not running. Monday to Friday gives 31.
    if (flags[w] == BinaryFlag::One) mask = static_cast<WeekdayMask>(mask | (1u << w));
  }
  return mask;
}

ServiceDateTable ServiceDateTable::build(TableView<Calendar> calendar,
                                         TableView<CalendarDate> dates,
                                         ServiceDatePolicy policy) {
  ServiceDateTable table;
  // try_emplace inserts only unseen ids, so a repeated id returns its first position. Calendar
  // rows are numbered before calendar_dates rows.
  const auto position_of = [&](StringId id) -> std::uint32_t {
    const auto [it, inserted] =
        table.position_.try_emplace(id, static_cast<std::uint32_t>(table.services_.size()));
    if (inserted) table.services_.push_back(id);
    return it->second;
  };

  const std::span<const Calendar> calendar_rows = calendar.records();
  const std::span<const CalendarDate> date_rows = dates.records();
  std::vector<std::uint32_t> service_of_calendar(calendar_rows.size(), kNoService);
  std::vector<std::uint32_t> service_of_date(date_rows.size(), kNoService);
  for (std::size_t i = 0; i < calendar_rows.size(); ++i) {
    const StringId id = calendar_rows[i].service_id;
    // The empty id becomes a service only under include_empty_id; otherwise the row stays
    // kNoService and is ignored.
    if (id != 0 || policy.include_empty_id) service_of_calendar[i] = position_of(id);
  }
  for (std::size_t i = 0; i < date_rows.size(); ++i) {
    const StringId id = date_rows[i].service_id;
    if (id != 0 || policy.include_empty_id) service_of_date[i] = position_of(id);
  }
  const std::size_t count = table.services_.size();
  // Both use the final count, so a service seen in only one file has an empty bucket in the other.
  const Buckets calendar_buckets = bucket_rows(service_of_calendar, count);
  const Buckets date_buckets = bucket_rows(service_of_date, count);

  // Scratch reused by every service.
  std::vector<DayRun> intervals;
  std::vector<Boundary> boundaries;
  std::vector<DayRun> weekly;
  std::vector<Exception> exceptions;
  std::vector<ResolvedException> resolved;
  std::vector<DayRun> runs;

  table.offsets_.reserve(count + 1);
  for (std::size_t s = 0; s < count; ++s) {
    std::span<const std::uint32_t> rows = calendar_buckets.of(s);
    // Buckets are in file order, so this keeps the service's last calendar row.
    if (policy.rows == ServiceDatePolicy::Rows::LastReplaces && !rows.empty()) {
      rows = rows.last(1);
    }
    intervals.clear();
    for (const std::uint32_t i : rows) {
      const Calendar& row = calendar_rows[i];
      const WeekdayMask mask = calendar_weekday_mask(row);
      const std::int64_t first = day_number(row.start_date);
      std::int64_t last = day_number(row.end_date);
      if (last < first) {
        // A reversed row is either skipped or read as the single day start_date.
        if (policy.reversed_row == ServiceDatePolicy::ReversedRow::Nothing) continue;
        last = first;
      }
      // A row with no weekday flags adds no days.
      if (mask != 0) intervals.push_back(DayRun{first, last, mask});
    }
    weekly.clear();
    if (!intervals.empty()) union_of_intervals(intervals, boundaries, weekly);

    exceptions.clear();
    for (const std::uint32_t i : date_buckets.of(s)) {
      exceptions.push_back(Exception{day_number(date_rows[i].date), i, date_rows[i].exception_type});
    }
    // Without exceptions the weekly runs are copied as they are; with no calendar rows, only added
    // days can give runs.
    if (exceptions.empty()) {
      table.runs_.insert(table.runs_.end(), weekly.begin(), weekly.end());
    } else {
      resolve_exceptions(exceptions, policy.exceptions, resolved);
      apply_exceptions(weekly, resolved, runs);
      table.runs_.insert(table.runs_.end(), runs.begin(), runs.end());
    }
    // Records where this service's runs end in runs_.
    table.offsets_.push_back(static_cast<std::uint32_t>(table.runs_.size()));
  }
  table.runs_.shrink_to_fit();
  return table;
}

// Positions are the ones build assigned; ids never seen, and id 0 unless included, give nullopt.
std::optional<std::size_t> ServiceDateTable::find(StringId service) const noexcept {
  const auto it = position_.find(service);
  return it == position_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

std::optional<std::int64_t> ServiceDateTable::first_common_day(std::size_t a,
                                                               std::size_t b) const noexcept {
  return orvel::first_common_day(runs(a), runs(b));
}

// Merge walk over two sorted, disjoint run lists. Example: a run [10,20] on weekday 2 and b run
// [15,30] on weekdays 2 and 4 share days 15 to 20 on weekday 2. The first day from 15 with weekday
// 2 is returned if it is at most 20.
std::optional<std::int64_t> first_common_day(std::span<const DayRun> a,
                                             std::span<const DayRun> b) noexcept {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::int64_t from = std::max(a[i].first, b[j].first);
    const std::int64_t to = std::min(a[i].last, b[j].last);
    const auto both = static_cast<WeekdayMask>(a[i].mask & b[j].mask);
    if (from <= to && both != 0) {
      const std::int64_t day = next_day_in(from, both);
      if (day <= to) return day;
    }
    // Advances the run that ends first, since the other may still meet the next run of that list.
    // A tie advances b.
    if (a[i].last < b[j].last) {
      ++i;
    } else {
      ++j;
    }
  }
  return std::nullopt;
}

// ---- the day profile -----------------------------------------------------------

DayProfile DayProfile::build(std::span<const Service> services) {
  struct Event {
    std::int64_t day;
    std::uint32_t service;
    WeekdayMask mask;
    bool start;
  };
  std::size_t total = 0;
  for (const Service& s : services) total += s.runs.size();
  std::vector<Event> events;
  events.reserve(total * 2);
  for (std::size_t s = 0; s < services.size(); ++s) {
    for (const DayRun& r : services[s].runs) {
      events.push_back(Event{r.first, static_cast<std::uint32_t>(s), r.mask, true});
      // End events sit one day past the run, as in union_of_intervals, and are likewise sorted by
      // day only.
      events.push_back(Event{r.last + 1, static_cast<std::uint32_t>(s), r.mask, false});
    }
  }
  std::sort(events.begin(), events.end(),
            [](const Event& a, const Event& b) { return a.day < b.day; });

  DayProfile profile;
  // Running totals per weekday. The weight sums are kept wider than 64 bits,
  // so that only a day's own sum, not the order of the events, decides
  // whether it fits.
  std::array<std::int64_t, 7> running{};
  std::array<__int128, 7> sum{};
  std::size_t i = 0;
  while (i < events.size()) {
    const std::int64_t day = events[i].day;
    for (; i < events.size() && events[i].day == day; ++i) {
      const Event& e = events[i];
      const std::int64_t weight = services[e.service].weight;
      for (int w = 0; w < 7; ++w) {
        if (!has_weekday(e.mask, w)) continue;
        const auto k = static_cast<std::size_t>(w);
        // The negation happens in 128 bits, so a weight of the smallest int64 is negated without
        // overflow.
        running[k] += e.start ? 1 : -1;
        sum[k] += e.start ? weight : -static_cast<__int128>(weight);
      }
    }
    if (i == events.size()) break;
    Stretch stretch;
    stretch.first = day;
    stretch.last = events[i].day - 1;
    WeekdayMask mask = 0;
    for (int w = 0; w < 7; ++w) {
      if (running[static_cast<std::size_t>(w)] > 0) mask = static_cast<WeekdayMask>(mask | (1u << w));
    }
    // Keeps only weekdays that actually occur in the stretch, so a stretch shorter than a week
    // claims no absent weekday. Unlike the union, stretches are not merged.
    mask = static_cast<WeekdayMask>(mask & weekdays_in(stretch.first, stretch.last));
    if (!trim(stretch.first, stretch.last, mask)) continue;
    stretch.running = mask;
    for (int w = 0; w < 7; ++w) {
      if (!has_weekday(mask, w)) continue;
      const __int128 value = sum[static_cast<std::size_t>(w)];
      // Only running weekdays are checked. Example: two services of weight INT64_MAX on one day
      // sum to 2^64 - 2 and throw.
      if (value > std::numeric_limits<std::int64_t>::max() ||
          value < std::numeric_limits<std::int64_t>::min()) {
        throw std::overflow_error("the weight sum of a service day leaves the signed 64-bit range");
      }
      stretch.weight[static_cast<std::size_t>(w)] = static_cast<std::int64_t>(value);
    }
    profile.stretches_.push_back(stretch);
  }
  return profile;
}

std::int64_t DayProfile::day_count() const noexcept {
  std::int64_t days = 0;
  for (const Stretch& s : stretches_) {
    for (int w = 0; w < 7; ++w) {
      // Stretches are trimmed and limited to present weekdays, so each counted day is a service
      // day; an empty profile gives 0.
      if (has_weekday(s.running, w)) days += count_weekday_in(s.first, s.last, w);
    }
  }
  return days;
}

// Needs at least one stretch, because front() and back() of an empty vector are undefined.
std::int64_t DayProfile::first_day() const noexcept { return stretches_.front().first; }
std::int64_t DayProfile::last_day() const noexcept { return stretches_.back().last; }

// k counts from 0. Example: days grouped as (weight 5, 3 days) and (weight 2, 4 days) sort to
// (2,4), (5,3). Then k = 3 gives 2, k = 4 gives 5, and k = 7 gives nullopt.
std::optional<std::int64_t> DayProfile::kth_smallest_weight(std::int64_t k) const {
  if (k < 0) return std::nullopt;
  // (weight, number of days with that weight) for every stretch and weekday.
  std::vector<std::pair<std::int64_t, std::int64_t>> counts;
  counts.reserve(stretches_.size() * 7);
  for (const Stretch& s : stretches_) {
    for (int w = 0; w < 7; ++w) {
      if (!has_weekday(s.running, w)) continue;
      counts.emplace_back(s.weight[static_cast<std::size_t>(w)], count_weekday_in(s.first, s.last, w));
    }
  }
  std::sort(counts.begin(), counts.end());
  std::int64_t seen = 0;
  for (const auto& [weight, days] : counts) {
    seen += days;
    if (k < seen) return weight;
  }
  return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> DayProfile::days_reaching(
    std::int64_t threshold) const noexcept {
  const auto reaching = [&](const Stretch& s) {
    WeekdayMask mask = 0;
    for (int w = 0; w < 7; ++w) {
      if (has_weekday(s.running, w) && s.weight[static_cast<std::size_t>(w)] >= threshold) {
        mask = static_cast<WeekdayMask>(mask | (1u << w));
      }
    }
    return mask;
  };
  std::optional<std::int64_t> first;
  for (const Stretch& s : stretches_) {
    const WeekdayMask mask = reaching(s);
    if (mask == 0) continue;
    const std::int64_t day = next_day_in(s.first, mask);
    // The reaching weekdays can be a subset of the running ones that never falls inside the
    // stretch, so the day is checked against last.
    if (day <= s.last) {
      first = day;
      break;
    }
  }
  if (!first) return std::nullopt;
  for (auto it = stretches_.rbegin(); it != stretches_.rend(); ++it) {
    const WeekdayMask mask = reaching(*it);
    if (mask == 0) continue;
    const std::int64_t day = previous_day_in(it->last, mask);
    if (day >= it->first) return std::pair{*first, day};
  }
  return std::nullopt;
}

// Weights are dropped and adjacent stretches are not joined, so consecutive runs may touch.
std::vector<DayRun> DayProfile::runs() const {
  std::vector<DayRun> out;
  out.reserve(stretches_.size());
  for (const Stretch& s : stretches_) out.push_back(DayRun{s.first, s.last, s.running});
  return out;
}

}  // namespace orvel
