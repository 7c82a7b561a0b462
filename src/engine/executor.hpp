// The rule executor: runs a registry over a loaded feed on the worker pool.
//
// Every rule gets its own notice container and runs with the run's validation
// settings installed on whichever worker picks it up. The registry is split
// recursively into halves; each leaf runs its rules in registry order and
// every merge puts the left half before the right one, so the final list is
// rule 1's notices, then rule 2's, and so on, however the work was spread.
// A rule that throws gets one "runtime_exception_in_validator_error" notice
// after the notices it pushed, and the run goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/validator.hpp"
#include "load/progress.hpp"
#include "model/feed.hpp"
#include "notice/notice.hpp"

namespace orvel {

// Runs every rule of `registry` over `feed` and merges their notices, in
// registry order, into `notices`. The run's settings are taken once from the
// calling thread (an unset validation date becomes today in UTC). `progress`
// and `timing` may be null. `timing_lines.rules` asks for a line on standard
// error for each rule that took more than 500 ms. An exception thrown outside
// a rule's validate() (by name(), a progress call, or a merge) leaves this
// function.
void run_validators(const ValidatorRegistry& registry, const GtfsFeed& feed,
                    NoticeContainer& notices, ProgressSink* progress = nullptr,
                    ValidatorTimingCollector* timing = nullptr, TimingLines timing_lines = {});

// The text a caught exception carried: what() of a std::exception, the text
// of a thrown std::string or C string, else "panic".
// Runs one rule on the calling thread with `settings` installed and returns
// its notices; what the rule throws propagates. For tests and benchmarks.
NoticeContainer run_single_rule(const Validator& rule, const GtfsFeed& feed,
                                const ValidationContextSnapshot& settings);

std::string exception_text(std::exception_ptr failure);

// The notice of a rule whose validate() threw.
ValidationNotice runtime_exception_in_validator_notice(std::string_view rule_id,
                                                       std::string_view message);

// Whether a rule that ran this long gets a timing line: more than 500 whole
// milliseconds (seconds * 1000 + nanos / 1,000,000, rounded down).
bool rule_duration_is_slow(std::uint64_t seconds, std::uint32_t nanos) noexcept;

// "[PERF] Validator {id} took: {duration}\n".
std::string format_rule_timing_line(std::string_view rule_id, std::uint64_t seconds,
                                    std::uint32_t nanos);

}  // namespace orvel
