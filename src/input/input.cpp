/*
 * Opens GTFS input held as a directory or a zip archive, lists its top-level members, reads a
 * member whole under a per-member limit and a total decompression limit, and formats the resulting
 * errors. Each read goes through a LimitedMemberReader. It counts the member's bytes against its
 * own limit and draws them from a shared atomic budget that the GtfsInput owns, so all readers
 * made from one input compete for the same total. A member is found by its exact name first, then
 * by an ASCII case-insensitive match. Both limits come from environment variables, with fallbacks.
 * The inventory scan turns the member listing into notices about unknown files and files in
 * subfolders.
 */
#include "input/input.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "input/csv_compat.hpp"
#include "model/feed_files.hpp"
#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "util/ascii.hpp"
#include "util/integer_text.hpp"

namespace orvel {

namespace {

// Merges several lambdas into one visitor, so std::visit calls the lambda whose parameter matches
// the active alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its base classes from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Both characters count, so a zip name written with backslashes is treated as nested too.
bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

bool has_separator(std::string_view s) noexcept {
  return std::any_of(s.begin(), s.end(), is_separator);
}

// Adds one '/' only when the base is not empty and does not already end in one. ("data",
// "stops.txt") gives "data/stops.txt", ("data/", "x") gives "data/x" and ("", "x") gives "x". A
// trailing backslash is not looked at.
std::string join_path(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

// ---- limits ----------------------------------------------------------------

std::uint64_t parse_limit_value(std::optional<std::string_view> raw, std::uint64_t fallback) {
  // No value, text that is not valid UTF-8, text that parse_decimal_u64 rejects after
  // unicode_trim, and zero all give the fallback. " 500 " gives 500, while "0" and "5k" give the
  // fallback.
  if (!raw) return fallback;
  if (!is_valid_utf8(*raw)) return fallback;
  const std::optional<std::uint64_t> value = parse_decimal_u64(unicode_trim(*raw));
  return value && *value != 0 ? *value : fallback;
}

namespace {
std::uint64_t read_limit_var(const char* name, std::uint64_t fallback) {
  // The variable is read again at each call, so a later change to the environment shows in the
  // next call.
  const char* v = std::getenv(name);
  if (v == nullptr) return fallback;
  return parse_limit_value(std::string_view(v), fallback);
}
}  // namespace

std::uint64_t max_member_bytes() { return read_limit_var(kMaxMemberBytesVar, kDefaultMaxMemberBytes); }

std::uint64_t max_total_bytes() { return read_limit_var(kMaxTotalBytesVar, kDefaultMaxTotalBytes); }

// Reads each variable once. new_gtfs_input keeps this pair, and the declared-size checks use it.
InputLimits read_input_limits() { return InputLimits{max_member_bytes(), max_total_bytes()}; }

// ---- errors ----------------------------------------------------------------

std::string fmt_limit_exceeded(const LimitExceeded& e) {
  // Any kind other than Total is worded as the per-file limit. The Total text names the file that
  // was being read when the shared budget ran out.
  if (e.kind == LimitKind::Total) {
    return fmt::format("archive exceeds the {}-byte total decompression limit while reading '{}'",
                       e.limit, e.file_name);
  }
  return fmt::format("zip member '{}' exceeds the {}-byte per-file limit", e.file_name, e.limit);
}

std::string debug_limit_kind(LimitKind kind) {
  return kind == LimitKind::Total ? "Total" : "Member";
}

// Only '"' and '\' get a backslash, and every other byte passes unchanged. The name a"b\c appears
// as "a\"b\\c".
std::string debug_limit_exceeded(const LimitExceeded& e) {
  std::string quoted;
  quoted.reserve(e.file_name.size() + 2);
  quoted.push_back('"');
  for (char c : e.file_name) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return fmt::format("LimitExceeded {{ kind: {}, file_name: {}, limit: {} }}",
                     debug_limit_kind(e.kind), quoted, e.limit);
}

IoError IoError::os(int code) {
  IoError e;
  e.kind = IoErrorKind::Os;
  e.os_code = code;
  return e;
}

IoError IoError::invalid_data(std::string message) {
  IoError e;
  e.kind = IoErrorKind::InvalidData;
  e.message = std::move(message);
  return e;
}

IoError IoError::limit_exceeded(LimitExceeded payload) {
  IoError e;
  // A limit breach is reported as InvalidData with its formatted text. It keeps the payload, so
  // limit_error_for_member and as_limit_exceeded can tell it apart from other data errors.
  e.kind = IoErrorKind::InvalidData;
  e.message = fmt_limit_exceeded(payload);
  e.limit = std::move(payload);
  return e;
}

IoError IoError::other(std::string message) {
  IoError e;
  e.kind = IoErrorKind::Other;
  e.message = std::move(message);
  return e;
}

std::string fmt_os_error(int code) {
  // The C library's English description, as strerror gives it in the "C"
  // locale. strerror and strerror_r translate it, and the translation reads
  // the locale and the environment (LANGUAGE), which is not safe on a worker
  // thread while another thread may change the environment; this one does
  // neither.
  const char* desc = ::strerrordesc_np(code);
  // strerrordesc_np gives null for a number it does not know, so 9999 gives "Unknown error 9999
  // (os error 9999)".
  if (desc == nullptr) return fmt::format("Unknown error {} (os error {})", code, code);
  return fmt::format("{} (os error {})", desc, code);
}

std::string fmt_io_error(const IoError& e) {
  // Os errors are formatted from their number when displayed. Every other kind carries its text
  // already made.
  if (e.kind == IoErrorKind::Os) return fmt_os_error(e.os_code);
  return e.message;
}

std::string fmt_zip_error(const ZipError& e) {
  switch (e.kind) {
    case ZipErrorKind::Io:
      return fmt_io_error(e.io);
    case ZipErrorKind::InvalidArchive:
      return fmt::format("invalid Zip archive: {}", e.reason);
    case ZipErrorKind::UnsupportedArchive:
      return fmt::format("unsupported Zip archive: {}", e.reason);
    case ZipErrorKind::FileNotFound:
      // This text is fixed and does not name the member.
      return "specified file not found in archive";
  }
  return {};
}

namespace {

std::string_view found_text(GtfsInputError::Found found) noexcept {
  using F = GtfsInputError::Found;
  switch (found) {
    case F::Directory: return "directory";
    case F::SymbolicLink: return "symbolic link";
    case F::Fifo: return "FIFO";
    case F::Device: return "device";
    case F::Socket: return "socket";
    case F::Unknown: break;
  }
  // Unknown, and any value outside the enumerators, read as "something that cannot be examined".
  return "something that cannot be examined";
}

}  // namespace

// Tests run in this order. A mode that matches none of them, a regular file included, gives
// Unknown, which is why both callers test S_ISREG before calling this.
GtfsInputError::Found found_at(unsigned mode) noexcept {
  using F = GtfsInputError::Found;
  if (S_ISDIR(mode)) return F::Directory;
  if (S_ISLNK(mode)) return F::SymbolicLink;
  if (S_ISFIFO(mode)) return F::Fifo;
  // Character and block devices are both reported as Device.
  if (S_ISCHR(mode) || S_ISBLK(mode)) return F::Device;
  if (S_ISSOCK(mode)) return F::Socket;
  return F::Unknown;
}

std::string fmt_gtfs_input_error(const GtfsInputError& e) {
  using E = GtfsInputError;
  // std::visit needs a lambda for each alternative of the variant, or it does not compile.
  return std::visit(
      Overloaded{
          [](const E::MissingPath& v) { return fmt::format("input path does not exist: {}", v.path); },
          [](const E::InvalidPath& v) {
            return fmt::format("input path is neither a file nor a directory: {}", v.path);
          },
          [](const E::InvalidZip& v) { return fmt::format("zip input is not a .zip file: {}", v.path); },
          [](const E::MissingFile& v) { return fmt::format("missing file in input: {}", v.file_name); },
          [](const E::NotAFile& v) {
            return fmt::format("expected file but found {}: {}", found_text(v.found), v.path);
          },
          [](const E::Io& v) { return fmt::format("io error for {}: {}", v.path, fmt_io_error(v.source)); },
          [](const E::ZipArchive& v) {
            return fmt::format("zip archive error for {}: {}", v.path, fmt_zip_error(v.source));
          },
          [](const E::Zip& v) { return fmt::format("zip error for {}: {}", v.name, fmt_zip_error(v.source)); },
          [](const E::IoRead& v) {
            return fmt::format("io error while reading {} from {}: {}", v.file_name, v.path,
                               fmt_io_error(v.source));
          },
          [](const E::Csv& v) {
            // A prepared text is used as it is when present. Otherwise the row error is formatted.
            return fmt::format("csv parse error: {}", v.text ? *v.text : fmt_csv_row_error(v.error));
          },
          [](const E::Json& v) { return fmt::format("json parse error for {}: {}", v.file_name, v.source); },
      },
      e.variant());
}

// ---- the opened input ------------------------------------------------------

ZipArchiveResult open_zip_archive(const std::string& path) { return ZipArchiveReader::open(path); }

ZipArchiveResult zip_archive_of(const GtfsInput& input) {
  // An archive result cached in the input is returned, whether it holds an archive or an open
  // error. Only an input without one opens the path again, and it does so at every call.
  if (input.archive) return *input.archive;
  return open_zip_archive(input.path);
}

GtfsInput new_gtfs_input(const InputLocation& location, const InputLimits& limits,
                         std::optional<ZipArchiveResult> archive) {
  GtfsInput input;
  input.path = location.path;
  // The budget starts at the total limit. Copies of this input share it through the shared_ptr, so
  // every reader made from any copy draws from one counter.
  input.budget = std::make_shared<DecompressionBudget>(limits.total_bytes);
  input.ledger = std::make_shared<BudgetLedger>();
  input.is_directory = location.is_directory;
  input.limits = limits;
  // A directory input never gets an archive. For a zip, a failed open is stored as the result, so
  // the error shows at each later use and not here.
  if (!input.directory()) {
    input.archive = archive ? std::move(archive) : open_zip_archive(location.path);
  }
  return input;
}

int open_retrying(const char* path, int flags, unsigned mode,
                  const std::function<bool()>& go_on) {
  for (;;) {
    const int fd = ::open(path, flags, static_cast<mode_t>(mode));
    // Only EINTR is retried. Once go_on, when given, returns false, the call gives -1 with errno
    // still EINTR.
    if (fd >= 0 || errno != EINTR || (go_on && !go_on())) return fd;
  }
}

// ---- readers ---------------------------------------------------------------

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<std::size_t> FileReader::read(char* buf, std::size_t len) {
  // A zero length returns 0 without a system call, which callers read as end of data.
  if (len == 0) return std::size_t{0};
  for (;;) {
    const ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR is retried without limit. Any other failure carries its errno.
    if (errno != EINTR) return err(IoError::os(errno));
  }
}

// Takes the whole count or nothing. When the compare-exchange fails, value is reloaded and the
// loop tests it again. With a budget of 100, a draw of 60 leaves 40 and succeeds. A draw of 50
// then fails and leaves 40.
bool draw_from_budget(DecompressionBudget& budget, std::uint64_t count) noexcept {
  std::uint64_t value = budget.load(std::memory_order_relaxed);
  while (value >= count) {
    if (budget.compare_exchange_weak(value, value - count, std::memory_order_relaxed)) return true;
  }
  return false;
}

LimitedMemberReader::LimitedMemberReader(std::unique_ptr<ByteReader> inner, std::string file_name,
                                         std::shared_ptr<DecompressionBudget> budget,
                                         std::uint64_t member_limit, std::uint64_t total_limit,
                                         std::shared_ptr<BudgetLedger> ledger)
    : inner_(std::move(inner)),
      file_name_(std::move(file_name)),
      budget_(std::move(budget)),
      ledger_(std::move(ledger)),
      remaining_(member_limit),
      member_limit_(member_limit),
      total_limit_(total_limit) {}

IoResult<std::size_t> LimitedMemberReader::read(char* buf, std::size_t len) {
  if (len == 0) return std::size_t{0};
  // The read is clamped to one byte more than the member may still have. A member one byte over
  // its limit is then caught at once, without reading far past the limit: with remaining 10 and
  // len 4096, at most 11 bytes are asked for. A reader whose remaining is kNoReadCap is not
  // clamped.
  if (remaining_ != kNoReadCap && static_cast<std::uint64_t>(len) > remaining_ + 1) {
    len = static_cast<std::size_t>(remaining_ + 1);
  }
  IoResult<std::size_t> r = inner_->read(buf, len);
  if (!r) return r;
  const std::size_t n = *r;
  // End of data draws nothing from the budget.
  if (n == 0) return n;
  // Bytes over the member limit are neither taken off remaining_ nor drawn from the budget.
  if (static_cast<std::uint64_t>(n) > remaining_) {
    return err(IoError::limit_exceeded(LimitExceeded{LimitKind::Member, file_name_, member_limit_}));
  }
  remaining_ -= n;
  // The budget is drawn only after the member check has passed. A failed draw takes nothing and is
  // counted in the ledger, and the bytes already copied into buf are reported as an error.
  if (!draw_from_budget(*budget_, n)) {
    if (ledger_) ledger_->failed_draws.fetch_add(1, std::memory_order_relaxed);
    return err(IoError::limit_exceeded(LimitExceeded{LimitKind::Total, file_name_, total_limit_}));
  }
  // drawn_ is what give_back can return later.
  drawn_ += n;
  return n;
}

// Returns every byte this reader drew and records the amount in the ledger. remaining_ is not
// restored. A second call does nothing, because drawn_ is zeroed.
void LimitedMemberReader::give_back() noexcept {
  if (drawn_ == 0) return;
  budget_->fetch_add(drawn_, std::memory_order_relaxed);
  if (ledger_) ledger_->given_back.fetch_add(drawn_, std::memory_order_relaxed);
  drawn_ = 0;
}

BufferedMemberReader::BufferedMemberReader(std::unique_ptr<ByteReader> inner, std::size_t capacity)
    : inner_(std::move(inner)), buf_(std::max<std::size_t>(capacity, 1)) {}

IoResult<std::span<const char>> BufferedMemberReader::fill_buf() {
  // The buffer is refilled only once it is empty, and the refill starts again at its front. An
  // empty span means the input has ended.
  if (pos_ >= end_) {
    IoResult<std::size_t> r = inner_->read(buf_.data(), buf_.size());
    if (!r) return err(std::move(r).error());
    pos_ = 0;
    end_ = *r;
  }
  return std::span<const char>(buf_.data() + pos_, end_ - pos_);
}

// Consuming more than is buffered only empties the buffer.
void BufferedMemberReader::consume(std::size_t n) noexcept { pos_ = std::min(end_, pos_ + n); }

IoResult<std::span<const char>> BufferedMemberReader::fill_until(std::size_t min) {
  // The minimum is capped at the capacity, so a request larger than the buffer waits for a full
  // buffer at most. At end of input the span may be shorter than min.
  min = std::min(min, buf_.size());
  if (end_ - pos_ < min) {
    // Unread bytes move to the front so the reads can fill the rest. With capacity 8, pos 6, end 8
    // and min 4, two bytes move to the front and the read goes into [2, 8).
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    while (end_ < min) {
      IoResult<std::size_t> r = inner_->read(buf_.data() + end_, buf_.size() - end_);
      if (!r) return err(std::move(r).error());
      if (*r == 0) break;
      end_ += *r;
    }
  }
  return std::span<const char>(buf_.data() + pos_, end_ - pos_);
}

IoResult<std::size_t> BufferedMemberReader::read(char* buf, std::size_t len) {
  if (len == 0) return std::size_t{0};
  // A large read with nothing buffered bypasses the buffer.
  if (pos_ >= end_ && len >= buf_.size()) return inner_->read(buf, len);
  // Otherwise only buffered bytes are handed over, so a read may return fewer than len bytes
  // before the end.
  IoResult<std::span<const char>> avail = fill_buf();
  if (!avail) return err(std::move(avail).error());
  const std::size_t n = std::min(len, avail->size());
  if (n > 0) std::memcpy(buf, avail->data(), n);
  consume(n);
  return n;
}

// ---- limit errors ----------------------------------------------------------

GtfsInputError member_too_large_error(std::string_view path, std::string_view name,
                                      std::uint64_t size, std::uint64_t limit) {
  // The error is built as InvalidData without a limit payload, so as_limit_exceeded does not
  // recognise it.
  return GtfsInputError::IoRead{
      std::string(path), std::string(name),
      IoError::invalid_data(
          fmt::format("'{}' is {} bytes, exceeding the {}-byte per-file limit", name, size, limit))};
}

GtfsInputError total_limit_error(std::string_view path, std::string_view name,
                                 std::uint64_t total_limit) {
  return GtfsInputError::IoRead{
      std::string(path), std::string(name),
      IoError::invalid_data(fmt::format(
          "archive exceeds the {}-byte total decompression limit while reading '{}'", total_limit,
          name))};
}

GtfsInputError limit_error_for_member(std::string_view path, std::string_view name,
                                      std::uint64_t member_limit, std::uint64_t total_limit,
                                      const IoError& error) {
  // The payload's kind picks the message. Errors without a payload pass through as plain read
  // errors.
  if (error.limit) {
    if (error.limit->kind == LimitKind::Total) return total_limit_error(path, name, total_limit);
    // The real size is unknown here: all we know is that it passed the limit.
    const std::uint64_t size = member_limit == UINT64_MAX ? UINT64_MAX : member_limit + 1;
    return member_too_large_error(path, name, size, member_limit);
  }
  return GtfsInputError::IoRead{std::string(path), std::string(name), error};
}

// ---- reading whole members -------------------------------------------------

// The total limit, not what is left of the budget: members are read side by
// side, and a check against the budget's current value would depend on how
// far the others had got. It would also fail a member whose archive declares
// its size honestly before reading, where the same member under a smaller
// declared size fails only while reading, with other notices. What is left
// is enforced by the reads themselves.
std::optional<GtfsInputError> check_declared_size(std::string_view path, std::string_view name,
                                                  std::uint64_t declared, const GtfsInput& input) {
  // The member limit is checked first, so a declared size over both limits gets the per-file
  // error.
  if (declared > input.limits.member_bytes) {
    return member_too_large_error(path, name, declared, input.limits.member_bytes);
  }
  if (declared > input.limits.total_bytes) {
    return total_limit_error(path, name, input.limits.total_bytes);
  }
  return std::nullopt;
}

namespace {

// Reads `reader` to its end into a buffer that starts at `initial` bytes and
// grows as bytes arrive. A full buffer is grown only once a small probe read
// shows that more bytes follow, so a buffer reserved at the exact size is
// never reallocated. No read goes past `cap` bytes: once that many have
// come, reading stops and the result is none.
IoResult<std::optional<std::string>> read_to_end(ByteReader& reader, std::size_t initial,
                                                 std::uint64_t cap = kNoReadCap) {
  // The cap is clamped to SIZE_MAX so it fits a size_t where that type is narrower.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(cap, SIZE_MAX));
  std::string buf;
  buf.resize(std::min(initial, limit));
  std::size_t filled = 0;
  for (;;) {
    // Reaching the cap gives none even when the data ends exactly there. With cap 100, a 100-byte
    // member gives none, because the end is never read.
    if (filled >= limit) return std::optional<std::string>();
    if (filled == buf.size()) {
      // The buffer is full. A probe of up to 8 KiB, bounded by what the cap still allows, decides
      // whether to grow the buffer at all.
      char probe[8192];
      IoResult<std::size_t> r = reader.read(probe, std::min(sizeof probe, limit - filled));
      if (!r) return err(std::move(r).error());
      if (*r == 0) break;
      // The buffer grows to the larger of double its size and filled plus 64 KiB, bounded by the
      // cap but never below what the probe brought. A full 1000-byte buffer with a 500-byte probe
      // grows to 66536 bytes, and filled becomes 1500.
      const std::size_t grown = std::max<std::size_t>(buf.size() * 2, filled + 65536);
      buf.resize(std::max(std::min(grown, limit), filled + *r));
      std::memcpy(buf.data() + filled, probe, *r);
      filled += *r;
      continue;
    }
    IoResult<std::size_t> r = reader.read(buf.data() + filled, buf.size() - filled);
    if (!r) return err(std::move(r).error());
    if (*r == 0) break;
    filled += *r;
  }
  // Spare capacity from growth is cut back to the bytes actually read.
  buf.resize(filled);
  return std::optional<std::string>(std::move(buf));
}

}  // namespace

InputResult<std::string> read_file_limited(const std::string& path, std::string_view name,
                                           const GtfsInput& input) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return err(GtfsInputError::Io{path, IoError::os(errno)});
  const auto declared = static_cast<std::uint64_t>(st.st_size);
  // The size stat reports is checked before the file is opened, so an oversized file is refused
  // without reading.
  if (auto e = check_declared_size(path, name, declared, input)) return err(std::move(*e));
  // No link is followed, and a FIFO swapped in after the type check cannot
  // block the open.
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return err(GtfsInputError::Io{path, IoError::os(errno)});
  std::unique_ptr<FileReader> file;
  try {
    file = std::make_unique<FileReader>(fd);
  } catch (...) {
    ::close(fd);  // not owned by a reader yet
    throw;
  }
  struct stat fst;
  // fstat examines the file that was opened, so anything that replaced the path after the stat
  // call is refused here. From here on, the FileReader closes the descriptor on every return.
  if (::fstat(fd, &fst) != 0) return err(GtfsInputError::Io{path, IoError::os(errno)});
  if (!S_ISREG(fst.st_mode)) return err(GtfsInputError::NotAFile{path, found_at(fst.st_mode)});
  LimitedMemberReader reader(std::move(file), std::string(name), input.budget,
                             input.limits.member_bytes, input.limits.total_bytes, input.ledger);
  // The stat size is the first allocation, so a file that keeps its size fills the buffer without
  // growing. No cap is given, and the optional is dereferenced unchecked.
  IoResult<std::optional<std::string>> r = read_to_end(reader, static_cast<std::size_t>(declared));
  if (!r) {
    return err(limit_error_for_member(path, name, input.limits.member_bytes,
                                      input.limits.total_bytes, r.error()));
  }
  return std::move(**r);
}

namespace {

// Reads an opened zip entry under the limits, up to `cap` bytes (see
// read_member_below).
InputResult<std::optional<std::string>> read_zip_entry_below(std::unique_ptr<ByteReader> entry,
                                                             std::uint64_t declared_size,
                                                             std::string_view name,
                                                             const GtfsInput& input,
                                                             std::uint64_t cap) {
  // The declared size from the archive is checked before anything is decompressed.
  if (auto e = check_declared_size(input.path, name, declared_size, input)) {
    return err(std::move(*e));
  }
  std::unique_ptr<LimitedMemberReader> reader =
      new_limited_member_reader(std::move(entry), name, input.limits.member_bytes, input);
  // The declared size is only a hint for the first allocation, and a small one.
  constexpr std::uint64_t kInitialCap = 1 << 20;
  // The cap applies only here, while the limits inside the reader apply as always.
  IoResult<std::optional<std::string>> r =
      read_to_end(*reader, static_cast<std::size_t>(std::min(declared_size, kInitialCap)), cap);
  if (!r) {
    return err(limit_error_for_member(input.path, name, input.limits.member_bytes,
                                      input.limits.total_bytes, r.error()));
  }
  // The bytes read are dropped: the budget is as if they had never been read.
  if (!r->has_value()) reader->give_back();
  // None means the cap was reached. A failed read returns before give_back, so the bytes it drew
  // stay drawn.
  return std::move(r).value();
}

}  // namespace

InputResult<std::string> read_zip_member_limited(std::unique_ptr<ByteReader> entry,
                                                 std::uint64_t declared_size, std::string_view name,
                                                 const GtfsInput& input) {
  InputResult<std::optional<std::string>> r =
      read_zip_entry_below(std::move(entry), declared_size, name, input, kNoReadCap);
  if (!r) return err(std::move(r).error());
  return std::move(**r);
}

// ---- directories -----------------------------------------------------------

namespace {

struct DirCloser {
  // Lets DirPtr close the directory stream on every return.
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct RawDirEntry {
  std::string name;  // the file name's bytes
  // d_type as readdir reports it, which is DT_UNKNOWN when the file system does not say.
  unsigned char type = DT_UNKNOWN;
};

struct DirListing {
  DirPtr dir;
  std::vector<RawDirEntry> entries;
};

// Lists a directory (without "." and ".."), in the system's order. On
// failure returns the error number.
Result<DirListing, int> list_dir(const std::string& path) {
  // The DIR stays open in the result, so is_regular_entry can fstatat relative to it.
  DirListing out;
  out.dir.reset(::opendir(path.c_str()));
  if (!out.dir) return err(errno);
  for (;;) {
    // readdir gives null both at the end and on error. Only errno, cleared before each call, tells
    // the two apart.
    errno = 0;
    const dirent* d = ::readdir(out.dir.get());
    if (d == nullptr) {
      if (errno != 0) return err(errno);
      break;
    }
    const std::string_view n(d->d_name);
    if (n == "." || n == "..") continue;
    out.entries.push_back(RawDirEntry{std::string(n), d->d_type});
  }
  return out;
}

// Whether the entry itself (a link not followed) is a regular file; the
// error number when its type cannot be learnt.
Result<bool, int> is_regular_entry(DIR* dir, const RawDirEntry& e) {
  // A known d_type is used as it is, so a symbolic link (DT_LNK) counts as not regular, even one
  // that points to a file.
  if (e.type != DT_UNKNOWN) return e.type == DT_REG;
  struct stat st;
  // Looked up relative to the open directory, with the link not followed, matching the d_type
  // rule.
  if (::fstatat(::dirfd(dir), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return err(errno);
  return S_ISREG(st.st_mode);
}

InputResult<std::vector<std::string>> list_dir_names(const GtfsInput& input) {
  Result<DirListing, int> listing = list_dir(input.path);
  if (!listing) return err(GtfsInputError::Io{input.path, IoError::os(listing.error())});
  std::vector<std::string> names;
  for (const RawDirEntry& e : listing->entries) {
    Result<bool, int> regular = is_regular_entry(listing->dir.get(), e);
    if (!regular) return err(GtfsInputError::Io{input.path, IoError::os(regular.error())});
    // Only regular entries are listed, under lossy UTF-8 names. One entry whose type cannot be
    // read fails the whole listing.
    if (*regular) names.push_back(utf8_lossy(e.name));
  }
  return names;
}

InputResult<MemberSizeMap> list_dir_sizes(const GtfsInput& input) {
  Result<DirListing, int> listing = list_dir(input.path);
  if (!listing) return err(GtfsInputError::Io{input.path, IoError::os(listing.error())});
  MemberSizeMap sizes;
  for (const RawDirEntry& e : listing->entries) {
    const std::string full = join_path(input.path, e.name);
    Result<bool, int> regular = is_regular_entry(listing->dir.get(), e);
    if (!regular) return err(GtfsInputError::Io{full, IoError::os(regular.error())});
    if (!*regular) continue;
    struct stat st;
    // The entry is already known not to be a link, so stat here gives its own size. Two raw names
    // with the same lossy form keep the later entry's size.
    if (::stat(full.c_str(), &st) != 0) return err(GtfsInputError::Io{full, IoError::os(errno)});
    sizes[utf8_lossy(e.name)] = static_cast<std::uint64_t>(st.st_size);
  }
  return sizes;
}

// A path that exists: a regular file (the path itself, a final link not
// followed) is read, anything else is no file.
InputResult<std::string> read_dir_path(const std::string& full, std::string_view name,
                                       const GtfsInput& input) {
  struct stat st;
  if (::lstat(full.c_str(), &st) != 0) {
    // A failed lstat is reported as no file of unknown kind, not as an I/O error.
    return err(GtfsInputError::NotAFile{full, GtfsInputError::Found::Unknown});
  }
  if (!S_ISREG(st.st_mode)) return err(GtfsInputError::NotAFile{full, found_at(st.st_mode)});
  return read_file_limited(full, name, input);
}

// Orders entries by their UTF-8 (lossy) names, byte by byte, unsigned.
bool member_entry_less(const std::string& a, const std::string& b) noexcept {
  return std::string_view(a) < std::string_view(b);  // char_traits<char> compares as unsigned
}

InputResult<std::string> read_dir_member(const GtfsInput& input, std::string_view name) {
  const std::string full = join_path(input.path, name);
  struct stat st;
  // stat follows links, but read_dir_path then judges the entry itself with lstat. A link at the
  // exact name therefore gives NotAFile, and the case-insensitive search is never tried.
  if (::stat(full.c_str(), &st) == 0) return read_dir_path(full, name, input);

  // ascii_iequals is given the lowercased name, so only the entry's case can vary.
  const std::string wanted = ascii_lower(name);
  Result<DirListing, int> listing = list_dir(input.path);
  if (!listing) return err(GtfsInputError::Io{input.path, IoError::os(listing.error())});
  struct Keyed {
    std::string key;  // lossy UTF-8 name
    const RawDirEntry* entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(listing->entries.size());
  for (const RawDirEntry& e : listing->entries) keyed.push_back(Keyed{utf8_lossy(e.name), &e});
  // Sorting by lossy name, stably, makes the chosen match independent of directory order. For
  // "stops.txt", both "STOPS.TXT" and "Stops.txt" match, and "STOPS.TXT" comes first because 'T'
  // (0x54) sorts before 't' (0x74).
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return member_entry_less(a.key, b.key);
  });
  for (const Keyed& k : keyed) {
    Result<bool, int> regular = is_regular_entry(listing->dir.get(), *k.entry);
    if (!regular) return err(GtfsInputError::Io{input.path, IoError::os(regular.error())});
    // Names that are not valid UTF-8 are skipped, so a match never depends on a lossy replacement.
    if (!*regular || !is_valid_utf8(k.entry->name)) continue;
    if (ascii_iequals(k.entry->name, wanted)) {
      // The entry is read under its real name, but errors report the requested name.
      return read_dir_path(join_path(input.path, k.entry->name), name, input);
    }
  }
  return err(GtfsInputError::MissingFile{std::string(name)});
}

// ---- zip members -----------------------------------------------------------

// The top-level entry for `name`: the exact name (the first one when it is
// listed twice), else the first ASCII case-insensitive match in archive order.
std::optional<std::uint64_t> pick_zip_entry(const std::vector<ZipEntryInfo>& entries,
                                            std::string_view name) {
  std::optional<std::uint64_t> folded;
  for (const ZipEntryInfo& e : entries) {
    // Entries inside subfolders are never picked.
    if (!e.top_level) continue;
    if (e.name == name) return e.index;
    // Only the first case-folded match is remembered, and a later exact match still wins. For
    // "stops.txt", entries "STOPS.TXT" and then "stops.txt" pick the second.
    if (!folded && ascii_iequals(e.name, name)) folded = e.index;
  }
  return folded;
}

InputResult<std::optional<std::string>> read_zip_member(const GtfsInput& input,
                                                        std::string_view name, std::uint64_t cap) {
  const ZipArchiveResult archive = zip_archive_of(input);
  if (!archive) return err(archive.error());
  const ZipArchiveReader& reader = **archive;
  const std::optional<std::uint64_t> index = pick_zip_entry(reader.entries(), name);
  if (!index) return err(GtfsInputError::MissingFile{std::string(name)});
  auto entry = reader.open_entry(*index);
  if (!entry) return err(zip_error_for_member(name, std::move(entry).error()));
  // The declared size comes from the chosen entry's listing.
  return read_zip_entry_below(std::move(entry).value(), reader.entries()[*index].size, name, input,
                              cap);
}

}  // namespace

// ---- listing ---------------------------------------------------------------

InputResult<std::vector<std::string>> list_member_names(const GtfsInput& input) {
  if (input.directory()) return list_dir_names(input);
  const ZipArchiveResult archive = zip_archive_of(input);
  if (!archive) return err(archive.error());
  std::vector<std::string> names;
  for (const ZipEntryInfo& e : (*archive)->entries()) {
    // A name listed twice in the archive appears twice here.
    if (e.top_level) names.push_back(e.name);
  }
  return names;
}

InputResult<MemberSizeMap> list_input_sizes(const GtfsInput& input) {
  if (input.directory()) return list_dir_sizes(input);
  const ZipArchiveResult archive = zip_archive_of(input);
  if (!archive) return err(archive.error());
  MemberSizeMap sizes;
  for (const ZipEntryInfo& e : (*archive)->entries()) {
    // The first of duplicates: the entry a read of the name takes.
    if (e.top_level) sizes.try_emplace(e.name, e.size);
  }
  return sizes;
}

InputResult<bool> has_gtfs_file_in_subfolder(const GtfsInput& input) {
  const ZipArchiveResult archive = zip_archive_of(input);
  if (!archive) return err(archive.error());
  // The known names are compared ASCII case-insensitively against the last path part.
  const std::span<const std::string_view> known = known_file_names();
  for (const ZipEntryInfo& e : (*archive)->entries()) {
    const std::string_view n = e.name;
    // Empty names, directory entries that end in a separator and top-level names are skipped.
    if (n.empty() || is_separator(n.back()) || !has_separator(n)) continue;
    const std::size_t cut = n.find_last_of("/\\");
    // Only the part after the last '/' or '\' is compared, so "feed/x/" plus a known name counts
    // as well as "feed/" plus one.
    const std::string_view last = n.substr(cut + 1);
    for (std::string_view k : known) {
      if (ascii_iequals(last, k)) return true;
    }
  }
  return false;
}

InputResult<std::string> read_member(const GtfsInput& input, std::string_view name) {
  // Directory reads take no cap.
  if (input.directory()) return read_dir_member(input, name);
  InputResult<std::optional<std::string>> r = read_zip_member(input, name, kNoReadCap);
  if (!r) return err(std::move(r).error());
  return std::move(**r);
}

InputResult<std::optional<std::string>> read_member_below(const GtfsInput& input,
                                                          std::string_view name,
                                                          std::uint64_t cap) {
  if (input.directory()) {
    // A directory member is read whole whatever the cap, so the result always holds a string. The
    // cap limits zip entries only.
    InputResult<std::string> r = read_dir_member(input, name);
    if (!r) return err(std::move(r).error());
    return std::optional<std::string>(std::move(r).value());
  }
  return read_zip_member(input, name, cap);
}

// ---- streaming pieces ------------------------------------------------------

InputResult<std::optional<std::uint64_t>> find_zip_member(const ZipArchiveReader& archive,
                                                          std::string_view name) {
  // Nothing here can fail, and a missing name gives none.
  return pick_zip_entry(archive.entries(), name);
}

std::unique_ptr<LimitedMemberReader> new_limited_member_reader(
    std::unique_ptr<ByteReader> entry, std::string_view name, std::uint64_t member_limit,
    const GtfsInput& input) {
  // The member limit is passed in, while the budget, the total limit and the ledger come from the
  // input.
  return std::make_unique<LimitedMemberReader>(std::move(entry), std::string(name), input.budget,
                                               member_limit, input.limits.total_bytes,
                                               input.ledger);
}

std::unique_ptr<BufferedMemberReader> buffer_member_reader(
    std::unique_ptr<LimitedMemberReader> reader) {
  // The buffer takes whatever default capacity BufferedMemberReader's declaration gives.
  return std::make_unique<BufferedMemberReader>(std::move(reader));
}

GtfsInputError zip_error_for_member(std::string_view name, ZipError error) {
  return GtfsInputError::Zip{std::string(name), std::move(error)};
}

std::optional<IoError> as_limit_exceeded(const IoError* error) {
  // Only the payload is kept, and the message is built again from it. A null pointer or an error
  // without a payload gives none.
  if (error == nullptr || !error->limit) return std::nullopt;
  return IoError::limit_exceeded(*error->limit);
}

GtfsInputError stream_io_error(const GtfsInput& input, std::string_view name,
                               std::uint64_t member_limit, const IoError& error) {
  // Limit breaches get the same input errors as whole-member reads. Other I/O failures become CSV
  // row errors carrying the I/O text.
  if (error.limit) {
    return limit_error_for_member(input.path, name, member_limit, input.limits.total_bytes, error);
  }
  return GtfsInputError::Csv{row_error_from_io_error(name, fmt_io_error(error))};
}

GtfsInputError stream_csv_error(const GtfsInput& input, std::string_view name,
                                std::uint64_t member_limit, const CsvTokenizerError& error,
                                const IoError* io_cause) {
  // A CSV error caused by a limit breach in the underlying reader is reported as the limit error
  // instead.
  if (std::optional<IoError> limit = as_limit_exceeded(io_cause)) {
    return limit_error_for_member(input.path, name, member_limit, input.limits.total_bytes, *limit);
  }
  // The row error is built with no position.
  return GtfsInputError::Csv{row_error_from_read_error(name, std::nullopt, error)};
}

// ---- known names -----------------------------------------------------------

std::span<const std::string_view> known_file_names() noexcept { return kFeedFileNames; }

std::unordered_set<std::string> build_known_file_names() {
  std::unordered_set<std::string> set;
  // The set is lowercased, so a lookup with a lowercased name ignores ASCII case.
  for (std::string_view n : kFeedFileNames) set.insert(ascii_lower(n));
  return set;
}

// ---- inventory -------------------------------------------------------------

struct UnknownFile {
  // An info notice that carries the unknown name.
  static constexpr NoticeKindInfo kind{"unknown_file", NoticeSeverity::Info,
                                       "unknown file in input"};
  Field<"filename", std::string_view> filename;
};

struct InvalidInputFilesInSubfolder {
  // An error notice with no fields, added at most once per scan.
  static constexpr NoticeKindInfo kind{"invalid_input_files_in_subfolder", NoticeSeverity::Error,
                                       "GTFS file found in subfolder"};
};

InputResult<std::vector<ValidationNotice>> scan_input_files(const InputLocation& location,
                                                            const InputLimits& limits) {
  // Builds a fresh input with its own budget and, for a zip, its own archive.
  return scan_input_files(new_gtfs_input(location, limits));
}

InputResult<std::vector<ValidationNotice>> scan_input_files(const GtfsInput& input) {
  InputResult<std::vector<std::string>> names = list_member_names(input);
  if (!names) return err(std::move(names).error());
  const std::unordered_set<std::string> known = build_known_file_names();
  std::vector<ValidationNotice> notices;
  for (const std::string& listed : *names) {
    // The part after the last separator, "\" counting as "/".
    const std::size_t cut = listed.find_last_of("/\\");
    const std::string_view part =
        cut == std::string::npos ? std::string_view(listed) : std::string_view(listed).substr(cut + 1);
    // .DS_Store is passed over in any ASCII case and at any depth.
    if (part.size() == 9 && ascii_iequals(part, ".ds_store")) continue;
    // A known name in any ASCII case raises no notice.
    if (known.count(ascii_lower(part)) != 0) continue;
    notices.push_back(make_notice(UnknownFile{.filename = part}));
  }
  // Only a zip is checked for subfolders. A directory listing holds only regular files at its top
  // level.
  if (!input.directory()) {
    InputResult<bool> nested = has_gtfs_file_in_subfolder(input);
    if (!nested) return err(std::move(nested).error());
    if (*nested) {
      notices.push_back(make_notice(InvalidInputFilesInSubfolder{}));
    }
  }
  return notices;
}

}  // namespace orvel
