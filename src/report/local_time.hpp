// The local date and time of the report's timestamp.
//
// The local time zone is the process's: the TZ variable when set, else the
// system's zone (/etc/localtime), as the C library resolves it. The C library
// reads TZ when the zone is loaded (`load_local_time_zone`, or the first
// reading in a process that never loaded it), not on every reading: a run
// loads it at its start, where reading the environment is safe, and its
// later readings (on any thread) use that zone without reading TZ again.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace orvel {

// Loads the local time zone from TZ (or the system's zone) into the C
// library. Reads the environment: call it where no other thread can be
// changing the environment at the same time.
void load_local_time_zone();

struct LocalInstant {
  std::int64_t year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  long offset_seconds = 0;  // local time minus UTC
};

// The wall clock, read once, as local date and time with its offset.
LocalInstant read_local_clock();

// `t` (seconds since the epoch) in the local time zone last loaded.
LocalInstant local_instant_at(std::time_t t);

// RFC 3339 with whole seconds: "2024-03-05T14:07:09Z" at offset zero, else
// "...+02:00" / "-03:30".
std::string fmt_rfc3339(const LocalInstant& t);

// "%Y-%m-%d" of the local date.
std::string fmt_local_date(const LocalInstant& t);

}  // namespace orvel
