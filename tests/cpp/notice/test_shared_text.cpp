// Shared notice texts: a long text is held once by every holder, found again
// by content through the run's table, left by the table with its last
// holder, and readable after the table is gone. Notices and fix suggestions
// keep their long values this way and read back exactly what was put in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checks/csv_validation.hpp"
#include "checks/fix_suggest.hpp"
#include "notice/notice.hpp"
#include "notice/notice_kind.hpp"
#include "notice/shared_text.hpp"
#include "notice/validation_context.hpp"

namespace orvel {
namespace {

std::string long_text(char c, std::size_t n = kSharedTextMinBytes + 100) {
  std::string s(n, c);
  s[n / 2] = '#';  // not a run of one byte only
  return s;
}

// `text` between `before` and `after` (built by appending: GCC 12 warns
// wrongly about chains of operator+).
std::string framed(std::string_view before, std::string_view text, std::string_view after) {
  std::string s;
  s.append(before).append(text).append(after);
  return s;
}

// Installs a fresh table on the test thread for the scope's lifetime.
class TableScope {
 public:
  TableScope() : table_(std::make_shared<SharedTextTable>()) {
    settings_ = current_validation_context();
    settings_.shared_texts = table_;
    scope_.emplace(settings_);
  }
  SharedTextTable& table() { return *table_; }
  std::shared_ptr<SharedTextTable> handle() { return table_; }

