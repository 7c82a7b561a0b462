// A small network for the transfer rule tests: stops of every location type,
// two routes and trips with their stop times.
#pragma once

#include <string>

#include "../rule_test_support.hpp"

namespace orvel::testing {

// Stops: S1 (no location_type), ST (station) with its platforms P1 and P2,
// P3 (platform of no station), E (entrance), N (generic node), B (boarding
// area), U (location_type 9).
// Trips: T1 of route R1 serves S1, P1, P3 in that order (stop_sequence given
// out of file order); T2 of route R2 serves P3, S1; T3 of route R1 has no
// stop times; T4 (route left blank) serves ST itself.
inline Members transfer_network(const std::string& transfers) {
  return {
      {"agency.txt",
       "agency_id,agency_name,agency_url,agency_timezone\nA1,Agency,https://a.example,Europe/Berlin\n"},
      {"stops.txt",
       "stop_id,stop_name,stop_lat,stop_lon,location_type,parent_station\n"
       "S1,Stop,52.5,13.4,,\n"
       "ST,Station,52.5,13.4,1,\n"
       "P1,Platform 1,52.5,13.4,0,ST\n"
       "P2,Platform 2,52.5,13.4,0,ST\n"
       "P3,Lone platform,52.5,13.4,0,\n"
       "E,Entrance,52.5,13.4,2,ST\n"
       "N,Node,52.5,13.4,3,ST\n"
       "B,Boarding area,52.5,13.4,4,P1\n"
       "U,Unknown,52.5,13.4,9,\n"},
      {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A1,1,3\nR2,A1,2,0\n"},
      {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T1\nR2,WK,T2\nR1,WK,T3\n,WK,T4\n"},
      {"stop_times.txt",
       "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
       "T1,08:10:00,08:10:00,P3,3\n"
       "T1,08:00:00,08:00:00,S1,1\n"
       "T1,08:05:00,08:05:00,P1,2\n"
       "T2,09:00:00,09:00:00,P3,1\n"
       "T2,09:10:00,09:10:00,S1,2\n"
       "T4,10:00:00,10:00:00,ST,1\n"},
      {"calendar_dates.txt", "service_id,date,exception_type\nWK,20240101,1\n"},
      {"transfers.txt",
       "from_stop_id,to_stop_id,from_route_id,to_route_id,from_trip_id,to_trip_id,transfer_type,"
       "min_transfer_time\n" +
           transfers},
  };
}

}  // namespace orvel::testing
