// Row-chunk parsing: the data rows of one table become records, row errors
// and field notices, in chunks of 8192 rows on the worker pool.
//
// Each chunk runs from its first row to its last on one thread, inside a
// worker context that installs the loader's validation settings and a
// chunk-local caching intern hook, and puts the thread's own settings and
// hook back afterwards, also when an exception leaves the chunk. Results land
// in the slot of their chunk, so their order never depends on timing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/enumerable_thread_specific.h>

#include "checks/csv_validation.hpp"
#include "input/csv_reader.hpp"
#include "model/gtfs_table.hpp"
#include "model/intern_hook.hpp"
#include "model/record_reader.hpp"
#include "model/string_pool.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "notice/validation_context.hpp"
#include "util/assert.hpp"
#include "util/parallel.hpp"

namespace orvel {

inline constexpr std::size_t kRowChunkSize = 8192;

// ---------------------------------------------------------------------------
// Raw rows

// One unparsed data row: its CSV row number (the header is row 1) and its
// raw record (field bytes not yet checked as UTF-8, with its position).
struct RawRow {
  std::uint64_t csv_row = 0;
  CsvRecordView record;
};

// All raw rows of a table, stored compactly: the field bytes of every row
// back to back in one buffer, with the field ends and one small entry per
// row. No allocation per row beyond the buffers' growth.
class RawRowList {
 public:
  void push(std::uint64_t csv_row, const CsvRecordView& record) {
    rows_.push_back(Entry{csv_row, bytes_.size(), ends_.size(), record.size(), record.position});
    bytes_.append(record.bytes);
    ends_.insert(ends_.end(), record.ends.begin(), record.ends.end());
  }

  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  // Field bytes of all rows together.
  std::size_t byte_size() const noexcept { return bytes_.size(); }

  // Room for `rows` rows in one allocation (the field bytes still grow).
  void reserve(std::size_t rows) { rows_.reserve(rows); }
  // Room for `rows` rows, `fields` field ends and `bytes` field bytes.
  void reserve(std::size_t rows, std::size_t fields, std::size_t bytes) {
    rows_.reserve(rows);
    ends_.reserve(fields);
    bytes_.reserve(bytes);
  }

  // Drops every row and keeps the buffers' room, for the next rows.
  void clear() noexcept {
    rows_.clear();
    ends_.clear();
    bytes_.clear();
  }

  // Moves every row `records` records and `lines` lines on: row numbers and
  // positions of rows read from a piece of the input that was numbered as if
  // it began the input.
  void shift(std::uint64_t records, std::uint64_t lines) noexcept {
    for (Entry& e : rows_) {
      e.csv_row += records;
      if (e.position) {
        e.position->record += records;
        e.position->line += lines;
      }
    }
  }

  RawRow operator[](std::size_t i) const noexcept {
    const Entry& e = rows_[i];
    const std::size_t byte_end = i + 1 < rows_.size() ? rows_[i + 1].byte_begin : bytes_.size();
    return RawRow{e.csv_row,
                  CsvRecordView{std::string_view(bytes_).substr(e.byte_begin, byte_end - e.byte_begin),
                                std::span<const CsvFieldEnd>(ends_).subspan(e.end_begin, e.field_count),
                                e.position}};
  }

