/*
 * Records progress calls and formats the timing lines. RecordingProgressSink turns each sink call
 * into a ProgressEvent and appends it under one mutex. format_duration picks a unit using integer
 * arithmetic only, write_stderr_line sends a line out with raw write calls, and read_timing_lines
 * reads GTFS_PERF_DEBUG.
 */
#include "load/progress.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace orvel {

void RecordingProgressSink::record(ProgressEvent event) {
  // Events land in the order the lock is taken, so calls from different threads interleave.
  std::lock_guard<std::mutex> guard(lock_);
  events_.push_back(std::move(event));
}

void RecordingProgressSink::on_table_start(std::string_view file_name) {
  record({ProgressEvent::Kind::TableStart, std::string(file_name)});
}
void RecordingProgressSink::on_table_done(std::string_view file_name) {
  record({ProgressEvent::Kind::TableDone, std::string(file_name)});
}
void RecordingProgressSink::on_validator_start(std::string_view rule_id) {
  record({ProgressEvent::Kind::ValidatorStart, std::string(rule_id)});
}
void RecordingProgressSink::on_validator_done(std::string_view rule_id) {
  record({ProgressEvent::Kind::ValidatorDone, std::string(rule_id)});
}
void RecordingProgressSink::on_tables_total(std::size_t count) {
  record({ProgressEvent::Kind::TablesTotal, {}, count});
}
void RecordingProgressSink::on_validators_total(std::size_t count) {
  record({ProgressEvent::Kind::ValidatorsTotal, {}, count});
}
void RecordingProgressSink::on_validator_tick() {
  record({ProgressEvent::Kind::ValidatorTick, {}});
}
void RecordingProgressSink::on_progress(std::string_view message, float fraction) {
  record({ProgressEvent::Kind::Progress, std::string(message), 0, fraction});
}

std::vector<ProgressEvent> RecordingProgressSink::events() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

namespace {

// The remainder `value` written with leading zeros over `places` digits, then
// stripped of trailing zeros; nothing at all when it is zero.
void append_fraction(std::string& out, std::uint64_t value, int places) {
  // A zero remainder writes no point at all: 2 seconds and 0 nanoseconds give 2s.
  if (value == 0) return;
  char digits[16];
  // Digits fill from the right with leading zeros. For example, 30,000,000 over 9 places becomes
  // 030000000 and is trimmed to 03, so 2 seconds plus that remainder give 2.03s. Callers pass at
  // most 9 places, which fits the 16-char buffer.
  for (int i = places - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  int end = places;
  while (end > 0 && digits[end - 1] == '0') --end;
  out.push_back('.');
  out.append(digits, static_cast<std::size_t>(end));
}

}  // namespace

std::string format_duration(std::uint64_t seconds, std::uint32_t nanos) {
  std::string out;
  if (seconds >= 1) {
    out = fmt::format("{}", seconds);
    append_fraction(out, nanos, 9);
    out += "s";
  } else if (nanos >= 1'000'000) {
    // 1,500,000 ns gives 1, and the remainder 500000 over 6 places trims to 5: 1.5ms.
    out = fmt::format("{}", nanos / 1'000'000);
    append_fraction(out, nanos % 1'000'000, 6);
    out += "ms";
  } else if (nanos >= 1'000) {
    out = fmt::format("{}", nanos / 1'000);
    append_fraction(out, nanos % 1'000, 3);
    out += "\xC2\xB5s";  // U+00B5 MICRO SIGN, then "s"
  } else {
    out = fmt::format("{}ns", nanos);
  }
  return out;
}

std::string format_duration(std::chrono::nanoseconds elapsed) {
  const auto count = elapsed.count();
  // Zero or negative durations format as 0ns.
  if (count <= 0) return format_duration(0, 0);
  const auto total = static_cast<std::uint64_t>(count);
  return format_duration(total / 1'000'000'000u,
                         static_cast<std::uint32_t>(total % 1'000'000'000u));
}

std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  if (now <= start) return std::chrono::nanoseconds{0};
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
}

void write_stderr_line(std::string_view line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    // An interrupted call is retried; any other error drops the rest of the line.
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A short write advances past the bytes written and writes the rest.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

TimingLines read_timing_lines() {
  const char* value = std::getenv("GTFS_PERF_DEBUG");
  if (value == nullptr) return {};
  // Unset gives both flags false. A set variable always enables rule lines, but enables table
  // lines only when its value is valid UTF-8.
  return TimingLines{.tables = !first_invalid_utf8(value).has_value(), .rules = true};
}

}  // namespace orvel
