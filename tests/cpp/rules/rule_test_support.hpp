// Helpers for rule tests: feeds written as text and loaded through the real
// loaders, or built in memory for states a loader cannot produce; one rule
// run with chosen settings; notice matching in the report's key order; and
// the check of a notice against the kinds the code declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../load/test_load_support.hpp"
#include "engine/executor.hpp"
#include "engine/validator.hpp"
#include "load/load_plan.hpp"
#include "notice/notice_kind.hpp"
#include "rules/registry.hpp"
#include "model/feed.hpp"
#include "model/string_pool.hpp"
#include "notice/notice.hpp"
#include "notice/validation_context.hpp"

namespace orvel::testing {

// A feed with a fresh pool, the five required tables present and empty
// (status Loaded), every optional file absent.
inline GtfsFeed new_test_feed() {
  GtfsFeed feed;
  feed.string_pool = new_string_pool();
  for (std::size_t i = 0; i < kFeedFileCount; ++i) {
    feed.file_status.set(static_cast<FeedFile>(i),
                         i < 5 ? TableLoadStatus::Loaded : TableLoadStatus::Absent);
  }
  return feed;
}

inline StringId intern(GtfsFeed& feed, std::string_view text) {
  return string_pool_intern(*feed.string_pool, text);
}

// Appends a record with the next row number (or the given one).
template <class R>
void add_record(GtfsTable<R>& table, R record, std::optional<std::uint64_t> row = std::nullopt) {
  table.row_numbers.push_back(row ? *row : table.records.size() + 2);
  table.records.push_back(std::move(record));
}

// Makes an optional table present (empty) with the given status.
template <class R>
GtfsTable<R>& present(GtfsFeed& feed, std::optional<GtfsTable<R>>& table, FeedFile file,
                      TableLoadStatus status = TableLoadStatus::Loaded) {
  table.emplace();
  feed.file_status.set(file, status);
  return *table;
}

// Settings installed on the calling thread while a rule runs.
struct Settings {
  bool thorough = false;
  bool google = false;
  std::optional<GtfsDate> date = GtfsDate{2024, 6, 1};
  std::optional<std::string> country = std::nullopt;
  std::optional<std::size_t> cap = std::nullopt;

