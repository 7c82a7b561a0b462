// Where the memory of a validation goes: the peak resident memory of the
// load, of every rule run on its own, of the whole rule run, and of the
// report, for the feeds on the command line. Reports MiB; never passes or
// fails.
//
//   build/dev/bench_rule_memory bench/data/vilnius-2015-x8.zip [more.zip ...]
//
// The notice cap is that of the Python road (GTFS_VALIDATOR_MAX_NOTICES_PER_CODE,
// 100,000 by default). Before each phase the allocator returns what it can
// to the system and the kernel's peak is reset (/proc/self/clear_refs), so a
// phase's "peak" is the most it held above what stayed resident before it.
// Rules run one after another on the whole pool, as in a run; a rule's
// notices are kept until the end, as in a run. Lookups shared by rules
// (the stop-time index, ...) are built by the first rule that asks.

#include <mimalloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "engine/executor.hpp"
#include "load/load_plan.hpp"
#include "notice/validation_context.hpp"
#include "report/notices_section.hpp"
#include "report/report_json.hpp"
#include "rules/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
double status_mib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  }
  return 0.0;
}

// Returns freed memory to the system and restarts the peak from what is
// resident now; the resident MiB.
double start_phase() {
  mi_collect(true);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_mib("VmRSS");
}

void report_phase(const char* name, double before, Clock::time_point start, const char* extra = "") {
  const double ms = ms_since(start);
  const double peak = status_mib("VmHWM");
  mi_collect(true);
  const double after = status_mib("VmRSS");
  std::printf("  %-55s %8.1f ms  peak %+8.1f  kept %+8.1f MiB%s\n", name, ms, peak - before,
              after - before, extra);
  std::fflush(stdout);
}

std::size_t notice_cap_from_environment() {
  const char* v = std::getenv("GTFS_VALIDATOR_MAX_NOTICES_PER_CODE");
  return v != nullptr ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : 100'000;
}

void profile(const char* path, const orvel::ValidatorRegistry& registry) {
  std::printf("%s (resident at start %.1f MiB)\n", path, start_phase());
  orvel::set_notice_cap(notice_cap_from_environment());
  double before = start_phase();
  auto start = Clock::now();
  std::optional<orvel::GtfsFeed> feed;
  orvel::NoticeContainer notices = orvel::new_notice_container();
  {
    const orvel::GtfsInput input =
        orvel::new_gtfs_input(orvel::InputLocation{path, 0}, orvel::read_input_limits());
    orvel::NoticeContainer load_notices = orvel::new_notice_container();
    auto loaded = orvel::load_feed(input, load_notices, nullptr);
    if (!loaded) {
      std::printf("  load failed\n");
      return;
    }
    feed.emplace(std::move(loaded).value());
    orvel::merge_notices(notices, std::move(load_notices));
  }
  report_phase("load", before, start);
  const double after_load = status_mib("VmRSS");

  const orvel::ValidationContextSnapshot settings = orvel::capture_validation_context();
  for (const auto& rule : registry.validators) {
    before = start_phase();
    start = Clock::now();
    orvel::NoticeContainer rule_notices = orvel::run_single_rule(*rule, *feed, settings);
    const std::size_t kept = rule_notices.notices.size();
    const std::uint64_t total =
        rule_notices.counts[0] + rule_notices.counts[1] + rule_notices.counts[2];
    orvel::merge_notices(notices, std::move(rule_notices));
    char extra[96] = "";
    if (total != 0) std::snprintf(extra, sizeof extra, "  %zu/%llu notices", kept,
                                  static_cast<unsigned long long>(total));
    report_phase(std::string(rule->name()).c_str(), before, start, extra);
  }
  std::printf("  after the rules, one by one: resident %.1f MiB (%.1f above the loaded feed)\n",
              status_mib("VmRSS"), status_mib("VmRSS") - after_load);

  notices = orvel::new_notice_container();
  before = start_phase();
  start = Clock::now();
  {
    orvel::NoticeContainer run = orvel::new_notice_container();
    orvel::run_validators(registry, *feed, run);
    notices = std::move(run);
  }
  report_phase("all rules in one run (shared lookups already built)", before, start);

  before = start_phase();
  start = Clock::now();
  {
    const std::string json = orvel::report_json_text(std::nullopt, notices);
    char extra[64];
    std::snprintf(extra, sizeof extra, "  %zu bytes", json.size());
    report_phase("JSON report (notices section)", before, start, extra);
  }

  before = start_phase();
  start = Clock::now();
  feed.reset();
  notices = orvel::NoticeContainer{};
  report_phase("freeing the feed and the notices", before, start);
}

}  // namespace

int main(int argc, char** argv) {
  const orvel::ValidatorRegistry registry = orvel::build_default_validators();
  for (int i = 1; i < argc; ++i) profile(argv[i], registry);
}
