// The load step of one file: loader choice, settings, timing lines, progress
// and status.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "load/load_step.hpp"
#include "model/intern_hook.hpp"
#include "notice/validation_context.hpp"
#include "../input/test_input_support.hpp"
#include "test_load_support.hpp"

namespace orvel {
namespace {

using namespace testing_support;

// A context over `input` as load_feed fills it, with the settings given.
void fill_context(LoadContext& c, const GtfsInput& input, ProgressSink* progress = nullptr) {
  // The caller owns `input`, which must outlive the context because only its address is kept.
  c.input = &input;
  c.string_pool = new_string_pool();
  auto sizes = list_input_sizes(input);
  // If listing the sizes fails, member_sizes stays empty and total_bytes falls back to 1.
  if (sizes.ok()) c.member_sizes = sizes.value();
  std::uint64_t total = 0;
  for (const auto& [name, size] : c.member_sizes) total += size;
  // The total is held at 1 or more, so that a progress fraction of loaded bytes over total bytes
  // never divides by zero on an empty feed.
  c.total_bytes = total < 1 ? 1 : total;
  c.progress = progress;
  // A fixed validation date keeps any date-dependent checks the same from run to run.
  c.settings.validation_date = GtfsDate{2026, 6, 1};
}

std::vector<std::string> codes(const NoticeContainer& c) {
  std::vector<std::string> out;
  // Only the codes are compared, so tests stay independent of notice wording and fields.
  for (const auto& n : c.notices) out.emplace_back(n.code());
  return out;
}

// ---- loader choice -----------------------------------------------------------

TEST(LoaderChoice, Cases) {
  // stop_times.txt sits exactly at 2^25 bytes and shapes.txt one byte below it. The lookup is by
  // exact name, so "Trips.txt" does not match "trips.txt". The maximum 64-bit size checks the
  // comparison at the top of the range.
  const MemberSizeMap sizes = {
      {"stop_times.txt", 33'554'432},
      {"shapes.txt", 33'554'431},
      {"Trips.txt", 100'000'000},
      {"stops.txt", 0},
      {"huge.txt", std::numeric_limits<std::uint64_t>::max()},
  };
  struct Case {
    const char* file;
    std::uint8_t is_directory;
    LoaderRoad road;
  };
  // The threshold is 2^25 bytes or more, and bit 0 of is_directory alone forces the in-memory
  // road. So 2 streams like 0, while 3 stays in memory like 1.
  const std::vector<Case> cases = {
      {"stop_times.txt", 0, LoaderRoad::Streaming},
      {"stop_times.txt", 1, LoaderRoad::InMemory},  // directory input
      {"stop_times.txt", 2, LoaderRoad::Streaming},  // only bit 0 counts
      {"stop_times.txt", 3, LoaderRoad::InMemory},
      {"shapes.txt", 0, LoaderRoad::InMemory},       // one byte short
      {"trips.txt", 0, LoaderRoad::InMemory},        // listed only as Trips.txt
      {"Trips.txt", 0, LoaderRoad::Streaming},
      {"stops.txt", 0, LoaderRoad::InMemory},
      {"routes.txt", 0, LoaderRoad::InMemory},       // not listed
      {"huge.txt", 0, LoaderRoad::Streaming},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_loader(sizes, c.file, c.is_directory), c.road)
        << c.file << " dir=" << int(c.is_directory);
  }
}

// A stop_times.txt of exactly `size` bytes: a header, one row, then blank
// lines, which the reader skips.
std::string stop_times_of_size(std::size_t size) {
  std::string text = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\nT1,,,S1,1\n";
  // The padding newlines make the text exactly `size` bytes long, as long as `size` is at least
  // the length of the header and row.
  text.resize(size, '\n');
  return text;
}

TEST(LoaderChoice, ZipMemberDeclaringExactly32MiBTakesTheStreamingRoad) {
  // One size sits exactly at 2^25 and one sits a byte below, so each side of the threshold is
  // tried.
  for (const std::size_t size : {std::size_t{1} << 25, (std::size_t{1} << 25) - 1}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_zip(dir.path() / "feed.zip", {{"stop_times.txt", stop_times_of_size(size)}});
    GtfsInput input = zip_input(dir.path() / "feed.zip");
    LoadContext c;
    fill_context(c, input);
    // The entry's size must reach member_sizes, because the road is chosen from that map.
    ASSERT_EQ(c.member_sizes.at("stop_times.txt"), size);
    LoadTestHooks hooks;
    c.test_hooks = &hooks;
    TableLoadResult<StopTime> result = load_table<StopTime>(c, "stop_times.txt");
    const LoaderRoad expected = size >= (std::size_t{1} << 25) ? LoaderRoad::Streaming
                                                               : LoaderRoad::InMemory;
    EXPECT_EQ(hooks.roads(), (std::vector<std::pair<std::string, LoaderRoad>>{
                                 {"stop_times.txt", expected}}));
    ASSERT_TRUE(outcome_loaded(result.outcome));
    // Only one record comes back, because the padding is blank lines.
    EXPECT_EQ(std::get<2>(result.outcome).records.size(), 1u);
    EXPECT_EQ(result.status, TableLoadStatus::Loaded);
  }
}

// A zip member on the in-memory road that turns out to hold 2^25 bytes goes
// on streamed from its start, whatever its entry declares and under a name
// listed in another case too; what the in-memory read drew goes back to the
// budget, so that the member costs the budget its size once.
TEST(LoaderChoice, AMemberThatReaches32MiBInMemoryGoesOnStreamed) {
  // Both limits are set to 2^30, so neither stops a 32 MiB member. That way only the road switch
  // is under test.
  constexpr std::size_t k32MiB = std::size_t{1} << 25;
  constexpr std::uint64_t kTotal = std::uint64_t{1} << 30;
  using Roads = std::vector<std::pair<std::string, LoaderRoad>>;
  struct Case {
    const char* title;
    std::string entry;
    std::size_t holds;
    std::optional<std::uint32_t> declares;
    Roads roads;
    std::uint64_t given_back;
  };
  const Roads in_memory = {{"stop_times.txt", LoaderRoad::InMemory}};
  const Roads both = {{"stop_times.txt", LoaderRoad::InMemory},
                      {"stop_times.txt", LoaderRoad::Streaming}};
  // Each case gives the entry name, the bytes it holds, the size its entry declares (none means
  // the real size), the roads expected, and the bytes given back. A declared 10 bytes sends the
  // member into memory. Only holding a full 2^25 bytes makes the step switch to streaming.
  const std::vector<Case> cases = {
      {"declares 10 bytes, holds 32 MiB", "stop_times.txt", k32MiB, 10, both, k32MiB},
      {"declares 10 bytes, holds a byte less", "stop_times.txt", k32MiB - 1, 10, in_memory, 0},
      {"declares its size under another case", "Stop_Times.txt", k32MiB, std::nullopt, both,
       k32MiB},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    TempDir dir;
    testing::write_file(
        dir.path() / "feed.zip",
        testing::build_zip(
            {{.name = k.entry, .data = stop_times_of_size(k.holds), .declared_size = k.declares}}));
    // The Statuses test shows that a 2000-byte member fails under a first limit of 1000, so the
    // first limit is the per-member one.
    GtfsInput input = zip_input(dir.path() / "feed.zip", InputLimits{kTotal, kTotal});
    LoadContext c;
    fill_context(c, input);
    LoadTestHooks hooks;
    c.test_hooks = &hooks;
    TableLoadResult<StopTime> result = load_table<StopTime>(c, "stop_times.txt");
    EXPECT_EQ(hooks.roads(), k.roads);
    ASSERT_TRUE(outcome_loaded(result.outcome));
    EXPECT_EQ(std::get<2>(result.outcome).records.size(), 1u);
    EXPECT_EQ(result.status, TableLoadStatus::Loaded);
    // The budget is charged the member's size once, whichever roads it took. For example, 2^30
    // minus 2^25 after the switch.
    EXPECT_EQ(input.budget->load(), kTotal - k.holds);
    // The in-memory bytes read before the switch go back to the ledger. In the case that stays in
    // memory, nothing is given back.
    EXPECT_EQ(input.ledger->given_back.load(), k.given_back);
  }
}

TEST(LoaderChoice, DirectoryAndCaseVariantMembersLoadInMemory) {
  TempDir dir;
  dir.write("Stops.txt", "stop_id\nA\n");
  dir.write("stop_times.txt", "trip_id,stop_id,stop_sequence\nT,A,1\n");
  GtfsInput input = directory_input(dir.path());
  LoadContext c;
  fill_context(c, input);
  // The inflated size would pick streaming for a zip. A directory input must still stay in memory.
  c.member_sizes["stop_times.txt"] = std::uint64_t{1} << 40;  // as if huge
  LoadTestHooks hooks;
  c.test_hooks = &hooks;
  // The file is written as "Stops.txt", so the directory lookup must find it for "stops.txt" and
  // load its one row.
  auto stops = load_table<Stop>(c, "stops.txt");
  auto stop_times = load_table<StopTime>(c, "stop_times.txt");
  EXPECT_EQ(hooks.roads(), (std::vector<std::pair<std::string, LoaderRoad>>{
                               {"stops.txt", LoaderRoad::InMemory},
                               {"stop_times.txt", LoaderRoad::InMemory}}));
  ASSERT_TRUE(outcome_loaded(stops.outcome));
  EXPECT_EQ(std::get<2>(stops.outcome).records.size(), 1u);
  EXPECT_TRUE(outcome_loaded(stop_times.outcome));
}

// An empty stop_times.txt gives one "empty_file" on either road: the road is
// chosen by the declared size of the entry that is read, which may lie, and
// not by a later entry of the same name.
TEST(LoaderChoice, AnEmptyMemberGivesOneEmptyFileWhateverItsEntryDeclares) {
  constexpr std::uint32_t k33MiB = 33u << 20;
  constexpr std::uint32_t k32MiB = 32u << 20;
  struct Case {
    const char* title;
    std::vector<testing::TestZipEntry> entries;
    LoaderRoad road;
  };
  // A declared 33 MiB sends even an empty entry, or one holding only the three-byte mark, down the
  // streaming road. The stored mark with method 0 declares its real 3 bytes and stays in memory.
  // In the last case the first entry of the name is the one read.
  const std::vector<Case> cases = {
      {"empty", {{.name = "stop_times.txt", .data = ""}}, LoaderRoad::InMemory},
      {"empty declaring 33 MiB",
       {{.name = "stop_times.txt", .data = "", .declared_size = k33MiB}},
       LoaderRoad::Streaming},
      {"mark alone declaring 33 MiB",
       {{.name = "stop_times.txt", .data = "\xEF\xBB\xBF", .declared_size = k33MiB}},
       LoaderRoad::Streaming},
      {"stored mark alone",
       {{.name = "stop_times.txt", .data = "\xEF\xBB\xBF", .method = 0}},
       LoaderRoad::InMemory},
      {"empty before a 32 MiB entry of the same name",
       {{.name = "stop_times.txt", .data = ""},
        {.name = "stop_times.txt", .data = "x", .declared_size = k32MiB}},
       LoaderRoad::InMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    testing::write_file(dir.path() / "feed.zip", testing::build_zip(c.entries));
    GtfsInput input = zip_input(dir.path() / "feed.zip");
    LoadContext context;
    fill_context(context, input);
    LoadTestHooks hooks;
    context.test_hooks = &hooks;
    TableLoadResult<StopTime> result = load_table<StopTime>(context, "stop_times.txt");
    EXPECT_EQ(hooks.roads(),
              (std::vector<std::pair<std::string, LoaderRoad>>{{"stop_times.txt", c.road}}));
    EXPECT_EQ(codes(result.notices), std::vector<std::string>{"empty_file"});
    ASSERT_TRUE(outcome_loaded(result.outcome));
    EXPECT_TRUE(std::get<2>(result.outcome).records.empty());
    // An empty table still counts as loaded with no records, but its "empty_file" error gives
    // HasErrors.
    EXPECT_EQ(result.status, TableLoadStatus::HasErrors);
  }
}

// ---- settings and hooks ---------------------------------------------------------

struct ThreadSettings {
  // The thread-local settings of a validation run, read back through the current_* functions so
  // that a test can compare them as a whole.
  std::optional<std::string> country;
  std::optional<GtfsDate> date;
  bool google;
  bool thorough;
  std::optional<std::size_t> cap;

  static ThreadSettings current() {
    return {current_country_code(), current_validation_date(), current_google_rules(),
            current_thorough_mode(), current_notice_cap()};
  }
  friend bool operator==(const ThreadSettings&, const ThreadSettings&) = default;
};

// Puts the given settings on the test thread and the defaults back afterwards.
class ThreadSettingsScope {
 public:
  // Only the country code is saved for restoring. The other settings are set here and, on exit,
  // reset to their defaults rather than to earlier values.
  explicit ThreadSettingsScope(const ThreadSettings& s) {
    saved_country_ = set_country_code(s.country);
    set_validation_date(s.date);
    set_google_rules(s.google);
    set_thorough_mode(s.thorough);
    set_notice_cap(s.cap);
  }
  ~ThreadSettingsScope() {
    restore_country_code(saved_country_);
    set_validation_date(std::nullopt);
    set_google_rules(false);
    set_thorough_mode(false);
    set_notice_cap(std::nullopt);
  }

 private:
  std::optional<std::string> saved_country_;
};

TEST(LoadStep, InstallsTheRunSettingsAndPutsTheThreadsBack) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");
  GtfsInput input = directory_input(dir.path());
  // Every field differs from what the step asks for, so any setting the step leaks back onto the
  // thread would show up.
  const ThreadSettings before{"DE", GtfsDate{2020, 1, 1}, false, false, std::nullopt};
  ThreadSettingsScope scope(before);

  LoadContext c;
  fill_context(c, input);
  c.settings.thorough_mode = true;
  c.settings.google_rules = true;
  c.settings.country_code = "CA";
  c.settings.notice_cap = 1;
  auto thorough = load_table<Stop>(c, "stops.txt");
  // The step runs under the context's settings and then restores the thread's settings.
  EXPECT_EQ(ThreadSettings::current(), before);
  // Thorough mode reached the header checks; the container took the cap.
  EXPECT_EQ(thorough.notices.notice_cap, std::optional<std::size_t>(1));
  EXPECT_EQ(codes(thorough.notices), std::vector<std::string>{"missing_recommended_column"});
  // With a cap of 1 the container keeps a single notice but counts more than one warning.
  EXPECT_GT(thorough.notices.count(NoticeSeverity::Warning), 1u);
  EXPECT_EQ(thorough.status, TableLoadStatus::Loaded);

  c.settings.thorough_mode = false;
  auto plain = load_table<Stop>(c, "stops.txt");
  // Without thorough mode the same file gives no notices.
  EXPECT_TRUE(plain.notices.notices.empty());
  EXPECT_EQ(ThreadSettings::current(), before);
}

TEST(LoadStep, ExceptionRestoresSettingsAndLeavesNoHook) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");
  GtfsInput input = directory_input(dir.path());
  const ThreadSettings before{std::nullopt, std::nullopt, true, false, 3};
  ThreadSettingsScope scope(before);
  // A hook installed before the step must be gone afterwards, even though the step throws.
  install_intern_hook(make_pool_intern_hook(new_string_pool()));

