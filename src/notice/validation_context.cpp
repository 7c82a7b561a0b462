#include "notice/validation_context.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

namespace orvel {

namespace {

// Plain settings: trivially destructible, valid for the thread's whole life.
thread_local std::optional<GtfsDate> t_validation_date;
thread_local bool t_google_rules = false;
thread_local bool t_thorough_mode = false;
thread_local std::optional<std::size_t> t_notice_cap;

// The country code owns heap text, so its storage has a destructor. Accesses
// after that destructor has run (from another thread-local's destructor) and
// overlapping accesses are internal failures, reported as exceptions.
thread_local bool t_country_torn_down = false;
thread_local bool t_country_busy = false;

struct CountryCodeCell {
  std::optional<std::string> value;
  ~CountryCodeCell() { t_country_torn_down = true; }
};
thread_local CountryCodeCell t_country;

// Exclusive access to the thread's country code cell for one operation.
class CountryCodeAccess {
 public:
  CountryCodeAccess() {
    if (t_country_torn_down) {
      throw std::logic_error("validation context accessed during thread teardown");
    }
    if (t_country_busy) throw std::logic_error("country code storage already in use");
    t_country_busy = true;
  }
  ~CountryCodeAccess() { t_country_busy = false; }
  CountryCodeAccess(const CountryCodeAccess&) = delete;
  CountryCodeAccess& operator=(const CountryCodeAccess&) = delete;
  std::optional<std::string>& value() { return t_country.value; }
};

}  // namespace

std::optional<std::string> current_country_code() {
  CountryCodeAccess cell;
  return cell.value();
}

std::optional<std::string> set_country_code(std::optional<std::string> value) {
  CountryCodeAccess cell;
  std::optional<std::string> previous = cell.value();  // a copy
  cell.value() = std::move(value);
  return previous;
}

void restore_country_code(std::optional<std::string>& slot) {
  CountryCodeAccess cell;
  cell.value() = std::move(slot);
  slot.reset();
}

std::optional<GtfsDate> current_validation_date() noexcept { return t_validation_date; }
void set_validation_date(std::optional<GtfsDate> date) noexcept { t_validation_date = date; }
bool current_google_rules() noexcept { return t_google_rules; }
void set_google_rules(bool on) noexcept { t_google_rules = on; }
bool current_thorough_mode() noexcept { return t_thorough_mode; }
void set_thorough_mode(bool on) noexcept { t_thorough_mode = on; }
std::optional<std::size_t> current_notice_cap() noexcept { return t_notice_cap; }
void set_notice_cap(std::optional<std::size_t> cap) noexcept { t_notice_cap = cap; }

GtfsDate today_utc() {
  using namespace std::chrono;
  const auto day = floor<days>(system_clock::now());
  const year_month_day ymd{day};
  return GtfsDate{static_cast<std::int32_t>(static_cast<int>(ymd.year())),
                  static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                  static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}

GtfsDate resolved_validation_date() {
  return t_validation_date ? *t_validation_date : today_utc();
}

ValidationContextSnapshot capture_validation_context() {
  ValidationContextSnapshot snapshot;
  snapshot.country_code = current_country_code();
  snapshot.validation_date = resolved_validation_date();
  snapshot.google_rules = t_google_rules;
  snapshot.thorough_mode = t_thorough_mode;
  snapshot.notice_cap = t_notice_cap;
  return snapshot;
}

ValidationContextSnapshot install_validation_context(const ValidationContextSnapshot& snapshot) {
  ValidationContextSnapshot saved;
  std::optional<std::string> country = snapshot.country_code;  // copied before anything changes
  saved.validation_date = std::exchange(t_validation_date, snapshot.validation_date);
  try {
    saved.country_code = set_country_code(std::move(country));
  } catch (...) {
    t_validation_date = saved.validation_date;
    throw;
  }
  saved.google_rules = std::exchange(t_google_rules, snapshot.google_rules);
  saved.thorough_mode = std::exchange(t_thorough_mode, snapshot.thorough_mode);
  saved.notice_cap = std::exchange(t_notice_cap, snapshot.notice_cap);
  return saved;
}

void restore_validation_context(ValidationContextSnapshot saved) {
  std::exception_ptr failure;
  t_validation_date = saved.validation_date;
  try {
    restore_country_code(saved.country_code);
  } catch (...) {
    failure = std::current_exception();
  }
  t_google_rules = saved.google_rules;
  t_thorough_mode = saved.thorough_mode;
  t_notice_cap = saved.notice_cap;
  if (failure) std::rethrow_exception(failure);
}

ValidationContextScope::ValidationContextScope(const ValidationContextSnapshot& snapshot)
    : saved_(install_validation_context(snapshot)), uncaught_(std::uncaught_exceptions()) {}

ValidationContextScope::~ValidationContextScope() noexcept(false) {
  try {
    restore_validation_context(std::move(saved_));
  } catch (...) {
    if (std::uncaught_exceptions() == uncaught_) throw;
  }
}

}  // namespace orvel
