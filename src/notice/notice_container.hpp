// NoticeContainer: collects the notices of one unit of work (a table load, a
// chunk of rows, a rule, a whole run) with per-severity counts, per-code
// tallies and an optional cap on the notices kept per code and severity.
//
// The container never sorts, deduplicates or reorders: its list is the order
// of pushes and merges. The tallies are a hash map whose iteration order must
// never reach any output. Code that asks "does this container hold an ERROR"
// must read `counts`, not the kept list, so that a cap cannot hide errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "notice/notice.hpp"

namespace orvel {

// Per code and severity: notices that arrived, and those of them kept.
struct NoticeTally {
  std::uint64_t total = 0;
  std::uint64_t kept = 0;
  friend bool operator==(const NoticeTally&, const NoticeTally&) = default;
};

// Heterogeneous string hashing, so that lookups take a string_view.
struct NoticeCodeHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept;
};
struct NoticeCodeEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Indexed by severity code (0 ERROR, 1 WARNING, 2 INFO).
using NoticeTallies = std::array<NoticeTally, kSeverityCount>;

struct NoticeContainer {
  std::optional<std::size_t> notice_cap;
  std::vector<ValidationNotice> notices;
  boost::unordered_flat_map<std::string, NoticeTallies, NoticeCodeHash, NoticeCodeEqual> tallies;
  std::array<std::uint64_t, kSeverityCount> counts{};
  // Notices that come before this container's in the final order and are
  // already gathered elsewhere (the merged prefix of work done in pieces), or
  // null. While it is set, the pointee must not change. A code and severity
  // whose cap is reached there, or further along its own `preceding` chain,
  // can keep nothing here either: `notice_would_be_kept` says so, and emitting
  // code then only counts the notice instead of building it.
  const NoticeContainer* preceding = nullptr;

  // Notices of severity `s` that arrived, kept or dropped.
  std::uint64_t count(NoticeSeverity s) const noexcept { return counts[severity_code(s)]; }
  bool has_errors() const noexcept { return count(NoticeSeverity::Error) != 0; }
  // The tally of one code and severity; zeros when the code never arrived.
  NoticeTally tally(std::string_view code, NoticeSeverity s) const noexcept;
};

// An empty container whose cap is the calling thread's notice cap.
NoticeContainer new_notice_container();

// Counts the notice and keeps it unless the cap of its code and severity is
// reached.
void push_notice(NoticeContainer& container, ValidationNotice notice);

// Whether a notice of this code and severity pushed now would be kept, and
// could still be kept once this container is merged after its `preceding`
// chain. When it would not, `count_dropped_notice` counts it exactly as
// `push_notice` would, so a notice the cap drops need not be built at all.
bool notice_would_be_kept(const NoticeContainer& container, std::string_view code,
                          NoticeSeverity severity) noexcept;
// With `count`, that many such notices at once.
void count_dropped_notice(NoticeContainer& container, std::string_view code,
                          NoticeSeverity severity, std::uint64_t count = 1);

// Adds everything `source` holds to `destination`: with a cap on the
// destination each source notice is pushed again in order and the source's
// dropped counts are added; without one, counts and tallies are added and the
// source list appended.
void merge_notices(NoticeContainer& destination, NoticeContainer&& source);

// Orders notices by their unsigned context field "csvRowNumber" (anything
// else, including a missing field, counts as 0). Use with std::stable_sort.
bool notice_row_number_less(const ValidationNotice& a, const ValidationNotice& b) noexcept;

}  // namespace orvel
