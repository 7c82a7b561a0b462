// The one list of the 110 rules, in registry order: position, type, id, and
// whether the rule is built or still pending. The registry, the declaration
// of every rule type and the placeholders of pending rules are made from it.
//
// Adding a rule: write its `validate` in its family's source (see
// src/rules/README.md) and turn its PENDING into BUILT here. A pending rule
// checks nothing and keeps its position, so the order of notices never moves.
#pragma once

#include <array>
#include <cstddef>

#include "engine/validator.hpp"

#define ORVEL_RULE_LIST(BUILT, PENDING) \
  BUILT(1, CalendarPresenceValidator, "calendar_presence") \
  PENDING(2, CalendarBasicValidator, "calendar_basic") \
  BUILT(3, MissingStopsFileValidator, "missing_stops_file") \
  BUILT(4, AgencyConsistencyValidator, "agency_consistency") \
  PENDING(5, ExpiredCalendarValidator, "expired_calendar") \
  PENDING(6, ServiceNeverActiveValidator, "service_never_active") \
  PENDING(7, DateTripsValidator, "date_trips") \
  BUILT(8, RequiredTablesNotEmptyValidator, "required_tables_not_empty") \
  BUILT(9, RequiredFieldsNonEmptyValidator, "required_fields_non_empty") \
  BUILT(10, ReferentialIntegrityValidator, "referential_integrity") \
  PENDING(11, TripUsageValidator, "trip_usage") \
  PENDING(12, StopTimeArrivalDepartureTimeValidator, "stop_time_arrival_departure_time") \
  PENDING(13, TimepointTimeValidator, "timepoint_time") \
  PENDING(14, MissingTripEdgeValidator, "missing_trip_edge") \
  PENDING(15, StopTimesRecordValidator, "stop_times_record") \
  BUILT(16, PickupDropOffTypeValidator, "pickup_drop_off_type") \
  BUILT(17, PickupDropOffWindowValidator, "pickup_drop_off_window") \
  BUILT(18, StopTimesGeographyIdPresenceValidator, "stop_times_geography_id_presence") \
  BUILT(19, LocationsGeojsonPresenceValidator, "locations_geojson_presence") \
  BUILT(20, LocationsGeojsonNoticesValidator, "locations_geojson_notices") \
  BUILT(21, LocationIdForeignKeyValidator, "location_id_foreign_key") \
  BUILT(22, StopLatLonValidator, "stop_lat_lon") \
  PENDING(23, ShapeLatLonValidator, "shape_lat_lon") \
  PENDING(24, StopTimeIncreasingDistanceValidator, "stop_time_increasing_distance") \
  PENDING(25, StopTimesShapeDistTraveledPresenceValidator, "stop_times_shape_dist_traveled_presence") \
  PENDING(26, StopTimeTravelSpeedValidator, "stop_time_travel_speed") \
  PENDING(27, TripShapeDistanceValidator, "trip_shape_distance") \
  PENDING(28, ShapeToStopMatchingValidator, "shape_to_stop_matching") \
  PENDING(29, BlockTripsWithOverlappingStopTimesValidator, "block_trips_with_overlapping_stop_times") \
  PENDING(30, DuplicateStopSequenceValidator, "duplicate_stop_sequence") \
  BUILT(31, StopsBasicValidator, "stops_basic") \
  BUILT(32, LocationHasStopTimesValidator, "location_has_stop_times") \
  BUILT(33, PickupBookingRuleIdValidator, "pickup_booking_rule_id") \
  BUILT(34, UniqueGeographyIdValidator, "unique_geography_id") \
  BUILT(35, ContinuousPickupDropOffValidator, "continuous_pickup_drop_off") \
  BUILT(36, RoutesBasicValidator, "routes_basic") \
  BUILT(37, BikesAllowanceValidator, "bikes_allowance") \
  BUILT(38, RouteAgencyIdValidator, "route_agency_id") \
  BUILT(39, StopAccessValidator, "stop_access") \
  BUILT(40, PathwayStopAccessValidator, "pathway_stop_access") \
  PENDING(41, InconsistentRouteTypeForBlockIdValidator, "inconsistent_route_type_for_block_id") \
  PENDING(42, InconsistentRouteTypeForInSeatTransferValidator, "inconsistent_route_type_for_in_seat_transfer") \
  PENDING(43, ServiceHasNoActiveDayOfTheWeekValidator, "service_has_no_active_day_of_the_week") \
  PENDING(44, UnsortedStopTimesValidator, "unsorted_stop_times") \
  PENDING(45, TripHeadsignMatchesIntermediateStopValidator, "trip_headsign_matches_intermediate_stop") \
  PENDING(46, TripWithShapeDistTraveledButNoShapeDistancesValidator, "trip_with_shape_dist_traveled_but_no_shape_distances") \
  PENDING(47, ServiceWindowsV8Validator, "service_windows_v8") \
  BUILT(48, MatchingFeedAndAgencyLangValidator, "matching_feed_and_agency_lang") \
  BUILT(49, UrlConsistencyValidator, "url_consistency") \
  BUILT(50, RouteColorContrastValidator, "route_color_contrast") \
  PENDING(51, NetworkIdConsistencyValidator, "network_id_consistency") \
  PENDING(52, TripServiceIdForeignKeyValidator, "trip_service_id_foreign_key") \
  BUILT(53, ParentStationValidator, "parent_station") \
  BUILT(54, LocationTypeValidator, "location_type") \
  PENDING(55, TripUsabilityValidator, "trip_usability") \
  PENDING(56, FrequenciesBasicValidator, "frequencies_basic") \
  PENDING(57, OverlappingFrequencyValidator, "overlapping_frequency") \
  PENDING(58, TransfersBasicValidator, "transfers_basic") \
  PENDING(59, TransfersStopTypeValidator, "transfers_stop_type") \
  PENDING(60, TransfersTripReferenceValidator, "transfers_trip_reference") \
  PENDING(61, TransferStopIdsConditionalValidator, "transfer_stop_ids_conditional") \
  PENDING(62, TransfersInSeatTransferTypeValidator, "transfers_in_seat_transfer_type") \
  BUILT(63, TransferDistanceValidator, "transfer_distance") \
  BUILT(64, OverlappingPickupDropOffZoneValidator, "overlapping_pickup_drop_off_zone") \
  PENDING(65, ShapeIncreasingDistanceValidator, "shape_increasing_distance") \
  PENDING(66, ShapeUsageValidator, "shape_usage") \
  PENDING(67, SingleShapePointValidator, "single_shape_point") \
  BUILT(68, StopZoneIdValidator, "stop_zone_id") \
  PENDING(69, FareAttributesBasicValidator, "fare_attributes_basic") \
  PENDING(70, FareAttributeAgencyIdValidator, "fare_attribute_agency_id") \
  BUILT(71, BookingRulesEntityValidator, "booking_rules_entity") \
  PENDING(72, FareRulesBasicValidator, "fare_rules_basic") \
  PENDING(73, FareMediaNameValidator, "fare_media_name") \
  PENDING(74, DuplicateFareMediaValidator, "duplicate_fare_media") \
  PENDING(75, FareTransferRuleDurationLimitTypeValidator, "fare_transfer_rule_duration_limit_type") \
  PENDING(76, FareTransferRuleTransferCountValidator, "fare_transfer_rule_transfer_count") \
  PENDING(77, FareProductDefaultRiderCategoriesValidator, "fare_product_default_rider_categories") \
  PENDING(78, FareLegRuleNetworkIdForeignKeyValidator, "fare_leg_rule_network_id_foreign_key") \
  PENDING(79, FareLegJoinRuleValidator, "fare_leg_join_rule") \
  PENDING(80, TimeframeStartAndEndTimeValidator, "timeframe_start_and_end_time") \
  PENDING(81, TimeframeServiceIdForeignKeyValidator, "timeframe_service_id_foreign_key") \
  PENDING(82, TimeframeOverlapValidator, "timeframe_overlap") \
  BUILT(83, DuplicateRouteNameValidator, "duplicate_route_name") \
  BUILT(84, MissingFeedInfoValidator, "missing_feed_info") \
  BUILT(85, FeedInfoBasicValidator, "feed_info_basic") \
  BUILT(86, FeedServiceDateValidator, "feed_service_date") \
  BUILT(87, FeedExpirationDateValidator, "feed_expiration_date") \
  BUILT(88, FeedContactValidator, "feed_contact") \
  BUILT(89, AttributionWithoutRoleValidator, "attribution_without_role") \
  BUILT(90, PathwaysBasicValidator, "pathways_basic") \
  BUILT(91, BidirectionalExitGateValidator, "bidirectional_exit_gate") \
  BUILT(92, MissingLevelIdValidator, "missing_level_id") \
  BUILT(93, TranslationFieldAndReferenceValidator, "translation_field_and_reference") \
  BUILT(94, PathwayLoopValidator, "pathway_loop") \
  BUILT(95, PathwayEndpointTypeValidator, "pathway_endpoint_type") \
  BUILT(96, PathwayDanglingGenericNodeValidator, "pathway_dangling_generic_node") \
  BUILT(97, PathwayReachableLocationValidator, "pathway_reachable_location") \
  BUILT(98, DuplicateKeyValidator, "duplicate_key") \
  BUILT(99, UrlSyntaxValidator, "url_syntax") \
  BUILT(100, UnusedStopValidator, "unused_stop") \
  BUILT(101, UnusedRouteValidator, "unused_route") \
  BUILT(102, UnusedAgencyValidator, "unused_agency") \
  PENDING(103, GoogleTransferTypeValidator, "google_transfer_type") \
  PENDING(104, GoogleFareAttributesValidator, "google_fare_attributes") \
  BUILT(105, AgencyPhoneFormatValidator, "agency_phone_format") \
  BUILT(106, RouteShortNameLengthValidator, "route_short_name_length") \
  BUILT(107, StopHeadsignFormatValidator, "stop_headsign_format") \
  PENDING(108, GoogleServiceGapValidator, "google_service_gap") \
  PENDING(109, DuplicateTripValidator, "duplicate_trip") \
  PENDING(110, HeadwayReasonablenessValidator, "headway_reasonableness")

