// A transfer side that names a trip must agree with it: the side's route is
// the trip's route, and the side's stop (for a station, one of its child
// stops) is served by the trip.
#pragma once

#include <cstdint>

#include "rules/transfers/transfers.hpp"

namespace orvel {

// The lookups the checks of one side use.
struct TransferTripLookups {
  const IdIndex& trips;        // trip_id -> the last trips.txt record with it
  const IdIndex& stops;        // transfer_stop_lookup
  const GroupIndex& children;  // parent_station -> its stops, in stops.txt order
};

TransferTripLookups transfer_trip_lookups(const RuleContext& ctx);

// Checks one side of a transfer against its trip and emits the route
// mismatch and stop not served notices, in this order.
void transfer_trip_reference_notices(RuleContext& ctx, const Transfer& transfer,
                                     const TransferSide& side, const TransferTripLookups& lookups,
                                     std::uint64_t csv_row_number);

}  // namespace orvel
