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
  BUILT(2, CalendarBasicValidator, "calendar_basic") \
  BUILT(3, MissingStopsFileValidator, "missing_stops_file") \
  BUILT(4, AgencyConsistencyValidator, "agency_consistency") \
  BUILT(5, ExpiredCalendarValidator, "expired_calendar") \
  BUILT(6, ServiceNeverActiveValidator, "service_never_active") \
  BUILT(7, DateTripsValidator, "date_trips") \
  BUILT(8, RequiredTablesNotEmptyValidator, "required_tables_not_empty") \
  BUILT(9, RequiredFieldsNonEmptyValidator, "required_fields_non_empty") \
  BUILT(10, ReferentialIntegrityValidator, "referential_integrity") \
  BUILT(11, TripUsageValidator, "trip_usage") \
  BUILT(12, StopTimeArrivalDepartureTimeValidator, "stop_time_arrival_departure_time") \
  BUILT(13, TimepointTimeValidator, "timepoint_time") \
  BUILT(14, MissingTripEdgeValidator, "missing_trip_edge") \
  BUILT(15, StopTimesRecordValidator, "stop_times_record") \
  BUILT(16, PickupDropOffTypeValidator, "pickup_drop_off_type") \
  BUILT(17, PickupDropOffWindowValidator, "pickup_drop_off_window") \
  BUILT(18, StopTimesGeographyIdPresenceValidator, "stop_times_geography_id_presence") \
  BUILT(19, LocationsGeojsonPresenceValidator, "locations_geojson_presence") \
  BUILT(20, LocationsGeojsonNoticesValidator, "locations_geojson_notices") \
  BUILT(21, LocationIdForeignKeyValidator, "location_id_foreign_key") \
  BUILT(22, StopLatLonValidator, "stop_lat_lon") \
  BUILT(23, ShapeLatLonValidator, "shape_lat_lon") \
  BUILT(24, StopTimeIncreasingDistanceValidator, "stop_time_increasing_distance") \
  BUILT(25, StopTimesShapeDistTraveledPresenceValidator, "stop_times_shape_dist_traveled_presence") \
  BUILT(26, StopTimeTravelSpeedValidator, "stop_time_travel_speed") \
  BUILT(27, TripShapeDistanceValidator, "trip_shape_distance") \
  BUILT(28, ShapeToStopMatchingValidator, "shape_to_stop_matching") \
  BUILT(29, BlockTripsWithOverlappingStopTimesValidator, "block_trips_with_overlapping_stop_times") \
  BUILT(30, DuplicateStopSequenceValidator, "duplicate_stop_sequence") \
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
  BUILT(41, InconsistentRouteTypeForBlockIdValidator, "inconsistent_route_type_for_block_id") \
  BUILT(42, InconsistentRouteTypeForInSeatTransferValidator, "inconsistent_route_type_for_in_seat_transfer") \
  BUILT(43, ServiceHasNoActiveDayOfTheWeekValidator, "service_has_no_active_day_of_the_week") \
  BUILT(44, UnsortedStopTimesValidator, "unsorted_stop_times") \
  BUILT(45, TripHeadsignMatchesIntermediateStopValidator, "trip_headsign_matches_intermediate_stop") \
  BUILT(46, TripWithShapeDistTraveledButNoShapeDistancesValidator, "trip_with_shape_dist_traveled_but_no_shape_distances") \
  BUILT(47, ServiceWindowsV8Validator, "service_windows_v8") \
  BUILT(48, MatchingFeedAndAgencyLangValidator, "matching_feed_and_agency_lang") \
  BUILT(49, UrlConsistencyValidator, "url_consistency") \
  BUILT(50, RouteColorContrastValidator, "route_color_contrast") \
  BUILT(51, NetworkIdConsistencyValidator, "network_id_consistency") \
  BUILT(52, TripServiceIdForeignKeyValidator, "trip_service_id_foreign_key") \
  BUILT(53, ParentStationValidator, "parent_station") \
  BUILT(54, LocationTypeValidator, "location_type") \
  BUILT(55, TripUsabilityValidator, "trip_usability") \
  BUILT(56, FrequenciesBasicValidator, "frequencies_basic") \
  BUILT(57, OverlappingFrequencyValidator, "overlapping_frequency") \
  BUILT(58, TransfersBasicValidator, "transfers_basic") \
  BUILT(59, TransfersStopTypeValidator, "transfers_stop_type") \
  BUILT(60, TransfersTripReferenceValidator, "transfers_trip_reference") \
  BUILT(61, TransferStopIdsConditionalValidator, "transfer_stop_ids_conditional") \
  BUILT(62, TransfersInSeatTransferTypeValidator, "transfers_in_seat_transfer_type") \
  BUILT(63, TransferDistanceValidator, "transfer_distance") \
  BUILT(64, OverlappingPickupDropOffZoneValidator, "overlapping_pickup_drop_off_zone") \
  BUILT(65, ShapeIncreasingDistanceValidator, "shape_increasing_distance") \
  BUILT(66, ShapeUsageValidator, "shape_usage") \
  BUILT(67, SingleShapePointValidator, "single_shape_point") \
  BUILT(68, StopZoneIdValidator, "stop_zone_id") \
  BUILT(69, FareAttributesBasicValidator, "fare_attributes_basic") \
  BUILT(70, FareAttributeAgencyIdValidator, "fare_attribute_agency_id") \
  BUILT(71, BookingRulesEntityValidator, "booking_rules_entity") \
  BUILT(72, FareRulesBasicValidator, "fare_rules_basic") \
  BUILT(73, FareMediaNameValidator, "fare_media_name") \
  BUILT(74, DuplicateFareMediaValidator, "duplicate_fare_media") \
  BUILT(75, FareTransferRuleDurationLimitTypeValidator, "fare_transfer_rule_duration_limit_type") \
  BUILT(76, FareTransferRuleTransferCountValidator, "fare_transfer_rule_transfer_count") \
  BUILT(77, FareProductDefaultRiderCategoriesValidator, "fare_product_default_rider_categories") \
  BUILT(78, FareLegRuleNetworkIdForeignKeyValidator, "fare_leg_rule_network_id_foreign_key") \
  BUILT(79, FareLegJoinRuleValidator, "fare_leg_join_rule") \
  BUILT(80, TimeframeStartAndEndTimeValidator, "timeframe_start_and_end_time") \
  BUILT(81, TimeframeServiceIdForeignKeyValidator, "timeframe_service_id_foreign_key") \
  BUILT(82, TimeframeOverlapValidator, "timeframe_overlap") \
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
  BUILT(103, GoogleTransferTypeValidator, "google_transfer_type") \
  BUILT(104, GoogleFareAttributesValidator, "google_fare_attributes") \
  BUILT(105, AgencyPhoneFormatValidator, "agency_phone_format") \
  BUILT(106, RouteShortNameLengthValidator, "route_short_name_length") \
  BUILT(107, StopHeadsignFormatValidator, "stop_headsign_format") \
  BUILT(108, GoogleServiceGapValidator, "google_service_gap") \
  BUILT(109, DuplicateTripValidator, "duplicate_trip") \
  BUILT(110, HeadwayReasonablenessValidator, "headway_reasonableness")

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
