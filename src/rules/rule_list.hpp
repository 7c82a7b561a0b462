// The one list of the 110 rules, in registry order: position, type and id.
// The registry and the declaration of every rule type are made from it.
//
// Adding a rule: write its `validate` in its family's source (see
// src/rules/README.md) and add a RULE entry here at the position it takes in
// the registry. The position decides where the rule's notices stand among
// the others, so the entries must keep running from 1 without a gap, and
// `kDefaultValidatorCount` counts them (both checked below).
#pragma once

#include <array>
#include <cstddef>

#include "engine/validator.hpp"

// Each use passes a macro RULE taking (POSITION, TYPE, ID), and the list expands to one RULE call
// per entry with nothing between them, so the caller's macro must supply its own separator: the
// registry's push_back ends in a semicolon, and the position list adds a comma. Users that ignore
// POSITION, like the registry, build in list order, and the gap check below is what makes list
// order and position agree. Every entry but the last ends in a backslash, so a new last entry
// needs one added to the entry before it.
#define ORVEL_RULE_LIST(RULE) \
  RULE(1, CalendarPresenceValidator, "calendar_presence") \
  RULE(2, CalendarBasicValidator, "calendar_basic") \
  RULE(3, MissingStopsFileValidator, "missing_stops_file") \
  RULE(4, AgencyConsistencyValidator, "agency_consistency") \
  RULE(5, ExpiredCalendarValidator, "expired_calendar") \
  RULE(6, ServiceNeverActiveValidator, "service_never_active") \
  RULE(7, DateTripsValidator, "date_trips") \
  RULE(8, RequiredTablesNotEmptyValidator, "required_tables_not_empty") \
  RULE(9, RequiredFieldsNonEmptyValidator, "required_fields_non_empty") \
  RULE(10, ReferentialIntegrityValidator, "referential_integrity") \
  RULE(11, TripUsageValidator, "trip_usage") \
  RULE(12, StopTimeArrivalDepartureTimeValidator, "stop_time_arrival_departure_time") \
  RULE(13, TimepointTimeValidator, "timepoint_time") \
  RULE(14, MissingTripEdgeValidator, "missing_trip_edge") \
  RULE(15, StopTimesRecordValidator, "stop_times_record") \
  RULE(16, PickupDropOffTypeValidator, "pickup_drop_off_type") \
  RULE(17, PickupDropOffWindowValidator, "pickup_drop_off_window") \
  RULE(18, StopTimesGeographyIdPresenceValidator, "stop_times_geography_id_presence") \
  RULE(19, LocationsGeojsonPresenceValidator, "locations_geojson_presence") \
  RULE(20, LocationsGeojsonNoticesValidator, "locations_geojson_notices") \
  RULE(21, LocationIdForeignKeyValidator, "location_id_foreign_key") \
  RULE(22, StopLatLonValidator, "stop_lat_lon") \
  RULE(23, ShapeLatLonValidator, "shape_lat_lon") \
  RULE(24, StopTimeIncreasingDistanceValidator, "stop_time_increasing_distance") \
  RULE(25, StopTimesShapeDistTraveledPresenceValidator, "stop_times_shape_dist_traveled_presence") \
  RULE(26, StopTimeTravelSpeedValidator, "stop_time_travel_speed") \
  RULE(27, TripShapeDistanceValidator, "trip_shape_distance") \
  RULE(28, ShapeToStopMatchingValidator, "shape_to_stop_matching") \
  RULE(29, BlockTripsWithOverlappingStopTimesValidator, "block_trips_with_overlapping_stop_times") \
  RULE(30, DuplicateStopSequenceValidator, "duplicate_stop_sequence") \
  RULE(31, StopsBasicValidator, "stops_basic") \
  RULE(32, LocationHasStopTimesValidator, "location_has_stop_times") \
  RULE(33, PickupBookingRuleIdValidator, "pickup_booking_rule_id") \
  RULE(34, UniqueGeographyIdValidator, "unique_geography_id") \
  RULE(35, ContinuousPickupDropOffValidator, "continuous_pickup_drop_off") \
  RULE(36, RoutesBasicValidator, "routes_basic") \
  RULE(37, BikesAllowanceValidator, "bikes_allowance") \
  RULE(38, RouteAgencyIdValidator, "route_agency_id") \
  RULE(39, StopAccessValidator, "stop_access") \
  RULE(40, PathwayStopAccessValidator, "pathway_stop_access") \
  RULE(41, InconsistentRouteTypeForBlockIdValidator, "inconsistent_route_type_for_block_id") \
  RULE(42, InconsistentRouteTypeForInSeatTransferValidator, "inconsistent_route_type_for_in_seat_transfer") \
  RULE(43, ServiceHasNoActiveDayOfTheWeekValidator, "service_has_no_active_day_of_the_week") \
  RULE(44, UnsortedStopTimesValidator, "unsorted_stop_times") \
  RULE(45, TripHeadsignMatchesIntermediateStopValidator, "trip_headsign_matches_intermediate_stop") \
  RULE(46, TripWithShapeDistTraveledButNoShapeDistancesValidator, "trip_with_shape_dist_traveled_but_no_shape_distances") \
  RULE(47, ServiceWindowsV8Validator, "service_windows_v8") \
  RULE(48, MatchingFeedAndAgencyLangValidator, "matching_feed_and_agency_lang") \
  RULE(49, UrlConsistencyValidator, "url_consistency") \
  RULE(50, RouteColorContrastValidator, "route_color_contrast") \
  RULE(51, NetworkIdConsistencyValidator, "network_id_consistency") \
  RULE(52, TripServiceIdForeignKeyValidator, "trip_service_id_foreign_key") \
  RULE(53, ParentStationValidator, "parent_station") \
  RULE(54, LocationTypeValidator, "location_type") \
  RULE(55, TripUsabilityValidator, "trip_usability") \
  RULE(56, FrequenciesBasicValidator, "frequencies_basic") \
  RULE(57, OverlappingFrequencyValidator, "overlapping_frequency") \
  RULE(58, TransfersBasicValidator, "transfers_basic") \
  RULE(59, TransfersStopTypeValidator, "transfers_stop_type") \
  RULE(60, TransfersTripReferenceValidator, "transfers_trip_reference") \
  RULE(61, TransferStopIdsConditionalValidator, "transfer_stop_ids_conditional") \
  RULE(62, TransfersInSeatTransferTypeValidator, "transfers_in_seat_transfer_type") \
  RULE(63, TransferDistanceValidator, "transfer_distance") \
  RULE(64, OverlappingPickupDropOffZoneValidator, "overlapping_pickup_drop_off_zone") \
  RULE(65, ShapeIncreasingDistanceValidator, "shape_increasing_distance") \
  RULE(66, ShapeUsageValidator, "shape_usage") \
  RULE(67, SingleShapePointValidator, "single_shape_point") \
  RULE(68, StopZoneIdValidator, "stop_zone_id") \
  RULE(69, FareAttributesBasicValidator, "fare_attributes_basic") \
  RULE(70, FareAttributeAgencyIdValidator, "fare_attribute_agency_id") \
  RULE(71, BookingRulesEntityValidator, "booking_rules_entity") \
  RULE(72, FareRulesBasicValidator, "fare_rules_basic") \
  RULE(73, FareMediaNameValidator, "fare_media_name") \
  RULE(74, DuplicateFareMediaValidator, "duplicate_fare_media") \
  RULE(75, FareTransferRuleDurationLimitTypeValidator, "fare_transfer_rule_duration_limit_type") \
  RULE(76, FareTransferRuleTransferCountValidator, "fare_transfer_rule_transfer_count") \
  RULE(77, FareProductDefaultRiderCategoriesValidator, "fare_product_default_rider_categories") \
  RULE(78, FareLegRuleNetworkIdForeignKeyValidator, "fare_leg_rule_network_id_foreign_key") \
  RULE(79, FareLegJoinRuleValidator, "fare_leg_join_rule") \
  RULE(80, TimeframeStartAndEndTimeValidator, "timeframe_start_and_end_time") \
  RULE(81, TimeframeServiceIdForeignKeyValidator, "timeframe_service_id_foreign_key") \
  RULE(82, TimeframeOverlapValidator, "timeframe_overlap") \
  RULE(83, DuplicateRouteNameValidator, "duplicate_route_name") \
  RULE(84, MissingFeedInfoValidator, "missing_feed_info") \
  RULE(85, FeedInfoBasicValidator, "feed_info_basic") \
  RULE(86, FeedServiceDateValidator, "feed_service_date") \
  RULE(87, FeedExpirationDateValidator, "feed_expiration_date") \
  RULE(88, FeedContactValidator, "feed_contact") \
  RULE(89, AttributionWithoutRoleValidator, "attribution_without_role") \
  RULE(90, PathwaysBasicValidator, "pathways_basic") \
  RULE(91, BidirectionalExitGateValidator, "bidirectional_exit_gate") \
  RULE(92, MissingLevelIdValidator, "missing_level_id") \
  RULE(93, TranslationFieldAndReferenceValidator, "translation_field_and_reference") \
  RULE(94, PathwayLoopValidator, "pathway_loop") \
  RULE(95, PathwayEndpointTypeValidator, "pathway_endpoint_type") \
  RULE(96, PathwayDanglingGenericNodeValidator, "pathway_dangling_generic_node") \
  RULE(97, PathwayReachableLocationValidator, "pathway_reachable_location") \
  RULE(98, DuplicateKeyValidator, "duplicate_key") \
  RULE(99, UrlSyntaxValidator, "url_syntax") \
  RULE(100, UnusedStopValidator, "unused_stop") \
  RULE(101, UnusedRouteValidator, "unused_route") \
  RULE(102, UnusedAgencyValidator, "unused_agency") \
  RULE(103, GoogleTransferTypeValidator, "google_transfer_type") \
  RULE(104, GoogleFareAttributesValidator, "google_fare_attributes") \
  RULE(105, AgencyPhoneFormatValidator, "agency_phone_format") \
  RULE(106, RouteShortNameLengthValidator, "route_short_name_length") \
  RULE(107, StopHeadsignFormatValidator, "stop_headsign_format") \
  RULE(108, GoogleServiceGapValidator, "google_service_gap") \
  RULE(109, DuplicateTripValidator, "duplicate_trip") \
  RULE(110, HeadwayReasonablenessValidator, "headway_reasonableness")

