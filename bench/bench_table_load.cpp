// In-memory table loading over real feeds: for each feed, the largest known
// tables are loaded with the real loader (member read and decompression
// included, settings of the Python road: thorough mode off, no cap), and
// the median and minimum time over --repeat runs is reported with rows per
// second and MB per second. It also loads the same tables of a scaled feed
// that it writes itself (every trip repeated k times under new trip_ids with
// its stop_times and frequencies rows; the other files copied), as a zip and
// as a directory in a temporary folder. Reports figures; never fails on them.
//
// Build with -DORVEL_BUILD_BENCH=ON, run from the project root:
//   build/bench/bench_table_load [--threads N] [--repeat R] [--tables K]
//       [--scale K] [--scale-from FEED.zip] [--json] [FEED ...]
// Without FEED arguments every zip file in ../shared/feeds is loaded.
// --scale 0 skips the scaled feed. --threads 0 (default) uses every worker.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <zip.h>

#include "load/table_loader.hpp"
#include "util/parallel.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

// Settings read by main: threads 0 or below means pool_concurrency(), repeat and tables are
// clamped to at least 1, scale 0 turns off the scaled feed, and an empty scale_from is replaced by
// the default shared feed.
struct Options {
  std::vector<std::string> feeds;
  int threads = 0;
  int repeat = 3;
  std::size_t tables = 3;
  int scale = 8;
  std::string scale_from;
  bool json = false;
};

// present stays false, and rows stays 0, when the loader did not return a table of the record type
// or no table matched the file.
struct LoadCount {
  bool present = false;
  std::uint64_t rows = 0;  // records + row errors
};

// Loads one table by file name through its loader instance; counts the rows
// the record reader rejected.
LoadCount load_table(const GtfsInput& input, const std::string& file,
                     const std::shared_ptr<StringPool>& pool) {
  LoadCount out;
  NoticeContainer notices = new_notice_container();
// Expands to one if-block per entry of ORVEL_GTFS_TABLES; the block whose "<stem>.txt" equals file
// loads it and returns, so at most one block runs. The reader lambda wraps the record binding only
// to count rows it rejects, with an atomic counter so that concurrent reader calls cannot lose
// counts.
#define ORVEL_BENCH_LOAD(stem, Record, reader)                                             \
  if (file == #stem ".txt") {                                                              \
    std::atomic<std::uint64_t> rejected{0};                                                \
    auto read = [&](const RowView& row, HeaderView header) {                               \
      auto r = TableBinding<Record>::read(row, header);                                    \
      if (!r.ok()) rejected.fetch_add(1, std::memory_order_relaxed);                       \
      return r;                                                                            \
    };                                                                                     \
    auto result = load_in_memory_with<Record>(input, file, notices, pool, read);           \
    if (auto* t = std::get_if<GtfsTable<Record>>(&result)) {                               \
      out.present = true;                                                                  \
      out.rows = t->records.size() + rejected.load();                                      \
    }                                                                                      \
    return out;                                                                            \
  }
  // When no entry matches, control falls through to the final return with an empty count.
  ORVEL_GTFS_TABLES(ORVEL_BENCH_LOAD)
#undef ORVEL_BENCH_LOAD
  return out;
}

