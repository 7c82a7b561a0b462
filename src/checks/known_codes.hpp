#pragma once

// Process-wide sets of valid codes used by the field checks: time-zone names
// (agency_timezone, stop_timezone) and ISO 4217 currency codes (currency,
// currency_type and the fare-product amount check).
//
// Each set is built on first use by whichever thread needs it first (others
// wait), then kept for the life of the process. A build that throws (only
// std::bad_alloc can) leaves the set unbuilt, and the next caller builds it
// again. Membership is exact: same bytes, case-sensitive, no trimming.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_set.hpp>

namespace orvel {

// Hash and equality that let a set of owned strings be probed with a
// string_view without building a string.
struct KnownCodeHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
struct KnownCodeEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

using KnownCodeSet = boost::unordered_flat_set<std::string, KnownCodeHash, KnownCodeEqual>;

// The system time-zone tables, read in this order when the set is built.
inline constexpr std::string_view kZone1970TabPath = "/usr/share/zoneinfo/zone1970.tab";
inline constexpr std::string_view kZoneTabPath = "/usr/share/zoneinfo/zone.tab";

// The valid time-zone names: the built-in IANA names plus the third column of
// the system tables. Built once per process.
const KnownCodeSet& valid_timezone_set();

// The 178 currency codes. Built once per process.
const KnownCodeSet& currency_code_set();

// Builds a time-zone set from the built-in names and the two system tables.
KnownCodeSet load_valid_timezones();

// As above, reading the given tables (in order) instead of the system ones.
// Missing, unreadable or non-UTF-8 tables are skipped.
KnownCodeSet load_valid_timezones(std::span<const std::string> table_paths);

// Builds the currency set.
KnownCodeSet build_currency_codes();

// The built-in time-zone names (the IANA zones and links, without
// "Factory"), for tests and diagnostics.
std::span<const std::string_view> builtin_timezone_names() noexcept;

// The currency codes, in alphabetical order.
std::span<const std::string_view> currency_codes() noexcept;

}  // namespace orvel
