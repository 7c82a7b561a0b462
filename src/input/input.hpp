// Access to the feed input: a directory or a zip archive, opened as a
// `GtfsInput` together with the run's decompression limits.
//
// Every byte of a feed is read through here. A member is read whole with
// `read_member`, or streamed through a `LimitedMemberReader` (optionally
// behind the 1 MiB `BufferedMemberReader`). Both limits are enforced on the
// bytes actually produced, not on the sizes an archive declares: the
// per-member limit caps one member, and the run's total budget (a shared
// atomic counter) caps everything the run decompresses, on any thread.
// Beside the budget, the run's `BudgetLedger` counts the draws that failed
// and the bytes given back, from which the load tells whether the order in
// which members were read side by side could have changed its result.
//
// The limits are read from the environment once per run, by whoever starts
// the run (`read_input_limits`), and are carried by the `GtfsInput` to every
// read, reader and error text of that run; no reader thread reads the
// environment.
//
// A zip archive's directory is read once per run, by libzip, when the input
// is opened (`open_zip_archive`); every listing and member read of the run
// uses that one `ZipArchiveReader`, on any thread. Names and declared sizes
// come from the central directory; an entry is opened only when its content
// is read, so an entry that cannot be opened fails only the read of that
// entry. An archive that libzip refuses as a whole because of single entries
// is opened without them (zip_lenient.hpp): those entries are listed, and
// only reading them fails. The file is opened once: its directory, read
// leniently or not, and every entry's content come from that one open file,
// never from its path again.
//
// Entry content is read from the archive's bytes by our own reader, which
// reproduces the results of the libzip version it was written against
// (zip_entry.hpp), when the module was built against that version and runs
// with it (zip_library_version.hpp) and the archive tells unambiguously where
// its entries lie. Otherwise libzip reads every entry itself, through its
// handle of the archive, one read at a time.
//
// libzip converts every entry's DOS time with the C library's mktime while
// it reads a directory, and mktime reads the environment (TZ). Reading the
// environment races with a thread that changes it, so a directory is read
// only where the caller knows the environment is safe to read: in the Python
// module, by the thread that starts the run while it holds the interpreter
// lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "checks/csv_validation.hpp"
#include "model/result.hpp"
#include "notice/notice.hpp"

namespace orvel {

// ---- limits ----------------------------------------------------------------

inline constexpr std::uint64_t kDefaultMaxMemberBytes = 4'294'967'296ULL;  // 2^32
inline constexpr std::uint64_t kDefaultMaxTotalBytes = 8'589'934'592ULL;   // 2^33
inline constexpr std::uint64_t kNoReadCap = UINT64_MAX;

inline constexpr const char* kMaxMemberBytesVar = "GTFS_VALIDATOR_MAX_MEMBER_BYTES";
inline constexpr const char* kMaxTotalBytesVar = "GTFS_VALIDATOR_MAX_TOTAL_BYTES";

// Parses the raw value of a limit variable: Unicode White_Space trimmed, an
// optional single "+", then ASCII digits only, fitting in 64 bits. An absent
// value, bytes that are not UTF-8, anything else, and 0 give `fallback`.
std::uint64_t parse_limit_value(std::optional<std::string_view> raw, std::uint64_t fallback);

// The per-member and total limits as the environment sets them right now.
std::uint64_t max_member_bytes();
std::uint64_t max_total_bytes();

// Both limits of one run, read once when the run starts.
struct InputLimits {
  std::uint64_t member_bytes = kDefaultMaxMemberBytes;
  std::uint64_t total_bytes = kDefaultMaxTotalBytes;
};

// Reads both limit variables. Call on the thread that starts a run, before
// any work of that run is handed to other threads.
InputLimits read_input_limits();

// ---- errors ----------------------------------------------------------------

enum class LimitKind : std::uint8_t { Member = 0, Total = 1 };

// The payload of the error a limited reader returns when a limit trips.
struct LimitExceeded {
  LimitKind kind = LimitKind::Member;
  std::string file_name;
  std::uint64_t limit = 0;

  friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
};

// "archive exceeds the {}-byte total decompression limit while reading '{}'"
// or "zip member '{}' exceeds the {}-byte per-file limit".
std::string fmt_limit_exceeded(const LimitExceeded& e);
// "Member" or "Total".
std::string debug_limit_kind(LimitKind kind);
// `LimitExceeded { kind: Member, file_name: "stops.txt", limit: 1000 }`.
std::string debug_limit_exceeded(const LimitExceeded& e);

enum class IoErrorKind : std::uint8_t {
  Os,           // an operating-system error number
  InvalidData,  // made by this system: a limit, or data that cannot be decoded
  Other,        // made by this system, any other reason
};

// An I/O error: either an operating-system error (displayed as the system's
// description followed by " (os error {n})") or one of our own, displayed as
// its message alone. A limit failure carries its `LimitExceeded`.
struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int os_code = 0;
  std::string message;
  std::optional<LimitExceeded> limit;

  static IoError os(int code);
  static IoError invalid_data(std::string message);
  static IoError limit_exceeded(LimitExceeded payload);
  static IoError other(std::string message);
};

std::string fmt_io_error(const IoError& e);
// "Permission denied (os error 13)"; thread-safe.
std::string fmt_os_error(int code);

enum class ZipErrorKind : std::uint8_t {
  Io,                  // reading the archive file failed
  InvalidArchive,      // "invalid Zip archive: {}"
  UnsupportedArchive,  // "unsupported Zip archive: {}"
  FileNotFound,        // "specified file not found in archive"
};

// An error of the zip reader.
struct ZipError {
  ZipErrorKind kind = ZipErrorKind::InvalidArchive;
  IoError io;          // for `Io`
  std::string reason;  // for `InvalidArchive` and `UnsupportedArchive`
};

std::string fmt_zip_error(const ZipError& e);

// An error of the archive library: its error code and, for the codes that
// carry one, the system's error number or the zlib status.
struct ZipLibraryError {
  int code = 0;
  int system = 0;
};

// Everything that can go wrong while opening, listing or reading an input.
class GtfsInputError {
 public:
  enum class Kind : std::uint8_t {
    MissingPath = 0,
    InvalidPath = 1,
    InvalidZip = 2,
    MissingFile = 3,
    NotAFile = 4,
    Io = 5,
    ZipArchive = 6,
    Zip = 7,
    IoRead = 8,
    Csv = 9,
    Json = 10,
  };

  struct MissingPath { std::string path; };
  struct InvalidPath { std::string path; };
  struct InvalidZip { std::string path; };
  struct MissingFile { std::string file_name; };
  // What stands at a member's path instead of a regular file.
  enum class Found : std::uint8_t { Directory, SymbolicLink, Fifo, Device, Socket, Unknown };
  struct NotAFile {
    std::string path;
    Found found = Found::Directory;
  };
  struct Io { std::string path; IoError source; };
  struct ZipArchive { std::string path; ZipError source; };
  struct Zip { std::string name; ZipError source; };
  // `path` is the input path for a zip member and the member's full path for
  // a directory member; `file_name` is the member name that was asked for.
  struct IoRead { std::string path; std::string file_name; IoError source; };
  struct Csv {
    Csv(CsvRowError e) : error(std::move(e)) {}
    // Only the display text of a row error, for callers that have nothing
    // more. The row error itself is what the "csv_parsing_failed" notice is
    // built from, so prefer the constructor above.
    Csv(std::string display_text) : text(std::move(display_text)) {}
    CsvRowError error;
    std::optional<std::string> text;
  };
  // `source` is the display text of the JSON reader's error.
  struct Json { std::string file_name; std::string source; };

  using Variant = std::variant<MissingPath, InvalidPath, InvalidZip, MissingFile, NotAFile, Io,
                               ZipArchive, Zip, IoRead, Csv, Json>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  GtfsInputError(V&& v) : v_(std::forward<V>(v)) {}

