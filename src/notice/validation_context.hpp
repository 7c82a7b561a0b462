// The validation context: the settings of a run (country code, validation
// date, the two mode switches and the notice cap), and the run's table of
// shared notice texts.
//
// A run's settings are one immutable record, `ValidationContextSnapshot`.
// Whoever hands out work captures it once (capture_validation_context, with
// an unset date resolved to today in UTC) and passes it on; code that needs a
// setting reads it from the record it was handed. Code that runs deep inside
// a task and has no record at hand (the loaders' field checks, the notice
// containers they create) reads the calling thread's settings through the
// `current_*()` functions: a task installs its record for its duration with a
// ValidationContextScope, which is a pointer swap and cannot fail.
//
// Without an installed record a thread reads its own settings, which the
// `set_*()` functions change (the Python run driver and tests use them). An
// installed record hides the thread's own settings until its scope ends.
// Worker threads may run other tasks while they wait, so scopes nest
// strictly: last installed, first removed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "model/value_types.hpp"

namespace orvel {

class SharedTextTable;

struct ValidationContextSnapshot {
  std::optional<std::string> country_code;  // an empty text is present, not absent
  std::optional<GtfsDate> validation_date;
  bool google_rules = false;
  bool thorough_mode = false;
  std::optional<std::size_t> notice_cap;
  // Where the run's notices find the long texts other notices already hold
  // (notice/shared_text.hpp); null outside a run.
  std::shared_ptr<SharedTextTable> shared_texts;

  // The validation date, or today in UTC when it is unset.
  GtfsDate resolved_date() const;

  friend bool operator==(const ValidationContextSnapshot&,
                         const ValidationContextSnapshot&) = default;
};

// ---- the calling thread's settings -------------------------------------------

std::optional<std::string> current_country_code();
std::optional<GtfsDate> current_validation_date() noexcept;
bool current_google_rules() noexcept;
bool current_thorough_mode() noexcept;
std::optional<std::size_t> current_notice_cap() noexcept;
SharedTextTable* current_shared_text_table() noexcept;

// The calling thread's settings as one record (a copy).
ValidationContextSnapshot current_validation_context();

// ---- the thread's own settings ------------------------------------------------

// Installs `value` and returns a copy of the value it replaced. During the
// thread's teardown the country code reads as absent and setting it does
// nothing.
std::optional<std::string> set_country_code(std::optional<std::string> value);
// Moves the value out of `slot` (leaving it absent) and installs it.
void restore_country_code(std::optional<std::string>& slot);
void set_validation_date(std::optional<GtfsDate> date) noexcept;
void set_google_rules(bool on) noexcept;
void set_thorough_mode(bool on) noexcept;
void set_notice_cap(std::optional<std::size_t> cap) noexcept;
void set_shared_text_table(std::shared_ptr<SharedTextTable> table) noexcept;

// Today in UTC: floor(seconds since 1970-01-01 / 86400) days after
// 1970-01-01, read from the system clock now.
GtfsDate today_utc();
// The calling thread's validation date, or today in UTC when it is unset.
GtfsDate resolved_validation_date();

// The calling thread's settings, with an unset date resolved to today (UTC).
ValidationContextSnapshot capture_validation_context();

// Installs a record on the calling thread for the lifetime of the scope and
// puts the previously installed one back when the scope ends, also by an
// exception. The record must outlive the scope (a temporary does not
// compile).
class ValidationContextScope {
 public:
  explicit ValidationContextScope(const ValidationContextSnapshot& settings) noexcept;
  ValidationContextScope(const ValidationContextSnapshot&&) = delete;
  ValidationContextScope(const ValidationContextScope&) = delete;
  ValidationContextScope& operator=(const ValidationContextScope&) = delete;
  ~ValidationContextScope();

 private:
  const ValidationContextSnapshot* installed_;
  const ValidationContextSnapshot* previous_;
};

}  // namespace orvel
