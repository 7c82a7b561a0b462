#include "python/run_driver.hpp"

#include <sys/stat.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "model/unicode_trim.hpp"
#include "notice/validation_context.hpp"
#include "report/local_time.hpp"
#include "report/notices_section.hpp"
#include "report/report_json.hpp"
#include "report/summary.hpp"
#include "util/ascii.hpp"
#include "util/civil_date.hpp"
#include "util/json.hpp"
#include "util/parallel.hpp"
#include "util/utf8.hpp"

namespace orvel::py {

namespace {

constexpr std::string_view kVersion = ORVEL_VERSION;

// Puts the thread's country code back when the run ends, however it ends.
class CountryCodeGuard {
 public:
  explicit CountryCodeGuard(std::string code) : previous_(set_country_code(std::move(code))) {}
  CountryCodeGuard(const CountryCodeGuard&) = delete;
  CountryCodeGuard& operator=(const CountryCodeGuard&) = delete;
  ~CountryCodeGuard() { restore_country_code(previous_); }

 private:
  std::optional<std::string> previous_;
};

// The same for the validation date.
class ValidationDateGuard {
 public:
  explicit ValidationDateGuard(GtfsDate date) : previous_(current_validation_date()) {
    set_validation_date(date);
  }
  ValidationDateGuard(const ValidationDateGuard&) = delete;
  ValidationDateGuard& operator=(const ValidationDateGuard&) = delete;
  ~ValidationDateGuard() { set_validation_date(previous_); }

 private:
  std::optional<GtfsDate> previous_;
};

// The same for the notice cap of the thread's containers.
class NoticeCapGuard {
 public:
  explicit NoticeCapGuard(std::size_t cap) : previous_(current_notice_cap()) {
    set_notice_cap(cap);
  }
  NoticeCapGuard(const NoticeCapGuard&) = delete;
  NoticeCapGuard& operator=(const NoticeCapGuard&) = delete;
  ~NoticeCapGuard() { set_notice_cap(previous_); }

 private:
  std::optional<std::size_t> previous_;
};

// Drops the core's outcome and registry when the run ends, or earlier.
class CoreRelease {
 public:
  explicit CoreRelease(CoreEntry& core) : core_(&core) {}
  CoreRelease(const CoreRelease&) = delete;
  CoreRelease& operator=(const CoreRelease&) = delete;
  ~CoreRelease() { now(); }
  void now() noexcept {
    if (core_ != nullptr) core_->release();
    core_ = nullptr;
  }