namespace orvel {

#define ORVEL_RULE_LIST_DECLARE_BUILT(POSITION, TYPE, ID) ORVEL_DECLARE_RULE(TYPE, ID)
#define ORVEL_RULE_LIST_DECLARE_PENDING(POSITION, TYPE, ID) ORVEL_PENDING_RULE(TYPE, ID)
ORVEL_RULE_LIST(ORVEL_RULE_LIST_DECLARE_BUILT, ORVEL_RULE_LIST_DECLARE_PENDING)
#undef ORVEL_RULE_LIST_DECLARE_BUILT
#undef ORVEL_RULE_LIST_DECLARE_PENDING

inline constexpr std::size_t kDefaultValidatorCount = 110;

namespace rule_list_detail {
#define ORVEL_RULE_LIST_POSITION(POSITION, TYPE, ID) POSITION,
inline constexpr std::size_t kPositions[] = {
    ORVEL_RULE_LIST(ORVEL_RULE_LIST_POSITION, ORVEL_RULE_LIST_POSITION)};
#undef ORVEL_RULE_LIST_POSITION

constexpr bool positions_run_without_gap() {
  for (std::size_t i = 0; i < std::size(kPositions); ++i) {
    if (kPositions[i] != i + 1) return false;
  }
  return std::size(kPositions) == kDefaultValidatorCount;
}
static_assert(positions_run_without_gap(), "rule positions must run 1 to 110 without gap");
}  // namespace rule_list_detail

}  // namespace orvel