  LoadContext c;
  fill_context(c, input);
  c.settings.thorough_mode = true;
  c.settings.country_code = "FR";
  LoadTestHooks hooks;
  hooks.fail_step("stops.txt");
  c.test_hooks = &hooks;
  // The injected failure makes the step throw InjectedLoadFailure.
  EXPECT_THROW(load_table<Stop>(c, "stops.txt"), InjectedLoadFailure);
  EXPECT_EQ(ThreadSettings::current(), before);
  EXPECT_FALSE(has_intern_hook());

  hooks.fail_step("locations.geojson");
  // The locations.geojson step follows the same rule of restoring on a throw.
  EXPECT_THROW(load_table_locations_geojson(c), InjectedLoadFailure);
  EXPECT_EQ(ThreadSettings::current(), before);
}

TEST(LoadStep, HooksAreClearedAfterANormalStep) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");
  GtfsInput input = directory_input(dir.path());
  install_intern_hook(make_pool_intern_hook(new_string_pool()));
  LoadContext c;
  fill_context(c, input);
  auto result = load_table<Stop>(c, "stops.txt");
  // The hook installed before the step does not survive a normal step either.
  EXPECT_FALSE(has_intern_hook());
  // The records were interned into the run's pool.
  ASSERT_TRUE(outcome_loaded(result.outcome));
  // The stop_id resolves through the context's pool, not the pool of the hook installed earlier.
  EXPECT_EQ(string_pool_resolve(*c.string_pool, std::get<2>(result.outcome).records[0].stop_id),
            "A");
}

