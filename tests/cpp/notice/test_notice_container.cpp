/*
 * Exercises NoticeContainer, which keeps notices in push order up to an optional cap per
 * code-and-severity pair while counting every push. push_notice always adds to counts, indexed
 * Error, Warning, Info, and to the tally for the pair; a tally's first number counts all pushes
 * and its second the kept ones. merge_notices pushes the source's kept notices into the
 * destination again and adds the source's dropped numbers. notice_would_be_kept also consults the
 * chain of preceding containers. notice_row_number_less orders notices by an unsigned csvRowNumber
 * found in context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "notice/notice.hpp"
#include "notice/validation_context.hpp"

namespace orvel {
namespace {

constexpr NoticeSeverity E = NoticeSeverity::Error;
constexpr NoticeSeverity W = NoticeSeverity::Warning;
constexpr NoticeSeverity I = NoticeSeverity::Info;

// Builds a notice with the default message "m" when only the code and severity matter.
ValidationNotice make(const char* code, NoticeSeverity s, const char* message = "m") {
  return new_notice(code, s, message);
}

// Sets the cap directly on a default container, instead of taking the per-thread cap that
// new_notice_container reads.
NoticeContainer with_cap(std::optional<std::size_t> cap) {
  NoticeContainer c;
  c.notice_cap = cap;
  return c;
}

// Returns messages in kept order, so tests can check which notices were kept and in what sequence.
std::vector<std::string> messages(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notices) out.emplace_back(n.message());
  return out;
}

using Counts = std::array<std::uint64_t, 3>;

// With no cap nothing is dropped, so each tally reads {n, n}. tallies has one entry per code (two
// here, for a and b), not one per pair. Asking for an unseen pair such as c/Error or a/Info reads
// {0, 0} and adds no entry.
TEST(NoticeContainerPush, WithoutCapKeepsEverythingInOrder) {
  NoticeContainer c = with_cap(std::nullopt);
  push_notice(c, make("a", E, "1"));
  push_notice(c, make("a", W, "2"));
  push_notice(c, make("b", E, "3"));
  EXPECT_EQ(messages(c), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(c.counts, (Counts{2, 1, 0}));
  EXPECT_EQ(c.tally("a", E), (NoticeTally{1, 1}));
  EXPECT_EQ(c.tally("a", W), (NoticeTally{1, 1}));
  EXPECT_EQ(c.tally("a", I), (NoticeTally{0, 0}));
  EXPECT_EQ(c.tally("b", E), (NoticeTally{1, 1}));
  EXPECT_EQ(c.tally("c", E), (NoticeTally{0, 0}));
  EXPECT_EQ(c.tallies.size(), 2u);
}

// The cap applies to each code-and-severity pair separately. With cap 2, each of the three pairs
// keeps its first two of three pushes, so 6 of 9 are kept, while counts still record all 9 (6
// Error, 3 Warning).
TEST(NoticeContainerPush, CapCountsPerCodeAndSeverity) {
  NoticeContainer c = with_cap(2);
  for (int i = 0; i < 3; ++i) {
    push_notice(c, make("a", E, "aE"));
    push_notice(c, make("a", W, "aW"));
    push_notice(c, make("b", E, "bE"));
  }
  EXPECT_EQ(c.notices.size(), 6u);
  EXPECT_EQ(c.counts, (Counts{6, 3, 0}));
  EXPECT_EQ(c.tally("a", E), (NoticeTally{3, 2}));
  EXPECT_EQ(c.tally("a", W), (NoticeTally{3, 2}));
  EXPECT_EQ(c.tally("b", E), (NoticeTally{3, 2}));
}

// Cap 0 keeps nothing, yet each push still raises counts and the tally total; the kept number
// stays 0.
TEST(NoticeContainerPush, CapOfZeroKeepsNothingButCountsEverything) {
  NoticeContainer c = with_cap(0);
  push_notice(c, make("a", E));
  push_notice(c, make("a", I));
  EXPECT_TRUE(c.notices.empty());
  EXPECT_EQ(c.counts, (Counts{1, 0, 1}));
  EXPECT_TRUE(c.has_errors());  // the counters, not the kept list, tell about errors
  EXPECT_EQ(c.tally("a", E), (NoticeTally{1, 0}));
}

TEST(NoticeContainerMerge, IntoCappedDestinationRepushesAndAddsDroppedCounts) {
  // Source without a cap: two ERROR "a"; destination cap 1, already one ERROR "a".
  NoticeContainer d = with_cap(1);
  push_notice(d, make("a", E, "d"));
  NoticeContainer s = with_cap(std::nullopt);
  push_notice(s, make("a", E, "s1"));
  push_notice(s, make("a", E, "s2"));
  // Both source notices meet the destination's full cap and are dropped. They are still counted,
  // which gives tally {3, 1} and three errors.
  merge_notices(d, std::move(s));
  EXPECT_EQ(messages(d), std::vector<std::string>{"d"});
  EXPECT_EQ(d.tally("a", E), (NoticeTally{3, 1}));
  EXPECT_EQ(d.counts, (Counts{3, 0, 0}));

  // A capped source that dropped notices: its dropped numbers reach the
  // destination's counts and totals; the kept ones are pushed again.
  NoticeContainer d2 = with_cap(5);
  NoticeContainer s2 = with_cap(1);
  // With cap 1 the source keeps one of three x/Warning notices and drops two. The kept one is
  // pushed again and fits under cap 5, while the two dropped arrive only as numbers.
  for (int i = 0; i < 3; ++i) push_notice(s2, make("x", W, "w"));
  push_notice(s2, make("y", I, "i"));
  s2.counts = {99, 99, 99};  // the source's own counts are not read
  merge_notices(d2, std::move(s2));
  EXPECT_EQ(messages(d2), (std::vector<std::string>{"w", "i"}));
  EXPECT_EQ(d2.tally("x", W), (NoticeTally{3, 1}));
  EXPECT_EQ(d2.tally("y", I), (NoticeTally{1, 1}));
  // Warning comes to 1 re-pushed plus 2 dropped, giving 3, and Info to 1; both come from the
  // source's tallies, not its planted counts.
  EXPECT_EQ(d2.counts, (Counts{0, 3, 1}));
}

// An uncapped destination takes every kept source notice and appends it after its own. The
// source's two dropped Error "a" notices still reach the tally, giving {3, 1}, since only one was
// ever kept.
TEST(NoticeContainerMerge, WithoutCapAddsCountsTalliesAndAppends) {
  NoticeContainer s = with_cap(1);
  for (int i = 0; i < 3; ++i) push_notice(s, make("a", E, "s"));
  NoticeContainer d = with_cap(std::nullopt);
  push_notice(d, make("b", W, "d"));
  merge_notices(d, std::move(s));
  EXPECT_EQ(messages(d), (std::vector<std::string>{"d", "s"}));
  EXPECT_EQ(d.tally("a", E), (NoticeTally{3, 1}));
  EXPECT_EQ(d.tally("b", W), (NoticeTally{1, 1}));
  EXPECT_EQ(d.counts, (Counts{3, 1, 0}));

  // Merging an empty container changes nothing.
  NoticeContainer before = d;
  merge_notices(d, with_cap(std::nullopt));
  merge_notices(d, with_cap(0));
  EXPECT_EQ(messages(d), messages(before));
  EXPECT_EQ(d.counts, before.counts);
  // tallies are compared as a whole, so an empty source may not add even an empty entry.
  EXPECT_EQ(d.tallies, before.tallies);
}

// Merging appends the source's kept notices after the destination's, in their own order. It
// neither groups nor sorts by code, so the two "a" notices stay apart.
TEST(NoticeContainerMerge, OrderIsDestinationThenSourceWhateverTheCodes) {
  NoticeContainer d = with_cap(std::nullopt);
  push_notice(d, make("z", I, "1"));
  push_notice(d, make("a", E, "2"));
  NoticeContainer s = with_cap(std::nullopt);
  push_notice(s, make("m", W, "3"));
  push_notice(s, make("a", E, "4"));
  merge_notices(d, std::move(s));
  EXPECT_EQ(messages(d), (std::vector<std::string>{"1", "2", "3", "4"}));
}

// A container merged after a chain of others: a code and severity full
// anywhere along the chain can keep nothing, whatever the container's own
// room; a code with room everywhere, or a chain without caps, can.
TEST(NoticeContainerPreceding, FullAnywhereAlongTheChainKeepsNothing) {
  NoticeContainer first = with_cap(2);
  push_notice(first, make("a", E));
  push_notice(first, make("a", E));
  push_notice(first, make("b", W));
  NoticeContainer middle = with_cap(std::nullopt);
  // preceding holds the address of another container, which it does not own, so first and middle
  // must stay alive while last is queried.
  middle.preceding = &first;
  NoticeContainer last = with_cap(2);
  last.preceding = &middle;
  EXPECT_FALSE(notice_would_be_kept(last, "a", E));  // full two links back
  EXPECT_TRUE(notice_would_be_kept(last, "a", W));   // another severity
  EXPECT_TRUE(notice_would_be_kept(last, "b", W));
  push_notice(last, make("b", W));
  push_notice(last, make("b", W));
  EXPECT_FALSE(notice_would_be_kept(last, "b", W));  // full here
  // middle's chain is only first, which holds no b/Warning notices. last being full does not
  // affect middle, because the chain is read backwards only.
  EXPECT_TRUE(notice_would_be_kept(middle, "b", W));
  // Removing first's cap frees a/Error along the chain even though first still holds two such
  // notices; fullness is judged against the cap.
  first.notice_cap.reset();
  EXPECT_TRUE(notice_would_be_kept(middle, "a", E));
  // Only the decision reads the chain: pushing and counting stay local.
  count_dropped_notice(last, "a", E);
  EXPECT_EQ(last.tally("a", E), (NoticeTally{1, 0}));
  // first keeps its own {2, 2}; the drop recorded on last does not reach it.
  EXPECT_EQ(first.tally("a", E), (NoticeTally{2, 2}));
}

// set_notice_cap sets a per-thread value that new_notice_container copies at creation, so
// resetting it afterwards leaves c's cap at 3. The separate thread starts with no cap and keeps
// the change away from other tests.
TEST(NoticeContainerCreate, TakesTheThreadsCapAtCreation) {
  std::thread([] {
    EXPECT_FALSE(new_notice_container().notice_cap.has_value());
    set_notice_cap(3);
    NoticeContainer c = new_notice_container();
    set_notice_cap(std::nullopt);
    EXPECT_EQ(c.notice_cap, 3u);
    EXPECT_TRUE(c.notices.empty() && c.tallies.empty());
    EXPECT_EQ(c.counts, (Counts{0, 0, 0}));
  }).join();
}

// Writes csvRowNumber straight into context with any JSON kind. This is the key the ordering
// reads, unlike the row set by set_notice_location.
ValidationNotice with_row(const char* message, JsonValue row) {
  ValidationNotice n = make("r", E, message);
  insert_context_value(n, "csvRowNumber", std::move(row));
  return n;
}

// Only an unsigned context row serves as a key; anything else compares like row 0. Null, -3, 5.0,
// the text "9", 0 and a missing row all compare equal, while a missing row is less than row 1.
TEST(NoticeRowNumberLess, ReadsOnlyAnUnsignedContextRow) {
  EXPECT_TRUE(notice_row_number_less(with_row("", JsonValue(5)), with_row("", JsonValue(7))));
  EXPECT_FALSE(notice_row_number_less(with_row("", JsonValue(7)), with_row("", JsonValue(5))));
  ValidationNotice none = make("r", E);
  EXPECT_TRUE(notice_row_number_less(none, with_row("", JsonValue(1))));
  const JsonValue zero_like[] = {JsonValue(), JsonValue(-3), JsonValue(5.0), JsonValue("9"),
                                 JsonValue(0)};
  for (const JsonValue& v : zero_like) {
    ValidationNotice n = with_row("", v);
    EXPECT_FALSE(notice_row_number_less(n, none));
    EXPECT_FALSE(notice_row_number_less(none, n));
  }
  ValidationNotice located = make("r", E);
  set_notice_location(located, "f.txt", "c", 9);  // the location row is not consulted
  EXPECT_FALSE(notice_row_number_less(none, located));
}

// The keys work out as a=3, b=0 (text), c=1, d=0 (no row), e=3 and f=0 (negative). The stable sort
// keeps the zero keys b, d and f in input order, then puts c, then a before e.
TEST(NoticeRowNumberLess, StableSortKeepsEqualKeysInOrder) {
  std::vector<ValidationNotice> v;
  v.push_back(with_row("a", JsonValue(3)));
  v.push_back(with_row("b", JsonValue("x")));
  v.push_back(with_row("c", JsonValue(1)));
  v.push_back(make("r", E, "d"));
  v.push_back(with_row("e", JsonValue(3)));
  v.push_back(with_row("f", JsonValue(-1)));
  std::stable_sort(v.begin(), v.end(), notice_row_number_less);
  std::string order;
  for (const auto& n : v) order += n.message();
  EXPECT_EQ(order, "bdfcae");
}

}  // namespace
}  // namespace orvel
