// The load step of one input file: installs the run's settings on the worker
// thread, chooses and runs the table's loader, writes the timing line,
// advances the progress and computes the file's load status.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "input/input.hpp"
#include "load/geojson.hpp"
#include "load/progress.hpp"
#include "load/table_loader.hpp"
#include "model/feed.hpp"
#include "model/gtfs_table.hpp"
#include "model/string_pool.hpp"
#include "notice/validation_context.hpp"
#include "model/value_types.hpp"
#include "notice/notice.hpp"

namespace orvel {

// Which loader a CSV step used.
enum class LoaderRoad : std::uint8_t {
  InMemory,
  Streaming,
};

// Members of at least this many bytes (2^25, 32 MiB) of a zip input stream.
inline constexpr std::uint64_t kStreamingThresholdBytes = std::uint64_t{1} << 25;

// The streaming loader is chosen when `file_name` is listed in `member_sizes`
// under exactly these bytes, its size is at least 2^25 and the input is not a
// directory (bit 0 of the flag is 0); the in-memory loader otherwise. A zip
// member on the in-memory road that turns out to hold 2^25 bytes or more
// goes on streamed all the same (load_table).
LoaderRoad choose_loader(const MemberSizeMap& member_sizes, std::string_view file_name,
                         std::uint8_t is_directory);

// Thrown by a step that a test asked to fail.
class InjectedLoadFailure : public std::runtime_error {
 public:
  explicit InjectedLoadFailure(std::string_view file_name);
};

// Internal seam for tests of the load: makes chosen steps throw, and records
// which loader every CSV step chose. Thread-safe. Not reachable from Python.
class LoadTestHooks {
 public:
  // The step of `file_name` throws InjectedLoadFailure in place of its loader.
  void fail_step(std::string file_name);
  bool should_fail(std::string_view file_name) const;

  // Records the road of a CSV step and the thread that ran the step. A step
  // whose member goes on streamed after all records that road too.
  void record_road(std::string_view file_name, LoaderRoad road);
  // The recorded (file name, road) pairs, in the order the steps ran.
  std::vector<std::pair<std::string, LoaderRoad>> roads() const;
  // The thread that ran the CSV step of `file_name`, if it was recorded.
  std::optional<std::thread::id> thread_of(std::string_view file_name) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> failing_;
  std::vector<std::pair<std::string, LoaderRoad>> roads_;
  std::vector<std::thread::id> threads_;  // parallel to roads_
};

// What every load step of one load_feed call reads. Filled once per call on
// the calling thread; shared read-only by the steps, except `loaded_bytes`.
struct LoadContext {
  // The run's settings (the date resolved), installed for each step.
  ValidationContextSnapshot settings;
  const GtfsInput* input = nullptr;
  std::shared_ptr<StringPool> string_pool;
  MemberSizeMap member_sizes;
  mutable std::atomic<std::uint64_t> loaded_bytes{0};
  ProgressSink* progress = nullptr;
  std::uint64_t total_bytes = 1;
  // Whether each CSV step writes its timing line (TimingLines::tables, read
  // from the environment when the run started).
  bool perf_debug = false;
  LoadTestHooks* test_hooks = nullptr;
};

// Failed, absent (TableAbsent: the file is not in the input) or loaded; for
// a CSV table the same type as the in-memory loader's outcome.
template <class T>
using StepOutcome = std::variant<GtfsInputError, TableAbsent, T>;

template <class T>
bool outcome_loaded(const StepOutcome<T>& outcome) {
  return outcome.index() == 2;
}

// The result of one step: its own notices, its outcome and the file's status.
template <class T>
struct StepResult {
  NoticeContainer notices;
  StepOutcome<T> outcome;
  TableLoadStatus status = TableLoadStatus::Absent;
};

template <class R>
using TableLoadResult = StepResult<GtfsTable<R>>;
using GeoJsonLoadResult = StepResult<LocationsGeoJson>;

// The CSV step for `file_name` with record type R (instantiated for the 31
// tables).
template <class R>
TableLoadResult<R> load_table(const LoadContext& context, std::string_view file_name);

// The CSV step of the file that holds records R.
template <class R>
TableLoadResult<R> load_table(const LoadContext& context) {
  return load_table<R>(context, feed_file_name(feed_file_of<R>));
}

// The step of locations.geojson.
GeoJsonLoadResult load_table_locations_geojson(const LoadContext& context);


}  // namespace orvel