namespace orvel {

// Drops the position and hands type and id to ORVEL_DECLARE_RULE, so each rule type gets its
// declaration from the same entry that puts it in the registry, and the two cannot drift apart.
#define ORVEL_RULE_LIST_DECLARE(POSITION, TYPE, ID) ORVEL_DECLARE_RULE(TYPE, ID)
ORVEL_RULE_LIST(ORVEL_RULE_LIST_DECLARE)
#undef ORVEL_RULE_LIST_DECLARE

inline constexpr std::size_t kDefaultValidatorCount = 110;

namespace rule_list_detail {
// Each entry becomes its position followed by a comma. A trailing comma is allowed in a braced
// initializer, so the array below is {1, 2, ..., 110} and its size is deduced from the list.
#define ORVEL_RULE_LIST_POSITION(POSITION, TYPE, ID) POSITION,
inline constexpr std::size_t kPositions[] = {
    ORVEL_RULE_LIST(ORVEL_RULE_LIST_POSITION)};
#undef ORVEL_RULE_LIST_POSITION

// Runs at compile time through the static_assert. It accepts the list only when entry i holds i +
// 1 for every index and the length equals kDefaultValidatorCount.
constexpr bool positions_run_without_gap() {
  for (std::size_t i = 0; i < std::size(kPositions); ++i) {
    // Catches a gap, a duplicate or a swap alike. With positions 1, 2, 3, 4, 6 the check fails at
    // i = 4, which expects 5. With 1, 2, 2, 3 it fails at i = 2, which expects 3.
    if (kPositions[i] != i + 1) return false;
  }
  // The loop alone would accept any list running 1 to n. This line ties n to the constant, so
  // adding an entry without raising kDefaultValidatorCount, or the reverse, stops the build.
  return std::size(kPositions) == kDefaultValidatorCount;
}
// A failed check stops the compilation of every file that includes this header, with this message.
static_assert(positions_run_without_gap(), "rule positions must run 1 to 110 without gap");
}  // namespace rule_list_detail

}  // namespace orvel
