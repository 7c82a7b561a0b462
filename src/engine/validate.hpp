// The core validation entry: from a feed location to every notice of the run.
//
// Scans the input, opens it, loads the feed, turns a failed or throwing load
// into exactly one ERROR notice, and otherwise runs the rule registry.
// Problems of the feed never make it fail.
#pragma once

#include <optional>
#include <string_view>

#include "engine/validator.hpp"
#include "input/input.hpp"
#include "load/progress.hpp"
#include "model/feed.hpp"
#include "notice/notice.hpp"

namespace orvel {

struct ValidationOutcome {
  // Scan notices, load notices in plan order, "missing_required_file"
  // notices, then the one load-failure notice or the rule notices.
  NoticeContainer notices;
  // The loaded feed; none when the load failed or threw.
  std::optional<GtfsFeed> feed;
};

// The "exception" labels of the "i_o_error" notice for a wrapped I/O error
// and a wrapped archive error.
inline constexpr std::string_view kIoErrorLabel = "IoError";
inline constexpr std::string_view kArchiveErrorLabel = "ZipError";

// Validates the feed at `location` with the settings of the calling thread,
// which it reads but leaves as they were. `progress` may be null. The limits
// and the timing lines come from the caller, who reads them from the
// environment when the run starts: nothing here reads the environment. A zip
// input's archive is `archive` when given (read before the run where the
// environment is safe to read, see input.hpp), else it is read here.
// An exception raised outside loading (in reading the archive, in the scan,
// or in the executor outside a rule) leaves this function.
ValidationOutcome validate_feed(const InputLocation& location, const InputLimits& limits,
                                const ValidatorRegistry& registry, ProgressSink* progress = nullptr,
                                TimingLines timing_lines = {},
                                std::optional<ZipArchiveResult> archive = std::nullopt);

// The same, with the decompression limits and the timing lines read from the
// environment on the calling thread.
ValidationOutcome validate_feed(const InputLocation& location, const ValidatorRegistry& registry,
                                ProgressSink* progress = nullptr);

// The one notice that reports a load that failed with `error`.
ValidationNotice notice_from_load_failure(const GtfsInputError& error);

// The one notice that reports a load that threw: "filename" is the input path
// exactly as given, "message" the exception's text or "panic".
ValidationNotice runtime_exception_in_loader_notice(std::string_view path,
                                                    std::string_view message);

}  // namespace orvel
