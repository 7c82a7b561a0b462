#include "rules/registry.hpp"

#include <memory>

#include "rules/feed/agency.hpp"
#include "rules/feed/duplicate_key.hpp"
#include "rules/feed/duplicate_route_name.hpp"
#include "rules/feed/feed_info.hpp"
#include "rules/feed/presence.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/feed/routes.hpp"
#include "rules/feed/translation_field_and_reference.hpp"
#include "rules/feed/urls.hpp"
#include "rules/pending.hpp"

namespace orvel {

ValidatorRegistry build_default_validators() {
  ValidatorRegistry registry;
  auto& v = registry.validators;
  v.reserve(kDefaultValidatorCount);
  v.push_back(std::make_unique<CalendarPresenceValidator>());  //   1 calendar_presence
  v.push_back(std::make_unique<CalendarBasicValidator>());  //   2 calendar_basic
  v.push_back(std::make_unique<MissingStopsFileValidator>());  //   3 missing_stops_file
  v.push_back(std::make_unique<AgencyConsistencyValidator>());  //   4 agency_consistency
  v.push_back(std::make_unique<ExpiredCalendarValidator>());  //   5 expired_calendar
  v.push_back(std::make_unique<ServiceNeverActiveValidator>());  //   6 service_never_active
  v.push_back(std::make_unique<DateTripsValidator>());  //   7 date_trips
  v.push_back(std::make_unique<RequiredTablesNotEmptyValidator>());  //   8 required_tables_not_empty
  v.push_back(std::make_unique<RequiredFieldsNonEmptyValidator>());  //   9 required_fields_non_empty
  v.push_back(std::make_unique<ReferentialIntegrityValidator>());  //  10 referential_integrity
  v.push_back(std::make_unique<TripUsageValidator>());  //  11 trip_usage
  v.push_back(std::make_unique<StopTimeArrivalDepartureTimeValidator>());  //  12 stop_time_arrival_departure_time
  v.push_back(std::make_unique<TimepointTimeValidator>());  //  13 timepoint_time
  v.push_back(std::make_unique<MissingTripEdgeValidator>());  //  14 missing_trip_edge
  v.push_back(std::make_unique<StopTimesRecordValidator>());  //  15 stop_times_record
  v.push_back(std::make_unique<PickupDropOffTypeValidator>());  //  16 pickup_drop_off_type
  v.push_back(std::make_unique<PickupDropOffWindowValidator>());  //  17 pickup_drop_off_window
  v.push_back(std::make_unique<StopTimesGeographyIdPresenceValidator>());  //  18 stop_times_geography_id_presence
  v.push_back(std::make_unique<LocationsGeojsonPresenceValidator>());  //  19 locations_geojson_presence
  v.push_back(std::make_unique<LocationsGeojsonNoticesValidator>());  //  20 locations_geojson_notices
  v.push_back(std::make_unique<LocationIdForeignKeyValidator>());  //  21 location_id_foreign_key
  v.push_back(std::make_unique<StopLatLonValidator>());  //  22 stop_lat_lon
  v.push_back(std::make_unique<ShapeLatLonValidator>());  //  23 shape_lat_lon
  v.push_back(std::make_unique<StopTimeIncreasingDistanceValidator>());  //  24 stop_time_increasing_distance
  v.push_back(std::make_unique<StopTimesShapeDistTraveledPresenceValidator>());  //  25 stop_times_shape_dist_traveled_presence
  v.push_back(std::make_unique<StopTimeTravelSpeedValidator>());  //  26 stop_time_travel_speed
  v.push_back(std::make_unique<TripShapeDistanceValidator>());  //  27 trip_shape_distance
  v.push_back(std::make_unique<ShapeToStopMatchingValidator>());  //  28 shape_to_stop_matching
  v.push_back(std::make_unique<BlockTripsWithOverlappingStopTimesValidator>());  //  29 block_trips_with_overlapping_stop_times
  v.push_back(std::make_unique<DuplicateStopSequenceValidator>());  //  30 duplicate_stop_sequence
  v.push_back(std::make_unique<StopsBasicValidator>());  //  31 stops_basic
  v.push_back(std::make_unique<LocationHasStopTimesValidator>());  //  32 location_has_stop_times
  v.push_back(std::make_unique<PickupBookingRuleIdValidator>());  //  33 pickup_booking_rule_id
  v.push_back(std::make_unique<UniqueGeographyIdValidator>());  //  34 unique_geography_id
  v.push_back(std::make_unique<ContinuousPickupDropOffValidator>());  //  35 continuous_pickup_drop_off
  v.push_back(std::make_unique<RoutesBasicValidator>());  //  36 routes_basic
  v.push_back(std::make_unique<BikesAllowanceValidator>());  //  37 bikes_allowance
  v.push_back(std::make_unique<RouteAgencyIdValidator>());  //  38 route_agency_id
  v.push_back(std::make_unique<StopAccessValidator>());  //  39 stop_access
  v.push_back(std::make_unique<PathwayStopAccessValidator>());  //  40 pathway_stop_access
  v.push_back(std::make_unique<InconsistentRouteTypeForBlockIdValidator>());  //  41 inconsistent_route_type_for_block_id
  v.push_back(std::make_unique<InconsistentRouteTypeForInSeatTransferValidator>());  //  42 inconsistent_route_type_for_in_seat_transfer
  v.push_back(std::make_unique<ServiceHasNoActiveDayOfTheWeekValidator>());  //  43 service_has_no_active_day_of_the_week
  v.push_back(std::make_unique<UnsortedStopTimesValidator>());  //  44 unsorted_stop_times
  v.push_back(std::make_unique<TripHeadsignMatchesIntermediateStopValidator>());  //  45 trip_headsign_matches_intermediate_stop
  v.push_back(std::make_unique<TripWithShapeDistTraveledButNoShapeDistancesValidator>());  //  46 trip_with_shape_dist_traveled_but_no_shape_distances
  v.push_back(std::make_unique<ServiceWindowsV8Validator>());  //  47 service_windows_v8
  v.push_back(std::make_unique<MatchingFeedAndAgencyLangValidator>());  //  48 matching_feed_and_agency_lang
  v.push_back(std::make_unique<UrlConsistencyValidator>());  //  49 url_consistency
  v.push_back(std::make_unique<RouteColorContrastValidator>());  //  50 route_color_contrast
  v.push_back(std::make_unique<NetworkIdConsistencyValidator>());  //  51 network_id_consistency
  v.push_back(std::make_unique<TripServiceIdForeignKeyValidator>());  //  52 trip_service_id_foreign_key
  v.push_back(std::make_unique<ParentStationValidator>());  //  53 parent_station
  v.push_back(std::make_unique<LocationTypeValidator>());  //  54 location_type
  v.push_back(std::make_unique<TripUsabilityValidator>());  //  55 trip_usability
  v.push_back(std::make_unique<FrequenciesBasicValidator>());  //  56 frequencies_basic
  v.push_back(std::make_unique<OverlappingFrequencyValidator>());  //  57 overlapping_frequency
  v.push_back(std::make_unique<TransfersBasicValidator>());  //  58 transfers_basic
  v.push_back(std::make_unique<TransfersStopTypeValidator>());  //  59 transfers_stop_type
  v.push_back(std::make_unique<TransfersTripReferenceValidator>());  //  60 transfers_trip_reference
  v.push_back(std::make_unique<TransferStopIdsConditionalValidator>());  //  61 transfer_stop_ids_conditional
  v.push_back(std::make_unique<TransfersInSeatTransferTypeValidator>());  //  62 transfers_in_seat_transfer_type
  v.push_back(std::make_unique<TransferDistanceValidator>());  //  63 transfer_distance
  v.push_back(std::make_unique<OverlappingPickupDropOffZoneValidator>());  //  64 overlapping_pickup_drop_off_zone
  v.push_back(std::make_unique<ShapeIncreasingDistanceValidator>());  //  65 shape_increasing_distance
  v.push_back(std::make_unique<ShapeUsageValidator>());  //  66 shape_usage
  v.push_back(std::make_unique<SingleShapePointValidator>());  //  67 single_shape_point
  v.push_back(std::make_unique<StopZoneIdValidator>());  //  68 stop_zone_id
  v.push_back(std::make_unique<FareAttributesBasicValidator>());  //  69 fare_attributes_basic
  v.push_back(std::make_unique<FareAttributeAgencyIdValidator>());  //  70 fare_attribute_agency_id
  v.push_back(std::make_unique<BookingRulesEntityValidator>());  //  71 booking_rules_entity
  v.push_back(std::make_unique<FareRulesBasicValidator>());  //  72 fare_rules_basic
  v.push_back(std::make_unique<FareMediaNameValidator>());  //  73 fare_media_name
  v.push_back(std::make_unique<DuplicateFareMediaValidator>());  //  74 duplicate_fare_media
  v.push_back(std::make_unique<FareTransferRuleDurationLimitTypeValidator>());  //  75 fare_transfer_rule_duration_limit_type
  v.push_back(std::make_unique<FareTransferRuleTransferCountValidator>());  //  76 fare_transfer_rule_transfer_count
  v.push_back(std::make_unique<FareProductDefaultRiderCategoriesValidator>());  //  77 fare_product_default_rider_categories
  v.push_back(std::make_unique<FareLegRuleNetworkIdForeignKeyValidator>());  //  78 fare_leg_rule_network_id_foreign_key
  v.push_back(std::make_unique<FareLegJoinRuleValidator>());  //  79 fare_leg_join_rule
  v.push_back(std::make_unique<TimeframeStartAndEndTimeValidator>());  //  80 timeframe_start_and_end_time
  v.push_back(std::make_unique<TimeframeServiceIdForeignKeyValidator>());  //  81 timeframe_service_id_foreign_key
  v.push_back(std::make_unique<TimeframeOverlapValidator>());  //  82 timeframe_overlap
  v.push_back(std::make_unique<DuplicateRouteNameValidator>());  //  83 duplicate_route_name
  v.push_back(std::make_unique<MissingFeedInfoValidator>());  //  84 missing_feed_info
  v.push_back(std::make_unique<FeedInfoBasicValidator>());  //  85 feed_info_basic
  v.push_back(std::make_unique<FeedServiceDateValidator>());  //  86 feed_service_date
  v.push_back(std::make_unique<FeedExpirationDateValidator>());  //  87 feed_expiration_date
  v.push_back(std::make_unique<FeedContactValidator>());  //  88 feed_contact
  v.push_back(std::make_unique<AttributionWithoutRoleValidator>());  //  89 attribution_without_role
  v.push_back(std::make_unique<PathwaysBasicValidator>());  //  90 pathways_basic
  v.push_back(std::make_unique<BidirectionalExitGateValidator>());  //  91 bidirectional_exit_gate
  v.push_back(std::make_unique<MissingLevelIdValidator>());  //  92 missing_level_id
  v.push_back(std::make_unique<TranslationFieldAndReferenceValidator>());  //  93 translation_field_and_reference
  v.push_back(std::make_unique<PathwayLoopValidator>());  //  94 pathway_loop
  v.push_back(std::make_unique<PathwayEndpointTypeValidator>());  //  95 pathway_endpoint_type
  v.push_back(std::make_unique<PathwayDanglingGenericNodeValidator>());  //  96 pathway_dangling_generic_node
  v.push_back(std::make_unique<PathwayReachableLocationValidator>());  //  97 pathway_reachable_location
  v.push_back(std::make_unique<DuplicateKeyValidator>());  //  98 duplicate_key
  v.push_back(std::make_unique<UrlSyntaxValidator>());  //  99 url_syntax
  v.push_back(std::make_unique<UnusedStopValidator>());  // 100 unused_stop
  v.push_back(std::make_unique<UnusedRouteValidator>());  // 101 unused_route
  v.push_back(std::make_unique<UnusedAgencyValidator>());  // 102 unused_agency
  v.push_back(std::make_unique<GoogleTransferTypeValidator>());  // 103 google_transfer_type
  v.push_back(std::make_unique<GoogleFareAttributesValidator>());  // 104 google_fare_attributes
  v.push_back(std::make_unique<AgencyPhoneFormatValidator>());  // 105 agency_phone_format
  v.push_back(std::make_unique<RouteShortNameLengthValidator>());  // 106 route_short_name_length
  v.push_back(std::make_unique<StopHeadsignFormatValidator>());  // 107 stop_headsign_format
  v.push_back(std::make_unique<GoogleServiceGapValidator>());  // 108 google_service_gap
  v.push_back(std::make_unique<DuplicateTripValidator>());  // 109 duplicate_trip
  v.push_back(std::make_unique<HeadwayReasonablenessValidator>());  // 110 headway_reasonableness
  return registry;
}

}  // namespace orvel
