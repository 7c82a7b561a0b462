/*
 * Runs every rule of a registry over a loaded feed on the worker pool and merges their notices in
 * registry order. run_validators captures the settings once and packs them into a RunState that
 * every worker reads. It hands the whole registry to run_validator_range, which halves it
 * recursively with join_both and merges each left half before its right half. Each leaf calls
 * run_one_rule for its rules, which gives every rule its own container, turns a throw into a
 * notice, and reports timing and progress. The timing collector is the only shared state that is
 * written, and that happens under its lock.
 */
#include "engine/executor.hpp"

#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "notice/notice_kind.hpp"
#include "notice/validation_context.hpp"
#include "util/parallel.hpp"

namespace orvel {

namespace {

// The builder below always sets exception to "panic"; the caught text goes into message.
struct RuntimeExceptionInValidator {
  static constexpr NoticeKindInfo kind{"runtime_exception_in_validator_error",
                                       NoticeSeverity::Error,
                                       "runtime exception while validating gtfs"};
  Field<"exception", std::string_view> exception;
  Field<"message", std::string_view> text;
  Field<"validator", std::string_view> validator;
};

// Slices this long or longer are halved; shorter ones run as one piece, so a
// piece holds two or three rules and never just one (unless the whole
// registry has one rule).
constexpr std::size_t kSplitFrom = 4;

// Borrowed views of run_validators' locals, which outlive the whole recursion because
// merge_notices returns before they go.
struct RunState {
  const GtfsFeed& feed;
  const ValidationContextSnapshot& snapshot;
  ProgressSink* progress;
  ValidatorTimingCollector* timing;
  bool timing_lines;
};

using RuleSlice = std::span<const std::unique_ptr<Validator>>;

struct SplitDuration {
  std::uint64_t seconds;
  std::uint32_t nanos;
};

// Zero or negative durations become {0, 0}; for example, 1,500,000,000 ns becomes {1, 500000000}.
SplitDuration split(std::chrono::nanoseconds d) {
  const auto count = d.count();
  if (count <= 0) return {0, 0};
  const auto total = static_cast<std::uint64_t>(count);
  return {total / 1'000'000'000u, static_cast<std::uint32_t>(total % 1'000'000'000u)};
}

// The per-rule steps: settings installed, progress, timing, the rule's own
// container, the throw turned into a notice, settings restored.
NoticeContainer run_one_rule(const Validator& rule, const RunState& state) {
  // The snapshot is installed on whichever worker runs this rule and is restored when the scope
  // ends, even after a throw.
  ValidationContextScope scope(state.snapshot);
  const std::string_view id = rule.name();
  if (state.progress != nullptr) state.progress->on_validator_start(id);
  const auto t1 = std::chrono::steady_clock::now();
  NoticeContainer container;
  container.notice_cap = state.snapshot.notice_cap;
  // t2 is taken after setup, so the stderr line measures mostly validate(). The collector entry
  // below counts from t1, so it also includes setup and the failure notice.
  const auto t2 = std::chrono::steady_clock::now();

  std::optional<std::string> failure;
  try {
    RuleContext ctx(state.feed, state.snapshot, container);
    rule.validate(ctx);
  } catch (...) {
    failure = exception_text(std::current_exception());
  }

  const SplitDuration d = split(elapsed_since(t2));
  if (state.timing_lines && rule_duration_is_slow(d.seconds, d.nanos)) {
    write_stderr_line(format_rule_timing_line(id, d.seconds, d.nanos));
  }
  // This notice goes in after everything the rule pushed, so it is the last notice for that rule.
  if (failure) push_notice(container, runtime_exception_in_validator_notice(id, *failure));

  const SplitDuration d2 = split(elapsed_since(t1));
  if (state.timing != nullptr) {
    std::lock_guard<std::mutex> guard(state.timing->lock);
    state.timing->entries.push_back(ValidatorTiming{std::string(id), d2.seconds, d2.nanos, 3});
  }
  if (state.progress != nullptr) {
    state.progress->on_validator_done(id);
    state.progress->on_validator_tick();
  }
  return container;
}

NoticeContainer run_validator_range(RuleSlice slice, const RunState& state) {
  // For example, 7 rules split into 3 and 4, and the 4 split again into 2 and 2, while a slice of
  // 3 runs as one leaf.
  if (slice.size() >= kSplitFrom) {
    const std::size_t half = slice.size() / 2;
    // The optionals let each lambda build its container in place; merging the right one into the
    // left keeps registry order.
    std::optional<NoticeContainer> left;
    std::optional<NoticeContainer> right;
    join_both([&] { left.emplace(run_validator_range(slice.first(half), state)); },
              [&] { right.emplace(run_validator_range(slice.subspan(half), state)); });
    merge_notices(*left, std::move(*right));
    return std::move(*left);
  }
  NoticeContainer accumulator;
  accumulator.notice_cap = state.snapshot.notice_cap;
  for (const auto& rule : slice) {
    merge_notices(accumulator, run_one_rule(*rule, state));
  }
  return accumulator;
}

}  // namespace

NoticeContainer run_single_rule(const Validator& rule, const GtfsFeed& feed,
                                const ValidationContextSnapshot& settings) {
  // There is no try block here, so whatever the rule throws reaches the caller.
  const ValidationContextScope scope(settings);
  NoticeContainer notices;
  notices.notice_cap = settings.notice_cap;
  RuleContext ctx(feed, settings, notices);
  rule.validate(ctx);
  return notices;
}

std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // A null C string gives "panic", the same as any other unrecognised throw.
    return text != nullptr ? std::string(text) : std::string("panic");
  } catch (...) {
    return "panic";
  }
}

ValidationNotice runtime_exception_in_validator_notice(std::string_view rule_id,
                                                       std::string_view message) {
  return make_notice(
      RuntimeExceptionInValidator{.exception = "panic", .text = message, .validator = rule_id});
}

bool rule_duration_is_slow(std::uint64_t seconds, std::uint32_t nanos) noexcept {
  // Above 2^64 / 1000 seconds the product would wrap; such a duration is slow.
  if (seconds > UINT64_MAX / 1000 - 1) return true;
  // At most 999 is added to a product below UINT64_MAX - 1000, so this cannot wrap. Exactly 500 ms
  // (0 s, 500,000,000 ns) is not slow, but 501 ms is.
  return seconds * 1000 + nanos / 1'000'000u > 500;
}

std::string format_rule_timing_line(std::string_view rule_id, std::uint64_t seconds,
                                    std::uint32_t nanos) {
  return fmt::format(FMT_STRING("[PERF] Validator {} took: {}\n"), rule_id,
                     format_duration(seconds, nanos));
}

void run_validators(const ValidatorRegistry& registry, const GtfsFeed& feed,
                    NoticeContainer& notices, ProgressSink* progress,
                    ValidatorTimingCollector* timing, TimingLines timing_lines) {
  const ValidationContextSnapshot snapshot = capture_validation_context();
  // The total is reported even for an empty registry, before the early return.
  if (progress != nullptr) progress->on_validators_total(registry.validators.size());
  const RunState state{feed, snapshot, progress, timing, timing_lines.rules};
  // With no rules, notices is left untouched and no slice is built.
  if (registry.validators.empty()) return;
  merge_notices(notices, run_validator_range(RuleSlice(registry.validators), state));
}

}  // namespace orvel