 private:
  struct Entry {
    std::uint64_t csv_row;
    std::size_t byte_begin;
    std::size_t end_begin;
    std::size_t field_count;
    std::optional<CsvPosition> position;
  };
  std::string bytes_;
  std::vector<CsvFieldEnd> ends_;
  std::vector<Entry> rows_;
};

// The number of records to reserve for a member of `member_bytes` bytes whose
// first batch held `rows` rows in `field_bytes` field bytes: the member's
// rows at that density, and never more records of `record_size` bytes than
// four times the member's size. 0 when nothing is known.
std::size_t estimated_rows(std::uint64_t member_bytes, std::size_t rows, std::size_t field_bytes,
                           std::size_t record_size) noexcept;

// The most of a member's declared size that a streamed load reserves its
// records for before the member's bytes show it is larger.
inline constexpr std::uint64_t kTrustedDeclaredBytes = std::uint64_t{64} << 20;

// The member size to reserve records for when the archive declares
// `declared` bytes and `inflated` bytes have arrived: the declared size up
// to kTrustedDeclaredBytes, and the whole of it once an eighth of it has
// arrived (a lying archive gets a modest reservation, an honest large member
// one early regrowth). 0 when the size is unknown.
constexpr std::uint64_t trusted_member_bytes(std::uint64_t declared,
                                             std::uint64_t inflated) noexcept {
  if (declared <= kTrustedDeclaredBytes || inflated >= declared / 8) return declared;
  return kTrustedDeclaredBytes;
}

// ---------------------------------------------------------------------------
// Parsed rows and the environment of a table's chunks

// The results of one chunk of raw rows, in file order: the records of the
// rows that read, each with its CSV row number, the notices of the field
// checks (kept whichever way a row went) and the errors of the rows that
// failed. A row costs its record and its row number; notices and errors
// take room only where there are some.
template <class R>
struct ParsedChunk {
  std::vector<R> records;
  std::vector<std::uint64_t> csv_rows;  // parallel to records
  std::vector<ValidationNotice> notices;
  std::vector<CsvRowError> errors;

  std::size_t size() const noexcept { return records.size() + errors.size(); }

  // Drops every result and keeps the lists' room, for the next chunk.
  void clear() noexcept {
    records.clear();
    csv_rows.clear();
    notices.clear();
    errors.clear();
  }
};

class InternCaches;

// What every chunk of one table reads; built by the loader, never changed
// while the chunks run.
struct RowParseEnv {
  const std::shared_ptr<StringPool>* string_pool = nullptr;
  const ValidationContextSnapshot* snapshot = nullptr;
  // The header record of the record pass (its names trimmed): for the row
  // errors and for the record readers.
  HeaderNames header;
  HeaderView header_view;
  std::string_view file_name;
  bool skip_field_checks = false;
  // Null in a load without field checks.
  const ColumnPlan* column_plan = nullptr;
  // The load's per-thread intern caches; null: every chunk has its own.
  InternCaches* intern_caches = nullptr;
};

// ---------------------------------------------------------------------------
// Worker context

// Texts already interned and their ids: answers repeated texts without the
// shared pool, which is asked once per distinct text. Used by one thread at a
// time, always with the same pool. Past kInternCacheTexts texts it starts
// over, so that it never holds more than a few MiB.
class InternCache {
 public:
  // The id of `key`, a text already trimmed and not empty.
  StringId find_or_intern(std::string_view key, StringPool& pool, std::uint64_t& pool_calls);

 private:
  std::string_view store_key(std::string_view text);

  boost::unordered_flat_map<std::string_view, StringId, std::hash<std::string_view>> cache_;
  // Owned copies of the cache keys, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> key_blocks_;
  std::size_t block_left_ = 0;
  char* block_at_ = nullptr;
  bool in_use_ = false;
  // The last texts asked for (views of cache keys) and their ids: rows
  // nearly always repeat the trip id or shape id of the row before, which
  // these answer without hashing.
  struct Recent {
    std::string_view key;
    StringId id = 0;
  };
  std::array<Recent, 2> recent_{};
  std::size_t recent_next_ = 0;
};

inline constexpr std::size_t kInternCacheTexts = std::size_t{1} << 16;

// One intern cache per thread for the chunks of one table load: a thread
// keeps what it learnt from one chunk for its next, so that ids that recur
// all over a table (stop ids in stop_times.txt) go to the pool once per
// thread rather than once per chunk. Owned by the load, freed with it.
//
// Where the helpers of util/parallel.hpp run sequentially (a forked child of
// a process that used the pool), the one thread that parses has one cache:
// the pool library's per-thread storage is not made there at all, since it
// takes memory from the library's own allocator, whose locks the fork may
// have copied held (see util/parallel.hpp). Elsewhere the storage's caches
// take their memory from our own allocator.
class InternCaches {
 public:
  InternCaches() {
    if (pool_runs_sequentially()) {
      single_.emplace();
    } else {
      per_thread_.emplace();
    }
  }
  InternCaches(const InternCaches&) = delete;
  InternCaches& operator=(const InternCaches&) = delete;

