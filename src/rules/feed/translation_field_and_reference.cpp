/*
 * Checks translations.txt in two passes. The first pass requires table_name, field_name and
 * language on every row; if any row lacks one, checking stops there. The second pass puts each row
 * into field-value form or record form. It then uses translation_key_count to learn how many key
 * parts the named table needs, and reports unknown tables, ids that should be empty, missing ids
 * and references to records that do not exist. Existence checks go through TranslationLookupCache,
 * which builds each per-table set or map only when a row first needs it. So a table that no row
 * names is never scanned.
 */
#include "rules/feed/translation_field_and_reference.hpp"

#include <array>
#include <string>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

// The filename key is always translations.txt, whichever column is missing.
ValidationNotice notice_translation_missing_required_field(std::string_view column,
                                                           std::uint64_t row) {
  ValidationNotice notice =
      new_notice("missing_required_field", NoticeSeverity::Error, "missing required field");
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_str(notice, "fieldName", column);
  insert_context_str(notice, "filename", "translations.txt");
  return notice;
}

// For column record_id and value R1 the message reads "field record_id must be empty (value=R1)".
ValidationNotice notice_translation_unexpected_value(std::string_view column,
                                                     std::string_view value, std::uint64_t row) {
  std::string message = "field ";
  message.append(column).append(" must be empty (value=").append(value).append(")");
  ValidationNotice notice =
      new_notice("translation_unexpected_value", NoticeSeverity::Error, message);
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_str(notice, "fieldName", column);
  insert_context_str(notice, "fieldValue", value);
  return notice;
}

// An absent sub id is stored as empty recordSubId text, so the key is always present in the
// notice.
ValidationNotice notice_translation_foreign_key_violation(
    std::string_view table_name, std::string_view record_id,
    std::optional<std::string_view> record_sub_id, std::uint64_t row) {
  ValidationNotice notice = new_notice("translation_foreign_key_violation", NoticeSeverity::Error,
                                       "translation references missing record");
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_str(notice, "recordId", record_id);
  insert_context_str(notice, "recordSubId", record_sub_id.value_or(std::string_view{}));
  insert_context_str(notice, "tableName", table_name);
  return notice;
}

