// The local date and time of the report's timestamp.
//
// The local time zone is the process's: the TZ variable when set, else the
// system's zone (/etc/localtime), as the C library resolves it. Asking the C
// library reads the environment and takes its time-zone lock, a lock that a
// fork made by another thread could copy into the child held for good. So
// the library is asked once, when a run starts, on the thread that holds
// the interpreter lock (where a fork made through Python cannot happen at
// the same time, and where Python changes the environment):
// `load_local_zone` gives the zone's offset from UTC at that moment, and
// every later reading of the run converts the clock with that offset by
// arithmetic alone, on any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace orvel {

// The local time zone of a run: its offset from UTC when the run started.
struct LocalZone {
  long offset_seconds = 0;  // local time minus UTC
};

// Loads the local time zone from TZ (or the system's zone) into the C
// library and returns its offset from UTC at `at` (now by default). Reads
// the environment and takes the C library's time-zone lock: only for the
// start of a run, on the thread that holds the interpreter lock.
LocalZone load_local_zone();
LocalZone load_local_zone(std::time_t at);

struct LocalInstant {
  std::int64_t year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  long offset_seconds = 0;  // local time minus UTC
};

// `t` (seconds since the epoch) as date and time at the zone's offset. Pure
// arithmetic: takes no lock and reads nothing. An instant whose date is
// beyond the calendar's range gives the epoch.
LocalInstant local_instant_at(std::time_t t, LocalZone zone);

// The wall clock, read once, as date and time at the zone's offset.
LocalInstant read_local_clock(LocalZone zone);

// RFC 3339 with whole seconds: "2024-03-05T14:07:09Z" at offset zero, else
// "...+02:00" / "-03:30".
std::string fmt_rfc3339(const LocalInstant& t);

// "%Y-%m-%d" of the local date.
std::string fmt_local_date(const LocalInstant& t);

}  // namespace orvel
