// Whole-feed loading: load_feed over real feeds and a scaled feed, against
// the time it takes just to decompress (or read) every member of the input.
//
// For each feed it reports the zipped and uncompressed bytes, the thread
// count, the median wall time of load_feed over --repeat runs, the peak
// resident memory, the median time to decompress every member in full in
// archive order (for a directory: to read every file), the ratio of the two,
// and the road (in-memory or streaming) that each member of 32 MiB or more
// took. Each feed is measured in a child process (the program runs itself
// again with --child) so that the peak memory of one feed does not mask
// another's; the parent reads the child's ru_maxrss through wait4.
//
// The scaled feed is made by the project's scaling script
// (scripts/scale_feed.py, every trip repeated --scale times) into bench/data/,
// and measured both as a zip and unpacked as a directory.
//
// Build with -DORVEL_BUILD_BENCH=ON and run from the project root:
//   build/bench/bench_feed_load [--threads N] [--repeat R] [--scale K]
//       [--scale-from FEED.zip] [--library-reader] [FEED ...]
// Without FEED arguments every zip file in ../shared/feeds is loaded.
// --scale 0 skips the scaled feed. --threads 0 (default) uses every worker.
// --library-reader reads every zip entry through libzip's own handle, the
// road of a module running with another libzip than our reader reproduces.
// Reports figures; never fails on them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "bench_child.hpp"
#include "input/zip_library_version_testing.hpp"
#include "load/load_plan.hpp"
#include "util/parallel.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

struct Options {
  std::vector<std::string> feeds;
  int threads = 0;
  int repeat = 3;
  int scale = 8;
  std::string scale_from;
  bool library_reader = false;
};

GtfsInput open_input(const std::string& path) {
  const bool dir = fs::is_directory(path);
  return new_gtfs_input(InputLocation{path, static_cast<std::uint8_t>(dir ? 1 : 0)},
                        read_input_limits());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decompresses every member in full, in archive order, discarding the bytes
// (for a directory: reads every file). Returns the bytes produced.
std::uint64_t decompress_all(const std::string& path) {
  std::vector<char> buffer(1 << 20);
  std::uint64_t total = 0;
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::directory_iterator(path)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        total += static_cast<std::uint64_t>(in.gcount());
      }
    }
    return total;
  }
  auto archive = ZipArchiveReader::open(path);
  if (!archive.ok()) return 0;
  for (const ZipEntryInfo& entry : archive.value()->entries()) {
    auto reader = archive.value()->open_entry(entry.index);
    if (!reader.ok()) continue;
    for (;;) {
      auto n = reader.value()->read(buffer.data(), buffer.size());
      if (!n.ok() || n.value() == 0) break;
      total += n.value();
    }
  }
  return total;
}

// Measures one feed in this process and prints one line of figures.
int run_child(const std::string& label, const std::string& path, const Options& opt) {
  const GtfsInput probe = open_input(path);
  auto sizes = list_input_sizes(probe);
  if (!sizes.ok()) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), fmt_gtfs_input_error(sizes.error()).c_str());
    return 1;
  }
  std::uint64_t uncompressed = 0;
  for (const auto& [name, size] : sizes.value()) uncompressed += size;
  const std::uint64_t zipped = fs::is_directory(path) ? 0 : fs::file_size(path);
  const std::size_t threads =
      opt.threads > 0 ? static_cast<std::size_t>(opt.threads) : pool_concurrency();

  tbb::task_arena arena(static_cast<int>(threads));
  std::vector<double> load_times;
  std::vector<double> read_times;
  std::string roads;
  bool loaded = true;
  for (int r = 0; r < opt.repeat; ++r) {
    const GtfsInput input = open_input(path);
    NoticeContainer notices = new_notice_container();
    LoadTestHooks trace;
    const auto start = std::chrono::steady_clock::now();
    const bool ok =
        arena.execute([&] { return load_feed(input, notices, nullptr, {}, &trace).ok(); });
    load_times.push_back(seconds_since(start));
    loaded = loaded && ok;
    if (r == 0) {
      for (const auto& [file, road] : trace.roads()) {
        const auto size = sizes.value().find(file);
        if (size == sizes.value().end() || size->second < kStreamingThresholdBytes) continue;
        roads += fmt::format(" {}={}", file,
                             road == LoaderRoad::Streaming ? "streaming" : "in-memory");
      }
    }
    const auto read_start = std::chrono::steady_clock::now();
    (void)decompress_all(path);
    read_times.push_back(seconds_since(read_start));
  }
  const double load = median(load_times);
  const double read = median(read_times);
  // Which reader read the zip entries: ours, or libzip's handle.
  const char* reader = "";
  if (probe.archive && *probe.archive) {
    reader =
        (**probe.archive)->reads_through_library() ? "  entries by libzip" : "  entries by ours";
  }
  std::printf(
      "%-30s zipped %11llu B  uncompressed %11llu B  %2zu thr  load %8.4f s  "
      "decompress %8.4f s  ratio %6.2f%s%s%s",
      label.c_str(), static_cast<unsigned long long>(zipped),
      static_cast<unsigned long long>(uncompressed), threads, load, read,
      read > 0 ? load / read : 0.0, loaded ? "" : "  LOAD FAILED", reader,
      roads.empty() ? "" : ("  roads:" + roads).c_str());
  std::fflush(stdout);
  return 0;
}