// Uses the same table list as load_table, so exactly the files load_table can load count as known,
// and bench_feed skips every other member.
bool is_known_table(const std::string& name) {
#define ORVEL_BENCH_KNOWN(stem, Record, reader) \
  if (name == #stem ".txt") return true;
  ORVEL_GTFS_TABLES(ORVEL_BENCH_KNOWN)
#undef ORVEL_BENCH_KNOWN
  return false;
}

// The second field of InputLocation is 1 for a directory and 0 otherwise; default InputLimits are
// used.
GtfsInput open_input(const std::string& path) {
  const bool dir = fs::is_directory(path);
  return new_gtfs_input(InputLocation{path, static_cast<std::uint8_t>(dir ? 1 : 0)}, InputLimits{});
}

void bench_feed(const std::string& label, const std::string& path, const Options& opt,
                std::size_t threads, bool& first_json) {
  const GtfsInput input = open_input(path);
  auto sizes = list_input_sizes(input);
  // On a listing error the feed is named on stderr and skipped, and no row is printed for it.
  if (!sizes.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), fmt_gtfs_input_error(sizes.error()).c_str());
    return;
  }
  // Pairs hold (size, name), so the reverse sort orders by size descending, equal sizes by name
  // descending. Example: stop_times 900, trips 400, routes 50 and agency 10 bytes with tables 3
  // keep stop_times, trips and routes.
  std::vector<std::pair<std::uint64_t, std::string>> known;
  for (const auto& [name, size] : sizes.value()) {
    if (is_known_table(name)) known.emplace_back(size, name);
  }
  std::sort(known.rbegin(), known.rend());
  if (known.size() > opt.tables) known.resize(opt.tables);

  // One arena per feed limits the loader's parallel work to threads workers; every repeat runs
  // inside it.
  tbb::task_arena arena(static_cast<int>(threads));
  for (const auto& [bytes, table] : known) {
    std::vector<double> seconds;
    LoadCount count;
    for (int r = 0; r < opt.repeat; ++r) {
      // Each run gets an empty string pool instead of the strings interned by the previous run;
      // the pool is made before start, so its creation is not timed.
      auto pool = new_string_pool();
      const auto start = std::chrono::steady_clock::now();
      // count is overwritten on every run, so the rows printed come from the last run.
      arena.execute([&] { count = load_table(input, table, pool); });
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The median is the element at size/2 of the sorted times: for repeat 3 the second, for repeat
    // 4 the third. main keeps repeat at 1 or more, so seconds is never empty.
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double best = seconds.front();
    // Rates divide by the median, and a zero median gives 0 instead of a division by zero. MB
    // means 1e6 bytes: 50,000,000 bytes in 0.5 s gives 100.0 MB/s.
    const double rows_per_s = median > 0 ? static_cast<double>(count.rows) / median : 0;
    const double mb_per_s = median > 0 ? static_cast<double>(bytes) / 1e6 / median : 0;
    // first_json is shared by every bench_feed call, so objects are separated by ",\n" from the
    // second on and main's brackets enclose one array.
    if (opt.json) {
      std::printf("%s{\"feed\": \"%s\", \"table\": \"%s\", \"rows\": %llu, \"bytes\": %llu, "
                  "\"threads\": %zu, \"median_s\": %.6f, \"min_s\": %.6f, \"rows_per_s\": %.0f, "
                  "\"mb_per_s\": %.2f}",
                  first_json ? "" : ",\n", label.c_str(), table.c_str(),
                  static_cast<unsigned long long>(count.rows), static_cast<unsigned long long>(bytes),
                  threads, median, best, rows_per_s, mb_per_s);
      first_json = false;
    } else {
      std::printf("%-28s %-20s %10llu rows %12llu B %3zu thr  median %.4f s  min %.4f s  "
                  "%11.0f rows/s %8.1f MB/s\n",
                  label.c_str(), table.c_str(), static_cast<unsigned long long>(count.rows),
                  static_cast<unsigned long long>(bytes), threads, median, best, rows_per_s, mb_per_s);
    }
  }
}

// ---- scaled feed ------------------------------------------------------------

