// The run driver: one validation for Python, from the caller's texts to the
// result record. It installs the run's country code and date on its thread,
// checks the path, runs the core under a timer, counts and copies the
// notices, has the report written and reports four stages.
//
// Nothing here touches Python. What the driver needs of the interpreter (the
// progress callback, releasing and re-taking the lock) and of the core (the
// registry and the validation entry) comes in through the two small
// interfaces below, so the driver can be exercised without either.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/input.hpp"
#include "load/progress.hpp"
#include "model/result.hpp"
#include "model/value_types.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "report/local_time.hpp"
#include "util/json_value.hpp"

namespace orvel {

struct GtfsFeed;

namespace py {

// One progress stage as sent to the caller's callback.
struct ProgressRecord {
  std::string stage;
  std::string message;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
};

// What a finished run hands back. `notices` holds at most the run's
// per-code bound of each code and severity; the counts (and the report's
// per-code totals) count every notice found.
struct RunResult {
  std::vector<ValidationNotice> notices;
  std::string json;
  std::uint64_t error_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t info_count = 0;
  double validation_time_seconds = 0.0;
  bool is_valid = true;
};

// The caller's side of a run.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Sends one stage to the callback, if any. Never fails; deliberately not
  // noexcept all the same: a callback runs Python code, and the interpreter
  // ends a thread that asks for its lock while it finalizes by a forced
  // unwind, which must pass through.
  virtual void report_progress(ProgressRecord record) = 0;
  // Called once the input is opened and once the result record is made (or
  // the run failed): everything in between, the core run and the report,
  // needs nothing of the interpreter. On the synchronous road they release
  // and re-take the interpreter lock. `reacquire_lock` is deliberately not
  // noexcept: re-taking the lock after the interpreter began shutting down
  // ends the thread by a forced unwind, which must pass through.
  virtual void release_lock() = 0;
  virtual void reacquire_lock() = 0;
  // Runs `step` on this thread while it holds the interpreter lock, for
  // work that reads the environment (Python changes the environment under
  // that lock). The default suits a host that holds the lock while it runs
  // the driver; the asynchronous road takes the lock for the step.
  virtual void run_holding_lock(const std::function<void()>& step) { step(); }
  // Runs `stretch`, everything between `release_lock` and `reacquire_lock`
  // (the core run and the report, which hand work to the worker pool), and
  // waits for it; `stretch` carries the run's settings along. The default
  // runs it on the calling thread, which suits a thread of the module's own.
  // The synchronous road runs it on a thread of the module's own (an
  // OwnThread of util/parallel.hpp): the caller's thread is one of the
  // program's.
  virtual void run_stretch(const std::function<void()>& stretch) { stretch(); }
};

// The notices and the feed of a core run, owned by the CoreEntry. The driver
// moves the kept notices out of the container into the result.
struct CoreView {
  NoticeContainer* notices = nullptr;
  const GtfsFeed* feed = nullptr;  // absent when loading failed
};

// The core validation, split in the two steps the driver times differently.
class CoreEntry {
 public:
  virtual ~CoreEntry() = default;
  virtual void build_registry() = 0;
  // Reads what of the input must be read where the environment is safe to
  // read (a zip archive's directory, see input/input.hpp); the driver calls
  // it holding the interpreter lock, just before `run`.
  virtual void open_input(const InputLocation&) {}
  // Runs the validation; the view stays valid until `release` or destruction.
  virtual CoreView run(const InputLocation& location, const InputLimits& limits,
                       const TimingLines& timing_lines) = 0;
  // Drops the outcome and the registry.
  virtual void release() noexcept = 0;
};

// How many notices of one code and severity a run keeps unless the
// environment says otherwise: far more than any real feed produces, few
// enough that a hostile feed cannot fill the memory with notices.
inline constexpr std::uint64_t kDefaultNoticesPerCode = 100'000;
inline constexpr const char* kMaxNoticesPerCodeVar = "GTFS_VALIDATOR_MAX_NOTICES_PER_CODE";

// The notices kept per code and severity, from the environment variable
// (parsed like the decompression limits: unset, unparsable or 0 means the
// default).
std::uint64_t read_notices_per_code();

struct RunRequest {
  std::string path;
  std::optional<std::string> country_code;
  std::optional<std::string> date;
  // What the run takes from the environment (read_run_environment).
  InputLimits limits;
  std::uint64_t notices_per_code = kDefaultNoticesPerCode;
  TimingLines timing_lines{};
  // The local time zone of the report's timestamp, as the run started.
  LocalZone local_zone{};
};

// Reads everything a run takes from the environment into `request`: the
// decompression limits, the notices kept per code and the timing lines; and
// loads the local time zone of the report's timestamp (TZ). The entry points
// call it on the thread that starts the run while it holds the interpreter
// lock, before any work is handed elsewhere: getenv is not safe against a
// concurrent setenv, and Python changes the environment under that lock; and
// the C library's time-zone lock, taken here, is never taken off that lock
// (where a fork made by another thread could copy it held). Nothing later in
// the run reads the environment or asks the C library for the time zone.
void read_run_environment(RunRequest& request);

// Runs one validation on the calling thread. An error result carries the
// message of the ValueError the caller raises. C++ exceptions of the core or
// the report pass through; the thread's country code and validation date are
// restored on every way out.
Result<RunResult, std::string> run_validation(const RunRequest& request, CoreEntry& core,
                                              RunHost& host);

// What a run on a blocking thread of the asynchronous road ends with: the
// result record, or the message of the ValueError the future raises.
struct TaskOutcome {
  std::optional<RunResult> result;
  std::string error;
};

// Runs `run_validation` as the blocking task numbered `task_id`. The driver's
// own error becomes the outcome's message; a C++ exception escaping the run
// becomes the join-failure text ("task {id} panicked with message {quoted}",
// or "task {id} panicked" when it carries no text). Only the forced unwind
// that ends a thread passes through.
TaskOutcome run_validation_task(std::uint64_t task_id, const RunRequest& request,
                                CoreEntry& core, RunHost& host);

// ---- pieces of the driver, exposed for testing ---------------------------------

// The country code to install: none for a blank text or for exactly "zz" in
// any ASCII case (after trimming Unicode White_Space), else the trimmed text.
std::optional<std::string> country_code_to_install(std::string_view given);

// Parses a validation date: YYYY-MM-DD or YYYYMMDD, whole text, after
// trimming. A blank text is no date (a value of none); an unparsable or
// unreal date is an error carrying the ValueError message.
Result<std::optional<GtfsDate>, std::string> parse_run_date(std::string_view given);

// The extension of the path's last component: none for a component without
// a dot, whose only dot leads, or that is "..".
std::optional<std::string_view> path_extension(std::string_view path);

// Checks the path and tells whether it is a directory (true) or a zip file
// (false); otherwise the input error of the path.
Result<bool, GtfsInputError> check_input_path(const std::string& path);

// Whole seconds plus nanoseconds / 1e9 of a non-negative span of steady
// clock nanoseconds; 0.0 for a negative span.
double elapsed_seconds(std::int64_t nanoseconds);

// The display text of a blocking task that ended without a result.
enum class JoinFailure : std::uint8_t { Panicked, Cancelled };
std::string join_failure_text(JoinFailure kind, std::uint64_t task_id,
                              const std::optional<std::string>& panic_message);

// The report text parsed for to_dict(); a parse error carries the ValueError
// message "{} at line {} column {}" (the description alone without a line).
Result<JsonValue, std::string> parse_report_json(std::string_view text);

// A text between double quotes, escaped as the classes' __repr__ writes it.
std::string quote_text(std::string_view text);

}  // namespace py
}  // namespace orvel
