/*
 * Keeps per-thread validation settings that notice code reads without their being passed along.
 * Reads go through active(): a snapshot installed by a ValidationContextScope wins, else the
 * thread's own settings, else plain defaults once those are destroyed. The set_* functions write
 * only the thread's own settings, so while a scope is installed their writes stay hidden until it
 * ends. Scopes nest: each remembers the previous pointer and puts it back, so they must end in
 * reverse order.
 */
#include "notice/validation_context.hpp"

#include <chrono>
#include <utility>

#include "util/assert.hpp"

namespace orvel {

namespace {

// The record a scope installed on this thread, or null.
thread_local const ValidationContextSnapshot* t_installed = nullptr;

// The thread's own settings. The country code owns heap text, so the cell has
// a destructor; a read after it has run (from another thread-local's
// destructor) sees no country code instead of freed memory.
thread_local bool t_own_torn_down = false;

struct OwnSettings {
  ValidationContextSnapshot settings;
  ~OwnSettings() { t_own_torn_down = true; }
};

// Destroyed at thread exit. Any read or write after that is caught by the torn-down flag and never
// touches this cell.
thread_local OwnSettings t_own;

// The record the calling thread reads, or null during teardown without an
// installed record.
const ValidationContextSnapshot* active() noexcept {
  if (t_installed != nullptr) return t_installed;
  if (t_own_torn_down) return nullptr;
  return &t_own.settings;
}

// Setters use this and never the installed record, which is const and belongs to its scope.
ValidationContextSnapshot* own() noexcept { return t_own_torn_down ? nullptr : &t_own.settings; }

}  // namespace

GtfsDate ValidationContextSnapshot::resolved_date() const {
  return validation_date ? *validation_date : today_utc();
}

std::optional<std::string> current_country_code() {
  const ValidationContextSnapshot* s = active();
  return s != nullptr ? s->country_code : std::nullopt;
}

std::optional<GtfsDate> current_validation_date() noexcept {
  const ValidationContextSnapshot* s = active();
  return s != nullptr ? s->validation_date : std::nullopt;
}

bool current_google_rules() noexcept {
  const ValidationContextSnapshot* s = active();
  return s != nullptr && s->google_rules;
}

bool current_thorough_mode() noexcept {
  const ValidationContextSnapshot* s = active();
  return s != nullptr && s->thorough_mode;
}

std::optional<std::size_t> current_notice_cap() noexcept {
  const ValidationContextSnapshot* s = active();
  return s != nullptr ? s->notice_cap : std::nullopt;
}

SharedTextTable* current_shared_text_table() noexcept {
  const ValidationContextSnapshot* s = active();
  return s != nullptr ? s->shared_texts.get() : nullptr;
}

ValidationContextSnapshot current_validation_context() {
  const ValidationContextSnapshot* s = active();
  return s != nullptr ? *s : ValidationContextSnapshot{};
}

// Returns the earlier value so the caller can put it back with restore_country_code. During
// teardown nothing is stored and none is returned.
std::optional<std::string> set_country_code(std::optional<std::string> value) {
  ValidationContextSnapshot* s = own();
  if (s == nullptr) return std::nullopt;
  std::optional<std::string> previous = s->country_code;  // a copy
  s->country_code = std::move(value);
  return previous;
}

// Empties slot even when nothing could be written, so the caller's saved value does not linger.
void restore_country_code(std::optional<std::string>& slot) {
  ValidationContextSnapshot* s = own();
  if (s != nullptr) s->country_code = std::move(slot);
  slot.reset();
}

void set_validation_date(std::optional<GtfsDate> date) noexcept {
  if (ValidationContextSnapshot* s = own()) s->validation_date = date;
}

void set_google_rules(bool on) noexcept {
  if (ValidationContextSnapshot* s = own()) s->google_rules = on;
}

void set_thorough_mode(bool on) noexcept {
  if (ValidationContextSnapshot* s = own()) s->thorough_mode = on;
}

void set_notice_cap(std::optional<std::size_t> cap) noexcept {
  if (ValidationContextSnapshot* s = own()) s->notice_cap = cap;
}

void set_shared_text_table(std::shared_ptr<SharedTextTable> table) noexcept {
  if (ValidationContextSnapshot* s = own()) s->shared_texts = std::move(table);
}

GtfsDate today_utc() {
  using namespace std::chrono;
  // system_clock counts UTC, so flooring to days gives the UTC day. Near midnight, two calls can
  // give different dates.
  const auto day = floor<days>(system_clock::now());
  const year_month_day ymd{day};
  return GtfsDate{static_cast<std::int32_t>(static_cast<int>(ymd.year())),
                  static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                  static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}

GtfsDate resolved_validation_date() {
  const std::optional<GtfsDate> date = current_validation_date();
  return date ? *date : today_utc();
}

// Fixing the date here means a snapshot handed to another thread keeps the same day, even if the
// UTC day turns before it is read.
ValidationContextSnapshot capture_validation_context() {
  ValidationContextSnapshot snapshot = current_validation_context();
  snapshot.validation_date = snapshot.resolved_date();
  return snapshot;
}

// settings is held by address, so it must outlive the scope.
ValidationContextScope::ValidationContextScope(const ValidationContextSnapshot& settings) noexcept
    : installed_(&settings), previous_(std::exchange(t_installed, &settings)) {}

ValidationContextScope::~ValidationContextScope() {
  // Fails when scopes on this thread end out of nesting order.
  ORVEL_ASSERT(t_installed == installed_);
  t_installed = previous_;
}

}  // namespace orvel
