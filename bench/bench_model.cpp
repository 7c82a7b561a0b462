// Data model throughput: string interning (known texts without allocation,
// and new texts from several threads at once), reading stop_times.txt and
// shapes.txt rows into records, and parsing dates and times. Reports
// nanoseconds per operation; never passes or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_model.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/intern_hook.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"
#include "model/value_types.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Times a single call of body and divides by ops, so body must perform exactly ops operations. For
// example, 2000000 ops in 0.1 s gives 50 ns each.
template <class F>
double ns_per_op(std::size_t ops, F&& body) {
  const auto start = Clock::now();
  body();
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  return ns / static_cast<double>(ops);
}

void bench_intern_known() {
  auto pool = orvel::new_string_pool();
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) texts.push_back("stop_" + std::to_string(i));
  // Interning every text before timing makes the timed loop look up existing entries only.
  for (const auto& t : texts) orvel::string_pool_intern(*pool, t);
  constexpr int kRounds = 200;
  // The returned ids are summed and printed, so the timed calls' results stay in use.
  std::uint64_t sum = 0;
  const double ns = ns_per_op(texts.size() * kRounds, [&] {
    for (int r = 0; r < kRounds; ++r) {
      for (const auto& t : texts) sum += orvel::string_pool_intern(*pool, t);
    }
  });
  std::printf("intern, known text:            %7.1f ns/op (checksum %llu)\n", ns,
              static_cast<unsigned long long>(sum));
}

void bench_intern_new_contended() {
  // Clamps to 2 through 8 threads; a hardware_concurrency of 0, meaning unknown, yields 2.
  const unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  constexpr int kPerThread = 200000;
  auto pool = orvel::new_string_pool();
  std::vector<std::vector<std::string>> texts(threads);
  for (unsigned t = 0; t < threads; ++t) {
    // Half of each thread's texts overlap with its neighbour's.
    for (int i = 0; i < kPerThread; ++i) {
      // Thread t gets trip_(t*100000) through trip_(t*100000+199999). Thread 1, for example,
      // covers 100000 to 299999 and shares 100000 to 199999 with thread 0, so all threads together
      // offer (threads+1)*100000 distinct texts.
      texts[t].push_back("trip_" + std::to_string((t * kPerThread / 2) + i));
    }
  }
  // The wall time of all threads together is divided by every text handed out, so the figure is
  // throughput, not the latency of one call.
  const double ns = ns_per_op(std::size_t{threads} * kPerThread, [&] {
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      // t is captured by value so each thread reads only its own vector; the shared pool is the
      // contended part.
      workers.emplace_back([&, t] {
        for (const auto& s : texts[t]) orvel::string_pool_intern(*pool, s);
      });
    }
    for (auto& w : workers) w.join();
  });
  std::printf("intern, new texts, %u threads:  %7.1f ns/op (wall time per text, %llu ids)\n",
              threads, ns, static_cast<unsigned long long>(pool->size()));
}

template <class Reader>
void bench_rows(const char* name, Reader reader, std::vector<std::string_view> header,
                std::vector<std::vector<std::string>> rows) {
  auto pool = orvel::new_string_pool();
  // The hook lives for the whole function, so it is in place for every timed read.
  orvel::ScopedInternHook hook(orvel::make_pool_intern_hook(pool));
  std::vector<std::vector<std::string_view>> views;
  // The views point into rows, a by-value parameter that outlives them.
  for (const auto& r : rows) views.emplace_back(r.begin(), r.end());
  constexpr int kRounds = 20;
  std::size_t ok = 0;
  const double ns = ns_per_op(views.size() * kRounds, [&] {
    for (int round = 0; round < kRounds; ++round) {
      // ok counts successful reads over all 20 rounds, so a run where every row reads prints 50000
      // × 20 = 1000000.
      for (const auto& v : views) ok += reader(orvel::RowView{v, std::nullopt}, header).ok();
    }
  });
  std::printf("%-31s %7.1f ns/row (%zu rows read)\n", name, ns, ok);
}

void bench_stop_times() {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 50000; ++i) {
    // Times start at 06:00:00 and step 37 s. Row 100, for example, gives 25300 s, printed as
    // 07:01:40. Later rows pass 24 hours, and the last reaches hour 519.
    const int t = 6 * 3600 + i * 37;
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", t / 3600, (t / 60) % 60, t % 60);
    // The nine values follow the header order given below; stop_headsign is left empty.
    rows.push_back({"trip_" + std::to_string(i / 40), time, time, "stop_" + std::to_string(i % 900),
                    std::to_string(i % 40 + 1), "", "0", "0", std::to_string(i * 0.25)});
  }
  bench_rows("read stop_times.txt row:", orvel::read_record_stop_times,
             {"trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence",
              "stop_headsign", "pickup_type", "drop_off_type", "shape_dist_traveled"},
             std::move(rows));
}

void bench_shapes() {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 50000; ++i) {
    // Every 500 consecutive rows form one shape, with sequences 1 through 500.
    rows.push_back({"shape_" + std::to_string(i / 500), std::to_string(52.5 + i * 1e-5),
                    std::to_string(13.4 + i * 1e-5), std::to_string(i % 500 + 1),
                    std::to_string(i * 12.5)});
  }
  bench_rows("read shapes.txt row:", orvel::read_record_shapes,
             {"shape_id", "shape_pt_lat", "shape_pt_lon", "shape_pt_sequence",
              "shape_dist_traveled"},
             std::move(rows));
}

void bench_dates_and_times() {
  constexpr int kRounds = 2000000;
  // i & 3 cycles through the four entries, which include a leap day, a padded date, an hour past
  // 24 and a one-digit hour.
  const std::string_view dates[] = {"20240101", "20241231", "20240229", " 20230615 "};
  const std::string_view times[] = {"08:15:00", "25:10:00", "7:05:03", "23:59:59"};
  long long sum = 0;
  double ns = ns_per_op(kRounds, [&] {
    // Day numbers and then seconds are added into sum, which is printed as a checksum so the
    // parses are not unused.
    for (int i = 0; i < kRounds; ++i) sum += orvel::parse_gtfs_date(dates[i & 3])->day;
  });
  std::printf("parse_gtfs_date:                %7.1f ns/op\n", ns);
  ns = ns_per_op(kRounds, [&] {
    for (int i = 0; i < kRounds; ++i) sum += orvel::parse_gtfs_time(times[i & 3])->seconds;
  });
  std::printf("parse_gtfs_time:                %7.1f ns/op (checksum %lld)\n", ns, sum);
}

}  // namespace

int main() {
  bench_intern_known();
  bench_intern_new_contended();
  bench_stop_times();
  bench_shapes();
  bench_dates_and_times();
  return 0;
}
