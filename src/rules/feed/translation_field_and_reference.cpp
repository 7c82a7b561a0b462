#include "rules/feed/translation_field_and_reference.hpp"

#include <array>
#include <string>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct TranslationMissingRequiredField {
  static constexpr NoticeKindInfo kind{"missing_required_field", NoticeSeverity::Error,
                                       "missing required field"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

// The message repeats the column and the value.
struct TranslationUnexpectedValue {
  static constexpr NoticeKindInfo kind{"translation_unexpected_value", NoticeSeverity::Error};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"fieldValue", std::string_view> field_value;
  std::string message() const {
    return std::string("field ")
        .append(field_name.value)
        .append(" must be empty (value=")
        .append(field_value.value)
        .append(")");
  }
};

// The sub id is the empty text for a table keyed by one id.
struct TranslationForeignKeyViolation {
  static constexpr NoticeKindInfo kind{"translation_foreign_key_violation", NoticeSeverity::Error,
                                       "translation references missing record"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"recordId", std::string_view> record_id;
  Field<"recordSubId", std::string_view> record_sub_id;
  Field<"tableName", std::string_view> table_name;
};

struct TranslationUnknownTableName {
  static constexpr NoticeKindInfo kind{"translation_unknown_table_name", NoticeSeverity::Warning,
                                       "translation references unknown table"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"tableName", std::string_view> table_name;
};

}  // namespace

ValidationNotice notice_translation_missing_required_field(std::string_view column,
                                                           std::uint64_t row) {
  return make_notice(TranslationMissingRequiredField{
      .csv_row_number = row, .field_name = column, .filename = "translations.txt"});
}

ValidationNotice notice_translation_unexpected_value(std::string_view column,
                                                     std::string_view value, std::uint64_t row) {
  return make_notice(TranslationUnexpectedValue{
      .csv_row_number = row, .field_name = column, .field_value = value});
}

ValidationNotice notice_translation_foreign_key_violation(
    std::string_view table_name, std::string_view record_id,
    std::optional<std::string_view> record_sub_id, std::uint64_t row) {
  return make_notice(
      TranslationForeignKeyViolation{.csv_row_number = row,
                                     .record_id = record_id,
                                     .record_sub_id = record_sub_id.value_or(std::string_view{}),
                                     .table_name = table_name});
}

namespace {

// The 21 tables a translation may name: the name, the file, how many key
// parts a row gives, and whether the table's optional file must be there.
struct TargetInfo {
  std::string_view name;
  FeedFile file;
  int key_count;
  bool needs_file;
};

constexpr std::array<TargetInfo, 21> kTargets = {{
    {"agency", FeedFile::Agency, 1, false},
    {"stops", FeedFile::Stops, 1, false},
    {"routes", FeedFile::Routes, 1, false},
    {"trips", FeedFile::Trips, 1, false},
    {"stop_times", FeedFile::StopTimes, 2, false},
    {"calendar", FeedFile::Calendar, 1, true},
    {"calendar_dates", FeedFile::CalendarDates, 2, true},
    {"shapes", FeedFile::Shapes, 2, true},
    {"frequencies", FeedFile::Frequencies, 2, true},
    {"transfers", FeedFile::Transfers, 2, true},
    {"pathways", FeedFile::Pathways, 1, true},
    {"levels", FeedFile::Levels, 1, true},
    {"networks", FeedFile::Networks, 1, true},
    {"route_networks", FeedFile::RouteNetworks, 1, true},
    {"areas", FeedFile::Areas, 1, true},
    {"fare_media", FeedFile::FareMedia, 1, true},
    {"fare_attributes", FeedFile::FareAttributes, 1, true},
    {"attributions", FeedFile::Attributions, 1, true},
    {"location_groups", FeedFile::LocationGroups, 1, true},
    {"rider_categories", FeedFile::RiderCategories, 1, true},
    {"feed_info", FeedFile::FeedInfo, 0, true},
}};

const TargetInfo* find_target(std::string_view name) {
  for (const TargetInfo& info : kTargets) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

template <class K, class V>
using SetMap = boost::unordered_flat_map<K, boost::unordered_flat_set<V>>;

// Lookups of one validate() call that the feed's indexes do not give (keys
// of two parts), each built on first use. Pool texts are trimmed and equal
// texts share one id, so keys are ids.
class TranslationLookup {
 public:
  explicit TranslationLookup(RuleContext& ctx) : ctx_(ctx) {}

  // Whether the table of `file` has a record with the id.
  bool exists(FeedFile file, StringId record_id) const {
    const FeedIndexes index = ctx_.index();
    switch (file) {
      case FeedFile::Agency: return index.first<&Agency::agency_id>().contains(record_id);
      case FeedFile::Stops: return index.first<&Stop::stop_id>().contains(record_id);
      case FeedFile::Routes: return index.first<&Route::route_id>().contains(record_id);
      case FeedFile::Trips: return index.first<&Trip::trip_id>().contains(record_id);
      case FeedFile::Calendar: return index.first<&Calendar::service_id>().contains(record_id);
      case FeedFile::Pathways: return index.first<&Pathway::pathway_id>().contains(record_id);
      case FeedFile::Levels: return index.first<&Level::level_id>().contains(record_id);
      case FeedFile::Networks: return index.first<&Network::network_id>().contains(record_id);
      case FeedFile::RouteNetworks:
        return index.first<&RouteNetwork::route_id>().contains(record_id);
      case FeedFile::Areas: return index.first<&Area::area_id>().contains(record_id);
      case FeedFile::FareMedia:
        return index.first<&FareMedia::fare_media_id>().contains(record_id);
      case FeedFile::FareAttributes:
        return index.first<&FareAttribute::fare_id>().contains(record_id);
      case FeedFile::Attributions:
        return index.first<&Attribution::attribution_id>().contains(record_id);
      case FeedFile::LocationGroups:
        return index.first<&LocationGroup::location_group_id>().contains(record_id);
      case FeedFile::RiderCategories:
        return index.first<&RiderCategory::rider_category_id>().contains(record_id);
      default: return false;
    }
  }

  // Whether the table of `file` has a record with the id and the sub id.
  bool exists(FeedFile file, StringId record_id, StringId record_sub_id) {
    const std::string_view sub_text = ctx_.text(record_sub_id);
    switch (file) {
      case FeedFile::StopTimes: {
        const std::optional<std::uint32_t> sequence = rules::parse_decimal_u32(sub_text);
        if (!sequence) return false;
        // A trip's stop times stand in stop_sequence order.
        const TableView<StopTime> stop_times = ctx_.table<StopTime>();
        const std::span<const RowIndex> rows =
            ctx_.index().stop_times_by_trip().find(record_id);
        return std::binary_search(rows.begin(), rows.end(), *sequence,
                                  Sequenced{stop_times});
      }
      case FeedFile::Shapes: {
        const std::optional<std::uint32_t> sequence = rules::parse_decimal_u32(sub_text);
        if (!sequence) return false;
        if (!shapes_) {
          shapes_.emplace();
          for (const ShapePoint& r : ctx_.table<ShapePoint>().records()) {
            (*shapes_)[r.shape_id].insert(r.shape_pt_sequence);
          }
        }
        const auto found = shapes_->find(record_id);
        return found != shapes_->end() && found->second.contains(*sequence);
      }
      case FeedFile::CalendarDates: {
        const auto date = parse_gtfs_date(sub_text);
        if (!date) return false;
        if (!calendar_dates_) {
          calendar_dates_.emplace();
          for (const CalendarDate& r : ctx_.table<CalendarDate>().records()) {
            (*calendar_dates_)[r.service_id].insert(date_key(r.date));
          }
        }
        const auto found = calendar_dates_->find(record_id);
        return found != calendar_dates_->end() && found->second.contains(date_key(*date));
      }
      case FeedFile::Frequencies: {
        const auto time = parse_gtfs_time(sub_text);
        if (!time) return false;
        if (!frequencies_) {
          frequencies_.emplace();
          for (const Frequency& r : ctx_.table<Frequency>().records()) {
            (*frequencies_)[r.trip_id].insert(r.start_time.seconds);
          }
        }
        const auto found = frequencies_->find(record_id);
        return found != frequencies_->end() && found->second.contains(time->seconds);
      }
      case FeedFile::Transfers: {
        if (!transfers_) {
          transfers_.emplace();
          for (const Transfer& r : ctx_.table<Transfer>().records()) {
            if (rules::takes_part(r.from_stop_id) && rules::takes_part(r.to_stop_id)) {
              transfers_->insert(pair_key(*r.from_stop_id, *r.to_stop_id));
            }
          }
        }
        return transfers_->contains(pair_key(record_id, record_sub_id));
      }
      default:
        return false;
    }
  }

 private:
  // Compares stop times by stop_sequence with a sequence number.
  struct Sequenced {
    TableView<StopTime> stop_times;
    bool operator()(RowIndex row, std::uint32_t sequence) const noexcept {
      return stop_times[row].stop_sequence < sequence;
    }
    bool operator()(std::uint32_t sequence, RowIndex row) const noexcept {
      return sequence < stop_times[row].stop_sequence;
    }
  };

  static std::uint64_t pair_key(StringId a, StringId b) noexcept {
    return (static_cast<std::uint64_t>(a) << 32) | b;
  }
  // A date as one comparable number (year, month, day packed).
  static std::int64_t date_key(GtfsDate d) noexcept {
    return (static_cast<std::int64_t>(d.year) << 16) | (d.month << 8) | d.day;
  }

  RuleContext& ctx_;
  std::optional<SetMap<StringId, std::uint32_t>> shapes_;
  std::optional<SetMap<StringId, std::int64_t>> calendar_dates_;
  std::optional<SetMap<StringId, std::int32_t>> frequencies_;
  std::optional<boost::unordered_flat_set<std::uint64_t>> transfers_;
};

}  // namespace

int translation_key_count(std::string_view table_name, const GtfsFeed& feed) {
  const TargetInfo* info = find_target(table_name);
  if (info == nullptr) return -1;
  if (info->needs_file && !feed.has(info->file)) return -1;
  return info->key_count;
}

void TranslationFieldAndReferenceValidator::validate(RuleContext& ctx) const {
  const TableView<Translation> table = ctx.table<Translation>();
  if (table.headers().empty()) return;
  if (!rules::header_has_column_ci(table.headers(), "table_name")) return;

  const auto missing = [&](std::string_view column, std::uint64_t row) {
    ctx.emit(TranslationMissingRequiredField{
        .csv_row_number = row, .field_name = column, .filename = "translations.txt"});
  };
  const auto unexpected = [&](std::string_view column, std::string_view value, std::uint64_t row) {
    ctx.emit(TranslationUnexpectedValue{
        .csv_row_number = row, .field_name = column, .field_value = value});
  };

  bool incomplete = false;
  for (const auto& [i, t, row] : table) {
    if (!rules::takes_part(t.table_name)) {
      missing("table_name", row);
      incomplete = true;
    }
    if (!rules::takes_part(t.field_name)) {
      missing("field_name", row);
      incomplete = true;
    }
    if (t.language == 0) {
      missing("language", row);
      incomplete = true;
    }
  }
  if (incomplete) return;

  TranslationLookup lookup(ctx);
  for (const auto& [i, t, row] : table) {
    const std::string_view table_name = ctx.text(t.table_name);
    const bool has_record_id = rules::takes_part(t.record_id);
    const bool has_record_sub_id = rules::takes_part(t.record_sub_id);
    const std::string_view record_id = ctx.text(t.record_id);
    const std::string_view record_sub_id = ctx.text(t.record_sub_id);
    const bool field_value_form =
        t.field_value.has_value() && !unicode_trim(t.field_value->view()).empty();
    const int key_count = translation_key_count(table_name, ctx.feed());

    const auto unexpected_ids = [&] {
      if (has_record_id) unexpected("record_id", record_id, row);
      if (has_record_sub_id) unexpected("record_sub_id", record_sub_id, row);
    };
    const auto unknown_table = [&] {
      ctx.emit(TranslationUnknownTableName{.csv_row_number = row, .table_name = table_name});
    };
    const auto dangling = [&](std::string_view sub_id) {
      ctx.emit(TranslationForeignKeyViolation{.csv_row_number = row,
                                              .record_id = record_id,
                                              .record_sub_id = sub_id,
                                              .table_name = table_name});
    };

    if (field_value_form) {
      unexpected_ids();
      if (key_count == -1) unknown_table();
      continue;
    }
    if (key_count == -1) {
      unknown_table();
    } else if (key_count == 0) {
      unexpected_ids();
    } else if (key_count == 1) {
      if (!has_record_id) {
        missing("record_id", row);
      } else if (has_record_sub_id) {
        unexpected("record_sub_id", record_sub_id, row);
      } else if (!lookup.exists(find_target(table_name)->file, *t.record_id)) {
        dangling({});
      }
    } else {
      if (!has_record_id) {
        missing("record_id", row);
      } else if (!has_record_sub_id) {
        missing("record_sub_id", row);
      } else if (!lookup.exists(find_target(table_name)->file, *t.record_id, *t.record_sub_id)) {
        dangling(record_sub_id);
      }
    }
  }
}

}  // namespace orvel
