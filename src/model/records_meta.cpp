/*
 * Describes the feed_info, attributions and translations tables as constant column tables in
 * member order, each read through read_record_with and listed as a ColumnInfo span. Besides
 * Presence, some columns chain extra markers onto the value column<>() returns: recommended() on
 * feed_info dates and version, and in_header() with a HeaderRole on translations columns.
 */
#include "model/records_meta.hpp"

#include <array>

namespace orvel {

namespace {

using F = FieldType;
constexpr Presence kRequired = Presence::Required;
// A second axis beside Presence: it is applied through in_header() and, in this file, only to four
// translations.txt columns, two of whose members are std::optional.
constexpr HeaderRole kRequiredInHeader = HeaderRole::Required;

// The three publisher columns are required; start date, end date and version are marked through
// recommended() with distinct arguments, and the contact and default_lang columns stay plain
// optional.
constexpr std::array kFeedInfoColumns = {
    column<F::Text, &FeedInfo::feed_publisher_name>("feed_publisher_name", kRequired),
    column<F::StringId, &FeedInfo::feed_publisher_url>("feed_publisher_url", kRequired),
    column<F::StringId, &FeedInfo::feed_lang>("feed_lang", kRequired),
    column<F::OptDate, &FeedInfo::feed_start_date>("feed_start_date").recommended(1),
    column<F::OptDate, &FeedInfo::feed_end_date>("feed_end_date").recommended(2),
    column<F::OptText, &FeedInfo::feed_version>("feed_version").recommended(3),
    column<F::OptText, &FeedInfo::feed_contact_email>("feed_contact_email"),
    column<F::OptStringId, &FeedInfo::feed_contact_url>("feed_contact_url"),
    column<F::OptStringId, &FeedInfo::default_lang>("default_lang"),
};

// organization_name is the only required column; the three is_ flags are read with OptCode into
// optional BinaryFlag members, and the four ids naming what is attributed are all optional.
constexpr std::array kAttributionColumns = {
    column<F::OptStringId, &Attribution::attribution_id>("attribution_id"),
    column<F::OptStringId, &Attribution::agency_id>("agency_id"),
    column<F::OptStringId, &Attribution::route_id>("route_id"),
    column<F::OptStringId, &Attribution::trip_id>("trip_id"),
    column<F::StringId, &Attribution::organization_name>("organization_name", kRequired),
    column<F::OptCode, &Attribution::is_producer>("is_producer"),
    column<F::OptCode, &Attribution::is_operator>("is_operator"),
    column<F::OptCode, &Attribution::is_authority>("is_authority"),
    column<F::OptStringId, &Attribution::attribution_url>("attribution_url"),
    column<F::OptText, &Attribution::attribution_email>("attribution_email"),
    column<F::OptText, &Attribution::attribution_phone>("attribution_phone"),
};

// table_name and field_name are required in the header through in_header() yet read as
// OptStringId, so a row can leave their values absent; language is declared Presence::Optional
// although its member is a plain StringId, and it and field_value each pass a further name
// argument to column().
constexpr std::array kTranslationColumns = {
    column<F::OptStringId, &Translation::table_name>("table_name").in_header(kRequiredInHeader),
    column<F::OptStringId, &Translation::field_name>("field_name").in_header(kRequiredInHeader),
    column<F::StringId, &Translation::language>("language", Presence::Optional, "lang")
        .in_header(kRequiredInHeader),
    column<F::Text, &Translation::translation>("translation").in_header(kRequiredInHeader),
    column<F::OptStringId, &Translation::record_id>("record_id"),
    column<F::OptStringId, &Translation::record_sub_id>("record_sub_id"),
    column<F::OptText, &Translation::field_value>("field_value", Presence::Optional, "trans_id"),
};

}  // namespace

// RecordTraits<FeedInfo>::read forwards here; the Result carries the record or the RecordReadError
// from read_record_with.
Result<FeedInfo, RecordReadError> read_record_feed_info(const RowView& row, HeaderView header) {
  return read_record_with(kFeedInfoColumns, row, header);
}

// The static constexpr local outlives every call, so the span it returns never dangles.
std::span<const ColumnInfo> record_columns_feed_info() noexcept {
  static constexpr auto kInfos = column_infos(kFeedInfoColumns);
  return kInfos;
}

Result<Attribution, RecordReadError> read_record_attributions(const RowView& row, HeaderView header) {
  return read_record_with(kAttributionColumns, row, header);
}

std::span<const ColumnInfo> record_columns_attributions() noexcept {
  static constexpr auto kInfos = column_infos(kAttributionColumns);
  return kInfos;
}

// Reached through RecordTraits<Translation>::read, like the two readers above.
Result<Translation, RecordReadError> read_record_translations(const RowView& row, HeaderView header) {
  return read_record_with(kTranslationColumns, row, header);
}

// Lists kTranslationColumns as ColumnInfo in member order, computed once at compile time.
std::span<const ColumnInfo> record_columns_translations() noexcept {
  static constexpr auto kInfos = column_infos(kTranslationColumns);
  return kInfos;
}

}  // namespace orvel