  Kind kind() const noexcept { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const noexcept { return v_; }
  template <class V>
  const V* get() const noexcept {
    return std::get_if<V>(&v_);
  }

 private:
  Variant v_;
};

// The display text of an input error, as in a notice or a Python error.
std::string fmt_gtfs_input_error(const GtfsInputError& e);

// What a file mode (as from lstat) says stands at a path that is no regular
// file.
GtfsInputError::Found found_at(unsigned mode) noexcept;

template <class T>
using InputResult = Result<T, GtfsInputError>;
template <class T>
using IoResult = Result<T, IoError>;

// ---- the opened input ------------------------------------------------------

struct InputLocation {
  std::string path;
  std::uint8_t is_directory = 0;  // bit 0: 1 for a directory, 0 for a zip archive
};

// The bytes a run may still decompress. Every read draws its bytes from it,
// all or nothing. It grows again in one case only: a zip member read whole
// that turns out to be large enough to stream stops there and gives back
// what it drew (`LimitedMemberReader::give_back`), so that the member is
// then read as if the archive had declared its size honestly.
using DecompressionBudget = std::atomic<std::uint64_t>;

// What the reads of a run did to its budget, besides taking from it; shared,
// like the budget, by every reader of the run on any thread. Neither count
// ever falls.
struct BudgetLedger {
  // Draws that found the budget short of their count.
  std::atomic<std::uint64_t> failed_draws{0};
  // Bytes given back to the budget.
  std::atomic<std::uint64_t> given_back{0};
};

class ZipArchiveReader;

// A zip input's archive as read at the start of a run, or the error reading
// it met, which every listing and member read of the run then returns.
using ZipArchiveResult = InputResult<std::shared_ptr<const ZipArchiveReader>>;

struct GtfsInput {
  std::string path;
  // Bytes the whole run may still decompress (see DecompressionBudget).
  std::shared_ptr<DecompressionBudget> budget;
  // The failed draws and the bytes given back, for every reader of the run.
  std::shared_ptr<BudgetLedger> ledger;
  std::uint8_t is_directory = 0;
  InputLimits limits;
  // A zip input's archive; none for a directory.
  std::optional<ZipArchiveResult> archive;

  bool directory() const noexcept { return (is_directory & 1) != 0; }
};

// Reads a zip input's archive directory: opens the file (`Io` on failure)
// and reads its central directory (`ZipArchive` on failure), both with the
// given path. Calls into libzip's directory reading, which reads the
// environment: see the top of this file for where to call it.
ZipArchiveResult open_zip_archive(const std::string& path);

// Copies the path and the flag and starts the budget at the total limit,
// with a fresh ledger. A zip input takes `archive` when given; otherwise its
// directory is read here, on the calling thread.
GtfsInput new_gtfs_input(const InputLocation& location, const InputLimits& limits,
                         std::optional<ZipArchiveResult> archive = std::nullopt);

// The archive of a zip input, as it was read when the input was opened (read
// now for an input made without one).
ZipArchiveResult zip_archive_of(const GtfsInput& input);

// Opens `path` with the open(2) `flags` (and `mode`, for a file it
// creates), again when a signal interrupts it, as long as `go_on` (when
// given) says so; -1 with errno set on failure.
int open_retrying(const char* path, int flags, unsigned mode = 0,
                  const std::function<bool()>& go_on = {});

// ---- byte readers ----------------------------------------------------------

// A source of bytes. `read` puts at most `len` bytes into `buf` and returns
// their count; 0 means the end (or an empty buffer).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual IoResult<std::size_t> read(char* buf, std::size_t len) = 0;
};

// An open file; reads are retried when interrupted.
class FileReader final : public ByteReader {
 public:
  explicit FileReader(int fd) noexcept : fd_(fd) {}
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  IoResult<std::size_t> read(char* buf, std::size_t len) override;

 private:
  int fd_;
};

// One entry of an archive's central directory.
struct ZipEntryInfo {
  std::uint64_t index = 0;
  std::string name;       // decoded strictly by the language-encoding flag, as UTF-8
  std::uint64_t size = 0;  // declared uncompressed size
  bool top_level = false;  // a file name without "/" or "\"
};

class ArchiveBytes;
struct ZipEntryLayout;

// An opened zip archive with the table of its entries, built once from the
// central directory. Immutable once opened: one reader serves every thread
// of a run, and entries may be read side by side.
class ZipArchiveReader {
 public:
  // Opens the archive file (`Io` on failure) and reads it as
  // `from_descriptor` does.
  static InputResult<std::shared_ptr<const ZipArchiveReader>> open(const std::string& path);

  // Reads the archive of the file open at `fd`, which it takes over (the
  // caller never closes it, whatever the outcome): its central directory
  // (`ZipArchive` on failure) and later every entry come from that one open
  // file; `path` only names it in errors and is never opened. Calls into
  // libzip's directory reading (see the top of this file).
  static InputResult<std::shared_ptr<const ZipArchiveReader>> from_descriptor(
      int fd, const std::string& path);

  ~ZipArchiveReader();
  ZipArchiveReader(const ZipArchiveReader&) = delete;
  ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

  const std::vector<ZipEntryInfo>& entries() const noexcept { return entries_; }

  // Opens one entry for reading; its reader decompresses as it is read.
  // Only stored and deflated entries are supported; anything else,
  // encryption, or a local header past the end of the archive fails.
  Result<std::unique_ptr<ByteReader>, ZipError> open_entry(std::uint64_t index) const;