  ValidationContextSnapshot snapshot() const {
    return ValidationContextSnapshot{country, date, google, thorough, cap, nullptr};
  }
};

// Runs one rule's validate() directly with the settings installed.
inline NoticeContainer run_rule(const Validator& rule, const GtfsFeed& feed,
                                const Settings& settings = {}) {
  return run_single_rule(rule, feed, settings.snapshot());
}

// ---- feeds written as text ----------------------------------------------------

using testing_support::Members;

// A feed loaded from its files' text, through the real loaders (the files are
// written to a folder that lives as long as the call), with the notices the
// load gave.
struct TextFeed {
  GtfsFeed feed;
  NoticeContainer load_notices;
};

inline TextFeed load_text_feed(const Members& members, const Settings& settings = {}) {
  testing_support::TempDir dir;
  for (const auto& [name, content] : members) dir.write(name, content);
  const ValidationContextSnapshot snapshot = settings.snapshot();
  ValidationContextScope scope(snapshot);
  TextFeed out;
  out.load_notices = new_notice_container();
  const GtfsInput input = testing_support::directory_input(dir.path());
  InputResult<GtfsFeed> loaded = load_feed(input, out.load_notices, nullptr);
  EXPECT_TRUE(loaded.ok()) << "the text feed did not load";
  if (loaded.ok()) out.feed = std::move(loaded).value();
  return out;
}

// The rule of the default registry with this id.
inline const Validator& rule_by_id(std::string_view id) {
  static const ValidatorRegistry registry = build_default_validators();
  for (const auto& rule : registry.validators) {
    if (rule->name() == id) return *rule;
  }
  ADD_FAILURE() << "no rule " << id;
  return *registry.validators.front();
}

// One rule over a feed given as text.
inline NoticeContainer run_rule(const Validator& rule, const Members& members,
                                const Settings& settings = {}) {
  const TextFeed loaded = load_text_feed(members, settings);
  return run_rule(rule, loaded.feed, settings);
}

inline NoticeContainer run_rule(std::string_view rule_id, const Members& members,
                                const Settings& settings = {}) {
  return run_rule(rule_by_id(rule_id), members, settings);
}

// Whether the notice is a notice of one of the kinds the code declares for
// its code: same severity, message (when fixed), keys in order and value
// types.
inline ::testing::AssertionResult fits_a_declared_kind(const ValidationNotice& n) {
  std::string reasons;
  for (const NoticeKindShape* shape : registered_notice_kinds()) {
    if (shape->code != n.code()) continue;
    const std::optional<std::string> mismatch = notice_kind_mismatch(n, *shape);
    if (!mismatch) return ::testing::AssertionSuccess();
    reasons += " [" + *mismatch + "]";
  }
  if (reasons.empty()) reasons = " no kind declares this code";
  return ::testing::AssertionFailure() << n.code() << " \"" << n.message() << "\":" << reasons;
}

using Fields = std::vector<std::pair<std::string, JsonValue>>;

// The notice's context in the order the report writes it: the keys of
// `field_order` (a set location part wins over a context entry of the same
// name; a listed key with no value at all shows as "<no value>", where the
// report leaves it out), then the location parts not written yet, then every
// context key not written yet.
inline Fields presented(const ValidationNotice& n) {
  Fields out;
  const auto seen = [&](std::string_view key) {
    for (const auto& entry : out) {
      if (entry.first == key) return true;
    }
    return false;
  };
  const auto location = [&](std::string_view key) -> std::optional<JsonValue> {
    if (key == "filename" && n.file()) return JsonValue(*n.file());
    if (key == "csvRowNumber" && n.csv_row_number()) return JsonValue(*n.csv_row_number());
    if (key == "fieldName" && n.field()) return JsonValue(*n.field());
    return std::nullopt;
  };
  for (const std::string& key : n.field_order()) {
    if (seen(key)) continue;
    if (auto value = location(key)) {
      out.emplace_back(key, std::move(*value));
    } else if (std::optional<JsonValue> value_in_context = n.context_value(key)) {
      out.emplace_back(key, std::move(*value_in_context));
    } else {
      out.emplace_back(key, "<no value>");
    }
  }
  for (std::string_view key : {"filename", "csvRowNumber", "fieldName"}) {
    if (seen(key)) continue;
    if (auto value = location(key)) out.emplace_back(std::string(key), std::move(*value));
  }
  for (const auto& [key, value] : n.context()) {
    if (!seen(key)) out.emplace_back(key, value);
  }
  return out;
}

struct Expected {
  std::string code;
  NoticeSeverity severity;
  std::string message;
  Fields fields;  // presentation order
  std::optional<std::string> file = std::nullopt;
  std::optional<std::uint64_t> row = std::nullopt;
  std::optional<std::string> field = std::nullopt;
};

inline std::string describe(const Fields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    out += k + "=";
    if (const auto* s = v.if_string()) {
      out += "\"" + *s + "\"";
    } else if (const auto* u = v.if_unsigned()) {
      out += std::to_string(*u);
    } else if (const auto* i = v.if_signed()) {
      out += std::to_string(*i);
    } else if (v.is_null()) {
      out += "null";
    } else {
      out += "?";
    }
    out += " ";
  }
  return out;
}

inline void expect_notice(const ValidationNotice& n, const Expected& e) {
  SCOPED_TRACE("notice " + std::string(n.code()));
  EXPECT_EQ(n.code(), e.code);
  EXPECT_EQ(n.severity, e.severity);
  EXPECT_EQ(n.message(), e.message);
  EXPECT_EQ(n.file(), e.file);
  EXPECT_EQ(n.csv_row_number(), e.row);
  EXPECT_EQ(n.field(), e.field);
  const Fields got = presented(n);
  EXPECT_TRUE(got == e.fields) << "got:      " << describe(got)
                               << "\nexpected: " << describe(e.fields);
}

inline void expect_notices(const NoticeContainer& c, const std::vector<Expected>& expected) {
  ASSERT_EQ(c.notices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("index " + std::to_string(i));
    expect_notice(c.notices[i], expected[i]);
  }
}

inline std::vector<std::string> codes(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notices) out.emplace_back(n.code());
  return out;
}

constexpr auto kError = NoticeSeverity::Error;
constexpr auto kWarning = NoticeSeverity::Warning;
constexpr auto kInfo = NoticeSeverity::Info;

}  // namespace orvel::testing