  // The calling thread's cache.
  InternCache& local() { return single_ ? *single_ : per_thread_->local(); }

 private:
  std::optional<InternCache> single_;
  std::optional<tbb::enumerable_thread_specific<InternCache, std::allocator<InternCache>>>
      per_thread_;
};

// The intern hook of one chunk: answers repeated texts from its cache (its
// own, or the thread's cache of the table load) and asks the shared pool once
// per distinct text the cache does not know.
class CachedInternHook final : public InternHookFn {
 public:
  explicit CachedInternHook(std::shared_ptr<StringPool> pool, InternCache* shared = nullptr)
      : pool_(std::move(pool)), cache_(shared != nullptr ? shared : &own_) {}
  StringId intern(std::string_view text) override;

  // Number of times this hook asked the pool.
  std::uint64_t pool_calls() const noexcept { return pool_calls_; }

 private:
  std::shared_ptr<StringPool> pool_;
  InternCache own_;
  InternCache* cache_;
  std::uint64_t pool_calls_ = 0;
};

// What one chunk holds while it runs: the settings and the intern hook the
// thread had before. Entering, in this order: a new pool handle, the chunk's
// hook built on it, the thread's hook taken out and the chunk's installed,
// then the snapshot installed. Leaving (explicitly or when the scope is
// destroyed, also during unwinding) removes the snapshot and puts the very
// hook object that was taken back last. Scopes nest strictly: a thread runs one chunk at a time.
class WorkerContextScope {
 public:
  // `cache`: the thread's intern cache of the table load, or null for a
  // cache of the chunk's own.
  WorkerContextScope(const ValidationContextSnapshot& snapshot,
                     const std::shared_ptr<StringPool>& pool, InternCache* cache = nullptr);
  WorkerContextScope(const WorkerContextScope&) = delete;
  WorkerContextScope& operator=(const WorkerContextScope&) = delete;
  ~WorkerContextScope() { leave(); }

  // Puts everything back; later calls do nothing.
  void leave() noexcept;

 private:
  std::optional<SwappedInternHook> hook_;
  std::optional<ValidationContextScope> settings_;
};

inline WorkerContextScope enter_worker_context(const ValidationContextSnapshot& snapshot,
                                               const std::shared_ptr<StringPool>& pool,
                                               InternCache* cache = nullptr) {
  return WorkerContextScope(snapshot, pool, cache);
}

inline void leave_worker_context(WorkerContextScope& scope) noexcept { scope.leave(); }

// ---------------------------------------------------------------------------
// The row step

// Per-chunk working buffers, reused row after row.
struct RowScratch {
  CsvTextRecord repaired;      // a row with ill-formed UTF-8, repaired
  CsvTextRecord trimmed;       // a row with padded fields, trimmed
  std::string field_buffer;    // one repaired field
  std::vector<std::string_view> fields;  // the fields handed to checks and reader
};

// Repair: the row as text. A row with ill-formed UTF-8 is rebuilt with each
// maximal ill-formed subsequence replaced by U+FFFD, and loses its position.
CsvRecordView repair_row(const CsvRecordView& record, RowScratch& scratch);

// Trim: the row with every field trimmed of Unicode White_Space. If any
// field changes, the trimmed copy goes to the scratch record and has no
// position; otherwise the row itself is returned.
CsvRecordView trim_row(const CsvRecordView& record, RowScratch& scratch);

// Fills scratch.fields with the fields of `record`.
std::span<const std::string_view> field_views(const CsvRecordView& record, RowScratch& scratch);

// Parses the rows [begin, end) of `rows`: one chunk, inside its worker
// context. `read` is the table's record reader, called as
// read(RowView, HeaderView) and returning Result<R, RecordReadError>.
// The results go into `out`, which is cleared first (its room is kept).
template <class R, class Reader>
void parse_chunk_into(ParsedChunk<R>& out, const RawRowList& rows, std::size_t begin,
                      std::size_t end, const RowParseEnv& env, bool checked, const Reader& read) {
  WorkerContextScope scope =
      enter_worker_context(*env.snapshot, *env.string_pool,
                           env.intern_caches != nullptr ? &env.intern_caches->local() : nullptr);
  out.clear();
  out.records.reserve(end - begin);
  out.csv_rows.reserve(end - begin);
  RowScratch scratch;
  const bool check = checked && !env.skip_field_checks && env.column_plan != nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    const RawRow row = rows[i];
    const CsvRecordView text = repair_row(row.record, scratch);
    if (check) {
      std::vector<ValidationNotice> notices =
          check_row_fields(*env.column_plan, field_views(text, scratch), row.csv_row);
      for (ValidationNotice& n : notices) out.notices.push_back(std::move(n));
    }
    const CsvRecordView record = trim_row(text, scratch);
    auto result = read(RowView{field_views(record, scratch), record.position}, env.header_view);
    if (result.ok()) {
      out.records.push_back(std::move(result).value());
      out.csv_rows.push_back(row.csv_row);
    } else {
      out.errors.push_back(row_error_from_record_error(env.file_name, env.header, row.csv_row,
                                                       std::move(result).error()));
    }
  }
  leave_worker_context(scope);
}