  // Whether entries are read through libzip's own handle, one read at a
  // time, because the archive does not tell unambiguously where they lie.
  bool reads_through_library() const noexcept { return library_ != nullptr; }

  // libzip's handle of the archive with its lock (zip_archive.cpp).
  struct Library;

 private:
  ZipArchiveReader();
  static constexpr std::uint64_t kRefusedEntry = UINT64_MAX;
  std::vector<ZipEntryInfo> entries_;
  std::vector<ZipEntryLayout> layouts_;
  // Each entry's index in the library's archive, or kRefusedEntry for an
  // entry the library refused (its error is `refused_error_`).
  std::vector<std::uint64_t> library_index_;
  ZipLibraryError refused_error_;
  std::shared_ptr<const ArchiveBytes> bytes_;
  std::shared_ptr<Library> library_;
};

// Enforces the per-member limit and draws every byte it yields from the
// run's shared budget.
class LimitedMemberReader final : public ByteReader {
 public:
  // `ledger` (none: nothing is counted) is the run's, beside `budget`.
  LimitedMemberReader(std::unique_ptr<ByteReader> inner, std::string file_name,
                      std::shared_ptr<DecompressionBudget> budget, std::uint64_t member_limit,
                      std::uint64_t total_limit, std::shared_ptr<BudgetLedger> ledger = {});

  // Asks the inner source for at most `remaining` + 1 bytes (no cap when
  // `remaining` is the maximum). More than `remaining` trips the member
  // limit; a budget short of the count trips the total limit, and the
  // ledger counts the failed draw. A failed read takes nothing from the
  // budget.
  IoResult<std::size_t> read(char* buf, std::size_t len) override;

  // Returns every byte this reader has drawn to the budget (the ledger
  // counts them), for a read that is dropped to start over another way;
  // read no further after it.
  void give_back() noexcept;

  const std::string& file_name() const noexcept { return file_name_; }
  std::uint64_t remaining() const noexcept { return remaining_; }
  std::uint64_t member_limit() const noexcept { return member_limit_; }
  std::uint64_t total_limit() const noexcept { return total_limit_; }
  // The bytes this reader holds drawn from the budget.
  std::uint64_t drawn() const noexcept { return drawn_; }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::string file_name_;
  std::shared_ptr<DecompressionBudget> budget_;
  std::shared_ptr<BudgetLedger> ledger_;
  std::uint64_t remaining_;
  std::uint64_t member_limit_;
  std::uint64_t total_limit_;
  std::uint64_t drawn_ = 0;
};

// Takes `count` from the budget, all or nothing. False when the budget holds
// less than `count`.
bool draw_from_budget(DecompressionBudget& budget, std::uint64_t count) noexcept;

inline constexpr std::size_t kMemberBufferSize = 1 << 20;  // 1 MiB

// A 1 MiB read buffer in front of a reader, for the streaming producer.
class BufferedMemberReader final : public ByteReader {
 public:
  explicit BufferedMemberReader(std::unique_ptr<ByteReader> inner,
                                std::size_t capacity = kMemberBufferSize);

  IoResult<std::size_t> read(char* buf, std::size_t len) override;

  // The buffered bytes, refilled by one inner read when none are left.
  IoResult<std::span<const char>> fill_buf();
  // Marks `n` buffered bytes as used.
  void consume(std::size_t n) noexcept;
  // Reads until at least `min` bytes (at most the capacity) are buffered or
  // the source ends, keeping what was already buffered; returns all buffered
  // bytes. Nothing is lost on an error: the bytes stay buffered.
  IoResult<std::span<const char>> fill_until(std::size_t min);