// ---- status ----------------------------------------------------------------------

TEST(LoadStep, Statuses) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: absent
    TableLoadStatus status;
    // This is the index of the outcome variant. An empty file or a header error still loads a
    // table (index 2), while a read over the member limit fails (index 0).
    int outcome;  // 0 failed, 1 absent, 2 loaded
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, TableLoadStatus::Absent, 1},
      {"empty", "", TableLoadStatus::HasErrors, 2},
      {"bom only", "\xEF\xBB\xBF", TableLoadStatus::HasErrors, 2},
      {"header error", "stop_name\nX\n", TableLoadStatus::HasErrors, 2},
      {"loaded", "stop_id,stop_name,stop_lat,stop_lon\nA,a,1,2\n", TableLoadStatus::Loaded, 2},
      {"unknown column is INFO", "stop_id,colour\nA,red\n", TableLoadStatus::Loaded, 2},
      {"over the member limit", std::string(2000, 'x'), TableLoadStatus::HasErrors, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    if (k.content) dir.write("stops.txt", *k.content);
    // The 1000-byte member limit makes the 2000-byte case fail its read.
    GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
    LoadContext c;
    fill_context(c, input);
    auto result = load_table<Stop>(c, "stops.txt");
    EXPECT_EQ(result.status, k.status);
    EXPECT_EQ(static_cast<int>(result.outcome.index()), k.outcome);
  }
}