 private:
  CoreEntry* core_;
};

std::string load_failure(const GtfsInputError& error) {
  return "Failed to load GTFS: " + fmt_gtfs_input_error(error);
}

// The part of a run after the input was opened: the core run, the counts,
// the report and the kept notices, all without the interpreter lock. The
// outcome is dropped here too, so that its memory is freed off the lock.
RunResult finish_run(const RunRequest& request, CoreEntry& core, CoreRelease& release,
                     RunHost& host, const InputLocation& location, GtfsDate run_date,
                     const std::optional<std::string>& installed_code,
                     std::chrono::steady_clock::time_point started) {
  const CoreView view = core.run(location, request.limits, request.timing_lines);
  const auto finished = std::chrono::steady_clock::now();
  const double seconds = elapsed_seconds(
      std::chrono::duration_cast<std::chrono::nanoseconds>(finished - started).count());

  host.report_progress({"finalizing", "Building validation report...", 2, 3});

  // Count every notice found, kept or not (without a cap the container
  // counts exactly the notices it holds).
  RunResult result;
  NoticeContainer& notices = *view.notices;
  result.error_count = notices.count(NoticeSeverity::Error);
  result.warning_count = notices.count(NoticeSeverity::Warning);
  result.info_count = notices.count(NoticeSeverity::Info);

  // The report.
  {
    ReportInput input;
    input.validation_time_seconds = seconds;
    input.validator_version = std::string(kVersion);
    input.feed = view.feed;
    input.input_path = request.path;
    input.output_directory = std::filesystem::path(request.path).parent_path().string();
    input.threads = static_cast<std::uint32_t>(pool_concurrency());
    input.country_code = installed_code ? *installed_code : std::string("ZZ");
    input.date_for_validation = fmt_hyphenated_date(run_date);
    input.local_zone = request.local_zone;
    result.json = report_json_text(build_report_summary(input), notices);
  }
  // What is left (the notices moved, the outcome dropped) is short: a
  // caller that waits for it on another thread wakes up meanwhile.
  own_thread_work_ending();
  // The kept notices move into the result: the run never holds them
  // twice. What they share with the feed is counted, so the outcome can go.
  result.notices = std::move(notices.notices);
  notices.notices.clear();
  release.now();

  // The last stage, then the result record.
  host.report_progress({"complete",
                        fmt::format("Validation complete: {} errors, {} warnings",
                                    result.error_count, result.warning_count),
                        3, 3});
  result.validation_time_seconds = seconds;
  result.is_valid = result.error_count == 0;
  return result;
}

}  // namespace

std::uint64_t read_notices_per_code() {
  const char* v = std::getenv(kMaxNoticesPerCodeVar);
  return parse_limit_value(v != nullptr ? std::optional<std::string_view>(v) : std::nullopt,
                           kDefaultNoticesPerCode);
}

void read_run_environment(RunRequest& request) {
  request.limits = read_input_limits();
  request.notices_per_code = read_notices_per_code();
  request.timing_lines = read_timing_lines();
  request.local_zone = load_local_zone();
}

std::optional<std::string> country_code_to_install(std::string_view given) {
  const std::string_view trimmed = unicode_trim(given);
  if (trimmed.empty()) return std::nullopt;
  if (ascii_iequals(trimmed, "zz")) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

Result<std::optional<GtfsDate>, std::string> parse_run_date(std::string_view given) {
  const std::string_view t = unicode_trim(given);
  if (t.empty()) return std::optional<GtfsDate>{};
  std::string digits;
  if (t.size() == 10 && t[4] == '-' && t[7] == '-' && is_ascii_digits(t.substr(0, 4)) &&
      is_ascii_digits(t.substr(5, 2)) && is_ascii_digits(t.substr(8, 2))) {
    digits.append(t.substr(0, 4)).append(t.substr(5, 2)).append(t.substr(8, 2));
  } else if (t.size() == 8 && is_ascii_digits(t)) {
    digits.assign(t);
  }
  if (!digits.empty()) {
    auto parsed = parse_gtfs_date(digits);
    if (parsed) return std::optional<GtfsDate>(parsed.value());
  }
  return err(fmt::format("invalid date \"{}\" for argument 'date': expected YYYY-MM-DD or YYYYMMDD",
                         given));
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Result<bool, GtfsInputError> check_input_path(const std::string& path) {
  // A NUL would make stat examine a truncated path.
  if (path.find('\0') != std::string::npos) {
    return err(GtfsInputError(GtfsInputError::MissingPath{path}));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return err(GtfsInputError(GtfsInputError::MissingPath{path}));
  if (S_ISDIR(st.st_mode)) return true;
  if (!S_ISREG(st.st_mode)) return err(GtfsInputError(GtfsInputError::InvalidPath{path}));
  const auto ext = path_extension(path);
  if (ext && (ascii_iequals(*ext, "zip") || ascii_iequals(*ext, "gtfs"))) return false;
  return err(GtfsInputError(GtfsInputError::InvalidZip{path}));
}

double elapsed_seconds(std::int64_t nanoseconds) {
  if (nanoseconds < 0) return 0.0;
  const std::int64_t whole = nanoseconds / 1'000'000'000;
  const std::int64_t rest = nanoseconds % 1'000'000'000;
  const double fraction = static_cast<double>(rest) / 1e9;
  return static_cast<double>(whole) + fraction;
}

std::string join_failure_text(JoinFailure kind, std::uint64_t task_id,
                              const std::optional<std::string>& panic_message) {
  std::string text = "Task join error: ";
  if (kind == JoinFailure::Cancelled) {
    text += fmt::format("task {} was cancelled", task_id);
  } else if (panic_message) {
    text += fmt::format("task {} panicked with message {}", task_id, quote_text(*panic_message));
  } else {
    text += fmt::format("task {} panicked", task_id);
  }
  return text;
}

Result<JsonValue, std::string> parse_report_json(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return err(parsed.error().text());
  return std::move(parsed).value();
}

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char ch = read_utf8_char(text.substr(i));
    const std::string_view bytes = text.substr(i, ch.length);
    i += ch.length;
    if (!ch.well_formed) {
      // A maximal ill-formed subpart stands for one replacement character.
      out += "\xEF\xBF\xBD";
      continue;
    }
    const auto c = static_cast<UChar32>(ch.scalar);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x80 || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !u_isprint(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(bytes);
    }
  }
  out.push_back('"');
  return out;
}

Result<RunResult, std::string> run_validation(const RunRequest& request, CoreEntry& core,
                                              RunHost& host) {
  // Country code.
  std::optional<CountryCodeGuard> country_guard;
  std::optional<std::string> installed_code;
  if (request.country_code) installed_code = country_code_to_install(*request.country_code);
  if (installed_code) country_guard.emplace(*installed_code);

  // Date: a given one, or today in UTC read once, so that the rules, the
  // loaders and the report all see one date.
  GtfsDate run_date{};
  {
    std::optional<GtfsDate> given;
    if (request.date) {
      auto parsed = parse_run_date(*request.date);
      if (!parsed) return err(std::move(parsed).error());
      given = parsed.value();
    }
    run_date = given ? *given : today_utc();
  }
  ValidationDateGuard date_guard(run_date);
  // Every notice container of the run keeps at most this many notices of one
  // code and severity, and still counts them all.
  NoticeCapGuard cap_guard(static_cast<std::size_t>(
      std::min<std::uint64_t>(request.notices_per_code, SIZE_MAX)));

  // The loading stage, then the path checks.
  host.report_progress({"loading", "Loading GTFS feed...", 0, 3});
  const std::string checked_path = request.path;
  auto kind = check_input_path(checked_path);
  if (!kind) return err(load_failure(kind.error()));
  InputLocation location;
  location.path = checked_path;
  location.is_directory = kind.value() ? 1 : 0;

  // The validating stage, the registry and the timed core run.
  host.report_progress({"validating", "Running validation rules...", 1, 3});
  CoreRelease release(core);
  core.build_registry();
  const auto started = std::chrono::steady_clock::now();
  host.run_holding_lock([&] { core.open_input(location); });

  // Everything else until the result record needs nothing of the
  // interpreter: the synchronous road gives its lock up for the whole
  // stretch, and takes it back on every way out.
  host.release_lock();
  RunResult result;
  try {
    const ValidationContextSnapshot settings = current_validation_context();
    host.run_stretch([&] {
      const ValidationContextScope scope(settings);
      result =
          finish_run(request, core, release, host, location, run_date, installed_code, started);
    });
  } catch (...) {
    host.reacquire_lock();
    throw;
  }
  host.reacquire_lock();
  return result;
}

TaskOutcome run_validation_task(std::uint64_t task_id, const RunRequest& request,
                                CoreEntry& core, RunHost& host) {
  TaskOutcome outcome;
  try {
    auto result = run_validation(request, core, host);
    if (result) {
      outcome.result = std::move(result).value();
    } else {
      outcome.error = std::move(result).error();
    }
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    outcome.result.reset();
    outcome.error = join_failure_text(JoinFailure::Panicked, task_id, std::string(e.what()));
  } catch (...) {
    outcome.result.reset();
    outcome.error = join_failure_text(JoinFailure::Panicked, task_id, std::nullopt);
  }
  return outcome;
}

}  // namespace orvel::py