void append_csv_field(std::string& out, std::string_view f) {
  // Fields without comma, quote, CR or LF are written as they are; others are quoted with each
  // inner quote doubled, so a"b becomes "a""b".
  if (f.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(f);
    return;
  }
  out.push_back('"');
  for (char c : f) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// The member with every row repeated k times, the trip_id of copy c > 0
// suffixed with "_x{c}".
std::string repeat_by_trip(std::string_view text, int k) {
  // The byte order mark is removed before parsing so the first header name can equal "trip_id",
  // and none is written back. A member whose header cannot be read is returned unchanged.
  CsvMemorySource source(skip_byte_order_mark(text));
  CsvReader reader(source);
  CsvTextRecord header;
  if (reader.read_header(header) != CsvReadStatus::Record) return std::string(text);
  // trip_col starts at header.size(), an index no field has, so a member without trip_id is
  // repeated k times with no renaming.
  std::size_t trip_col = header.size();
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header.field(i) == "trip_id") trip_col = i;
    if (i > 0) out.push_back(',');
    append_csv_field(out, header.field(i));
  }
  out.push_back('\n');
  // All rows are buffered first because each is written k times.
  std::vector<CsvByteRecord> rows;
  CsvByteRecord rec;
  while (reader.read_record(rec) == CsvReadStatus::Record) rows.push_back(rec);
  // Copies are written one after another: all rows of copy 0 unchanged, then all rows of copy 1,
  // and so on. With k 3, trip T1 gives T1, T1_x1 and T1_x2. Every output line ends with \n
  // whatever the input used.
  for (int c = 0; c < k; ++c) {
    for (const CsvByteRecord& r : rows) {
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (i == trip_col && c > 0) {
          append_csv_field(out, std::string(r.field(i)) + "_x" + std::to_string(c));
        } else {
          append_csv_field(out, r.field(i));
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

// Writes the scaled feed as <dir>/feed (a directory) and <dir>/feed.zip.
bool write_scaled_feed(const std::string& from, int k, const fs::path& dir) {
  const GtfsInput input = open_input(from);
  auto names = list_member_names(input);
  if (!names.ok()) return false;
  fs::create_directories(dir / "feed");
  int zerr = 0;
  // ZIP_TRUNCATE replaces any existing feed.zip.
  zip_t* z = zip_open((dir / "feed.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (z == nullptr) return false;
  std::vector<std::string> keep;  // buffers live until zip_close
  keep.reserve(names.value().size());
  for (const std::string& name : names.value()) {
    auto member = read_member(input, name);
    // A member that cannot be read is left out of both the directory and the archive.
    if (!member.ok()) continue;
    std::string bytes = std::move(member).value();
    // Only these three members are scaled; every other member is written byte for byte.
    if (name == "trips.txt" || name == "stop_times.txt" || name == "frequencies.txt") {
      bytes = repeat_by_trip(bytes, k);
    }
    std::ofstream(dir / "feed" / name, std::ios::binary).write(bytes.data(),
                                                              static_cast<std::streamsize>(bytes.size()));
    // zip_source_buffer with freep 0 neither copies nor frees the data, and libzip reads it at
    // zip_close. The reserve above means push_back never reallocates, so earlier buffers never
    // move before the close.
    keep.push_back(std::move(bytes));
    zip_source_t* src = zip_source_buffer(z, keep.back().data(), keep.back().size(), 0);
    // A source that zip_file_add did not take is freed, and the archive is discarded; the partly
    // written directory is removed by main.
    if (src == nullptr || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      if (src != nullptr) zip_source_free(src);
      zip_discard(z);
      return false;
    }
  }
  // True only when the archive is actually written at close.
  return zip_close(z) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // next consumes the following argument, or yields "" at the end, which atoi reads as 0.
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--threads") {
      opt.threads = std::atoi(next().c_str());
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--tables") {
      opt.tables = static_cast<std::size_t>(std::max(1, std::atoi(next().c_str())));
    } else if (a == "--scale") {
      opt.scale = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--scale-from") {
      opt.scale_from = next();
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: bench_table_load [--threads N] [--repeat R] [--tables K] [--scale K] "
                  "[--scale-from FEED.zip] [--json] [FEED ...]\n");
      return 0;
    } else {
      // Any other argument, unknown flags included, is taken as a feed path.
      opt.feeds.push_back(a);
    }
  }
  const fs::path shared = "../shared/feeds";
  if (opt.feeds.empty() && fs::is_directory(shared)) {
    for (const auto& e : fs::directory_iterator(shared)) {
      if (e.path().extension() == ".zip") opt.feeds.push_back(e.path().string());
    }
    // Feeds found in the shared folder are sorted so they run in the same order every time.
    std::sort(opt.feeds.begin(), opt.feeds.end());
  }
  if (opt.scale_from.empty()) opt.scale_from = (shared / "vilnius-2015.zip").string();
  const std::size_t threads =
      opt.threads > 0 ? static_cast<std::size_t>(opt.threads) : pool_concurrency();

  bool first_json = true;
  if (opt.json) std::printf("[\n");
  for (const std::string& feed : opt.feeds) {
    bench_feed(fs::path(feed).filename().string(), feed, opt, threads, first_json);
  }
  if (opt.scale > 0 && fs::exists(opt.scale_from)) {
    std::random_device rd;
    // The random suffix keeps separate runs from writing into the same folder.
    const fs::path dir = fs::temp_directory_path() / ("orvel_scaled_" + std::to_string(rd()));
    if (write_scaled_feed(opt.scale_from, opt.scale, dir)) {
      // Labels follow the source name: with scale_from city.zip and scale 8 they are city-x8.zip
      // and city-x8/.
      const std::string base = fs::path(opt.scale_from).stem().string() + "-x" + std::to_string(opt.scale);
      bench_feed(base + ".zip", (dir / "feed.zip").string(), opt, threads, first_json);
      bench_feed(base + "/", (dir / "feed").string(), opt, threads, first_json);
    } else {
      std::fprintf(stderr, "could not write the scaled feed under %s\n", dir.c_str());
    }
    // The error_code overload does not throw, and the folder is removed whether or not writing
    // succeeded.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  if (opt.json) std::printf("\n]\n");
  return 0;
}
