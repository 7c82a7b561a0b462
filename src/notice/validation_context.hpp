// The validation context: per-thread settings of a run (country code,
// validation date, the two mode switches and the notice cap).
//
// Work handed to other threads carries a snapshot: whoever hands out work
// captures its own settings (capture_validation_context, with an unset date
// resolved to today in UTC), and each task installs the snapshot for its
// duration with a ValidationContextScope, which puts the worker's own
// settings back when the task ends, also when it ends by an exception.
// Worker threads may run other tasks while they wait, so scopes must nest
// strictly (last installed, first restored).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "model/value_types.hpp"

namespace orvel {

struct ValidationContextSnapshot {
  std::optional<std::string> country_code;
  std::optional<GtfsDate> validation_date;
  bool google_rules = false;
  bool thorough_mode = false;
  std::optional<std::size_t> notice_cap;

  friend bool operator==(const ValidationContextSnapshot&,
                         const ValidationContextSnapshot&) = default;
};

// ---- country code ----------------------------------------------------------
// An empty text is a present country code, not an absent one.

std::optional<std::string> current_country_code();
// Installs `value` and returns a copy of the value it replaced.
std::optional<std::string> set_country_code(std::optional<std::string> value);
// Moves the value out of `slot` (leaving it absent) and installs it; the
// replaced value is dropped.
void restore_country_code(std::optional<std::string>& slot);

// ---- the other settings: plain per-thread reads and writes ------------------

std::optional<GtfsDate> current_validation_date() noexcept;
void set_validation_date(std::optional<GtfsDate> date) noexcept;
bool current_google_rules() noexcept;
void set_google_rules(bool on) noexcept;
bool current_thorough_mode() noexcept;
void set_thorough_mode(bool on) noexcept;
std::optional<std::size_t> current_notice_cap() noexcept;
void set_notice_cap(std::optional<std::size_t> cap) noexcept;

// Today in UTC: floor(seconds since 1970-01-01 / 86400) days after
// 1970-01-01, read from the system clock now.
GtfsDate today_utc();
// The thread's validation date, or today in UTC when it is unset.
GtfsDate resolved_validation_date();

// ---- snapshots -----------------------------------------------------------------

// The calling thread's settings, with an unset date resolved to today (UTC).
ValidationContextSnapshot capture_validation_context();
// Installs `snapshot` on the calling thread in the order date, country code,
// google_rules, thorough_mode, cap, and returns the displaced settings.
ValidationContextSnapshot install_validation_context(const ValidationContextSnapshot& snapshot);
// Puts `saved` back in the same order. Every step runs even when an earlier
// one throws; the first failure is rethrown afterwards.
void restore_validation_context(ValidationContextSnapshot saved);

// Installs a snapshot for the lifetime of the scope and restores the
// thread's previous settings when the scope ends, also by an exception.
class ValidationContextScope {
 public:
  explicit ValidationContextScope(const ValidationContextSnapshot& snapshot);
  ValidationContextScope(const ValidationContextScope&) = delete;
  ValidationContextScope& operator=(const ValidationContextScope&) = delete;
  // Restores; a restore failure is rethrown only when no exception is
  // already unwinding through the scope.
  ~ValidationContextScope() noexcept(false);

 private:
  ValidationContextSnapshot saved_;
  int uncaught_;
};

}  // namespace orvel
