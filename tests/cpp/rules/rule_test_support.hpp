// Helpers for rule tests: a feed built in memory, one rule run with chosen
// settings, and notice matching in presentation order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/executor.hpp"
#include "engine/validator.hpp"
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
    return ValidationContextSnapshot{country, date, google, thorough, cap};
  }
};

// Runs one rule's validate() directly with the settings installed.
inline NoticeContainer run_rule(const Validator& rule, const GtfsFeed& feed,
                                const Settings& settings = {}) {
  return run_single_rule(rule, feed, settings.snapshot());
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
    if (key == "filename" && n.file) return JsonValue(*n.file);
    if (key == "csvRowNumber" && n.csv_row_number) return JsonValue(*n.csv_row_number);
    if (key == "fieldName" && n.field) return JsonValue(*n.field);
    return std::nullopt;
  };
  for (const std::string& key : n.field_order) {
    if (seen(key)) continue;
    if (auto value = location(key)) {
      out.emplace_back(key, std::move(*value));
    } else if (const auto it = n.context.find(key); it != n.context.end()) {
      out.emplace_back(key, it->second);
    } else {
      out.emplace_back(key, "<no value>");
    }
  }
  for (std::string_view key : {"filename", "csvRowNumber", "fieldName"}) {
    if (seen(key)) continue;
    if (auto value = location(key)) out.emplace_back(std::string(key), std::move(*value));
  }
  for (const auto& [key, value] : n.context) {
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
  SCOPED_TRACE("notice " + n.code);
  EXPECT_EQ(n.code, e.code);
  EXPECT_EQ(n.severity, e.severity);
  EXPECT_EQ(n.message, e.message);
  EXPECT_EQ(n.file, e.file);
  EXPECT_EQ(n.csv_row_number, e.row);
  EXPECT_EQ(n.field, e.field);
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
  for (const auto& n : c.notices) out.push_back(n.code);
  return out;
}

constexpr auto kError = NoticeSeverity::Error;
constexpr auto kWarning = NoticeSeverity::Warning;
constexpr auto kInfo = NoticeSeverity::Info;

}  // namespace orvel::testing
