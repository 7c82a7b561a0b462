// Rules on single records of transfers.txt (minimum transfer time, the kind
// of stop a transfer names, stop ids a transfer needs, in-seat types under
// Google's rules), and the terms every transfer rule shares: the two sides of
// a transfer, the stop lookup and the missing-field notice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rules/rule_list.hpp"

namespace orvel {

// One side of a transfer: its three ids and their column names.
struct TransferSide {
  std::optional<StringId> Transfer::*stop_id;
  std::optional<StringId> Transfer::*route_id;
  std::optional<StringId> Transfer::*trip_id;
  std::string_view stop_field;
  std::string_view route_field;
  std::string_view trip_field;
  bool from;  // the from side; false for the to side
};

inline constexpr TransferSide kTransferFromSide{&Transfer::from_stop_id, &Transfer::from_route_id,
                                                &Transfer::from_trip_id, "from_stop_id",
                                                "from_route_id",         "from_trip_id",
                                                true};
inline constexpr TransferSide kTransferToSide{&Transfer::to_stop_id, &Transfer::to_route_id,
                                              &Transfer::to_trip_id, "to_stop_id",
                                              "to_route_id",         "to_trip_id",
                                              false};
// Both sides, in the order every transfer rule takes them.
inline constexpr std::array<TransferSide, 2> kTransferSides{kTransferFromSide, kTransferToSide};

// Whether the type is one of the two in-seat types (4 and 5).
constexpr bool is_in_seat_transfer(const std::optional<TransferType>& type) noexcept {
  return type == TransferType::InSeat || type == TransferType::InSeatNotAllowed;
}

// stop_id -> the stops.txt record with that id; id 0 left out, a later
// record replacing an earlier one with the same id.
const IdIndex& transfer_stop_lookup(const RuleContext& ctx);

// The stops.txt record a side's stop id names, or null when the id is
// absent, 0 or names no stop.
const Stop* transfer_stop(const RuleContext& ctx, const IdIndex& stops,
                          const std::optional<StringId>& stop_id);

// Checks that the stop a side names is a stop, platform or station, and
// emits "transfer_with_invalid_stop_location_type" when it is an entrance,
// generic node, boarding area or unrecognised type.
void transfer_stop_location_type_notice(RuleContext& ctx, const std::optional<StringId>& stop_id,
                                        std::string_view stop_field, const IdIndex& stops,
                                        std::uint64_t csv_row_number);

// Whether some stop time of a trip (its positions in stop_times, as the
// stop-time index lists them) names a stop for which is_candidate(stop_id)
// holds. One walk over the trip.
template <class IsCandidate>
bool trip_serves(std::span<const RowIndex> trip_stop_times, const TableView<StopTime>& stop_times,
                 IsCandidate is_candidate) {
  for (const RowIndex i : trip_stop_times) {
    if (is_candidate(stop_times[i].stop_id)) return true;
  }
  return false;
}

// "transfer_with_invalid_stop_location_type" with the given message for the
// stop a side names: the type's name and number, the stop id and its field.
ValidationNotice invalid_transfer_stop_notice(std::string_view message,
                                              std::uint64_t csv_row_number,
                                              std::string_view location_type_name,
                                              std::int32_t location_type_value,
                                              std::string_view stop_id,
                                              std::string_view stop_field);

// "missing_required_field" without location for a field of transfers.txt.
ValidationNotice transfer_missing_stop_id_notice(std::string_view field_name,
                                                 std::uint64_t csv_row_number);

}  // namespace orvel
