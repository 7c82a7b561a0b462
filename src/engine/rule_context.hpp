// What a rule works with: the feed and its shared lookups, the run's
// settings, pool texts by id, and the sink its notices go to. The engine
// hands each rule one RuleContext; a rule reads everything through it.
//
//   void RoutesBasicValidator::validate(RuleContext& ctx) const {
//     for (const auto& [i, route, row] : ctx.table<Route>()) {
//       if (...) ctx.emit(RouteBothShortAndLongNameMissing{
//                   .csv_row_number = row, .route_id = ctx.text(route.route_id)});
//     }
//   }
//
// Work over many independent items (trips, shapes, blocks) runs on the pool
// with parallel_groups_ordered: every item gets a context of its own whose
// notices are merged in item order, so the output never depends on timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "model/feed.hpp"
#include "notice/notice_container.hpp"
#include "notice/notice_kind.hpp"
#include "notice/validation_context.hpp"

namespace orvel {

class RuleContext {
 public:
  // `settings` has its date resolved (capture_validation_context); both it
  // and `feed` outlive the context.
  RuleContext(const GtfsFeed& feed, const ValidationContextSnapshot& settings,
              NoticeContainer& notices) noexcept
      : feed_(&feed), settings_(&settings), notices_(&notices) {}

  const GtfsFeed& feed() const noexcept { return *feed_; }
  // The feed's shared lookups, built on first use.
  FeedIndexes index() const noexcept { return feed_->index(); }

  // The table of records R (empty when the file is absent), iterated as
  // (position, record, CSV row number).
  template <class R>
  TableView<R> table() const noexcept {
    return feed_->get<R>();
  }
  // Whether the file has errors, or is a required file and absent.
  bool file_has_errors(FeedFile file) const noexcept { return orvel::file_has_errors(*feed_, file); }

  // ---- settings ----
  const ValidationContextSnapshot& settings() const noexcept { return *settings_; }
  bool thorough_mode() const noexcept { return settings_->thorough_mode; }
  bool google_rules() const noexcept { return settings_->google_rules; }
  GtfsDate validation_date() const { return settings_->resolved_date(); }
  const std::optional<std::string>& country_code() const noexcept {
    return settings_->country_code;
  }

  // ---- pool texts ----
  // The text of an id; the empty text for 0 or an absent id.
  std::string_view text(StringId id) const noexcept {
    return id == 0 || !feed_->string_pool ? std::string_view() : feed_->string_pool->view(id);
  }
  template <class Opt>
    requires requires(const Opt& o) {
      o.has_value();
      { *o } -> std::convertible_to<StringId>;
    }
  std::string_view text(const Opt& id) const noexcept {
    return id.has_value() ? text(static_cast<StringId>(*id)) : std::string_view();
  }

  // ---- notices ----
  template <class K>
  void emit(const K& kind) {
    orvel::emit(*notices_, kind);
  }
  // Pushes a notice that was built elsewhere (kept with the feed, say).
  void push(ValidationNotice notice) { push_notice(*notices_, std::move(notice)); }
  NoticeContainer& notices() noexcept { return *notices_; }

  // Calls work(i, item) for every i in [0, count) on the worker pool, where
  // `item` is a context like this one with a sink of its own. Afterwards the
  // items' notices are merged into this context in item order, so the result
  // is the same for any number of workers and under any notice cap. Every
  // item runs; if some throw, the notices of the items before the lowest
  // failing one are merged and its exception is rethrown. An item that emits
  // nothing allocates nothing.
  template <class Work>
  void parallel_groups_ordered(std::size_t count, Work&& work);

 private:
  const GtfsFeed* feed_;
  const ValidationContextSnapshot* settings_;
  NoticeContainer* notices_;
};

namespace detail {

// The type-erased item call of parallel_groups_ordered: one indirect call per
// item, no allocation.
class GroupWork {
 public:
  template <class Work>
  explicit GroupWork(Work& work) noexcept
      : object_(&work), call_([](void* w, std::size_t i, RuleContext& item) {
          (*static_cast<Work*>(w))(i, item);
        }) {}
  void operator()(std::size_t i, RuleContext& item) const { call_(object_, i, item); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t, RuleContext&);
};

// Runs the items and merges their notices into `notices` (see
// RuleContext::parallel_groups_ordered).
void run_groups_ordered(const GtfsFeed& feed, const ValidationContextSnapshot& settings,
                        NoticeContainer& notices, std::size_t count, const GroupWork& work);

}  // namespace detail

template <class Work>
void RuleContext::parallel_groups_ordered(std::size_t count, Work&& work) {
  detail::run_groups_ordered(*feed_, *settings_, *notices_, count, detail::GroupWork(work));
}

}  // namespace orvel
