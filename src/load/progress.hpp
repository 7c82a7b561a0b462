// Progress of a run as loading and the rules report it, and the timing lines
// written to standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// Receiver of loading and rule progress. Worker threads call it concurrently;
// the calls about one file or one rule come from one thread, in order.
// The operations are declared in their slot order.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;

  virtual void on_table_start(std::string_view file_name) = 0;
  virtual void on_table_done(std::string_view file_name) = 0;
  virtual void on_validator_start(std::string_view rule_id) = 0;
  virtual void on_validator_done(std::string_view rule_id) = 0;
  virtual void on_tables_total(std::size_t count) = 0;
  virtual void on_validators_total(std::size_t count) = 0;
  virtual void on_validator_tick() = 0;
  virtual void on_progress(std::string_view message, float fraction) = 0;
};

// One call received by a RecordingProgressSink.
struct ProgressEvent {
  enum class Kind : std::uint8_t {
    TableStart,
    TableDone,
    ValidatorStart,
    ValidatorDone,
    TablesTotal,
    ValidatorsTotal,
    ValidatorTick,
    Progress,
  };

  Kind kind;
  std::string text;        // file name, rule id or progress message
  std::size_t count = 0;   // the totals
  float fraction = 0.0f;   // on_progress only

  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// A sink that records every call in arrival order; safe to call from many
// threads. Meant for tests and tools that inspect the progress of a run.
class RecordingProgressSink final : public ProgressSink {
 public:
  void on_table_start(std::string_view file_name) override;
  void on_table_done(std::string_view file_name) override;
  void on_validator_start(std::string_view rule_id) override;
  void on_validator_done(std::string_view rule_id) override;
  void on_tables_total(std::size_t count) override;
  void on_validators_total(std::size_t count) override;
  void on_validator_tick() override;
  void on_progress(std::string_view message, float fraction) override;

  // A copy of the calls recorded so far.
  std::vector<ProgressEvent> events() const;

 private:
  void record(ProgressEvent event);

  mutable std::mutex lock_;
  std::vector<ProgressEvent> events_;
};

// A duration as the timing lines write it: seconds when at least one second,
// else milliseconds, microseconds or nanoseconds, with the exact remainder as
// fraction and no trailing zeros: 1.5ms, 2.03s, 12µs, 870ns. Integer
// arithmetic only.
std::string format_duration(std::uint64_t seconds, std::uint32_t nanos);
std::string format_duration(std::chrono::nanoseconds elapsed);

// Time since `start` on the monotonic clock; zero if the clock went backwards.
std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start);

// Writes `line` to standard error with a single write call (short writes are
// continued, interrupted calls retried). Errors are ignored.
void write_stderr_line(std::string_view line);

// What the environment variable "GTFS_PERF_DEBUG" asks for. A run reads it
// once, at its start, on the thread that starts the run, and hands it down:
// nothing on a worker thread reads the environment, since getenv is not safe
// against a setenv running at the same time on another thread.
struct TimingLines {
  // A line per CSV table: the variable is set and its value is valid UTF-8
  // (the empty value counts).
  bool tables = false;
  // A line per rule that took more than 500 ms: the variable is set at all.
  bool rules = false;

  friend bool operator==(const TimingLines&, const TimingLines&) = default;
};

// Reads "GTFS_PERF_DEBUG" from the environment.
TimingLines read_timing_lines();

}  // namespace orvel
