/*
 * Runs the load step of one feed file on a worker thread. load_table picks the CSV loader with
 * choose_loader, reads small members whole and streams large ones; load_table_locations_geojson
 * always reads its member whole. Both install the run's settings from the shared LoadContext,
 * report to the optional progress sink, and derive a TableLoadStatus from the step's outcome.
 * LoadTestHooks, reached through the same context, records each CSV step's road and thread under
 * one mutex and can make a named step throw InjectedLoadFailure before any bytes are read.
 */
#include "load/load_step.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "load/stream_loader.hpp"
#include "model/intern_hook.hpp"
#include "model/records.hpp"
#include "notice/validation_context.hpp"

namespace orvel {

LoaderRoad choose_loader(const MemberSizeMap& member_sizes, std::string_view file_name,
                         std::uint8_t is_directory) {
  // The map is keyed by std::string, so the view is copied for the look-up; a missing name keeps
  // the in-memory road.
  const auto it = member_sizes.find(std::string(file_name));
  if (it == member_sizes.end()) return LoaderRoad::InMemory;
  // Shifting right by 25 gives zero exactly when the size is below 2^25: 33,554,431 stays in
  // memory, while 40,000,000 >> 25 is 1 and streams.
  if ((it->second >> 25) == 0) return LoaderRoad::InMemory;
  // Only bit 0 is tested, so a flag of 2 counts as not a directory.
  if ((is_directory & 1) != 0) return LoaderRoad::InMemory;
  return LoaderRoad::Streaming;
}

InjectedLoadFailure::InjectedLoadFailure(std::string_view file_name)
    : std::runtime_error(fmt::format("injected load failure in {}", file_name)) {}

void LoadTestHooks::fail_step(std::string file_name) {
  std::lock_guard<std::mutex> guard(lock_);
  failing_.push_back(std::move(file_name));
}

bool LoadTestHooks::should_fail(std::string_view file_name) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::find(failing_.begin(), failing_.end(), file_name) != failing_.end();
}

// roads_ and threads_ grow together under the one lock, which keeps them index-aligned for
// thread_of.
void LoadTestHooks::record_road(std::string_view file_name, LoaderRoad road) {
  std::lock_guard<std::mutex> guard(lock_);
  roads_.emplace_back(std::string(file_name), road);
  threads_.push_back(std::this_thread::get_id());
}

