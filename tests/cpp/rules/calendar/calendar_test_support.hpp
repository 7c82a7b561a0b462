// Header lines of the files the calendar rule tests write.
#pragma once

namespace orvel::testing {

inline constexpr const char* kCalendarHeader =
    "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n";
inline constexpr const char* kDatesHeader = "service_id,date,exception_type\n";
inline constexpr const char* kTripsHeader = "route_id,service_id,trip_id\n";
inline constexpr const char* kFrequenciesHeader = "trip_id,start_time,end_time,headway_secs\n";
inline constexpr const char* kFeedInfoHeader =
    "feed_publisher_name,feed_publisher_url,feed_lang,feed_start_date,feed_end_date\n";

}  // namespace orvel::testing
