/*
 * Tests the thread-local validation settings: country code, validation date, rule switches and
 * notice cap. Each test runs on its own thread through on_fresh_thread and reads the values back
 * with current_settings. The tests cover setters that return the value they replace,
 * restore_country_code, capture_validation_context, and ValidationContextScope, which installs a
 * whole snapshot and puts back the thread's own settings when it ends. Scopes restore in LIFO
 * order and also during exception unwinding. Setters called inside a scope change only the
 * thread's own values, which show once the scope ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "notice/notice.hpp"
#include "notice/validation_context.hpp"

namespace orvel {
namespace {

// Every test runs its body on a fresh thread, so that it starts from the
// initial settings and leaves nothing behind for other tests.
template <class F>
void on_fresh_thread(F&& f) {
  // Joining before returning keeps the lambda's captures alive and makes the test wait for every
  // check in the body.
  std::thread(std::forward<F>(f)).join();
}

// Reads each accessor separately, so the snapshot shows what a scope or setter currently exposes,
// not what capture would resolve; an unset date stays nullopt here.
ValidationContextSnapshot current_settings() {
  ValidationContextSnapshot s;
  s.country_code = current_country_code();
  s.validation_date = current_validation_date();
  s.google_rules = current_google_rules();
  s.thorough_mode = current_thorough_mode();
  s.notice_cap = current_notice_cap();
  return s;
}

// Today's UTC date, worked out apart from the code under test: whole seconds since the epoch
// divided by 86400 give the day number (86400 × 19000 seconds is day 19000), which sys_days turns
// into a civil year, month and day.
GtfsDate expected_today() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const std::chrono::sys_days day{std::chrono::days{secs / 86400}};
  const std::chrono::year_month_day ymd{day};
  return GtfsDate{static_cast<int>(ymd.year()), static_cast<std::uint8_t>(unsigned(ymd.month())),
                  static_cast<std::uint8_t>(unsigned(ymd.day()))};
}

TEST(ValidationContext, FreshThreadStartsWithDefaults) {
  on_fresh_thread([] {
    // The initial state equals a default-constructed snapshot; the resolved date still falls back
    // to today while the stored one stays unset, and new containers carry no cap.
    EXPECT_EQ(current_settings(), ValidationContextSnapshot{});
    EXPECT_EQ(resolved_validation_date(), expected_today());
    EXPECT_EQ(new_notice_container().notice_cap, std::nullopt);
  });
}

TEST(ValidationContext, CountryCodeAccessors) {
  on_fresh_thread([] {
    // On a fresh thread there is no code to replace, so the first set returns nullopt and the
    // second returns "DE".
    EXPECT_EQ(set_country_code(std::string("DE")), std::nullopt);
    EXPECT_EQ(set_country_code(std::string("FR")), "DE");
    EXPECT_EQ(current_country_code(), "FR");
    EXPECT_EQ(set_country_code(std::string()), "FR");
    EXPECT_EQ(current_country_code(), std::optional<std::string>(""));  // present, empty
    std::optional<std::string> slot("NL");
    // restore_country_code moves the slot's value in and leaves the slot empty; restoring an empty
    // slot clears the code.
    restore_country_code(slot);
    EXPECT_EQ(slot, std::nullopt);
    EXPECT_EQ(current_country_code(), "NL");
    std::optional<std::string> none;
    restore_country_code(none);
    EXPECT_EQ(current_country_code(), std::nullopt);
  });
}

TEST(ValidationContext, CaptureResolvesAnUnsetDate) {
  on_fresh_thread([] {
    set_country_code(std::string("CA"));
    set_thorough_mode(true);
    // Capture fills an unset date with today but does not write it back to the thread, so every
    // later capture resolves it again; once a date is set, capture returns that date as it is.
    ValidationContextSnapshot s = capture_validation_context();
    EXPECT_EQ(s.validation_date, expected_today());
    EXPECT_EQ(s.country_code, "CA");
    EXPECT_TRUE(s.thorough_mode);
    EXPECT_EQ(current_validation_date(), std::nullopt);  // the thread itself stays unset

    set_validation_date(GtfsDate{2024, 5, 1});
    EXPECT_EQ(capture_validation_context().validation_date, (GtfsDate{2024, 5, 1}));
  });
}

// Every field differs from its default, so installing this snapshot changes the result of each
// accessor.
ValidationContextSnapshot task_settings() {
  ValidationContextSnapshot s;
  s.country_code = "CA";
  s.validation_date = GtfsDate{2024, 5, 1};
  s.google_rules = true;
  s.thorough_mode = true;
  s.notice_cap = 4;
  return s;
}

TEST(ValidationContext, ScopeInstallsAndRestoresAlsoOnException) {
  on_fresh_thread([] {
    const ValidationContextSnapshot before = current_settings();
    {
      const ValidationContextSnapshot scope_settings = task_settings();
      // The scope installs the snapshot on construction, and its destructor reinstates the
      // previous settings; that is why the throw below still leaves them as before.
      ValidationContextScope scope(scope_settings);
      EXPECT_EQ(current_settings(), task_settings());
      EXPECT_EQ(new_notice_container().notice_cap, 4u);
    }
    EXPECT_EQ(current_settings(), before);

    EXPECT_THROW(
        {
          const ValidationContextSnapshot scope_settings = task_settings();
          ValidationContextScope scope(scope_settings);
          throw std::runtime_error("task failed");
        },
        std::runtime_error);
    EXPECT_EQ(current_settings(), before);
  });
}

TEST(ValidationContext, NestedScopesRestoreInLifoOrder) {
  on_fresh_thread([] {
    ValidationContextSnapshot own;
    own.country_code = "DE";
    own.validation_date = GtfsDate{2020, 1, 2};
    set_country_code(own.country_code);
    set_validation_date(own.validation_date);

    // The absent country shows that the inner scope replaces the outer one's values outright
    // instead of merging: the outer scope has CA, yet the inner one reads no code.
    ValidationContextSnapshot inner_settings;  // absent country, no switches
    inner_settings.validation_date = GtfsDate{2030, 12, 31};
    {
      const ValidationContextSnapshot outer_settings = task_settings();
      ValidationContextScope outer(outer_settings);
      {
        ValidationContextScope inner(inner_settings);
        EXPECT_EQ(current_settings(), inner_settings);
      }
      EXPECT_EQ(current_settings(), task_settings());
    }
    // Once both scopes end, the values set directly on the thread before them are back.
    EXPECT_EQ(current_settings(), own);
  });
}

TEST(ValidationContext, SettersChangeTheThreadsOwnSettingsBehindAScope) {
  on_fresh_thread([] {
    const ValidationContextSnapshot task = task_settings();
    {
      ValidationContextScope scope(task);
      set_country_code(std::string("US"));
      set_google_rules(false);
      EXPECT_EQ(current_settings(), task);  // the installed record is immutable
    }
    // After the scope, the setters' results appear: the country is US, and every other field,
    // google_rules included, compares equal to a default snapshot's.
    ValidationContextSnapshot expected;
    expected.country_code = "US";
    EXPECT_EQ(current_settings(), expected);
  });
}

TEST(ValidationContext, SettingsArePerThread) {
  on_fresh_thread([] {
    set_country_code(std::string("JP"));
    set_notice_cap(1);
    // A thread started from inside sees defaults, not the parent's JP and cap of 1, so new threads
    // do not inherit settings.
    on_fresh_thread([] { EXPECT_EQ(current_settings(), ValidationContextSnapshot{}); });
    EXPECT_EQ(current_country_code(), "JP");
  });
}

// A thread-local whose destructor runs after the thread's own settings have
// been destroyed reads no country code instead of freed storage.
struct LateReader {
  // Points at the test's variable; while it is null, the destructor writes nothing.
  std::optional<std::string>* read = nullptr;
  ~LateReader() {
    if (read != nullptr) *read = current_country_code();
  }
};

TEST(ValidationContext, AccessDuringThreadTeardownReadsNoCountryCode) {
  // Starts as a present value, so a nullopt afterwards can only come from the destructor's write.
  std::optional<std::string> read = "unset";
  std::thread([&] {
    // Constructed before the settings cell, so destroyed after it.
    thread_local LateReader late;
    late.read = &read;
    // Setting a code makes the cell exist and hold a value, so reading nothing later comes from
    // teardown and not from an unset code.
    set_country_code(std::string("SE"));
  }).join();
  EXPECT_EQ(read, std::nullopt);
}

}  // namespace
}  // namespace orvel
