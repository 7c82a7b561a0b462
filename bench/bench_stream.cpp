// Streamed against in-memory loading of one large table member.
//
// Generates stop_times.txt members of the given sizes (most bytes in a column
// the record does not keep, so the finished table stays small), zips them
// with deflate level 1, and loads each through the load step in a fresh child
// process: once under the exact name (the streamed road) and once under a
// case-variant name (the same bytes on the in-memory road), plus a baseline
// with a tiny member. Each child reports its wall time and peak RSS (VmHWM).
//
//   build/bench/bench_stream [SIZE_MIB ...]      (default: 300 600)
//
// Files go to bench/data/ under the current folder, or to $ORVEL_BENCH_DATA
// (not committed; removed afterwards). No figure passes or fails.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "load/load_step.hpp"
#include "model/records.hpp"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

std::uint64_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Writes a stop_times member of at least `bytes` bytes to `path`.
void write_member(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string pad_source;
  std::uint32_t x = 12345;
  for (int i = 0; i < 8192; ++i) {
    x = x * 1103515245u + 12345u;
    pad_source.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  std::string chunk = "trip_id,arrival_time,departure_time,stop_id,stop_sequence,stop_headsign_note\n";
  std::uint64_t written = 0;
  for (std::uint64_t i = 0; written < bytes; ++i) {
    const std::size_t len = 700 + (i * 7919) % 600;
    chunk += fmt::format("T{},08:{:02}:00,08:{:02}:30,S{},{},", i / 40, i % 60, i % 60, i % 5000,
                         i % 40);
    chunk.append(pad_source, (i * 131) % (pad_source.size() - len), len);
    chunk += '\n';
    if (chunk.size() > (1 << 20)) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += chunk.size();
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

void write_zip(const fs::path& zip_path, const fs::path& member, const std::string& name) {
  int error = 0;
  zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (za == nullptr) throw std::runtime_error("zip_open failed");
  zip_source_t* src = zip_source_file(za, member.c_str(), 0, -1);
  const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE);
  if (index < 0) throw std::runtime_error("zip_file_add failed");
  zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// The child: one load step, then its figures on one line.
int run_child(const std::string& zip_path) {
  const GtfsInput input = new_gtfs_input(InputLocation{zip_path, 0}, read_input_limits());
  LoadContext c;
  c.input = &input;
  c.string_pool = new_string_pool();
  auto sizes = list_input_sizes(input);
  if (!sizes.ok()) return 2;
  c.member_sizes = sizes.value();
  LoadTestHooks hooks;
  c.test_hooks = &hooks;
  const auto start = std::chrono::steady_clock::now();
  TableLoadResult<StopTime> r = load_table<StopTime>(c, "stop_times.txt");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto roads = hooks.roads();
  const char* road = roads.empty() ? "?" : roads[0].second == LoaderRoad::Streaming ? "streamed" : "in-memory";
  const std::size_t records = outcome_loaded(r.outcome) ? std::get<2>(r.outcome).records.size() : 0;
  const std::size_t table_bytes = records * sizeof(StopTime) + records * sizeof(std::uint64_t);
  std::printf("%s %.3f %llu %zu %zu\n", road, seconds,
              static_cast<unsigned long long>(peak_rss_kib()), records, table_bytes);
  return outcome_loaded(r.outcome) ? 0 : 1;
}

struct Figures {
  std::string road;
  double seconds = 0;
  double peak_mib = 0;
  std::size_t records = 0;
  double table_mib = 0;
};

Figures run_in_child(const std::string& self, const fs::path& zip) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    execl(self.c_str(), self.c_str(), "--child", zip.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Figures f;
  char road[32] = {0};
  unsigned long long kib = 0;
  std::size_t table_bytes = 0;
  if (std::sscanf(out.c_str(), "%31s %lf %llu %zu %zu", road, &f.seconds, &kib, &f.records,
                  &table_bytes) == 5) {
    f.road = road;
    f.peak_mib = static_cast<double>(kib) / 1024.0;
    f.table_mib = static_cast<double>(table_bytes) / (1024.0 * 1024.0);
  } else {
    f.road = fmt::format("failed ({})", status);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return run_child(argv[2]);
  std::vector<std::uint64_t> sizes_mib;
  for (int i = 1; i < argc; ++i) sizes_mib.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes_mib.empty()) sizes_mib = {300, 600};
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* data_env = std::getenv("ORVEL_BENCH_DATA");
  const fs::path data = data_env != nullptr ? fs::path(data_env) : fs::path("bench/data");
  fs::create_directories(data);

  const fs::path tiny_member = data / "stream_tiny.txt";
  write_member(tiny_member, 1 << 20);
  write_zip(data / "stream_tiny.zip", tiny_member, "stop_times.txt");
  const Figures base = run_in_child(self, data / "stream_tiny.zip");
  std::printf("baseline (1 MiB member, %s): %.3f s, peak %.1f MiB\n", base.road.c_str(),
              base.seconds, base.peak_mib);
  std::printf("%-9s %-10s %9s %10s %12s %10s %14s\n", "member", "road", "time s", "peak MiB",
              "above base", "table MiB", "above-table");
  for (std::uint64_t mib : sizes_mib) {
    const fs::path member = data / fmt::format("stream_{}.txt", mib);
    write_member(member, mib << 20);
    const fs::path streamed = data / fmt::format("stream_{}.zip", mib);
    const fs::path variant = data / fmt::format("stream_{}_variant.zip", mib);
    write_zip(streamed, member, "stop_times.txt");
    write_zip(variant, member, "Stop_Times.txt");
    fs::remove(member);
    for (const fs::path& zip : {streamed, variant}) {
      const Figures f = run_in_child(self, zip);
      const double above = f.peak_mib - base.peak_mib;
      std::printf("%-9s %-10s %9.3f %10.1f %12.1f %10.1f %14.1f\n",
                  fmt::format("{} MiB", mib).c_str(), f.road.c_str(), f.seconds, f.peak_mib, above,
                  f.table_mib, above - f.table_mib);
    }
    fs::remove(streamed);
    fs::remove(variant);
  }
  fs::remove(tiny_member);
  fs::remove(data / "stream_tiny.zip");
  return 0;
}