// Returns the thread of the first entry for the name; a step that fell back to streaming has two
// entries, both from its own thread.
std::optional<std::thread::id> LoadTestHooks::thread_of(std::string_view file_name) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < roads_.size(); ++i) {
    if (roads_[i].first == file_name) return threads_[i];
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, LoaderRoad>> LoadTestHooks::roads() const {
  std::lock_guard<std::mutex> guard(lock_);
  return roads_;
}

// ---- the CSV step ----------------------------------------------------------

namespace {

// A member read whole, or the error reading it met.
InputResult<std::string> whole_member(InputResult<std::optional<std::string>>&& bytes) {
  // An error passes through; otherwise the optional is dereferenced, so a success passed here must
  // hold bytes, as in load_table's else branch.
  if (!bytes) return err(std::move(bytes).error());
  return std::move(**bytes);
}

// Clamps at the largest uint64 instead of wrapping: a = max - 1 and b = 5 give max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

template <class T>
TableLoadStatus status_of(const StepOutcome<T>& outcome, bool has_errors) {
  // Indices follow StepOutcome's order: 0 is GtfsInputError, 1 is TableAbsent, and 2 is a loaded
  // value whose status depends only on has_errors.
  switch (outcome.index()) {
    case 0:
      return TableLoadStatus::HasErrors;
    case 1:
      return TableLoadStatus::Absent;
    default:
      return has_errors ? TableLoadStatus::HasErrors : TableLoadStatus::Loaded;
  }
}

}  // namespace

// A streamed member: a fresh channel, the producer started in a scope that
// joins it before this returns (also when the load throws), and both channel
// ends moved into the load.
template <class R>
StepOutcome<GtfsTable<R>> run_streaming(const GtfsInput& input, std::string_view file_name,
                                        NoticeContainer& notices,
                                        const std::shared_ptr<StringPool>& pool,
                                        std::uint64_t member_bytes) {
  ThreadScope scope;
  auto [sender, receiver] = make_stream_channel(kStreamChannelCapacity);
  return load_streaming<R>(StreamContext{std::move(sender), std::move(receiver), &input,
                                         file_name, &notices, pool, &scope, {}, member_bytes});
}

template <class R>
TableLoadResult<R> load_table(const LoadContext& context, std::string_view file_name) {
  // The settings are installed before the hook block and outlive it, so they stay in place for the
  // progress calls and the status below.
  ValidationContextScope settings(context.settings);
  std::optional<StepOutcome<GtfsTable<R>>> outcome;
  NoticeContainer notices;
  {
    ScopedInternHook hook(make_pool_intern_hook(context.string_pool));
    if (context.progress != nullptr) context.progress->on_table_start(file_name);
    const auto start = std::chrono::steady_clock::now();
    notices = new_notice_container();

    const GtfsInput& input = *context.input;
    const LoaderRoad road = choose_loader(context.member_sizes, file_name, input.is_directory);
    if (context.test_hooks != nullptr) {
      // The road is recorded before the failure check, so a step made to fail still appears in
      // roads() and thread_of.
      context.test_hooks->record_road(file_name, road);
      if (context.test_hooks->should_fail(file_name)) throw InjectedLoadFailure(file_name);
    }
    // An unlisted name streams with member_bytes 0.
    const auto stream = [&] {
      const auto listed = context.member_sizes.find(std::string(file_name));
      const std::uint64_t member_bytes =
          listed != context.member_sizes.end() ? listed->second : 0;
      outcome.emplace(
          run_streaming<R>(input, file_name, notices, context.string_pool, member_bytes));
    };
    if (road == LoaderRoad::Streaming) {
      stream();
    } else {
      // What a zip archive declares (or, for a name listed in another case,
      // nothing) may be far below what a member holds: reading it whole
      // stops at the streaming threshold, gives back what it drew and
      // streams the member from its start, as if its size had been declared.
      InputResult<std::optional<std::string>> bytes =
          read_member_below(input, file_name, kStreamingThresholdBytes);
      // A successful read with no value means the threshold was reached. The road is recorded
      // again as Streaming, giving this file two entries, and the member streams from its start. A
      // read error or a complete member goes to the in-memory loader.
      if (bytes.ok() && !bytes->has_value()) {
        if (context.test_hooks != nullptr) {
          context.test_hooks->record_road(file_name, LoaderRoad::Streaming);
        }
        stream();
      } else {
        outcome.emplace(load_member_bytes<R>(whole_member(std::move(bytes)), file_name, notices,
                                             context.string_pool));
      }
    }

    if (context.perf_debug) {
      std::size_t rows = 0;
      // Only a loaded outcome has rows; an error or an absent file reports 0. The time does not
      // include the progress updates below.
      if (const auto* table = std::get_if<2>(&*outcome)) rows = table->records.size();
      write_stderr_line(fmt::format("[PERF] {} loaded: {} ({} rows)\n", file_name,
                                    format_duration(elapsed_since(start)), rows));
    }
  }  // the model's hooks are cleared here, also when the loader throws

  if (context.progress != nullptr) {
    // A file without a listed size advances no bytes but still gets on_table_done.
    const auto listed = context.member_sizes.find(std::string(file_name));
    if (listed != context.member_sizes.end()) {
      const std::uint64_t size = listed->second;
      // fetch_add returns the total before this file, so done includes it. With 10 MB already
      // loaded, a 5 MB file and 20 MB in total, the fraction is 15/20 = 0.75. Relaxed order
      // suffices because only the sum is used.
      const std::uint64_t old = context.loaded_bytes.fetch_add(size, std::memory_order_relaxed);
      const float done = static_cast<float>(saturating_add(old, size));
      const float total = static_cast<float>(context.total_bytes);
      context.progress->on_progress(fmt::format("Loaded {}", file_name), done / total);
    }
    context.progress->on_table_done(file_name);
  }

  const TableLoadStatus status = status_of(*outcome, notices.has_errors());
  return TableLoadResult<R>{std::move(notices), std::move(*outcome), status};
}

// ---- the locations.geojson step --------------------------------------------

GeoJsonLoadResult load_table_locations_geojson(const LoadContext& context) {
  constexpr std::string_view kFile = feed_file_name(FeedFile::Locations);
  // Unlike the CSV step, this reports the start before installing the settings, and it records no
  // road.
  if (context.progress != nullptr) context.progress->on_table_start(kFile);
  ValidationContextScope settings(context.settings);
  NoticeContainer notices = new_notice_container();
  // The failure is thrown after on_table_start, so a failed step has a start with no matching
  // done.
  if (context.test_hooks != nullptr && context.test_hooks->should_fail(kFile)) {
    throw InjectedLoadFailure(kFile);
  }

  std::optional<StepOutcome<LocationsGeoJson>> outcome;
  InputResult<std::string> bytes = read_member(*context.input, kFile);
  if (bytes.ok()) {
    outcome.emplace(load_locations_geojson(bytes.value(), *context.string_pool));
  } else if (bytes.error().kind() == GtfsInputError::Kind::MissingFile) {
    outcome.emplace(TableAbsent{});
  } else {
    outcome.emplace(std::move(bytes).error());
  }

  if (context.progress != nullptr) context.progress->on_table_done(kFile);

  // The notice container is not consulted; a loaded file's status comes from
  // geojson_has_fatal_notice.
  TableLoadStatus status = status_of(*outcome, false);
  if (const auto* locations = std::get_if<2>(&*outcome)) {
    status = geojson_has_fatal_notice(*locations) ? TableLoadStatus::HasErrors
                                                  : TableLoadStatus::Loaded;
  }
  return GeoJsonLoadResult{std::move(notices), std::move(*outcome), status};
}

// ---- instances -------------------------------------------------------------

#define ORVEL_LOAD_TABLE_INSTANCE(E, NAME, MEMBER, R, REQUIRED) \
  template TableLoadResult<R> load_table<R>(const LoadContext&, std::string_view);
#define ORVEL_NO_INSTANCE(...)
// Each entry that ORVEL_FEED_FILES passes to the first macro gets an explicit instantiation of
// load_table, whose template is defined only here; entries passed to the second macro expand to
// nothing.
ORVEL_FEED_FILES(ORVEL_LOAD_TABLE_INSTANCE, ORVEL_NO_INSTANCE)
#undef ORVEL_NO_INSTANCE
#undef ORVEL_LOAD_TABLE_INSTANCE

}  // namespace orvel