namespace {

// The 21 tables a translation may name.
enum class Target : std::uint8_t {
  Agency,
  Stops,
  Routes,
  Trips,
  StopTimes,
  Calendar,
  CalendarDates,
  Shapes,
  Frequencies,
  Transfers,
  Pathways,
  Levels,
  Networks,
  RouteNetworks,
  Areas,
  FareMedia,
  FareAttributes,
  Attributions,
  LocationGroups,
  RiderCategories,
  FeedInfo,
};
// Sizes both kTargets and id_sets_.
constexpr std::size_t kTargetCount = 21;

// key_count is how many of record_id and record_sub_id a row must give. needs_file marks a table
// whose file is optional, which makes the name count as known only when that file was loaded.
struct TargetInfo {
  std::string_view name;
  Target target;
  int key_count;
  bool needs_file;
};

// Looked up by name through find_target, so row order here does not need to follow the enum.
// feed_info takes no keys at all.
constexpr std::array<TargetInfo, kTargetCount> kTargets = {{
    {"agency", Target::Agency, 1, false},
    {"stops", Target::Stops, 1, false},
    {"routes", Target::Routes, 1, false},
    {"trips", Target::Trips, 1, false},
    {"stop_times", Target::StopTimes, 2, false},
    {"calendar", Target::Calendar, 1, true},
    {"calendar_dates", Target::CalendarDates, 2, true},
    {"shapes", Target::Shapes, 2, true},
    {"frequencies", Target::Frequencies, 2, true},
    {"transfers", Target::Transfers, 2, true},
    {"pathways", Target::Pathways, 1, true},
    {"levels", Target::Levels, 1, true},
    {"networks", Target::Networks, 1, true},
    {"route_networks", Target::RouteNetworks, 1, true},
    {"areas", Target::Areas, 1, true},
    {"fare_media", Target::FareMedia, 1, true},
    {"fare_attributes", Target::FareAttributes, 1, true},
    {"attributions", Target::Attributions, 1, true},
    {"location_groups", Target::LocationGroups, 1, true},
    {"rider_categories", Target::RiderCategories, 1, true},
    {"feed_info", Target::FeedInfo, 0, true},
}};

// The first five tables are always treated as loaded; every other target depends on whether its
// optional table is present in the feed.
bool target_loaded(Target target, const GtfsFeed& feed) {
  switch (target) {
    case Target::Agency:
    case Target::Stops:
    case Target::Routes:
    case Target::Trips:
    case Target::StopTimes: return true;
    case Target::Calendar: return feed.calendar.has_value();
    case Target::CalendarDates: return feed.calendar_dates.has_value();
    case Target::Shapes: return feed.shapes.has_value();
    case Target::Frequencies: return feed.frequencies.has_value();
    case Target::Transfers: return feed.transfers.has_value();
    case Target::Pathways: return feed.pathways.has_value();
    case Target::Levels: return feed.levels.has_value();
    case Target::Networks: return feed.networks.has_value();
    case Target::RouteNetworks: return feed.route_networks.has_value();
    case Target::Areas: return feed.areas.has_value();
    case Target::FareMedia: return feed.fare_media.has_value();
    case Target::FareAttributes: return feed.fare_attributes.has_value();
    case Target::Attributions: return feed.attributions.has_value();
    case Target::LocationGroups: return feed.location_groups.has_value();
    case Target::RiderCategories: return feed.rider_categories.has_value();
    case Target::FeedInfo: return feed.feed_info.has_value();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Linear search with exact byte comparison, so "Routes" is not found and gives nullptr.
const TargetInfo* find_target(std::string_view name) {
  for (const TargetInfo& info : kTargets) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

using IdSet = boost::unordered_flat_set<StringId>;
using SequenceMap = boost::unordered_flat_map<StringId, boost::unordered_flat_set<std::uint32_t>>;

// Lookup data of one validate() call, each part built on first use. Pool
// texts are trimmed and equal texts share one id, so keys are ids.
class TranslationLookupCache {
 public:
  // Keeps a reference, so the feed must outlive the cache.
  explicit TranslationLookupCache(const GtfsFeed& feed) : feed_(feed) {}

  // One-key lookup. Targets with no id set in id_set_for_table get an empty set and always answer
  // false.
  bool exists(Target target, StringId record_id) {
    return id_set_for_table(target).contains(record_id);
  }

  // Two-key lookup. The sub id is resolved from the pool to text and parsed in the way each table
  // stores its second key.
  bool exists(Target target, StringId record_id, StringId record_sub_id) {
    const std::string sub_text = rules::resolve(feed_, record_sub_id);
    switch (target) {
      case Target::StopTimes:
      case Target::Shapes: {
        // A sub id that is not a decimal number counts as "no such record", not as a separate
        // error.
        const std::optional<std::uint32_t> sequence = rules::parse_decimal_u32(sub_text);
        if (!sequence) return false;
        const SequenceMap& map = pair_id_set_for_table(target);
        const auto found = map.find(record_id);
        return found != map.end() && found->second.contains(*sequence);
      }
      case Target::CalendarDates: {
        // Dates are compared as date_key numbers on both sides, so the text form of the date does
        // not matter once it parses.
        const auto date = parse_gtfs_date(sub_text);
        if (!date) return false;
        // The service_id → dates map is built on the first calendar_dates lookup and reused for
        // later rows.
        if (!calendar_dates_) {
          calendar_dates_.emplace();
          if (feed_.calendar_dates) {
            for (const CalendarDate& r : feed_.calendar_dates->records) {
              (*calendar_dates_)[r.service_id].insert(*date_key(r.date));
            }
          }
        }
        const auto found = calendar_dates_->find(record_id);
        return found != calendar_dates_->end() && found->second.contains(*date_key(*date));
      }
      case Target::Frequencies: {
        // The parsed time is compared by its seconds with each frequency's start_time.seconds for
        // the same trip.
        const auto time = parse_gtfs_time(sub_text);
        if (!time) return false;
        if (!frequencies_) {
          frequencies_.emplace();
          if (feed_.frequencies) {
            for (const Frequency& r : feed_.frequencies->records) {
              (*frequencies_)[r.trip_id].insert(r.start_time.seconds);
            }
          }
        }
        const auto found = frequencies_->find(record_id);
        return found != frequencies_->end() && found->second.contains(time->seconds);
      }
      case Target::Transfers: {
        if (!transfers_) {
          transfers_.emplace();
          if (feed_.transfers) {
            for (const Transfer& r : feed_.transfers->records) {
              // Transfers that lack either stop id add nothing.
              if (rules::takes_part(r.from_stop_id) && rules::takes_part(r.to_stop_id)) {
                transfers_->insert(pair_key(*r.from_stop_id, *r.to_stop_id));
              }
            }
          }
        }
        // record_id is the from stop and record_sub_id the to stop. The reversed pair is a
        // different key and does not match.
        return transfers_->contains(pair_key(record_id, record_sub_id));
      }
      // The remaining targets have no two-part key here, so the lookup fails.
      default:
        return false;
    }
  }

 private:
  // a takes the high 32 bits and b the low ones; for example a = 1, b = 2 gives 0x100000002. Keys
  // stay distinct only while ids fit in 32 bits.
  static std::uint64_t pair_key(StringId a, StringId b) noexcept {
    return (static_cast<std::uint64_t>(a) << 32) | b;
  }
  // A date as one comparable number (year, month, day packed).
  static std::optional<std::int64_t> date_key(GtfsDate d) noexcept {
    // Month and day take 8 bits each and the year sits above them, so numeric order follows
    // calendar order. The result is always engaged.
    return (static_cast<std::int64_t>(d.year) << 16) | (d.month << 8) | d.day;
  }

  template <class R, class Member>
  static void fill(IdSet& set, const GtfsTable<R>& table, Member R::*member) {
    set.reserve(table.records.size());
    for (const R& r : table.records) set.insert(r.*member);
  }
  template <class R, class Member>
  static void fill(IdSet& set, const std::optional<GtfsTable<R>>& table, Member R::*member) {
    if (table) fill(set, *table, member);
  }

  // Builds the set for a target on first call and returns the stored one afterward.
  const IdSet& id_set_for_table(Target target) {
    std::optional<IdSet>& slot = id_sets_[static_cast<std::size_t>(target)];
    if (slot) return *slot;
    IdSet& set = slot.emplace();
    const GtfsFeed& f = feed_;
    switch (target) {
      case Target::Agency:
        // Agency rows without an agency_id contribute nothing.
        for (const Agency& r : f.agency.records) {
          if (r.agency_id) set.insert(*r.agency_id);
        }
        break;
      case Target::Stops: fill(set, f.stops, &Stop::stop_id); break;
      case Target::Routes: fill(set, f.routes, &Route::route_id); break;
      case Target::Trips: fill(set, f.trips, &Trip::trip_id); break;
      case Target::Calendar: fill(set, f.calendar, &Calendar::service_id); break;
      case Target::Pathways: fill(set, f.pathways, &Pathway::pathway_id); break;
      case Target::Levels: fill(set, f.levels, &Level::level_id); break;
      case Target::Networks: fill(set, f.networks, &Network::network_id); break;
      // route_networks rows are keyed by route_id, not by a key of their own.
      case Target::RouteNetworks: fill(set, f.route_networks, &RouteNetwork::route_id); break;
      case Target::Areas: fill(set, f.areas, &Area::area_id); break;
      case Target::FareMedia: fill(set, f.fare_media, &FareMedia::fare_media_id); break;
      case Target::FareAttributes: fill(set, f.fare_attributes, &FareAttribute::fare_id); break;
      case Target::Attributions:
        if (f.attributions) {
          for (const Attribution& r : f.attributions->records) {
            if (rules::takes_part(r.attribution_id)) set.insert(*r.attribution_id);
          }
        }
        break;
      case Target::LocationGroups:
        fill(set, f.location_groups, &LocationGroup::location_group_id);
        break;
      case Target::RiderCategories:
        fill(set, f.rider_categories, &RiderCategory::rider_category_id);
        break;
      // The two-key targets and feed_info end here with an empty set.
      default: break;
    }
    // A record whose key interned to the empty text adds 0, which no
    // present record_id equals.
    return set;
  }

  // Any target other than StopTimes takes the shapes slot, so only StopTimes and Shapes may call
  // this.
  const SequenceMap& pair_id_set_for_table(Target target) {
    std::optional<SequenceMap>& slot =
        target == Target::StopTimes ? stop_time_sequences_ : shape_sequences_;
    if (slot) return *slot;
    SequenceMap& map = slot.emplace();
    if (target == Target::StopTimes) {
      // trip_id maps to the set of its stop_sequence values.
      for (const StopTime& r : feed_.stop_times.records) map[r.trip_id].insert(r.stop_sequence);
    } else if (feed_.shapes) {
      for (const ShapePoint& r : feed_.shapes->records) {
        map[r.shape_id].insert(r.shape_pt_sequence);
      }
    }
    return map;
  }

  const GtfsFeed& feed_;
  // One lazily built id set per Target, indexed by its underlying value.
  std::array<std::optional<IdSet>, kTargetCount> id_sets_;
  std::optional<SequenceMap> stop_time_sequences_;
  std::optional<SequenceMap> shape_sequences_;
  // service_id maps to the date_key values of its calendar_dates rows.
  std::optional<boost::unordered_flat_map<StringId, boost::unordered_flat_set<std::int64_t>>>
      calendar_dates_;
  // trip_id maps to the start_time seconds of its frequency rows.
  std::optional<boost::unordered_flat_map<StringId, boost::unordered_flat_set<std::int32_t>>>
      frequencies_;
  // Packed from/to stop pairs from pair_key.
  std::optional<boost::unordered_flat_set<std::uint64_t>> transfers_;
};

}  // namespace

// "stop_times" gives 2. "calendar" gives 1 when calendar.txt was loaded and -1 otherwise.
// "feed_info" gives 0 only when that file is present.
int translation_key_count(std::string_view table_name, const GtfsFeed& feed) {
  const TargetInfo* info = find_target(table_name);
  if (info == nullptr) return -1;
  if (info->needs_file && !target_loaded(info->target, feed)) return -1;
  return info->key_count;
}

void TranslationFieldAndReferenceValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Without a translations table or with an empty header there is nothing to check.
  if (!feed.translations || feed.translations->headers.empty()) return;
  const auto& table = *feed.translations;
  // The column is looked for with case ignored; without it no row is checked.
  if (!rules::header_has_column_ci(table.headers, "table_name")) return;

  bool incomplete = false;
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const Translation& t = table.records[i];
    const std::uint64_t row = table.row_number(i);
    if (!rules::takes_part(t.table_name)) {
      push_notice(notices, notice_translation_missing_required_field("table_name", row));
      incomplete = true;
    }
    if (!rules::takes_part(t.field_name)) {
      push_notice(notices, notice_translation_missing_required_field("field_name", row));
      incomplete = true;
    }
    // A language id of 0 counts as missing.
    if (t.language == 0) {
      push_notice(notices, notice_translation_missing_required_field("language", row));
      incomplete = true;
    }
  }
  // Any missing required field stops the reference checks for the whole file, not just for that
  // row.
  if (incomplete) return;

  // Lives only for this call, so lookups are built at most once per validation.
  TranslationLookupCache cache(feed);
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const Translation& t = table.records[i];
    const std::uint64_t row = table.row_number(i);
    const std::string table_name = rules::resolve(feed, t.table_name);
    const bool has_record_id = rules::takes_part(t.record_id);
    const bool has_record_sub_id = rules::takes_part(t.record_sub_id);
    const std::string record_id = has_record_id ? rules::resolve(feed, t.record_id) : "";
    const std::string record_sub_id =
        has_record_sub_id ? rules::resolve(feed, t.record_sub_id) : "";
    // A field_value of only white space does not select the field-value form.
    const bool field_value_form =
        t.field_value.has_value() && !unicode_trim(t.field_value->view()).empty();
    const int key_count = translation_key_count(table_name, feed);

    // Reports each of record_id and record_sub_id that is present, as a value that must be empty.
    const auto unexpected_ids = [&] {
      if (has_record_id) {
        push_notice(notices, notice_translation_unexpected_value("record_id", record_id, row));
      }
      if (has_record_sub_id) {
        push_notice(notices,
                    notice_translation_unexpected_value("record_sub_id", record_sub_id, row));
      }
    };
    const auto unknown_table = [&] {
      ValidationNotice notice = new_notice("translation_unknown_table_name",
                                           NoticeSeverity::Warning,
                                           "translation references unknown table");
      insert_context_u64(notice, "csvRowNumber", row);
      insert_context_str(notice, "tableName", table_name);
      push_notice(notices, std::move(notice));
    };

    // Field-value rows must leave both ids empty. Their table name is still checked, but no record
    // lookup is done.
    if (field_value_form) {
      unexpected_ids();
      if (key_count == -1) unknown_table();
      continue;
    }
    // Record form: the key count decides which ids are required, and a lookup runs only when
    // exactly the required ids are present.
    if (key_count == -1) {
      unknown_table();
    } else if (key_count == 0) {
      unexpected_ids();
    } else if (key_count == 1) {
      if (!has_record_id) {
        push_notice(notices, notice_translation_missing_required_field("record_id", row));
      } else if (has_record_sub_id) {
        push_notice(notices,
                    notice_translation_unexpected_value("record_sub_id", record_sub_id, row));
      } else if (!cache.exists(find_target(table_name)->target, *t.record_id)) {
        push_notice(notices, notice_translation_foreign_key_violation(table_name, record_id,
                                                                      std::nullopt, row));
      }
    } else {
      if (!has_record_id) {
        push_notice(notices, notice_translation_missing_required_field("record_id", row));
      } else if (!has_record_sub_id) {
        push_notice(notices, notice_translation_missing_required_field("record_sub_id", row));
      } else if (!cache.exists(find_target(table_name)->target, *t.record_id,
                               *t.record_sub_id)) {
        push_notice(notices, notice_translation_foreign_key_violation(table_name, record_id,
                                                                      record_sub_id, row));
      }
    }
  }
}

}  // namespace orvel