  std::size_t capacity() const noexcept { return buf_.size(); }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// ---- listing and reading ---------------------------------------------------

using MemberSizeMap = std::unordered_map<std::string, std::uint64_t>;

// The input's top-level file names, in listing order.
InputResult<std::vector<std::string>> list_member_names(const GtfsInput& input);
// Member name (exactly as listed) to size in bytes. A zip entry listed twice
// under one name has the size of the first, the entry a read of that name
// takes.
InputResult<MemberSizeMap> list_input_sizes(const GtfsInput& input);
// Whether a zip archive keeps a known GTFS file inside a folder.
InputResult<bool> has_gtfs_file_in_subfolder(const GtfsInput& input);

// Reads one member whole under the limits: the exact name first, else the
// first name that matches ignoring ASCII case.
InputResult<std::string> read_member(const GtfsInput& input, std::string_view name);

// Reads one member as `read_member` does, except that the read of a zip
// member stops as soon as `cap` bytes have come: it then gives every byte it
// drew back to the budget and returns none, for the caller to read the
// member another way. A directory member is read whole whatever its size.
InputResult<std::optional<std::string>> read_member_below(const GtfsInput& input,
                                                          std::string_view name, std::uint64_t cap);

// Reads the directory member at `path` under the limits.
InputResult<std::string> read_file_limited(const std::string& path, std::string_view name,
                                           const GtfsInput& input);
// Reads an opened zip entry (declared size `declared_size`) under the limits.
InputResult<std::string> read_zip_member_limited(std::unique_ptr<ByteReader> entry,
                                                 std::uint64_t declared_size,
                                                 std::string_view name, const GtfsInput& input);

// The size checks made before a member is read, with the size the input
// declares for it: over the per-member limit, or over the total limit (the
// budget a run starts with, whatever is left of it now), gives the limit's
// error. They read and reserve nothing.
std::optional<GtfsInputError> check_declared_size(std::string_view path, std::string_view name,
                                                  std::uint64_t declared, const GtfsInput& input);

// "'{}' is {} bytes, exceeding the {}-byte per-file limit", as `IoRead`.
GtfsInputError member_too_large_error(std::string_view path, std::string_view name,
                                      std::uint64_t size, std::uint64_t limit);
// "archive exceeds the {}-byte total decompression limit while reading '{}'",
// as `IoRead`.
GtfsInputError total_limit_error(std::string_view path, std::string_view name,
                                 std::uint64_t total_limit);
// Turns an error met while reading a member into an input error: a tripped
// limit into its limit error, anything else into `IoRead`.
GtfsInputError limit_error_for_member(std::string_view path, std::string_view name,
                                      std::uint64_t member_limit, std::uint64_t total_limit,
                                      const IoError& error);

// ---- streaming pieces ------------------------------------------------------

// The index of the top-level entry to stream for `name`: the exact name,
// else the first match ignoring ASCII case in archive order; nothing when
// there is none. Opens no entry.
InputResult<std::optional<std::uint64_t>> find_zip_member(const ZipArchiveReader& archive,
                                                          std::string_view name);

// A limited reader over an opened entry, with the run's budget and total
// limit from `input`.
std::unique_ptr<LimitedMemberReader> new_limited_member_reader(
    std::unique_ptr<ByteReader> entry, std::string_view name, std::uint64_t member_limit,
    const GtfsInput& input);

std::unique_ptr<BufferedMemberReader> buffer_member_reader(
    std::unique_ptr<LimitedMemberReader> reader);

// `Zip` with the requested name.
GtfsInputError zip_error_for_member(std::string_view name, ZipError error);

// A copy of the limit failure inside an I/O error, as a new I/O error of
// kind invalid data; nothing for any other error.
std::optional<IoError> as_limit_exceeded(const IoError* error);

// An I/O error met while streaming a member's header: a limit failure
// becomes its limit error (as `limit_error_for_member` with the input path),
// anything else `Csv` holding the I/O error's row error.
GtfsInputError stream_io_error(const GtfsInput& input, std::string_view name,
                               std::uint64_t member_limit, const IoError& error);

// A CSV tokenizer error met while streaming a member's header. When the
// tokenizer failed because its reader failed, `io_cause` is that reader's
// error: a limit failure inside it becomes its limit error. Anything else
// becomes `Csv` holding the read error's row error, without a header.
GtfsInputError stream_csv_error(const GtfsInput& input, std::string_view name,
                                std::uint64_t member_limit, const CsvTokenizerError& error,
                                const IoError* io_cause = nullptr);

// ---- known file names ------------------------------------------------------

// The 32 file names a feed may hold, in the order of the feed's file list.
std::span<const std::string_view> known_file_names() noexcept;
// The known names, lower-cased (ASCII).
std::unordered_set<std::string> build_known_file_names();

// ---- inventory -------------------------------------------------------------

// The first notices of a run: one "unknown_file" (INFO) per unknown
// top-level name, in listing order, then, for a zip input only, at most one
// "invalid_input_files_in_subfolder" (ERROR). Any listing error is returned
// instead, and the notices found before it are dropped. Reads no member's
// content.
InputResult<std::vector<ValidationNotice>> scan_input_files(const GtfsInput& input);
// The same over an input of its own, opened here.
InputResult<std::vector<ValidationNotice>> scan_input_files(const InputLocation& location,
                                                            const InputLimits& limits);

}  // namespace orvel
