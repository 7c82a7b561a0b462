/*
 * Ties each flexible-service record to one constant table of column descriptors, each built by
 * column<FieldType, member pointer>(name) and listed in the struct's member order. The
 * read_record_ functions pass that table, the row and the header to read_record_with; the
 * record_columns_ functions turn the same table into a ColumnInfo span, so reading and listing
 * cannot disagree.
 */
#include "model/records_flex.hpp"

#include <array>

namespace orvel {

namespace {

using F = FieldType;
// Only columns passed this value are marked required; every other column here is built from its
// name alone.
constexpr Presence kRequired = Presence::Required;

// Entries follow LocationGroup's member order; each Opt field type pairs with a std::optional
// member.
constexpr std::array kLocationGroupColumns = {
    column<F::StringId, &LocationGroup::location_group_id>("location_group_id", kRequired),
    column<F::OptText, &LocationGroup::location_group_name>("location_group_name"),
    column<F::OptText, &LocationGroup::location_group_desc>("location_group_desc"),
};

// Both columns of this link table are required ids, so LocationGroupStop has no optional member.
constexpr std::array kLocationGroupStopColumns = {
    column<F::StringId, &LocationGroupStop::location_group_id>("location_group_id", kRequired),
    column<F::StringId, &LocationGroupStop::stop_id>("stop_id", kRequired),
};

// booking_type is read with F::Code into the BookingType enum; the two URLs and
// prior_notice_service_id become interned OptStringId, while the messages and phone_number stay
// OptText.
constexpr std::array kBookingRuleColumns = {
    column<F::StringId, &BookingRule::booking_rule_id>("booking_rule_id", kRequired),
    column<F::Code, &BookingRule::booking_type>("booking_type", kRequired),
    column<F::OptI32, &BookingRule::prior_notice_duration_min>("prior_notice_duration_min"),
    column<F::OptI32, &BookingRule::prior_notice_duration_max>("prior_notice_duration_max"),
    column<F::OptI32, &BookingRule::prior_notice_start_day>("prior_notice_start_day"),
    column<F::OptTime, &BookingRule::prior_notice_start_time>("prior_notice_start_time"),
    column<F::OptI32, &BookingRule::prior_notice_last_day>("prior_notice_last_day"),
    column<F::OptTime, &BookingRule::prior_notice_last_time>("prior_notice_last_time"),
    column<F::OptStringId, &BookingRule::prior_notice_service_id>("prior_notice_service_id"),
    column<F::OptText, &BookingRule::message>("message"),
    column<F::OptText, &BookingRule::pickup_message>("pickup_message"),
    column<F::OptText, &BookingRule::drop_off_message>("drop_off_message"),
    column<F::OptText, &BookingRule::phone_number>("phone_number"),
    column<F::OptStringId, &BookingRule::info_url>("info_url"),
    column<F::OptStringId, &BookingRule::booking_url>("booking_url"),
};

}  // namespace

// RecordTraits<LocationGroup>::read forwards here; the Result holds either the filled record or
// the RecordReadError from read_record_with.
Result<LocationGroup, RecordReadError> read_record_location_groups(const RowView& row, HeaderView header) {
  return read_record_with(kLocationGroupColumns, row, header);
}

// The local static constexpr array is computed at compile time and has static storage duration, so
// the returned span stays valid for the whole program and no call allocates.
std::span<const ColumnInfo> record_columns_location_groups() noexcept {
  static constexpr auto kInfos = column_infos(kLocationGroupColumns);
  return kInfos;
}

Result<LocationGroupStop, RecordReadError> read_record_location_group_stops(const RowView& row, HeaderView header) {
  return read_record_with(kLocationGroupStopColumns, row, header);
}

std::span<const ColumnInfo> record_columns_location_group_stops() noexcept {
  static constexpr auto kInfos = column_infos(kLocationGroupStopColumns);
  return kInfos;
}

Result<BookingRule, RecordReadError> read_record_booking_rules(const RowView& row, HeaderView header) {
  return read_record_with(kBookingRuleColumns, row, header);
}

// Same pattern as above: the span lists kBookingRuleColumns in member order.
std::span<const ColumnInfo> record_columns_booking_rules() noexcept {
  static constexpr auto kInfos = column_infos(kBookingRuleColumns);
  return kInfos;
}

}  // namespace orvel