TEST(LoadStep, StatusReadsTheErrorCounterNotTheKeptNotices) {
  TempDir dir;
  dir.write("stops.txt", "stop_name\nX\n");
  GtfsInput input = directory_input(dir.path());
  LoadContext c;
  fill_context(c, input);
  // A cap of zero drops every notice, so HasErrors must come from the error count alone.
  c.settings.notice_cap = 0;  // keeps nothing, counts everything
  auto result = load_table<Stop>(c, "stops.txt");
  EXPECT_TRUE(result.notices.notices.empty());
  EXPECT_GT(result.notices.count(NoticeSeverity::Error), 0u);
  EXPECT_EQ(result.status, TableLoadStatus::HasErrors);
}

// ---- timing lines ----------------------------------------------------------------

// Splits "[PERF] {file} loaded: {duration} ({rows} rows)".
bool parse_perf_line(const std::string& line, std::string& file, std::string& duration,
                     std::string& rows) {
  const std::string prefix = "[PERF] ";
  const std::string middle = " loaded: ";
  // rfind at position 0 checks only whether the line starts with the prefix.
  if (line.rfind(prefix, 0) != 0) return false;
  const auto m = line.find(middle);
  // The last " (" is taken, so a file name that holds " (" still splits correctly. A line with the
  // parenthesis before " loaded: " is rejected.
  const auto open = line.rfind(" (");
  if (m == std::string::npos || open == std::string::npos || open < m) return false;
  if (line.size() < 6 || line.compare(line.size() - 6, 6, " rows)") != 0) return false;
  file = line.substr(prefix.size(), m - prefix.size());
  duration = line.substr(m + middle.size(), open - m - middle.size());
  // For "[PERF] stops.txt loaded: 1.5ms (3 rows)" this gives the file "stops.txt", the duration
  // "1.5ms" and the rows "3".
  rows = line.substr(open + 2, line.size() - 6 - open - 2);
  // The rows field must be a non-empty run of digits.
  return !rows.empty() && rows.find_first_not_of("0123456789") == std::string::npos;
}

