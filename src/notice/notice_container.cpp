/*
 * Implements the notice container operations. push_notice counts every notice into the
 * per-severity counts and the per-code tallies, but appends it to the list only while its
 * code-and-severity tally is under the cap. notice_would_be_kept and count_dropped_notice let
 * emitting code skip building a notice the cap would drop, while keeping the same counts.
 * merge_notices folds a finished source into a destination and leaves the source empty.
 */
#include "notice/notice_container.hpp"

#include <functional>
#include <iterator>
#include <utility>

#include <boost/container_hash/hash.hpp>

#include "notice/validation_context.hpp"

namespace orvel {

std::size_t NoticeCodeHash::operator()(std::string_view s) const noexcept {
  // Hashing the view's characters, not its address, lets a std::string key and a string_view probe
  // of equal text land in the same bucket, as transparent lookup needs.
  return boost::hash<std::string_view>()(s);
}

NoticeTally NoticeContainer::tally(std::string_view code, NoticeSeverity s) const noexcept {
  auto it = tallies.find(code);
  // A code that never arrived reads as zero total and zero kept, without inserting anything into
  // the map.
  if (it == tallies.end()) return NoticeTally{};
  return it->second[severity_code(s)];
}

NoticeContainer new_notice_container() {
  NoticeContainer container;
  container.notice_cap = current_notice_cap();
  return container;
}

namespace {

NoticeTallies& tallies_of(NoticeContainer& container, std::string_view code) {
  auto it = container.tallies.find(code);
  if (it == container.tallies.end()) {
    // The key is copied into an owned std::string because the caller's view may not outlive the
    // map entry.
    it = container.tallies.emplace(std::string(code), NoticeTallies{}).first;
  }
  return it->second;
}

}  // namespace

void push_notice(NoticeContainer& container, ValidationNotice notice) {
  const std::uint8_t s = severity_code(notice.severity);
  container.counts[s] += 1;
  NoticeTally& tally = tallies_of(container, notice.code())[s];
  tally.total += 1;
  // The notice is counted before the cap test, so a dropped notice still shows in counts and
  // total. With cap 2, the third notice of a code and severity ends at total 3, kept 2. A cap of 0
  // keeps nothing.
  if (container.notice_cap && tally.kept >= *container.notice_cap) return;
  tally.kept += 1;
  container.notices.push_back(std::move(notice));
}

bool notice_would_be_kept(const NoticeContainer& container, std::string_view code,
                          NoticeSeverity severity) noexcept {
  // Walks this container and then each `preceding` link until null; a container without a cap
  // never blocks.
  for (const NoticeContainer* c = &container; c != nullptr; c = c->preceding) {
    if (c->notice_cap && c->tally(code, severity).kept >= *c->notice_cap) return false;
  }
  return true;
}

void count_dropped_notice(NoticeContainer& container, std::string_view code,
                          NoticeSeverity severity, std::uint64_t count) {
  if (count == 0) return;
  const std::uint8_t s = severity_code(severity);
  container.counts[s] += count;
  tallies_of(container, code)[s].total += count;
}

void merge_notices(NoticeContainer& destination, NoticeContainer&& source) {
  // With a cap, re-pushing applies the destination's cap to each kept source notice and counts it
  // there. Only the notices the source already dropped (total minus kept) are then added by hand,
  // so nothing is counted twice.
  if (destination.notice_cap) {
    for (ValidationNotice& notice : source.notices) push_notice(destination, std::move(notice));
    for (const auto& [code, source_tallies] : source.tallies) {
      for (std::size_t s = 0; s < kSeverityCount; ++s) {
        const std::uint64_t dropped = source_tallies[s].total - source_tallies[s].kept;
        if (dropped == 0) continue;
        destination.counts[s] += dropped;
        tallies_of(destination, code)[s].total += dropped;
      }
    }
  } else {
    for (std::size_t s = 0; s < kSeverityCount; ++s) destination.counts[s] += source.counts[s];
    for (const auto& [code, source_tallies] : source.tallies) {
      NoticeTallies& target = tallies_of(destination, code);
      for (std::size_t s = 0; s < kSeverityCount; ++s) {
        target[s].total += source_tallies[s].total;
        target[s].kept += source_tallies[s].kept;
      }
    }
    // Moving the whole vector into an empty destination avoids moving each notice one by one.
    if (destination.notices.empty()) {
      destination.notices = std::move(source.notices);
    } else {
      destination.notices.insert(destination.notices.end(),
                                 std::make_move_iterator(source.notices.begin()),
                                 std::make_move_iterator(source.notices.end()));
    }
  }
  // After either branch the source holds no notices, tallies or counts, though its cap and
  // `preceding` stay as they were.
  source.notices.clear();
  source.tallies.clear();
  source.counts = {};
}

bool notice_row_number_less(const ValidationNotice& a, const ValidationNotice& b) noexcept {
  auto key = [](const ValidationNotice& n) noexcept -> std::uint64_t {
    // A missing or non-unsigned field gives key 0, so such notices sort before every numbered row.
    return n.context_unsigned("csvRowNumber").value_or(0);
  };
  return key(a) < key(b);
}

}  // namespace orvel
