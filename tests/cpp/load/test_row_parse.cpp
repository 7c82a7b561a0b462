/*
 * Tests parse_row_chunk, which splits a RawRowList into chunks of kRowChunkSize rows, reads each
 * row with a given reader on TBB workers, and returns one ParsedChunk per chunk in row order. Each
 * chunk runs under the snapshot's settings with a CachedInternHook over the shared pool, which
 * enter_worker_context installs and leave_worker_context undoes. The probe reader records the
 * fields, position, settings and hook state that a row saw, so tests can check trimming, repair,
 * error messages, and how the calling thread is left after success or an exception.
 */
#include "load/row_parse.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <tbb/task_arena.h>

#include "notice/validation_context.hpp"

namespace orvel {
namespace {

// What a probing record reader saw for one row.
struct Probe {
  std::vector<std::string> fields;
  std::optional<CsvPosition> position;
  ValidationContextSnapshot settings;
  bool chunk_hook = false;
  // This is the count of pool calls the cached hook had made before this row. It shows whether the
  // cache was fresh at the start of the chunk.
  std::uint64_t pool_calls_before = 0;  // of the chunk's hook, before this row
  StringId first_id = 0;
};

ValidationContextSnapshot current_settings() {
  return ValidationContextSnapshot{current_country_code(), current_validation_date(),
                                   current_google_rules(), current_thorough_mode(),
                                   current_notice_cap(), nullptr};
}

// Reads a row into a Probe; a first field "bad" is rejected, "throw" throws.
Result<Probe, RecordReadError> probe_reader(const RowView& row, HeaderView) {
  Probe p;
  for (std::string_view f : row.fields) p.fields.emplace_back(f);
  p.position = row.position;
  p.settings = current_settings();
  // The hook is taken only to inspect it and is put back at once, so later interning in this row
  // and in later rows still finds it.
  InternHook hook = take_intern_hook();
  if (auto* cached = dynamic_cast<CachedInternHook*>(hook.get())) {
    p.chunk_hook = true;
    p.pool_calls_before = cached->pool_calls();
  }
  install_intern_hook(std::move(hook));
  if (!p.fields.empty()) {
    // The throw comes before interning, so the thrown row adds nothing to the pool.
    if (p.fields[0] == "throw") throw std::runtime_error("reader failure");
    p.first_id = call_intern_hook(p.fields[0]);
    // A "bad" row is interned before it is rejected, so its text still reaches the pool.
    if (p.fields[0] == "bad") {
      return err(RecordReadError{row.position, FieldReadError::make_message("bad row")});
    }
  }
  return p;
}

ValidationContextSnapshot chunk_snapshot() {
  // Every value differs from the thread defaults, so a row read under these settings is easy to
  // tell apart.
  return ValidationContextSnapshot{std::string("CA"), GtfsDate{2024, 5, 1}, true, true,
                                   std::size_t{5}, nullptr};
}

// Rows "<prefix><i>" with one field each, numbered from row 2.
RawRowList numbered_rows(std::size_t n, std::string_view text = "") {
  RawRowList rows;
  CsvTextRecord rec;
  for (std::size_t i = 0; i < n; ++i) {
    rec.clear();
    rec.push_field(text.empty() ? std::to_string(i) : std::string(text));
    rec.set_position(CsvPosition{.record = i + 1, .line = i + 2, .byte = i * 10});
    rows.push(i + 2, rec.view());
  }
  return rows;
}

struct Env {
  std::shared_ptr<StringPool> pool = new_string_pool();
  ValidationContextSnapshot snapshot = chunk_snapshot();
  std::vector<std::string> header{"h"};
  std::vector<std::string_view> header_view{"h"};
  RowParseEnv env() const {
    // The header, its view and the file name are fixed, because the probe ignores them.
    return RowParseEnv{&pool, &snapshot, header, header_view, "stops.txt", false, nullptr};
  }
};

template <class F>
void with_workers(int n, F&& f) {
  // The arena caps parallelism at n threads, so the same parse can be compared across worker
  // counts.
  tbb::task_arena arena(n);
  arena.execute(f);
}

// The chunks' records with their row numbers, and their errors, in order.
struct Flat {
  std::vector<std::pair<std::uint64_t, Probe>> records;
  std::vector<CsvRowError> errors;
};

Flat flatten(std::vector<ParsedChunk<Probe>> slots) {
  Flat out;
  for (auto& s : slots) {
    // Records and csv_rows are parallel lists, so the pairing below relies on equal lengths.
    EXPECT_EQ(s.records.size(), s.csv_rows.size());
    for (std::size_t i = 0; i < s.records.size(); ++i) {
      out.records.emplace_back(s.csv_rows[i], std::move(s.records[i]));
    }
    for (auto& err : s.errors) out.errors.push_back(std::move(err));
  }
  return out;
}

TEST(WorkerContext, FreshThreadRunsUnderSnapshotAndIsLeftAsFound) {
  Env e;
  std::thread([&] {
    const long handles = e.pool.use_count();
    {
      // Entering a context on a fresh thread installs the snapshot settings and a cached hook that
      // holds one more handle to the pool.
      WorkerContextScope scope = enter_worker_context(e.snapshot, e.pool);
      EXPECT_EQ(current_settings(), e.snapshot);
      InternHook hook = take_intern_hook();
      EXPECT_NE(dynamic_cast<CachedInternHook*>(hook.get()), nullptr);
      install_intern_hook(std::move(hook));
      EXPECT_EQ(e.pool.use_count(), handles + 1);
      leave_worker_context(scope);
      // Leaving twice must be harmless, because the scope's destructor leaves again at the end of
      // the block.
      leave_worker_context(scope);  // a second leave does nothing
    }
    // The thread ends up with default settings, no hook and the pool's original handle count.
    EXPECT_EQ(current_settings(), ValidationContextSnapshot{});
    EXPECT_FALSE(has_intern_hook());
    EXPECT_EQ(e.pool.use_count(), handles);
  }).join();
}

TEST(WorkerContext, NestedScopeGivesBackTheSameHookObjectAndSettings) {
  Env e;
  std::thread([&] {
    InternHook outer = make_pool_intern_hook(e.pool);
    InternHookFn* const outer_ptr = outer.get();
    install_intern_hook(std::move(outer));
    set_country_code(std::string("DE"));
    set_notice_cap(3);
    const ValidationContextSnapshot before = current_settings();
    {
      ValidationContextSnapshot other = e.snapshot;
      // Fields that the snapshot leaves empty are cleared on the thread while the scope lasts,
      // instead of keeping the outer values.
      other.country_code.reset();
      other.notice_cap.reset();
      WorkerContextScope scope = enter_worker_context(other, e.pool);
      EXPECT_EQ(current_country_code(), std::nullopt);
      EXPECT_EQ(current_notice_cap(), std::nullopt);
    }
    EXPECT_EQ(current_settings(), before);
    InternHook back = take_intern_hook();
    // The very same outer hook object comes back after the scope, not a copy.
    EXPECT_EQ(back.get(), outer_ptr);
  }).join();
}

TEST(RowChunks, ChunkBoundariesAndOrder) {
  for (std::size_t n : {std::size_t{0}, kRowChunkSize, kRowChunkSize + 1}) {
    Env e;
    std::atomic<std::size_t> calls{0};
    auto reader = [&](const RowView& row, HeaderView h) {
      ++calls;
      return probe_reader(row, h);
    };
    const RawRowList rows = numbered_rows(n, "same");
    auto slots = parse_row_chunk<Probe>(rows, e.env(), reader);
    SCOPED_TRACE(n);
    // The chunk count is a ceiling division: kRowChunkSize + 1 rows give two chunks, the second
    // holding one row. Zero rows give none.
    ASSERT_EQ(slots.size(), (n + kRowChunkSize - 1) / kRowChunkSize);
    EXPECT_EQ(calls.load(), n);
    std::size_t index = 0;
    for (std::size_t j = 0; j < slots.size(); ++j) {
      EXPECT_EQ(slots[j].size(), std::min(kRowChunkSize, n - j * kRowChunkSize));
      EXPECT_TRUE(slots[j].errors.empty());
      for (std::size_t k = 0; k < slots[j].records.size(); ++k) {
        EXPECT_EQ(slots[j].csv_rows[k], index + 2);
        const Probe& p = slots[j].records[k];
        EXPECT_TRUE(p.chunk_hook);
        // Every chunk starts with an empty cache: one pool call per chunk.
        EXPECT_EQ(p.pool_calls_before, index % kRowChunkSize == 0 ? 0u : 1u);
        ++index;
      }
    }
    // The pool holds the shared text once, or nothing when there are no rows.
    EXPECT_EQ(e.pool->size(), n == 0 ? 0u : 1u);
  }
}

TEST(RowChunks, SameResultsForOneTwoAndEightWorkers) {
  // This is three full chunks and a partial one, so several chunks run at the same time when
  // workers allow it.
  const std::size_t n = 3 * kRowChunkSize + 17;
  std::vector<std::vector<std::string>> seen;
  for (int workers : {1, 2, 8}) {
    Env e;
    const RawRowList rows = numbered_rows(n);
    Flat out;
    with_workers(workers, [&] { out = flatten(parse_row_chunk<Probe>(rows, e.env(), probe_reader)); });
    std::vector<std::string> summary;
    for (const auto& [csv_row, p] : out.records) {
      summary.push_back(std::to_string(csv_row) + ":" + p.fields[0] + ":" +
                        e.pool->resolve(p.first_id));
      EXPECT_EQ(p.settings, e.snapshot);
    }
    seen.push_back(std::move(summary));
  }
  // The row numbers, fields and interned texts are identical for 1, 2 and 8 workers.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
}

TEST(RowChunks, ExceptionLeavesTheCallingThreadAsItWas) {
  Env e;
  RawRowList rows = numbered_rows(2 * kRowChunkSize + 5);
  CsvTextRecord rec;
  rec.push_field("throw");
  RawRowList with_throw;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The throwing row sits at index kRowChunkSize + 100, inside the second chunk, so earlier
    // chunks may already have run.
    with_throw.push(rows[i].csv_row, i == kRowChunkSize + 100 ? rec.view() : rows[i].record);
  }
  for (int workers : {1, 4}) {
    std::thread([&] {
      InternHook outer = make_pool_intern_hook(e.pool);
      InternHookFn* const outer_ptr = outer.get();
      install_intern_hook(std::move(outer));
      set_country_code(std::string("FR"));
      const ValidationContextSnapshot before = current_settings();
      const long handles = e.pool.use_count();
      with_workers(workers, [&] {
        EXPECT_THROW(parse_row_chunk<Probe>(with_throw, e.env(), probe_reader), std::runtime_error);
      });
      // After the exception the calling thread has its settings, its pool handle count and its own
      // hook object back, with one worker or with four.
      EXPECT_EQ(current_settings(), before);
      EXPECT_EQ(e.pool.use_count(), handles);
      InternHook back = take_intern_hook();
      EXPECT_EQ(back.get(), outer_ptr);
    }).join();
  }
}

TEST(RowStep, RepairTrimAndPosition) {
  Env e;
  RawRowList rows;
  CsvTextRecord rec;
  const auto add = [&](std::initializer_list<std::string_view> fields) {
    rec.clear();
    for (std::string_view f : fields) rec.push_field(f);
    rec.set_position(CsvPosition{.record = rows.size() + 1, .line = 7, .byte = 99});
    rows.push(rows.size() + 2, rec.view());
  };
  add({"plain", "x"});
  add({" padded ", "x"});
  add({"a\xFF" "b", "x"});
  // Trimming removes the multi-byte padding at both ends of the first field and turns an all-space
  // field into an empty string.
  add({"\xC2\xA0nbsp\xE3\x80\x80", "   "});
  add({"bad", "x"});
  add({"bad ", "x"});
  auto out = flatten(parse_row_chunk<Probe>(rows, e.env(), probe_reader));
  ASSERT_EQ(out.records.size(), 4u);
  ASSERT_EQ(out.errors.size(), 2u);
  const auto probe = [&](std::size_t i) { return out.records[i].second; };
  EXPECT_EQ(probe(0).fields, (std::vector<std::string>{"plain", "x"}));
  EXPECT_EQ(probe(0).position, (CsvPosition{.record = 1, .line = 7, .byte = 99}));
  EXPECT_EQ(probe(1).fields, (std::vector<std::string>{"padded", "x"}));
  // A row whose fields were trimmed or repaired reaches the reader without a position. Only an
  // unchanged row keeps it.
  EXPECT_FALSE(probe(1).position.has_value());
  // The invalid byte is replaced by the three bytes expected here, and the rest of the field is
  // kept.
  EXPECT_EQ(probe(2).fields, (std::vector<std::string>{"a\xEF\xBF\xBD" "b", "x"}));
  EXPECT_FALSE(probe(2).position.has_value());
  EXPECT_EQ(probe(3).fields, (std::vector<std::string>{"nbsp", ""}));
  EXPECT_FALSE(probe(3).position.has_value());

  const CsvRowError& with_pos = out.errors[0];
  // The fifth row kept its position, so the message names record 5 with its line and byte. Its row
  // number is 6, since row numbers start at 2.
  EXPECT_EQ(with_pos.message, "CSV deserialize error: record 5 (line: 7, byte: 99): bad row");
  EXPECT_EQ(with_pos.row, 6u);
  const CsvRowError& without = out.errors[1];
  EXPECT_EQ(without.message, "CSV deserialize error: bad row");
  EXPECT_EQ(without.row, 7u);
  // The trimmed "bad " row has no position, so its message has no location and no char_index.
  EXPECT_FALSE(without.char_index.has_value());
}

TEST(CachedInternHookTest, OnePoolCallPerDistinctTextAndNoneForBlanks) {
  auto pool = new_string_pool();
  CachedInternHook hook(pool);
  const StringId a = hook.intern("a");
  // The key is the trimmed text, so padded variants give the same id without a new pool call.
  EXPECT_EQ(hook.intern(" a\xC2\xA0"), a);
  EXPECT_EQ(hook.intern("a"), a);
  const StringId b = hook.intern("b");
  EXPECT_NE(a, b);
  EXPECT_EQ(hook.intern("   "), 0u);
  EXPECT_EQ(hook.intern(""), 0u);
  EXPECT_EQ(hook.intern("\xE3\x80\x80"), 0u);
  // Only "a" and "b" reached the pool. Blank texts give id 0 and never call it.
  EXPECT_EQ(hook.pool_calls(), 2u);
  EXPECT_EQ(pool->size(), 2u);
  // A new chunk asks the pool again and gets the same id.
  CachedInternHook next(pool);
  // A new hook has its own empty cache, so it calls the pool once and gets the same id back.
  EXPECT_EQ(next.intern("a"), a);
  EXPECT_EQ(next.pool_calls(), 1u);
  // Long keys outgrow a key block without harm.
  const std::string long_text(40000, 'z');
  const StringId z = next.intern(long_text);
  EXPECT_EQ(next.intern(long_text), z);
  EXPECT_EQ(pool->resolve(z), long_text);
}

TEST(CachedInternHookTest, HooksSharingACacheAskThePoolOncePerTextAndKeepItsIds) {
  auto pool = new_string_pool();
  const StringId known = pool->intern("known");
  InternCache cache;
  CachedInternHook first(pool, &cache);
  // A text the pool already holds counts as a pool call and returns the pool's existing id.
  EXPECT_EQ(first.intern("known"), known);
  const StringId a = first.intern("a");
  EXPECT_EQ(first.pool_calls(), 2u);
  // The next chunk of the same thread finds both in the cache.
  CachedInternHook second(pool, &cache);
  EXPECT_EQ(second.intern(" a "), a);
  EXPECT_EQ(second.intern("known"), known);
  // The second hook shares the first one's cache, so it answers both texts without calling the
  // pool.
  EXPECT_EQ(second.pool_calls(), 0u);
  // Past its limit the cache starts over; ids stay those of the pool.
  for (std::size_t i = 0; i <= kInternCacheTexts; ++i) second.intern(fmt::format("t{}", i));
  EXPECT_EQ(second.intern("a"), a);
  EXPECT_EQ(second.intern("t0"), pool->intern("t0"));
  EXPECT_EQ(second.intern("known"), known);
  // The pool holds "known", "a" and the kInternCacheTexts + 1 texts "t0" onward: kInternCacheTexts
  // + 3 in all, with no duplicates after the cache restarted.
  EXPECT_EQ(pool->size(), kInternCacheTexts + 3);
}

}  // namespace
}  // namespace orvel