// Digits, an optional fraction without trailing zeros, and a unit.
bool is_duration(const std::string& text) {
  // A text that ends in "ns" or "ms" also ends in "s". With the "s" unit its number keeps a
  // letter, so the whole-digit check rejects it and the true unit is found first.
  for (const std::string unit : {"ns", "\xC2\xB5s", "ms", "s"}) {
    // A text no longer than the unit, such as a bare "s", has no digits and is rejected.
    if (text.size() <= unit.size() || text.compare(text.size() - unit.size(), unit.size(), unit) != 0) {
      continue;
    }
    const std::string number = text.substr(0, text.size() - unit.size());
    const auto point = number.find('.');
    const std::string whole = number.substr(0, point);
    if (whole.empty() || whole.find_first_not_of("0123456789") != std::string::npos) continue;
    if (point == std::string::npos) return true;
    const std::string fraction = number.substr(point + 1);
    // A trailing zero is rejected, because the formatter cuts them: 2.03s, never 2.030s.
    if (fraction.empty() || fraction.back() == '0' ||
        fraction.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // Nanoseconds are whole, so a fraction is valid only for the larger units.
    return unit != "ns";
  }
  return false;
}

// "GTFS_PERF_DEBUG" asks for table lines when it holds valid UTF-8 and for
// rule lines whenever it is set; a step writes its line when its context
// says so.
TEST(LoadStep, TimingLineOnlyWhenRequestedWithValidUtf8) {
  struct Case {
    std::optional<std::string> value;
    bool lines;
  };
  // The empty string counts as valid UTF-8 and asks for lines. The last three values are not valid
  // UTF-8, so they turn off table lines while rule lines stay on, because the variable is set.
  const std::vector<Case> cases = {
      {"", true}, {"1", true}, {"\xC3\xA9", true}, {std::nullopt, false},
      {"\xFF", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false},
  };
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\nB\nC\n");
  dir.write("routes.txt", std::string(2000, 'x'));
  dir.write("locations.geojson", "{}");
  GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value ? *k.value : "<unset>");
    EnvVar env("GTFS_PERF_DEBUG", k.value);
    const TimingLines requested = read_timing_lines();
    EXPECT_EQ(requested, (TimingLines{.tables = k.lines, .rules = k.value.has_value()}));
    LoadContext c;
    fill_context(c, input);
    // The step writes its line from this flag alone. read_timing_lines decides the flag from the
    // environment.
    c.perf_debug = requested.tables;
    StderrCapture capture;
    (void)load_table<Stop>(c, "stops.txt");
    (void)load_table<Trip>(c, "trips.txt");    // absent
    (void)load_table<Route>(c, "routes.txt");  // fails over the member limit
    (void)load_table_locations_geojson(c);
    const std::vector<std::string> lines = split_lines(capture.finish());
    if (!k.lines) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // Three lines are expected: an absent file and a failed file each still write one with 0 rows,
    // and locations.geojson never writes one.
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"stops.txt", "3"}, {"trips.txt", "0"}, {"routes.txt", "0"}};
    for (std::size_t i = 0; i < 3; ++i) {
      std::string file, duration, rows;
      ASSERT_TRUE(parse_perf_line(lines[i], file, duration, rows)) << lines[i];
      EXPECT_EQ(file, expected[i].first);
      EXPECT_EQ(rows, expected[i].second);
      EXPECT_TRUE(is_duration(duration)) << duration;
    }
  }
}

