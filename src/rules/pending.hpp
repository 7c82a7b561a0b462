// Registry positions whose rules are not written yet. Each holds its final
// type and id and checks nothing, so the registry keeps its order while the
// rules arrive one by one: a rule that lands takes its line out of this list
// and declares itself in its own header instead.
#pragma once

#include <string_view>

#include "engine/validator.hpp"

// Expands to a final Validator subclass whose name() returns ID and whose validate() takes the
// feed and notice container unnamed and does nothing, so a placeholder never emits a notice. ID
// should be a string literal, since name() returns a string_view over it and a literal outlives
// every object. Names are fully qualified so the expansion does not depend on the namespace it
// lands in. Every macro line but the last must end with a backslash. The macro is undefined at the
// end of the header, so includers cannot use it.
#define ORVEL_PENDING_RULE(TYPE, ID)                                              \
  class TYPE final : public ::orvel::Validator {                                  \
   public:                                                                        \
    std::string_view name() const override { return ID; }                         \
    void validate(const ::orvel::GtfsFeed&, ::orvel::NoticeContainer&) const override {} \
  };

namespace orvel {

// Each id is the type name without its Validator suffix, in snake case: CalendarBasicValidator
// gives calendar_basic. The trailing position is a comment only, which the macro never sees. The
// numbers rise down the list and skip values such as 3 and 4, so a new line goes where its number
// falls.
ORVEL_PENDING_RULE(CalendarBasicValidator, "calendar_basic")  // position 2
ORVEL_PENDING_RULE(ExpiredCalendarValidator, "expired_calendar")  // position 5
ORVEL_PENDING_RULE(ServiceNeverActiveValidator, "service_never_active")  // position 6
ORVEL_PENDING_RULE(DateTripsValidator, "date_trips")  // position 7
ORVEL_PENDING_RULE(TripUsageValidator, "trip_usage")  // position 11
ORVEL_PENDING_RULE(StopTimeArrivalDepartureTimeValidator, "stop_time_arrival_departure_time")  // position 12
ORVEL_PENDING_RULE(TimepointTimeValidator, "timepoint_time")  // position 13
ORVEL_PENDING_RULE(MissingTripEdgeValidator, "missing_trip_edge")  // position 14
ORVEL_PENDING_RULE(StopTimesRecordValidator, "stop_times_record")  // position 15
ORVEL_PENDING_RULE(PickupDropOffTypeValidator, "pickup_drop_off_type")  // position 16
ORVEL_PENDING_RULE(PickupDropOffWindowValidator, "pickup_drop_off_window")  // position 17
ORVEL_PENDING_RULE(StopTimesGeographyIdPresenceValidator, "stop_times_geography_id_presence")  // position 18
ORVEL_PENDING_RULE(LocationsGeojsonPresenceValidator, "locations_geojson_presence")  // position 19
ORVEL_PENDING_RULE(LocationsGeojsonNoticesValidator, "locations_geojson_notices")  // position 20
ORVEL_PENDING_RULE(LocationIdForeignKeyValidator, "location_id_foreign_key")  // position 21
ORVEL_PENDING_RULE(StopLatLonValidator, "stop_lat_lon")  // position 22
ORVEL_PENDING_RULE(ShapeLatLonValidator, "shape_lat_lon")  // position 23
ORVEL_PENDING_RULE(StopTimeIncreasingDistanceValidator, "stop_time_increasing_distance")  // position 24
ORVEL_PENDING_RULE(StopTimesShapeDistTraveledPresenceValidator, "stop_times_shape_dist_traveled_presence")  // position 25
ORVEL_PENDING_RULE(StopTimeTravelSpeedValidator, "stop_time_travel_speed")  // position 26
ORVEL_PENDING_RULE(TripShapeDistanceValidator, "trip_shape_distance")  // position 27
ORVEL_PENDING_RULE(ShapeToStopMatchingValidator, "shape_to_stop_matching")  // position 28
ORVEL_PENDING_RULE(BlockTripsWithOverlappingStopTimesValidator, "block_trips_with_overlapping_stop_times")  // position 29
ORVEL_PENDING_RULE(DuplicateStopSequenceValidator, "duplicate_stop_sequence")  // position 30
ORVEL_PENDING_RULE(StopsBasicValidator, "stops_basic")  // position 31
ORVEL_PENDING_RULE(LocationHasStopTimesValidator, "location_has_stop_times")  // position 32
ORVEL_PENDING_RULE(PickupBookingRuleIdValidator, "pickup_booking_rule_id")  // position 33
ORVEL_PENDING_RULE(UniqueGeographyIdValidator, "unique_geography_id")  // position 34
ORVEL_PENDING_RULE(ContinuousPickupDropOffValidator, "continuous_pickup_drop_off")  // position 35
ORVEL_PENDING_RULE(StopAccessValidator, "stop_access")  // position 39
ORVEL_PENDING_RULE(PathwayStopAccessValidator, "pathway_stop_access")  // position 40
ORVEL_PENDING_RULE(InconsistentRouteTypeForBlockIdValidator, "inconsistent_route_type_for_block_id")  // position 41
ORVEL_PENDING_RULE(InconsistentRouteTypeForInSeatTransferValidator, "inconsistent_route_type_for_in_seat_transfer")  // position 42
ORVEL_PENDING_RULE(ServiceHasNoActiveDayOfTheWeekValidator, "service_has_no_active_day_of_the_week")  // position 43
ORVEL_PENDING_RULE(UnsortedStopTimesValidator, "unsorted_stop_times")  // position 44
ORVEL_PENDING_RULE(TripHeadsignMatchesIntermediateStopValidator, "trip_headsign_matches_intermediate_stop")  // position 45
ORVEL_PENDING_RULE(TripWithShapeDistTraveledButNoShapeDistancesValidator, "trip_with_shape_dist_traveled_but_no_shape_distances")  // position 46
ORVEL_PENDING_RULE(ServiceWindowsV8Validator, "service_windows_v8")  // position 47
ORVEL_PENDING_RULE(NetworkIdConsistencyValidator, "network_id_consistency")  // position 51
ORVEL_PENDING_RULE(TripServiceIdForeignKeyValidator, "trip_service_id_foreign_key")  // position 52
ORVEL_PENDING_RULE(ParentStationValidator, "parent_station")  // position 53
ORVEL_PENDING_RULE(LocationTypeValidator, "location_type")  // position 54
ORVEL_PENDING_RULE(TripUsabilityValidator, "trip_usability")  // position 55
ORVEL_PENDING_RULE(FrequenciesBasicValidator, "frequencies_basic")  // position 56
ORVEL_PENDING_RULE(OverlappingFrequencyValidator, "overlapping_frequency")  // position 57
ORVEL_PENDING_RULE(TransfersBasicValidator, "transfers_basic")  // position 58
ORVEL_PENDING_RULE(TransfersStopTypeValidator, "transfers_stop_type")  // position 59
ORVEL_PENDING_RULE(TransfersTripReferenceValidator, "transfers_trip_reference")  // position 60
ORVEL_PENDING_RULE(TransferStopIdsConditionalValidator, "transfer_stop_ids_conditional")  // position 61
ORVEL_PENDING_RULE(TransfersInSeatTransferTypeValidator, "transfers_in_seat_transfer_type")  // position 62
ORVEL_PENDING_RULE(TransferDistanceValidator, "transfer_distance")  // position 63
ORVEL_PENDING_RULE(OverlappingPickupDropOffZoneValidator, "overlapping_pickup_drop_off_zone")  // position 64
ORVEL_PENDING_RULE(ShapeIncreasingDistanceValidator, "shape_increasing_distance")  // position 65
ORVEL_PENDING_RULE(ShapeUsageValidator, "shape_usage")  // position 66
ORVEL_PENDING_RULE(SingleShapePointValidator, "single_shape_point")  // position 67
ORVEL_PENDING_RULE(StopZoneIdValidator, "stop_zone_id")  // position 68
ORVEL_PENDING_RULE(FareAttributesBasicValidator, "fare_attributes_basic")  // position 69
ORVEL_PENDING_RULE(FareAttributeAgencyIdValidator, "fare_attribute_agency_id")  // position 70
ORVEL_PENDING_RULE(BookingRulesEntityValidator, "booking_rules_entity")  // position 71
ORVEL_PENDING_RULE(FareRulesBasicValidator, "fare_rules_basic")  // position 72
ORVEL_PENDING_RULE(FareMediaNameValidator, "fare_media_name")  // position 73
ORVEL_PENDING_RULE(DuplicateFareMediaValidator, "duplicate_fare_media")  // position 74
ORVEL_PENDING_RULE(FareTransferRuleDurationLimitTypeValidator, "fare_transfer_rule_duration_limit_type")  // position 75
ORVEL_PENDING_RULE(FareTransferRuleTransferCountValidator, "fare_transfer_rule_transfer_count")  // position 76
ORVEL_PENDING_RULE(FareProductDefaultRiderCategoriesValidator, "fare_product_default_rider_categories")  // position 77
ORVEL_PENDING_RULE(FareLegRuleNetworkIdForeignKeyValidator, "fare_leg_rule_network_id_foreign_key")  // position 78
ORVEL_PENDING_RULE(FareLegJoinRuleValidator, "fare_leg_join_rule")  // position 79
ORVEL_PENDING_RULE(TimeframeStartAndEndTimeValidator, "timeframe_start_and_end_time")  // position 80
ORVEL_PENDING_RULE(TimeframeServiceIdForeignKeyValidator, "timeframe_service_id_foreign_key")  // position 81
ORVEL_PENDING_RULE(TimeframeOverlapValidator, "timeframe_overlap")  // position 82
ORVEL_PENDING_RULE(PathwaysBasicValidator, "pathways_basic")  // position 90
ORVEL_PENDING_RULE(BidirectionalExitGateValidator, "bidirectional_exit_gate")  // position 91
ORVEL_PENDING_RULE(MissingLevelIdValidator, "missing_level_id")  // position 92
ORVEL_PENDING_RULE(PathwayLoopValidator, "pathway_loop")  // position 94
ORVEL_PENDING_RULE(PathwayEndpointTypeValidator, "pathway_endpoint_type")  // position 95
ORVEL_PENDING_RULE(PathwayDanglingGenericNodeValidator, "pathway_dangling_generic_node")  // position 96
ORVEL_PENDING_RULE(PathwayReachableLocationValidator, "pathway_reachable_location")  // position 97
ORVEL_PENDING_RULE(UnusedStopValidator, "unused_stop")  // position 100
ORVEL_PENDING_RULE(GoogleTransferTypeValidator, "google_transfer_type")  // position 103
ORVEL_PENDING_RULE(GoogleFareAttributesValidator, "google_fare_attributes")  // position 104
ORVEL_PENDING_RULE(StopHeadsignFormatValidator, "stop_headsign_format")  // position 107
ORVEL_PENDING_RULE(GoogleServiceGapValidator, "google_service_gap")  // position 108
ORVEL_PENDING_RULE(DuplicateTripValidator, "duplicate_trip")  // position 109
ORVEL_PENDING_RULE(HeadwayReasonablenessValidator, "headway_reasonableness")  // position 110

}  // namespace orvel

#undef ORVEL_PENDING_RULE