// Runs the chunks of `rows` on the pool: chunk j holds rows j*8192 onward
// and its results go into slot j. No chunk (and no worker context) for an
// empty list. An exception of a chunk reaches the caller after the chunks
// that had started have ended.
template <class R, class Reader>
std::vector<ParsedChunk<R>> parse_row_chunks(const RawRowList& rows, const RowParseEnv& env,
                                             bool checked, const Reader& read) {
  const std::size_t n = rows.size();
  const std::size_t chunks = (n + kRowChunkSize - 1) / kRowChunkSize;
  std::vector<ParsedChunk<R>> slots(chunks);
  std::vector<unsigned char> filled(chunks, 0);
  run_isolated([&] {
    parallel_for_each_index(chunks, [&](std::size_t j) {
      const std::size_t begin = j * kRowChunkSize;
      const std::size_t end = std::min(n, begin + kRowChunkSize);
      parse_chunk_into<R>(slots[j], rows, begin, end, env, checked, read);
      filled[j] = 1;
    });
  });
  // Every chunk fills its own slot: the pool runs each index exactly once.
  ORVEL_ASSERT(std::count(filled.begin(), filled.end(), 1) == static_cast<std::ptrdiff_t>(chunks));
  return slots;
}

// The two entry points of the one chunk body: without field checks, and
// with them (skipped when env.skip_field_checks is set).
template <class R, class Reader>
std::vector<ParsedChunk<R>> parse_row_chunk(const RawRowList& rows, const RowParseEnv& env,
                                            const Reader& read) {
  return parse_row_chunks<R>(rows, env, false, read);
}

template <class R, class Reader>
std::vector<ParsedChunk<R>> parse_row_chunk_checked(const RawRowList& rows, const RowParseEnv& env,
                                                    const Reader& read) {
  return parse_row_chunks<R>(rows, env, true, read);
}

// Moves parsed rows into the table in file order, pushes their notices into
// `notices` (unless `keep_notices` is false) and hands their errors to
// `on_error` (called as on_error(CsvRowError&&)), freeing each slot as soon
// as it is taken; with `spare`, each slot is cleared and kept there instead,
// so that a long stream of chunks reuses the same few lists. Notices go into
// a container as they come, so that its cap keeps a table of millions of
// noticed rows from holding millions of notices.
template <class R, class OnError>
void take_parsed_rows(std::vector<ParsedChunk<R>>& slots, GtfsTable<R>& table,
                      NoticeContainer& notices, OnError&& on_error, bool keep_notices = true,
                      std::vector<ParsedChunk<R>>* spare = nullptr) {
  for (ParsedChunk<R>& slot : slots) {
    if (keep_notices) {
      for (ValidationNotice& n : slot.notices) push_notice(notices, std::move(n));
    }
    for (std::size_t i = 0; i < slot.records.size(); ++i) {
      table.append(std::move(slot.records[i]), slot.csv_rows[i]);
    }
    for (CsvRowError& e : slot.errors) on_error(std::move(e));
    if (spare != nullptr) {
      slot.clear();
      spare->push_back(std::move(slot));
    } else {
      slot = ParsedChunk<R>();
    }
  }
}

}  // namespace orvel