// ---- progress --------------------------------------------------------------------

TEST(LoadStep, ProgressCallsAndFractions) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");                           // 10 bytes
  dir.write("routes.txt", std::string(2000, 'x'));                  // fails, still counted
  dir.write("Trips.txt", "route_id,service_id,trip_id\nR,S,T\n");  // other letter case
  dir.write("locations.geojson", "{}");
  dir.write("notes.txt", "unknown file");
  GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
  RecordingProgressSink sink;
  LoadContext c;
  fill_context(c, input, &sink);
  const std::uint64_t total = c.total_bytes;
  // The total counts every member, including notes.txt and locations.geojson: 10 + 2000 + 34 + 2 +
  // 12 = 2058.
  ASSERT_EQ(total, 10u + 2000u + 34u + 2u + 12u);

  (void)load_table<Stop>(c, "stops.txt");
  (void)load_table<Trip>(c, "trips.txt");
  (void)load_table<Route>(c, "routes.txt");
  (void)load_table_locations_geojson(c);
  // Only stops.txt and routes.txt add their bytes: 10 + 2000 = 2010. The failed routes.txt read
  // still counts. trips.txt adds nothing, as its size is listed only under "Trips.txt".
  EXPECT_EQ(c.loaded_bytes.load(), 2010u);

  using K = ProgressEvent::Kind;
  // Each Progress fraction is the running sum of loaded bytes over the total, so routes.txt
  // reports 2010 / 2058. trips.txt and locations.geojson get only start and done events.
  const std::vector<ProgressEvent> expected = {
      {K::TableStart, "stops.txt"},
      {K::Progress, "Loaded stops.txt", 0, static_cast<float>(10) / static_cast<float>(total)},
      {K::TableDone, "stops.txt"},
      {K::TableStart, "trips.txt"},
      {K::TableDone, "trips.txt"},
      {K::TableStart, "routes.txt"},
      {K::Progress, "Loaded routes.txt", 0, static_cast<float>(2010) / static_cast<float>(total)},
      {K::TableDone, "routes.txt"},
      {K::TableStart, "locations.geojson"},
      {K::TableDone, "locations.geojson"},
  };
  EXPECT_EQ(sink.events(), expected);
  // Unknown files and locations.geojson count in the total only.
  EXPECT_LT(sink.events()[6].fraction, 1.0f);
}

