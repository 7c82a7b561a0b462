/*
 * Checks which CSV row errors a table load drops and which it turns into notices, and how those
 * notices are capped and merged. The thorough-mode flag is global state, so ThoroughMode sets it
 * for one scope and restores the previous value. The first test runs suppress_row_error over a
 * table of cases. The second feeds a RowErrorNotices a fixed mix of reportable and dropped errors
 * and inspects what it keeps, what it counts and what it merges.
 */
#include "load/table_loader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "notice/validation_context.hpp"

namespace orvel {
namespace {

// Only the parts a case needs are set. row and line_index keep their defaults unless a caller
// assigns them.
CsvRowError row_error(std::optional<std::string> field_name, std::optional<std::uint64_t> column,
                      std::string message) {
  CsvRowError e;
  e.file_name = "stops.txt";
  e.field_name = std::move(field_name);
  e.column_index = column;
  e.message = std::move(message);
  return e;
}

class ThoroughMode {
 public:
  // The current flag is saved before it is changed, so the destructor puts back whatever mode was
  // active, even when guards nest.
  explicit ThoroughMode(bool on) : saved_(current_thorough_mode()) { set_thorough_mode(on); }
  ~ThoroughMode() { set_thorough_mode(saved_); }

 private:
  bool saved_;
};

// The cases pin the policy. Outside thorough mode every error is dropped. In thorough mode an
// error is dropped in three situations. The first is when its field name, after trimming and ASCII
// case folding, is a column the cases treat as typed. The second applies when there is no name and
// the column index falls inside the header list on such a column. The third is when the message
// holds an "invalid date/time/color/digit/float" phrase in any ASCII case. A given field name
// overrides the index, and index 4 with four headers is out of range.
TEST(SuppressRowError, Policy) {
  const std::vector<std::string> headers = {"stop_id", "stop_lat", "stop_name", "route_color"};
  struct Case {
    const char* name;
    bool thorough;
    std::vector<std::string> headers;
    CsvRowError error;
    bool dropped;
  };
  // A missing-field message names stop_id only inside backquotes and carries no phrase, so
  // thorough mode reports it instead of dropping it.
  const std::string missing = "CSV deserialize error: missing field `stop_id`";
  const std::vector<Case> cases = {
      {"gate: off drops everything", false, headers, row_error(std::nullopt, std::nullopt, missing), true},
      {"gate: off drops an untyped error", false, headers, row_error("stop_name", 2, "boom"), true},
      {"typed field name", true, headers, row_error("route_color", std::nullopt, "boom"), true},
      {"typed field name, padded and in capitals", true, headers,
       row_error("  ARRIVAL_TIME ", std::nullopt, "boom"), true},
      {"untyped field name ignores a typed index", true, headers, row_error("stop_name", 1, "boom"), false},
      {"no field name: typed column by index", true, headers, row_error(std::nullopt, 1, "boom"), true},
      {"no field name: untyped column by index", true, headers, row_error(std::nullopt, 2, "boom"), false},
      {"no field name: last valid index", true, headers, row_error(std::nullopt, 3, "boom"), true},
      {"no field name: index equal to the header count", true, headers,
       row_error(std::nullopt, 4, "boom"), false},
      {"empty header list: index never used", true, {}, row_error(std::nullopt, 0, "boom"), false},
      {"phrase: invalid date", true, headers, row_error(std::nullopt, std::nullopt, "x invalid date y"), true},
      {"phrase: invalid time", true, headers, row_error(std::nullopt, std::nullopt, "invalid time"), true},
      {"phrase: invalid color", true, headers, row_error(std::nullopt, std::nullopt, "an invalid color"), true},
      {"phrase: invalid digit", true, headers,
       row_error(std::nullopt, std::nullopt, "field 3: invalid digit found in string"), true},
      {"phrase: invalid float", true, headers,
       row_error(std::nullopt, std::nullopt, "field 4: invalid float literal"), true},
      {"phrase in capitals", true, headers, row_error(std::nullopt, std::nullopt, "INVALID DATE"), true},
      {"phrase in an untyped named column", true, headers, row_error("stop_name", 2, "Invalid Time"), true},
      // Only ASCII letters are folded: a capital I with dot (U+0130) is no "i".
      {"non-ASCII letters are not folded", true, headers,
       row_error(std::nullopt, std::nullopt, "\xC4\xB0NVALID DATE"), false},
      {"non-ASCII look-alike does not match", true, headers,
       row_error(std::nullopt, std::nullopt, "invalid \xC4\xB0nvalid dat\xC3\xA9"), false},
      {"missing field is reported", true, headers, row_error(std::nullopt, std::nullopt, missing), false},
      {"empty route_type is reported", true, headers,
       row_error(std::nullopt, std::nullopt, "empty route_type"), false},
      {"no field name, index or phrase", true, headers, row_error(std::nullopt, std::nullopt, "boom"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard lives inside the loop body, so each case runs in its own mode and the previous
    // mode returns before the next case.
    ThoroughMode mode(c.thorough);
    EXPECT_EQ(suppress_row_error(c.headers, c.error), c.dropped);
  }
}

// A load keeps the notices of its row errors, never the errors: outside
// thorough mode nothing at all, in thorough mode the reported ones in the
// order they came, as far as the cap keeps them.
TEST(RowErrorNotices, KeepOnlyWhatIsReported) {
  const std::vector<std::string> headers = {"stop_id", "stop_lat", "stop_name"};
  const std::string missing = "CSV deserialize error: missing field `stop_id`";
  struct Case {
    const char* name;
    bool thorough;
    std::optional<std::size_t> cap;
    std::size_t kept;
    std::uint64_t counted;
  };
  // Each case adds 10 reportable errors with a dropped one after each.
  const Case cases[] = {
      {"outside thorough mode", false, std::nullopt, 0, 0},
      {"outside thorough mode under a cap", false, std::size_t{3}, 0, 0},
      {"thorough", true, std::nullopt, 10, 10},
      {"thorough under a cap", true, std::size_t{3}, 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThoroughMode mode(c.thorough);
    // The cap is set only around construction and restored straight after. The "under a cap" case
    // still keeps 3, which shows RowErrorNotices takes the cap when it is built, not when errors
    // are added.
    const std::optional<std::size_t> saved_cap = current_notice_cap();
    set_notice_cap(c.cap);
    RowErrorNotices notices;
    set_notice_cap(saved_cap);
    // Each pass adds one reportable missing-field error with line_index i + 2 (2 to 11) and then a
    // stop_lat float error that is dropped. The kept notices should therefore carry line indexes
    // 2, 3, 4 and so on, in order.
    for (std::uint64_t i = 0; i < 10; ++i) {
      CsvRowError reported = row_error(std::nullopt, std::nullopt, missing);
      reported.row = reported.line_index = i + 2;
      notices.add(headers, reported);
      notices.add(headers, row_error("stop_lat", 1, "field 1: invalid float literal"));
    }
    const NoticeContainer& kept = notices.notices();
    // The error count includes reported errors beyond the cap: under a cap of 3, 10 are counted
    // but only 3 notices are stored.
    EXPECT_EQ(kept.count(NoticeSeverity::Error), c.counted);
    ASSERT_EQ(kept.notices.size(), c.kept);
    for (std::size_t i = 0; i < c.kept; ++i) {
      EXPECT_EQ(kept.notices[i].code(), "csv_parsing_failed");
      EXPECT_EQ(kept.notices[i].context_unsigned("lineIndex"), i + 2);
    }
    NoticeContainer destination;
    // Merging carries over both the full count and only the stored notices, so the destination
    // shows the same 10-versus-3 split.
    notices.merge_into(destination);
    EXPECT_EQ(destination.count(NoticeSeverity::Error), c.counted);
    EXPECT_EQ(destination.notices.size(), c.kept);
  }
}

}  // namespace
}  // namespace orvel