// Runs this program again with --child for one feed and adds its peak RSS.
void run_parent(const char* self, const std::string& label, const std::string& path,
                const Options& opt) {
  std::vector<std::string> args = {"--child", label, path};
  args.insert(args.end(), {"--threads", std::to_string(opt.threads)});
  args.insert(args.end(), {"--repeat", std::to_string(opt.repeat)});
  if (opt.library_reader) args.push_back("--library-reader");
  const bench::ChildRun run = bench::run_child_process(self, args);
  if (run.ok) {
    std::printf("  peak RSS %8.1f MiB\n", run.peak_mib);
  } else {
    std::printf("%-30s child failed (status %d)\n", label.c_str(), run.status);
  }
  std::fflush(stdout);
}

// Unpacks a zip into a directory with the input layer.
bool unpack(const std::string& zip, const fs::path& dir) {
  const GtfsInput input = open_input(zip);
  auto names = list_member_names(input);
  if (!names.ok()) return false;
  fs::create_directories(dir);
  for (const std::string& name : names.value()) {
    auto bytes = read_member(input, name);
    if (!bytes.ok()) return false;
    std::ofstream(dir / name, std::ios::binary)
        .write(bytes.value().data(), static_cast<std::streamsize>(bytes.value().size()));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::vector<std::string> child;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--child") {
      child.push_back(next());
      child.push_back(next());
    } else if (a == "--threads") {
      opt.threads = std::atoi(next().c_str());
    } else if (a == "--repeat") {
      opt.repeat = std::max(1, std::atoi(next().c_str()));
    } else if (a == "--scale") {
      opt.scale = std::max(0, std::atoi(next().c_str()));
    } else if (a == "--scale-from") {
      opt.scale_from = next();
    } else if (a == "--library-reader") {
      opt.library_reader = true;
    } else if (a == "--help" || a == "-h") {
      std::printf(
          "usage: bench_feed_load [--threads N] [--repeat R] [--scale K] "
          "[--scale-from FEED.zip] [--library-reader] [FEED ...]\n");
      return 0;
    } else {
      opt.feeds.push_back(a);
    }
  }
  if (!child.empty()) {
    std::optional<ScopedZipLibraryVersionForTesting> other_library;
    if (opt.library_reader) other_library.emplace("another version");
    return run_child(child[0], child[1], opt);
  }

  const fs::path shared = "../shared/feeds";
  const bool default_feeds = opt.feeds.empty();
  if (default_feeds && fs::is_directory(shared)) {
    for (const auto& e : fs::directory_iterator(shared)) {
      if (e.path().extension() == ".zip") opt.feeds.push_back(e.path().string());
    }
    std::sort(opt.feeds.begin(), opt.feeds.end());
  }
  if (opt.scale_from.empty()) opt.scale_from = (shared / "vilnius-2015.zip").string();

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  for (const std::string& feed : opt.feeds) {
    run_parent(self.c_str(), fs::path(feed).filename().string(), feed, opt);
  }

  if (opt.scale > 0 && fs::exists(opt.scale_from)) {
    const std::string base =
        fs::path(opt.scale_from).stem().string() + "-x" + std::to_string(opt.scale);
    const fs::path zip = fs::path("bench/data") / (base + ".zip");
    if (!fs::exists(zip)) {
      fs::create_directories(zip.parent_path());
      const std::string command = fmt::format("python3 scripts/scale_feed.py '{}' {} '{}'",
                                              opt.scale_from, opt.scale, zip.string());
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scaling failed: %s\n", command.c_str());
        return 0;
      }
    }
    const fs::path dir = fs::path("bench/data") / base;
    if (!fs::exists(dir) && !unpack(zip.string(), dir)) {
      std::fprintf(stderr, "could not unpack %s\n", zip.c_str());
    }
    run_parent(self.c_str(), base + ".zip", zip.string(), opt);
    if (fs::exists(dir)) run_parent(self.c_str(), base + "/", dir.string(), opt);
  }
  return 0;
}