 private:
  std::shared_ptr<SharedTextTable> table_;
  ValidationContextSnapshot settings_;
  std::optional<ValidationContextScope> scope_;
};

TEST(SharedTextTable, EqualTextsShareOneBlockUntilTheLastHolderGoes) {
  auto table = std::make_shared<SharedTextTable>();
  const std::string a = long_text('a');
  const std::string b = long_text('b');
  {
    const SharedText first = SharedText::make(a, table.get());
    const SharedText again = SharedText::make(std::string(a), table.get());
    const SharedText other = SharedText::make(b, table.get());
    EXPECT_EQ(first.view(), a);
    EXPECT_EQ(other.view(), b);
    EXPECT_EQ(again.view().data(), first.view().data());
    EXPECT_NE(other.view().data(), first.view().data());
    EXPECT_EQ(table->size(), 2u);
    {
      const SharedText copy = first;  // NOLINT: a copy is another holder
      EXPECT_EQ(copy.view().data(), first.view().data());
    }
    EXPECT_EQ(table->size(), 2u);
  }
  // Nothing holds the texts any more: the table forgot them.
  EXPECT_EQ(table->size(), 0u);
  const SharedText fresh = SharedText::make(a, table.get());
  EXPECT_EQ(fresh.view(), a);
  EXPECT_EQ(table->size(), 1u);
}

TEST(SharedTextTable, AnIndexedPartIsFoundByContent) {
  auto table = std::make_shared<SharedTextTable>();
  const std::string padded = framed("  ", long_text('p'), " ");
  const SharedText whole = SharedText::make(padded, table.get());
  const std::string_view trimmed = whole.view().substr(2, padded.size() - 3);
  const SharedText part = whole.slice(trimmed);
  EXPECT_EQ(part.view().data(), whole.view().data() + 2);
  EXPECT_EQ(table->size(), 2u);
  // The same bytes from elsewhere find the part, in the same block.
  const SharedText found = SharedText::make(std::string(trimmed), table.get());
  EXPECT_EQ(found.view().data(), part.view().data());
  EXPECT_EQ(table->size(), 2u);
}

TEST(SharedTextTable, TextsOutliveTheirTableAndWorkWithoutOne) {
  SharedText kept;
  {
    auto table = std::make_shared<SharedTextTable>();
    kept = SharedText::make(long_text('k'), table.get());
  }
  EXPECT_EQ(kept.view(), long_text('k'));
  const SharedText copy = kept;
  kept = SharedText();
  EXPECT_EQ(copy.view(), long_text('k'));

  const SharedText alone = SharedText::make(long_text('n'), nullptr);
  EXPECT_EQ(alone.view(), long_text('n'));
  EXPECT_EQ(alone.slice(alone.view().substr(3, 4)).view(), "nnnn");
}

TEST(SharedTextTable, ThreadsMakingTheSameTextsShareThemAndLeaveNothing) {
  auto table = std::make_shared<SharedTextTable>();
  const std::vector<std::string> texts = {long_text('x'), long_text('y'), long_text('z')};
  // Held throughout, so that every thread must find these very blocks.
  std::vector<SharedText> anchors;
  for (const std::string& t : texts) anchors.push_back(SharedText::make(t, table.get()));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(8, 0);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 500; ++round) {
        for (std::size_t k = 0; k < texts.size(); ++k) {
          const SharedText s = SharedText::make(texts[k], table.get());
          int& bad = mismatches[static_cast<std::size_t>(i)];
          if (s.view().data() != anchors[k].view().data()) ++bad;
          // Texts that come and go at once, raced by the other threads.
          const std::string bang = framed("", texts[k], "!");
          const SharedText passing = SharedText::make(bang, table.get());
          if (passing.view() != bang) ++bad;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  EXPECT_EQ(table->size(), 3u);
  anchors.clear();
  EXPECT_EQ(table->size(), 0u);
}

TEST(NoticeText, ShortTextsAreCopiesLongOnesShared) {
  TableScope scope;
  const NoticeText small("abc");
  EXPECT_FALSE(small.shared().has_block());
  EXPECT_EQ(small, "abc");
  EXPECT_EQ(scope.table().size(), 0u);

  const std::string value = framed(" ", long_text('v'), " ");
  const NoticeText whole(value);
  ASSERT_TRUE(whole.shared().has_block());
  EXPECT_EQ(whole, value);
  const std::string_view inner = std::string_view(value).substr(1, value.size() - 2);
  const NoticeText part = whole.part(value, inner);
  EXPECT_EQ(part, inner);
  EXPECT_EQ(part.view().data(), whole.view().data() + 1);
  // A part too short to share, and a text not inside the source, are copies.
  EXPECT_FALSE(whole.part(value, inner.substr(0, 3)).shared().has_block());
  const std::string elsewhere = long_text('e');
  EXPECT_EQ(whole.part(value, elsewhere), elsewhere);
  EXPECT_NE(whole.part(value, elsewhere).view().data(), whole.view().data());
}

// ---- notices ---------------------------------------------------------------------

struct LongValueKind {
  static constexpr NoticeKindInfo kind{"stop_without_stop_time", NoticeSeverity::Warning,
                                       "stop has no stop_times entries"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopName", std::string_view> stop_name;
};

TEST(NoticeSharedTexts, EveryWayOfStoringALongTextReadsBackAndSharesIt) {
  TableScope scope;
  const std::string name = long_text('n');
  const std::string file = long_text('f');
  const std::string field = long_text('d');
  const std::string message = long_text('m');

  ValidationNotice by_setter = new_notice("some_code", NoticeSeverity::Info, "m");
  insert_context_str(by_setter, "stopName", name);
  insert_context_u64(by_setter, "csvRowNumber", 3);
  ValidationNotice by_kind =
      make_notice(LongValueKind{.csv_row_number = 3, .stop_id = "S", .stop_name = name});
  ValidationNotice located = new_notice("some_code", NoticeSeverity::Error, message);
  insert_context_value(located, "stopName", JsonValue(name));
  set_notice_location(located, file, field, 9);
  insert_context_str(located, "after", "x");

  // One block per distinct text, however many notices hold it.
  EXPECT_EQ(scope.table().size(), 4u);
  for (const ValidationNotice* n : {&by_setter, &by_kind, &located}) {
    EXPECT_EQ(n->context_value("stopName"), JsonValue(name));
  }
  EXPECT_EQ(by_setter.field_order(), (std::vector<std::string>{"stopName", "csvRowNumber"}));
  EXPECT_EQ(by_kind.field_order(),
            (std::vector<std::string>{"csvRowNumber", "stopId", "stopName"}));
  EXPECT_EQ(located.file(), std::optional<std::string_view>(file));
  EXPECT_EQ(located.field(), std::optional<std::string_view>(field));
  EXPECT_EQ(located.message(), message);
  EXPECT_EQ(located.field_order(),
            (std::vector<std::string>{"filename", "csvRowNumber", "fieldName", "after"}));

  // Copies, moves and assignments hold the same blocks and let go of them.
  {
    ValidationNotice copy = located;
    EXPECT_EQ(copy, located);
    ValidationNotice moved = std::move(copy);
    moved = by_kind;
    EXPECT_EQ(moved, by_kind);
    by_kind = std::move(moved);
    EXPECT_EQ(scope.table().size(), 4u);
  }
  by_setter = ValidationNotice();
  by_kind = new_notice("some_code", NoticeSeverity::Info, "m");
  EXPECT_EQ(scope.table().size(), 4u);  // `located` still holds the name
  located = ValidationNotice();
  EXPECT_EQ(scope.table().size(), 0u);
}

TEST(NoticeSharedTexts, ResultNoticesOutliveTheRunsTable) {
  std::vector<ValidationNotice> kept;
  {
    TableScope scope;
    ValidationNotice n = new_notice("some_code", NoticeSeverity::Info, "m");
    insert_context_str(n, "stopName", long_text('o'));
    kept.push_back(n);
    kept.push_back(std::move(n));
  }
  EXPECT_EQ(kept[0].context_value("stopName"), JsonValue(long_text('o')));
  kept.erase(kept.begin());
  EXPECT_EQ(kept[0].context_value("stopName"), JsonValue(long_text('o')));
}

TEST(NoticeSharedTexts, AFieldsNoticesAndFixHoldOneTextForTheValueAndItsTrimmedForm) {
  TableScope scope;
  const ColumnPlan plan = build_column_plan("stops.txt", {"stop_id", "stop_name"});
  const std::string name = std::string(kSharedTextMinBytes + 10, 'q');
  const std::string padded = framed("", name, " ");
  const std::vector<std::string_view> row = {"S1", padded};
  const std::vector<ValidationNotice> notices = check_row_fields(plan, row, 2);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].code(), "leading_or_trailing_whitespaces");
  EXPECT_EQ(notices[1].code(), "mixed_case_recommended_field");
  EXPECT_EQ(notices[0].context_value("fieldValue"), JsonValue(padded));
  EXPECT_EQ(notices[1].context_value("fieldValue"), JsonValue(name));
  ASSERT_TRUE(notices[0].fix);
  EXPECT_EQ(notices[0].fix->current_value, padded);
  EXPECT_EQ(notices[0].fix->replacement, name);
  // The trimmed value is the raw one's block, narrowed; the table knows the
  // two texts and nothing else.
  EXPECT_EQ(notices[0].fix->replacement.view().data(), notices[0].fix->current_value.view().data());
  EXPECT_EQ(scope.table().size(), 2u);
}

}  // namespace
}  // namespace orvel
