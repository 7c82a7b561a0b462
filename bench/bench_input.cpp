// Feed input throughput: the CSV byte normaliser on a large synthetic table
// (clean, and with blanks around the fields), whole and streamed, and
// reading a member through the limited reader compared with a plain read,
// for a directory file and a deflated zip entry. Reports MB/s; never passes
// or fails.
//
// Build with -DORVEL_BUILD_BENCH=ON; the binary is build/<dir>/bench_input.
// Writes its temporary files under the system's temporary directory.

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "input/csv_compat.hpp"
#include "input/input.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since t on the steady clock, so a change to the system clock during a run does not skew
// a figure.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Throughput is bytes / 1e6 / secs, in decimal megabytes. For example, 268435456 bytes in 0.5 s
// prints 536.9 MB/s.
void report(const char* what, std::size_t bytes, double secs) {
  std::printf("%-44s %8.1f MB/s  (%.3f s)\n", what, static_cast<double>(bytes) / 1e6 / secs, secs);
}

// Builds a stop_times-like table of at least target bytes. Rows are appended until the size
// reaches target, so the result overshoots by at most one row, which the extra 128 reserved bytes
// leave room for. Row i belongs to trip i/40, stop i%5000 and sequence i%40. For example, i = 85
// gives trip_2, 08:25:00 and 08:25:30, stop 85, sequence 5. With blanks, spaces surround the
// fields, even outside the quoted stop name, and every row ends in CRLF.
std::string synthetic_csv(std::size_t target, bool blanks) {
  std::string out = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
  out.reserve(target + 128);
  for (std::size_t i = 0; out.size() < target; ++i) {
    if (blanks) {
      out += fmt::format(" trip_{} , 08:{:02}:00 ,08:{:02}:30, \"stop {}\" ,{}\r\n", i / 40,
                         i % 60, i % 60, i % 5000, i % 40);
    } else {
      out += fmt::format("trip_{},08:{:02}:00,08:{:02}:30,\"stop_{}\",{}\r\n", i / 40, i % 60,
                         i % 60, i % 5000, i % 40);
    }
  }
  return out;
}

// Hands out a buffer in pieces, as a member reader would.
class MemorySource final : public orvel::ByteReader {
 public:
  // Keeps a reference, not a copy, so the string must outlive the source. In bench_normaliser this
  // holds because csv lives through the whole read loop.
  explicit MemorySource(const std::string& data) : data_(data) {}
  orvel::IoResult<std::size_t> read(char* buf, std::size_t len) override {
    // Copies at most len bytes from pos_; once pos_ reaches the end, n is 0 and the source reports
    // no more data.
    const std::size_t n = std::min(len, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

void bench_normaliser() {
  // 256 << 20 is 268435456 bytes (256 MiB), the lower bound handed to synthetic_csv.
  constexpr std::size_t kSize = 256u << 20;
  // Each case builds its own table, so the clean and blank-padded timings cover tables of about
  // the same size.
  for (bool blanks : {false, true}) {
    const std::string csv = synthetic_csv(kSize, blanks);
    const char* label = blanks ? "with blanks" : "clean";

    auto t = Clock::now();
    const orvel::TableText text = orvel::decode_table_text(csv);
    report(fmt::format("decode_table_text, {}", label).c_str(), csv.size(), seconds_since(t));
    // Checking the decoded text keeps the timed result in use and stops the run on an empty
    // decode.
    if (text.text().empty()) std::abort();

    // The copy is taken before the clock starts, because in-place normalisation changes its input
    // and csv is needed unchanged for the streamed case.
    std::string copy = csv;
    t = Clock::now();
    orvel::normalize_csv_in_place(copy);
    report(fmt::format("normalise in place, {}", label).c_str(), csv.size(), seconds_since(t));

    orvel::NormalizingReader reader(std::make_unique<MemorySource>(csv));
    orvel::NormalizedBuffer buffer;
    std::size_t total = 0;
    t = Clock::now();
    for (;;) {
      auto avail = orvel::read_normalized(reader, buffer);
      // Stops on a read error or on an empty span.
      if (!avail || avail->empty()) break;
      total += avail->size();
      // Marks everything handed out as consumed before the next call.
      buffer.pos = buffer.end;
    }
    report(fmt::format("NormalizingReader, {}", label).c_str(), csv.size(), seconds_since(t));
    if (total == 0) std::abort();
  }
}

void bench_member_reads() {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps two concurrent runs from sharing files.
  const fs::path dir = fs::temp_directory_path() / fmt::format("orvel_bench_input_{}", ::getpid());
  fs::create_directories(dir);
  const std::string csv = synthetic_csv(256u << 20, false);
  {
    std::ofstream f(dir / "stop_times.txt", std::ios::binary);
    f.write(csv.data(), static_cast<std::streamsize>(csv.size()));
  }
  const std::string zip_path = (dir / "feed.zip").string();
  {
    int code = 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // The last argument 0 tells libzip not to free csv. The buffer must stay valid until
    // zip_close, which writes the archive.
    zip_source_t* src = zip_source_buffer(za, csv.data(), csv.size(), 0);
    zip_file_add(za, "stop_times.txt", src, ZIP_FL_OVERWRITE);
    zip_close(za);
  }

  // Plain read of the file, for comparison.
  auto t = Clock::now();
  {
    // The buffer is sized to the file, and the loop keeps reading after short reads until read
    // returns 0 at the end, or a negative value on error.
    std::string buf(csv.size(), '\0');
    const int fd = ::open((dir / "stop_times.txt").c_str(), O_RDONLY);
    std::size_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != csv.size()) std::abort();
  }
  report("plain read(2), directory file", csv.size(), seconds_since(t));

  const orvel::InputLimits limits{};
  const orvel::GtfsInput dir_input =
      orvel::new_gtfs_input(orvel::InputLocation{dir.string(), 1}, limits);
  t = Clock::now();
  auto member = orvel::read_member(dir_input, "stop_times.txt");
  report("read_member (limited), directory file", csv.size(), seconds_since(t));
  if (!member || member->size() != csv.size()) std::abort();

  // Plain libzip read of the entry, for comparison.
  t = Clock::now();
  {
    int code = 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_RDONLY, &code);
    zip_file_t* zf = zip_fopen(za, "stop_times.txt", 0);
    // The extra byte makes the final zip_fread ask for one byte and return 0 at the entry's end,
    // which ends the loop.
    std::string buf(csv.size() + 1, '\0');
    std::size_t got = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(zf, buf.data() + got, buf.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    zip_fclose(zf);
    // zip_discard closes the archive without writing anything back.
    zip_discard(za);
    if (got != csv.size()) std::abort();
  }
  report("plain zip_fread, deflated entry", csv.size(), seconds_since(t));

  const orvel::GtfsInput zip_input = orvel::new_gtfs_input(orvel::InputLocation{zip_path, 0}, limits);
  t = Clock::now();
  auto zipped = orvel::read_member(zip_input, "stop_times.txt");
  report("read_member (limited), deflated entry", csv.size(), seconds_since(t));
  if (!zipped || zipped->size() != csv.size()) std::abort();

  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(dir, ec);
}

}  // namespace

int main() {
  bench_normaliser();
  bench_member_reads();
  return 0;
}