TEST(LoadStep, ProgressSumSaturates) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");
  GtfsInput input = directory_input(dir.path());
  RecordingProgressSink sink;
  LoadContext c;
  fill_context(c, input, &sink);
  // Three below the maximum, adding the 10 bytes of stops.txt must stop at the maximum instead of
  // wrapping.
  c.loaded_bytes = std::numeric_limits<std::uint64_t>::max() - 3;
  (void)load_table<Stop>(c, "stops.txt");
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  // The saturated sum over a total of 10 gives a fraction far above 1, and the fraction is not
  // clamped.
  EXPECT_EQ(events[1].fraction,
            static_cast<float>(std::numeric_limits<std::uint64_t>::max()) / 10.0f);
}

TEST(LoadStep, NoSinkLeavesTheCounterAlone) {
  TempDir dir;
  dir.write("stops.txt", "stop_id\nA\n");
  GtfsInput input = directory_input(dir.path());
  LoadContext c;
  fill_context(c, input);
  (void)load_table<Stop>(c, "stops.txt");
  // Without a sink the loaded-byte counter is never advanced.
  EXPECT_EQ(c.loaded_bytes.load(), 0u);
}

// ---- locations.geojson -----------------------------------------------------------

TEST(LocationsGeoJsonStep, OutcomesAndStatuses) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
    TableLoadStatus status;
    int outcome;
  };
  // A malformed or unsupported document gives HasErrors but still a loaded outcome. An invalid
  // geometry on its own leaves the status Loaded.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, TableLoadStatus::Absent, 1},
      {"malformed", "{", TableLoadStatus::HasErrors, 2},
      {"unsupported type", R"({"type":"Feature"})", TableLoadStatus::HasErrors, 2},
      {"invalid geometry alone", R"({"type":"FeatureCollection","features":[{"id":"a",
          "type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":5}}]})",
       TableLoadStatus::Loaded, 2},
      {"over the member limit", std::string(2000, ' '), TableLoadStatus::HasErrors, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    if (k.content) dir.write("locations.geojson", *k.content);
    GtfsInput input = directory_input(dir.path(), InputLimits{1000, 1'000'000});
    LoadContext c;
    fill_context(c, input);
    c.perf_debug = true;
    StderrCapture capture;
    GeoJsonLoadResult result = load_table_locations_geojson(c);
    // Even with perf_debug on, this step writes nothing to standard error.
    EXPECT_TRUE(capture.finish().empty());
    EXPECT_EQ(result.status, k.status);
    EXPECT_EQ(static_cast<int>(result.outcome.index()), k.outcome);
    // Its notices live in the record, never in the step's container.
    EXPECT_TRUE(result.notices.notices.empty());
    // The step's container is empty and also counts no errors, so the status must come from the
    // record's own notices.
    EXPECT_EQ(result.notices.count(NoticeSeverity::Error), 0u);
  }
}

}  // namespace
}  // namespace orvel
