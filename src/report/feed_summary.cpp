/*
 * Builds the report's feed summary from a loaded feed: feed information with the service window,
 * one entry per agency, and the list of GTFS features the feed uses. Feature detection asks of
 * each table whether it has records or whether any record sets a field, searching large tables in
 * parallel blocks and gathering names in a FeatureList whose first insertion fixes each name's
 * position. The service window takes the services that trips refer to, applies each one's calendar
 * row and calendar_dates exceptions through compute_service_dates, and widens one range over them
 * all. The feed is only read; the string pool, when present, turns stored ids into text.
 */
#include "report/feed_summary.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "rules/rule_support.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"
#include "util/parallel.hpp"

namespace orvel {

namespace {

// Returns an empty text when the feed has no string pool, so every field read through here comes
// out empty in that case.
std::string resolve(const GtfsFeed& feed, StringId id) {
  if (!feed.string_pool) return {};
  return string_pool_resolve(*feed.string_pool, id);
}

// An optional text field (std::optional or a record's compact form) that is
// absent or only blanks; reads the record's own text, never a copy.
template <class OptionalText>
bool is_blank(const OptionalText& text) {
  // A value that trims to nothing counts as blank, the same as an absent one.
  return !text.has_value() || unicode_trim((*text).view()).empty();
}

// Id 0 stands for no id here and throughout the file (trip, stop and service ids of 0 are
// skipped), so an optional holding 0 is not set.
bool id_set(const std::optional<StringId>& id) { return id.has_value() && *id != 0; }

template <class T>
bool non_empty(const std::optional<GtfsTable<T>>& table) {
  // A table that is present but holds no records counts as empty, so no feature is claimed for it.
  return table && !table->records.empty();
}

// Whether some record satisfies `pred`. A large table is searched in blocks
// on the pool (`pred` is called from several threads at once); blocks after a
// hit are skipped.
template <class T, class Pred>
bool any_record(const std::vector<T>& records, Pred&& pred) {
  // Blocks hold 65,536 records, and a table of at most one block is searched serially. Example:
  // 200,000 records make (200,000 + 65,535) / 65,536 = 4 blocks, the last holding 3,392 records.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  if (records.size() <= kBlock) return std::any_of(records.begin(), records.end(), pred);
  std::atomic<bool> found{false};
  parallel_for_each_index((records.size() + kBlock - 1) / kBlock, [&](std::size_t b) {
    // Only a block that starts after a hit has been stored returns early; blocks already searching
    // run to their end, so `pred` may still be called after the answer is known.
    if (found.load(std::memory_order_relaxed)) return;
    const auto first = records.begin() + static_cast<std::ptrdiff_t>(b * kBlock);
    const auto last = records.begin() +
                      static_cast<std::ptrdiff_t>(std::min(records.size(), (b + 1) * kBlock));
    if (std::any_of(first, last, pred)) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

template <class T, class Pred>
bool any_record(const std::optional<GtfsTable<T>>& table, Pred&& pred) {
  // An absent table gives false without calling `pred`.
  return table && any_record(table->records, std::forward<Pred>(pred));
}

struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// Two-letter codes looked up by language_name; a code not listed here is passed through as the
// trimmed tag.
constexpr std::array<LanguageName, 82> kLanguageNames = {{
    {"en", "English"},     {"fr", "French"},      {"es", "Spanish"},     {"de", "German"},
    {"it", "Italian"},     {"pt", "Portuguese"},  {"ru", "Russian"},     {"zh", "Chinese"},
    {"ja", "Japanese"},    {"ko", "Korean"},      {"ar", "Arabic"},      {"nl", "Dutch"},
    {"sv", "Swedish"},     {"no", "Norwegian"},   {"da", "Danish"},      {"fi", "Finnish"},
    {"pl", "Polish"},      {"cs", "Czech"},       {"el", "Greek"},       {"tr", "Turkish"},
    {"he", "Hebrew"},      {"hi", "Hindi"},       {"vi", "Vietnamese"},  {"th", "Thai"},
    {"id", "Indonesian"},  {"ms", "Malay"},       {"uk", "Ukrainian"},   {"ro", "Romanian"},
    {"hu", "Hungarian"},   {"bg", "Bulgarian"},   {"hr", "Croatian"},    {"sk", "Slovak"},
    {"sl", "Slovenian"},   {"sr", "Serbian"},     {"ca", "Catalan"},     {"et", "Estonian"},
    {"lt", "Lithuanian"},  {"lv", "Latvian"},     {"ga", "Irish"},       {"is", "Icelandic"},
    {"mk", "Macedonian"},  {"sq", "Albanian"},    {"sw", "Swahili"},     {"fa", "Persian"},
    {"ur", "Urdu"},        {"bn", "Bengali"},     {"ta", "Tamil"},       {"te", "Telugu"},
    {"ml", "Malayalam"},   {"mr", "Marathi"},     {"gu", "Gujarati"},    {"pa", "Punjabi"},
    {"ne", "Nepali"},      {"si", "Sinhala"},     {"km", "Khmer"},       {"lo", "Lao"},
    {"my", "Burmese"},     {"mn", "Mongolian"},   {"uz", "Uzbek"},       {"kk", "Kazakh"},
    {"az", "Azerbaijani"}, {"ka", "Georgian"},    {"hy", "Armenian"},    {"af", "Afrikaans"},
    {"am", "Amharic"},     {"eu", "Basque"},      {"be", "Belarusian"},  {"bs", "Bosnian"},
    {"cy", "Welsh"},       {"gl", "Galician"},    {"ky", "Kyrgyz"},      {"lb", "Luxembourgish"},
    {"mi", "Maori"},       {"ps", "Pashto"},      {"sm", "Samoan"},      {"so", "Somali"},
    {"tg", "Tajik"},       {"tk", "Turkmen"},     {"tt", "Tatar"},       {"xh", "Xhosa"},
    {"yo", "Yoruba"},      {"zu", "Zulu"},
}};

// ---- calendar arithmetic ----------------------------------------------------

constexpr GtfsDate kSentinelDate{1970, 1, 1};

// Bit w set when weekday w (0 Monday .. 6 Sunday) runs.
unsigned weekday_mask(const Calendar& c) {
  // Index w must match the 0 Monday .. 6 Sunday numbering used by runs_on. Only One sets a bit;
  // any other flag value leaves the day off. Example: Monday to Friday gives mask 31.
  const BinaryFlag flags[7] = {c.monday, c.tuesday,  c.wednesday, c.thursday,
                               c.friday, c.saturday, c.sunday};
  unsigned mask = 0;
  for (unsigned w = 0; w < 7; ++w) {
    if (flags[w] == BinaryFlag::One) mask |= 1u << w;
  }
  return mask;
}

bool runs_on(unsigned mask, std::int64_t day) {
  // Example: with mask 31, a day whose weekday is 5 (Saturday) shifts bit 0 to a 0, so the service
  // does not run that day.
  return (mask >> weekday_of_day_number(day)) & 1u;
}

}  // namespace

std::string language_name(std::string_view tag) {
  // A blank tag yields an empty name. Only the part before the first '_' or '-' is looked up, and
  // only when it has exactly two characters, compared case-insensitively in ASCII.
  const std::string_view trimmed = unicode_trim(tag);
  if (trimmed.empty()) return {};
  const std::size_t cut = trimmed.find_first_of("_-");
  const std::string_view prefix = trimmed.substr(0, cut);
  if (prefix.size() == 2) {
    const char code[2] = {ascii_lower(prefix[0]), ascii_lower(prefix[1])};
    const std::string_view key(code, 2);
    for (const LanguageName& entry : kLanguageNames) {
      if (entry.code == key) return std::string(entry.name);
    }
  }
  // Anything not found comes back as the whole trimmed tag: " PT-br " gives Portuguese, while
  // "fil" and "xx-YY" come back unchanged.
  return std::string(trimmed);
}

FeedInfoSummary build_feed_info_summary(const GtfsFeed& feed) {
  FeedInfoSummary s;
  if (feed.feed_info) {
    const auto& table = *feed.feed_info;
    // Only the first feed_info record is summarised; with no records, r is null and every field
    // set below becomes empty.
    const FeedInfo* r = table.records.empty() ? nullptr : &table.records.front();
    s.publisher_name = r ? r->feed_publisher_name.str() : std::string();
    s.publisher_url = r ? resolve(feed, r->feed_publisher_url) : std::string();
    s.feed_language = r ? language_name(resolve(feed, r->feed_lang)) : std::string();
    s.feed_email = r && r->feed_contact_email ? r->feed_contact_email->str() : std::string();
    // The dates and version are set only when the header has that column, matched
    // case-insensitively; otherwise they keep the value FeedInfoSummary starts with.
    if (rules::header_has_column_ci(table.headers, "feed_start_date")) {
      s.feed_start_date =
          r && r->feed_start_date ? fmt_hyphenated_date(*r->feed_start_date) : std::string();
    }
    if (rules::header_has_column_ci(table.headers, "feed_end_date")) {
      s.feed_end_date =
          r && r->feed_end_date ? fmt_hyphenated_date(*r->feed_end_date) : std::string();
    }
    if (rules::header_has_column_ci(table.headers, "feed_version")) {
      s.feed_version = r && r->feed_version ? r->feed_version->str() : std::string();
    }
  }
  // The service window is computed only when a calendar or calendar_dates table exists; when no
  // service yields a day, both ends become empty texts.
  if (feed.calendar || feed.calendar_dates) {
    const std::optional<ServiceDateRange> window = feed_service_window(feed);
    s.feed_service_window_start = window ? fmt_hyphenated_date(window->first) : std::string();
    s.feed_service_window_end = window ? fmt_hyphenated_date(window->last) : std::string();
  }
  return s;
}

std::vector<AgencySummary> build_agency_summaries(const GtfsFeed& feed) {
  std::vector<AgencySummary> out;
  // One summary per agency record, in file order; an absent phone or email becomes an empty text.
  out.reserve(feed.agency.records.size());
  for (const Agency& a : feed.agency.records) {
    AgencySummary s;
    s.name = a.agency_name.str();
    s.url = resolve(feed, a.agency_url);
    s.phone = a.agency_phone ? a.agency_phone->str() : std::string();
    s.email = a.agency_email ? a.agency_email->str() : std::string();
    s.timezone = resolve(feed, a.agency_timezone);
    out.push_back(std::move(s));
  }
  return out;
}

namespace {

// Insertion-ordered (name, flag) list; a repeated name overwrites its flag
// and keeps its first position.
class FeatureList {
 public:
  // A linear search keeps a name's first position, so a later insert changes only the flag.
  void insert(std::string_view name, bool flag) {
    for (auto& entry : entries_) {
      if (entry.first == name) {
        entry.second = flag;
        return;
      }
    }
    entries_.emplace_back(name, flag);
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, flag] : entries_) {
      if (flag) out.emplace_back(name);
    }
    return out;
  }

 private:
  // Names are views, not copies: they must outlive the list, which the string literals passed in
  // build_gtfs_features do.
  std::vector<std::pair<std::string_view, bool>> entries_;
};

template <class Opt>
bool recognised(const Opt& v) {
  // A value parsed as Other does not count, so only recognised enum values mark the feature.
  return v.has_value() && *v != Opt::value_type::Other;
}

// Some trip whose stop times show a location, a stop, an arrival time and a
// departure time (possibly in different rows).
bool has_predefined_route_with_deviation(const GtfsFeed& feed) {
  // Each bit records one kind of information seen for a trip, in any mix of rows. Example: a row
  // with a stop and an arrival (6) and a later row of the same trip with a location and a
  // departure (9) merge to 15, kAll.
  constexpr unsigned kLocation = 1, kStop = 2, kArrival = 4, kDeparture = 8, kAll = 15;
  boost::unordered_flat_map<StringId, unsigned> flags;
  // Rows of one trip mostly come one after another: their flags are gathered
  // over the run and merged into the trip's once.
  StringId run_trip = 0;
  unsigned run_bits = 0;
  auto merge_run = [&] {
    // Trip id 0 means no run has begun yet, so the first row merges nothing.
    if (run_trip == 0) return false;
    unsigned& f = flags[run_trip];
    f |= run_bits;
    return f == kAll;
  };
  for (const StopTime& st : feed.stop_times.records) {
    // Rows without a trip belong to no trip and are skipped.
    if (st.trip_id == 0) continue;
    unsigned bits = 0;
    if (id_set(st.location_id())) bits |= kLocation;
    if (st.stop_id != 0) bits |= kStop;
    if (st.arrival_time) bits |= kArrival;
    if (st.departure_time) bits |= kDeparture;
    // On a change of trip the finished run is merged first, so a trip whose rows are split over
    // several runs still adds up in `flags`; the search stops at the first trip reaching kAll.
    if (st.trip_id != run_trip) {
      if (merge_run()) return true;
      run_trip = st.trip_id;
      run_bits = 0;
    }
    run_bits |= bits;
  }
  // The last run is never followed by a change of trip, so it is merged here.
  return merge_run();
}

}  // namespace

std::vector<std::string> build_gtfs_features(const GtfsFeed& feed) {
  FeatureList list;
  // The three pathway names are inserted first only to fix their places at the head of the list;
  // their flags are recomputed further down and overwrite these.
  const bool pathways = non_empty(feed.pathways);
  list.insert("Pathway Connections", pathways);
  list.insert("Pathway Signs", pathways);
  list.insert("Pathway Details", pathways);
  list.insert("Levels", non_empty(feed.levels));
  list.insert("Transfers", non_empty(feed.transfers));
  list.insert("Shapes", non_empty(feed.shapes));
  list.insert("Frequencies", non_empty(feed.frequencies));
  list.insert("Feed Information", non_empty(feed.feed_info));
  list.insert("Attributions", non_empty(feed.attributions));
  list.insert("Translations", non_empty(feed.translations));
  list.insert("Fares V1", non_empty(feed.fare_attributes));
  list.insert("Fare Products", non_empty(feed.fare_products));
  list.insert("Fare Media", non_empty(feed.fare_media));
  list.insert("Zone-Based Fares", non_empty(feed.areas));
  list.insert("Fare Transfers", non_empty(feed.fare_transfer_rules));
  list.insert("Time-Based Fares", non_empty(feed.timeframes));
  list.insert("Rider Categories", non_empty(feed.rider_categories));
  list.insert("Booking Rules", non_empty(feed.booking_rules));
  list.insert("Fixed-Stops Demand Responsive Transit", non_empty(feed.location_groups));
  // Each any_record term is a separate table scan; the || skips the second scan once the first
  // finds a record.
  list.insert("Contactless EMV Support",
              any_record(feed.agency.records,
                         [](const Agency& a) { return recognised(a.cemv_support); }) ||
                  any_record(feed.routes.records,
                             [](const Route& r) { return recognised(r.cemv_support); }));
  list.insert("Cars Allowed", any_record(feed.trips.records, [](const Trip& t) {
                return recognised(t.cars_allowed);
              }));
  list.insert("Stop Access", any_record(feed.stops.records, [](const Stop& s) {
                return recognised(s.stop_access);
              }));
  list.insert("Route Colors", any_record(feed.routes.records, [](const Route& r) {
                return r.route_color.has_value() || r.route_text_color.has_value();
              }));
  list.insert("Headsigns",
              any_record(feed.trips.records,
                         [](const Trip& t) { return !is_blank(t.trip_headsign); }) ||
                  any_record(feed.stop_times.records,
                             [](const StopTime& st) { return !is_blank(st.stop_headsign()); }));
  list.insert("Stops Wheelchair Accessibility", any_record(feed.stops.records, [](const Stop& s) {
                return s.wheelchair_boarding.has_value();
              }));
  list.insert("Trips Wheelchair Accessibility", any_record(feed.trips.records, [](const Trip& t) {
                return t.wheelchair_accessible.has_value();
              }));
  list.insert("Text-to-Speech", any_record(feed.stops.records, [](const Stop& s) {
                return !is_blank(s.tts_stop_name);
              }));
  list.insert("Bike Allowed", any_record(feed.trips.records, [](const Trip& t) {
                return t.bikes_allowed.has_value();
              }));
  list.insert("Location Types", any_record(feed.stops.records, [](const Stop& s) {
                return s.location_type.has_value();
              }));
  list.insert("In-station Traversal Time", any_record(feed.pathways, [](const Pathway& p) {
                return p.traversal_time.has_value();
              }));
  // With no pathway records, `pathways` is false and the scan is not run.
  list.insert("Pathway Signs", pathways && any_record(feed.pathways, [](const Pathway& p) {
                                 return !is_blank(p.signposted_as) ||
                                        !is_blank(p.reversed_signposted_as);
                               }));
  list.insert("Pathway Details", pathways && any_record(feed.pathways, [](const Pathway& p) {
                                   return p.length.has_value() || p.max_slope.has_value() ||
                                          p.min_width.has_value() || p.stair_count.has_value();
                                 }));
  // Re-inserting keeps the first position, so the output order is that of the first inserts above.
  list.insert("Pathway Connections", pathways);
  {
    const bool route_network = any_record(feed.routes.records, [](const Route& r) {
      return id_set(r.network_id);
    });
    // On when any route names a network or the networks table has records.
    list.insert("Route-Based Fares", route_network || non_empty(feed.networks));
  }
  list.insert("Continuous Stops",
              any_record(feed.routes.records,
                         [](const Route& r) {
                           return r.continuous_pickup.has_value() ||
                                  r.continuous_drop_off.has_value();
                         }) ||
                  any_record(feed.stop_times.records, [](const StopTime& st) {
                    return st.continuous_pickup.has_value() || st.continuous_drop_off.has_value();
                  }));
  list.insert("Zone-Based Demand Responsive Services",
              any_record(feed.stop_times.records, [](const StopTime& st) {
                // A stop time that names a location but no stop marks a zone served on demand;
                // rows without a trip are left out.
                return st.trip_id != 0 && id_set(st.location_id()) && st.stop_id == 0;
              }));
  list.insert("Predefined Routes with Deviation", has_predefined_route_with_deviation(feed));
  // Only names whose final flag is true are returned, in first-insertion order.
  return list.names();
}

std::optional<ServiceDateRange> compute_service_dates(
    const Calendar* calendar, std::span<const CalendarDate* const> exceptions) {
  // Final state of every exception date: true added, false removed. The last
  // "1" or "2" of a date decides; other values change nothing.
  boost::unordered_flat_map<std::int64_t, bool> final_state;
  for (const CalendarDate* cd : exceptions) {
    // Exceptions dated kSentinelDate are ignored, as are calendar rows with that start or end date
    // below.
    if (cd->date == kSentinelDate) continue;
    if (cd->exception_type == ExceptionType::Added) {
      // Example: a date listed Added then Removed ends false and is removed; listed Removed then
      // Added, it ends true and counts as a service day.
      final_state[day_number(cd->date)] = true;
    } else if (cd->exception_type == ExceptionType::Removed) {
      final_state[day_number(cd->date)] = false;
    }
  }
  auto removed = [&](std::int64_t day) {
    auto it = final_state.find(day);
    return it != final_state.end() && !it->second;
  };

  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
  // A calendar row counts only with both dates set; otherwise only added exceptions can give the
  // range.
  if (calendar != nullptr && calendar->start_date != kSentinelDate &&
      calendar->end_date != kSentinelDate) {
    const unsigned mask = weekday_mask(*calendar);
    const std::int64_t start = day_number(calendar->start_date);
    // An end before the start is raised to the start, so such a row spans its start day alone.
    const std::int64_t end = std::max(start, day_number(calendar->end_date));
    // A row with no weekday set contributes nothing from the calendar, whatever its range.
    if (mask != 0) {
      // Each step moves to the next weekly date (at most 7 days on); dates
      // are skipped only when an exception removed them, so the walk is
      // bounded by the number of exceptions.
      for (std::int64_t d = start; d <= end; ++d) {
        if (runs_on(mask, d) && !removed(d)) {
          first = d;
          break;
        }
      }
      // The backward walk finds the last running day on its own; when the forward walk found none,
      // this one finds none either.
      for (std::int64_t d = end; d >= start; --d) {
        if (runs_on(mask, d) && !removed(d)) {
          last = d;
          break;
        }
      }
    }
  }
  // Added dates widen the range even outside the calendar's start..end and may be its only source;
  // removed dates only drop the calendar's own days. Example: Mondays from 2024-01-01 to
  // 2024-01-29, with 2024-01-29 removed and 2024-02-10 added, give 2024-01-01 to 2024-02-10.
  for (const auto& [day, added] : final_state) {
    if (!added) continue;
    if (!first || day < *first) first = day;
    if (!last || day > *last) last = day;
  }
  // With no calendar day and no added date the service has no dates and is left out of the window.
  if (!first) return std::nullopt;
  // Both days are days of real dates.
  return ServiceDateRange{*date_of_day_number(*first), *date_of_day_number(*last)};
}

std::optional<ServiceDateRange> feed_service_window(const GtfsFeed& feed) {
  // Only services that some trip refers to are considered; a feed with no such trips has no
  // window.
  boost::unordered_flat_set<StringId> used;
  for (const Trip& t : feed.trips.records) {
    if (t.service_id != 0) used.insert(t.service_id);
  }
  if (used.empty()) return std::nullopt;

  // Exceptions are grouped by service in file order, so the last exception for a date decides in
  // compute_service_dates; the pointers point into the feed's own records.
  boost::unordered_flat_map<StringId, std::vector<const CalendarDate*>> groups;
  if (feed.calendar_dates) {
    for (const CalendarDate& cd : feed.calendar_dates->records) {
      if (cd.service_id != 0 && used.contains(cd.service_id)) {
        groups[cd.service_id].push_back(&cd);
      }
    }
  }

  std::optional<ServiceDateRange> window;
  auto widen = [&](const std::optional<ServiceDateRange>& r) {
    if (!r) return;
    if (!window) {
      window = r;
      return;
    }
    // The window runs from the earliest first day to the latest last day over all services, even
    // where services leave gaps between them.
    window->first = std::min(window->first, r->first);
    window->last = std::max(window->last, r->last);
  };

  boost::unordered_flat_set<StringId> handled;
  if (feed.calendar) {
    for (const Calendar& c : feed.calendar->records) {
      // Each used calendar row is computed with its service's exceptions; a service with two rows
      // is computed once per row, with the same exceptions each time.
      if (c.service_id == 0 || !used.contains(c.service_id)) continue;
      handled.insert(c.service_id);
      auto it = groups.find(c.service_id);
      const std::span<const CalendarDate* const> group =
          it == groups.end() ? std::span<const CalendarDate* const>() : std::span(it->second);
      widen(compute_service_dates(&c, group));
    }
  }
  // Services with exceptions but no calendar row get their range from added dates alone.
  for (const auto& [service, group] : groups) {
    if (!handled.contains(service)) widen(compute_service_dates(nullptr, group));
  }
  return window;
}

}  // namespace orvel
