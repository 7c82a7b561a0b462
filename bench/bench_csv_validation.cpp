// Per-field checks throughput: check_row_fields over large synthetic
// stop_times.txt, stops.txt and agency.txt tables of clean rows, and over
// rows that draw notices. Also counts the heap allocations made while the
// clean rows are checked, which must be zero. Reports figures; never passes
// or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_csv_validation.

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "checks/csv_validation.hpp"

// ---- allocation counter ------------------------------------------------------
// The program's global operator new is served by mimalloc through `mi_new`
// and its siblings. Defining them here makes the program's own definitions
// win over the shared library's; each counts and forwards to the library.

namespace {
// Per-thread count bumped by each of the four mi_new forwarders below; run() reads it before and
// after the timed loop and reports the difference, so only allocations made on the measuring
// thread are counted.
thread_local std::uint64_t t_allocations = 0;

template <class Fn>
Fn next_symbol(const char* name) {
  // RTLD_NEXT looks the name up in the objects loaded after this program, so it finds the
  // library's own definition rather than the forwarder that calls this.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
void* mi_new(std::size_t n) {
  // The static local does the lookup once, on the first call; every later call only counts one
  // allocation, whatever its size, and forwards.
  static auto real = next_symbol<void* (*)(std::size_t)>("mi_new");
  ++t_allocations;
  return real(n);
}
void* mi_new_nothrow(std::size_t n) {
  static auto real = next_symbol<void* (*)(std::size_t)>("mi_new_nothrow");
  ++t_allocations;
  return real(n);
}
// The aligned forms take the alignment as a second argument and are counted exactly like the plain
// ones.
void* mi_new_aligned(std::size_t n, std::size_t a) {
  static auto real = next_symbol<void* (*)(std::size_t, std::size_t)>("mi_new_aligned");
  ++t_allocations;
  return real(n, a);
}
void* mi_new_aligned_nothrow(std::size_t n, std::size_t a) {
  static auto real = next_symbol<void* (*)(std::size_t, std::size_t)>("mi_new_aligned_nothrow");
  ++t_allocations;
  return real(n, a);
}
}

namespace {

using Clock = std::chrono::steady_clock;

// Each row holds one string per header column, in header order; `name` picks the column plan in
// build_column_plan.
struct Table {
  const char* name;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Checks every row once untimed, then kRounds times timed, and prints ns per row, ns per field and
// allocations per row; `expect_clean` only chooses whether the allocation tag is printed.
void run(const Table& table, bool expect_clean) {
  const orvel::ColumnPlan plan = orvel::build_column_plan(table.name, table.header);
  std::vector<std::vector<std::string_view>> views;
  views.reserve(table.rows.size());
  // The views point into the strings of `table`, so the checks read the rows without copying them.
  for (const auto& r : table.rows) views.emplace_back(r.begin(), r.end());

  // Warm-up builds the lazy code sets outside the measured loop.
  std::size_t notices = 0;
  // Notices from this pass are counted too, so the printed notice total covers eleven passes over
  // the rows.
  for (const auto& v : views) notices += orvel::check_row_fields(plan, v, 2).size();

  constexpr int kRounds = 10;
  const std::uint64_t allocations_before = t_allocations;
  const auto start = Clock::now();
  // Row numbers start at 2 and keep rising across rounds, so each call gets a distinct number;
  // 200,000 rows over 10 rounds end at 2,000,001.
  std::uint64_t row = 2;
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& v : views) notices += orvel::check_row_fields(plan, v, row++).size();
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  const std::uint64_t allocations = t_allocations - allocations_before;
  // Rows checked in all rounds: 200,000 stop_times rows give 2,000,000, and ns/field divides again
  // by the 10 header columns.
  const double rows = static_cast<double>(views.size()) * kRounds;
  std::printf("%-28s %8.1f ns/row  %6.1f ns/field  %10.3f allocations/row%s (%zu notices)\n",
              table.name, ns / rows, ns / rows / static_cast<double>(table.header.size()),
              static_cast<double>(allocations) / rows,
              expect_clean ? (allocations == 0 ? "  [clean: none]" : "  [clean: ALLOCATES]") : "",
              notices);
}

// Six decimals, so 0.25 becomes "0.250000" and 48.00001 becomes "48.000010".
std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

Table stop_times(int n) {
  Table t{"stop_times.txt",
          {"trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence",
           "stop_headsign", "pickup_type", "drop_off_type", "shape_dist_traveled", "timepoint"},
          {}};
  for (int i = 0; i < n; ++i) {
    // Seconds from 06:00:00 in steps of 37: i = 100 gives 25,300 s, printed "07:01:40"; the hour
    // keeps growing past 24 as i rises.
    const int s = 6 * 3600 + i * 37;
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", s / 3600, (s / 60) % 60, s % 60);
    // Forty consecutive rows share a trip and carry stop_sequence 1 to 40; the stops cycle over
    // 900 ids.
    t.rows.push_back({fmt::format("trip_{}", i / 40), time, time,
                      fmt::format("stop_{}", i % 900), std::to_string(i % 40 + 1),
                      "Hauptbahnhof", "0", "0", fixed(i * 0.25), "1"});
  }
  return t;
}

Table stops(int n) {
  Table t{"stops.txt",
          {"stop_id", "stop_code", "stop_name", "stop_lat", "stop_lon", "zone_id", "stop_url",
           "location_type", "parent_station", "stop_timezone", "wheelchair_boarding"},
          {}};
  for (int i = 0; i < n; ++i) {
    // Every tenth stop has an empty parent_station; the others point at station_{i/10}.
    t.rows.push_back({fmt::format("stop_{}", i), std::to_string(1000 + i),
                      fmt::format("Rue de la Gare {}", i), fixed(48.0 + i * 1e-5),
                      fixed(2.0 + i * 1e-5), fmt::format("zone_{}", i % 7),
                      fmt::format("https://transit.example.org/stops/{}", i), "0",
                      i % 10 == 0 ? "" : fmt::format("station_{}", i / 10), "Europe/Paris",
                      "1"});
  }
  return t;
}

Table agencies(int n) {
  Table t{"agency.txt",
          {"agency_id", "agency_name", "agency_url", "agency_timezone", "agency_lang",
           "agency_phone", "agency_email"},
          {}};
  for (int i = 0; i < n; ++i) {
    t.rows.push_back({fmt::format("a{}", i), fmt::format("Transit Authority {}", i),
                      "https://www.example.org", "America/New_York", "en", "+1 555 0100",
                      "info@example.org"});
  }
  return t;
}

// Changes one field per row in a cycle of four: stop_name in capitals, stop_lat with a comma,
// stop_url without a scheme, stop_id wrapped in spaces.
Table dirty_stops(int n) {
  Table t = stops(n);
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    auto& r = t.rows[i];
    switch (i % 4) {
      case 0: r[2] = "MAIN STREET"; break;
      case 1: r[3] = "48,5"; break;
      case 2: r[6] = "transit.example.org"; break;
      default: r[0] = fmt::format(" {} ", r[0]); break;
    }
  }
  t.name = "stops.txt";
  return t;
}

}  // namespace

// The three clean tables ask for the allocation tag; the altered stops table does not, since its
// notices are expected.
int main() {
  std::printf("check_row_fields over synthetic tables\n");
  run(stop_times(200000), true);
  run(stops(100000), true);
  run(agencies(20000), true);
  std::printf("rows that draw notices:\n");
  run(dirty_stops(100000), false);
  return 0;
}
