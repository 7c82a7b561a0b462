/*
 * Holds the non-template parts of row parsing. InternCache answers repeated texts from a recent
 * pair and a hash map before asking the shared string pool. CachedInternHook trims texts and
 * routes them through a cache, and WorkerContextScope installs a chunk's hook and settings. The
 * row helpers repair, trim and view fields in scratch buffers that each call overwrites.
 */
#include "load/row_parse.hpp"

#include <algorithm>
#include <cstring>

#include "input/csv_compat.hpp"
#include "model/unicode_trim.hpp"
#include "util/assert.hpp"

namespace orvel {

namespace {

constexpr std::size_t kKeyBlockSize = 16 * 1024;

// Marks the cache as borrowed for one look-up or insertion; nothing borrows
// it again on the same thread while it is borrowed.
class CacheBorrow {
 public:
  // Asserts the flag is clear, so a nested use of the same cache on one thread trips the
  // assertion.
  explicit CacheBorrow(bool& flag) : flag_(flag) {
    ORVEL_ASSERT(!flag_);
    flag_ = true;
  }
  ~CacheBorrow() { flag_ = false; }
  CacheBorrow(const CacheBorrow&) = delete;
  CacheBorrow& operator=(const CacheBorrow&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::string_view InternCache::store_key(std::string_view text) {
  // A key that does not fit starts a new block of 16 KiB, or of the key's size if larger, and the
  // old block's tail goes unused. Blocks never move, so stored views stay valid until the cache
  // resets.
  if (text.size() > block_left_) {
    const std::size_t size = std::max(kKeyBlockSize, text.size());
    key_blocks_.push_back(std::make_unique<char[]>(size));
    block_at_ = key_blocks_.back().get();
    block_left_ = size;
  }
  std::memcpy(block_at_, text.data(), text.size());
  const std::string_view key(block_at_, text.size());
  block_at_ += text.size();
  block_left_ -= text.size();
  return key;
}

StringId InternCache::find_or_intern(std::string_view key, StringPool& pool,
                                     std::uint64_t& pool_calls) {
  // The two most recent keys are compared before any hashing.
  for (const Recent& r : recent_) {
    if (r.key == key) return r.id;
  }
  auto remember = [&](std::string_view stored, StringId id) {
    recent_[recent_next_] = Recent{stored, id};
    // The index alternates 0, 1, 0, so each new answer replaces the older of the pair.
    recent_next_ = (recent_next_ + 1) % recent_.size();
    return id;
  };
  {
    CacheBorrow borrow(in_use_);
    const auto it = cache_.find(key);
    if (it != cache_.end()) return remember(it->first, it->second);
  }
  // The cache is not borrowed while the pool is asked.
  const StringId id = string_pool_intern(pool, key);
  ++pool_calls;
  CacheBorrow borrow(in_use_);
  // At 65,536 texts everything is dropped, including the recent pair, whose views point into the
  // freed blocks; the new key then goes into a fresh block.
  if (cache_.size() >= kInternCacheTexts) {
    // Start over; the recent texts point into the blocks freed here.
    cache_.clear();
    key_blocks_.clear();
    block_left_ = 0;
    block_at_ = nullptr;
    recent_ = {};
  }
  const std::string_view stored = store_key(key);
  cache_.emplace(stored, id);
  return remember(stored, id);
}

StringId CachedInternHook::intern(std::string_view text) {
  const std::string_view key = unicode_trim(text);
  // A text that trims to nothing gets id 0 without touching the cache or the pool.
  if (key.empty()) return 0;
  return cache_->find_or_intern(key, *pool_, pool_calls_);
}

WorkerContextScope::WorkerContextScope(const ValidationContextSnapshot& snapshot,
                                       const std::shared_ptr<StringPool>& pool,
                                       InternCache* cache) {
  hook_.emplace(InternHook(std::make_unique<CachedInternHook>(pool, cache)));
  settings_.emplace(snapshot);
}

void WorkerContextScope::leave() noexcept {
  // Settings are removed first, the reverse of construction; resetting an empty optional does
  // nothing, so repeated calls have no effect.
  settings_.reset();
  hook_.reset();
}

CsvRecordView repair_row(const CsvRecordView& record, RowScratch& scratch) {
  // When check_utf8_record reports false, the row is returned untouched; otherwise every field is
  // rebuilt into scratch.repaired, which the next repair overwrites.
  if (!check_utf8_record(record)) return record;
  CsvTextRecord& out = scratch.repaired;
  out.clear();
  for (std::size_t i = 0; i < record.size(); ++i) {
    scratch.field_buffer.clear();
    append_utf8_lossy(record.field(i), scratch.field_buffer);
    out.push_field(scratch.field_buffer);
  }
  return out.view();
}

CsvRecordView trim_row(const CsvRecordView& record, RowScratch& scratch) {
  std::size_t i = 0;
  while (i < record.size() && unicode_trim(record.field(i)).size() == record.field(i).size()) ++i;
  if (i == record.size()) return record;
  CsvTextRecord& out = scratch.trimmed;
  out.clear();
  for (std::size_t k = 0; k < record.size(); ++k) out.push_field(unicode_trim(record.field(k)));
  return out.view();
}

// The span views scratch.fields, so the next call on the same scratch overwrites it.
std::span<const std::string_view> field_views(const CsvRecordView& record, RowScratch& scratch) {
  scratch.fields.clear();
  for (std::size_t i = 0; i < record.size(); ++i) scratch.fields.push_back(record.field(i));
  return scratch.fields;
}

std::size_t estimated_rows(std::uint64_t member_bytes, std::size_t rows, std::size_t field_bytes,
                           std::size_t record_size) noexcept {
  if (member_bytes == 0 || rows == 0 || record_size == 0) return 0;
  // Field bytes leave out separators and line ends, so this errs high; the
  // pages of records never written are never touched.
  const double density = static_cast<double>(rows) / static_cast<double>(std::max<std::size_t>(field_bytes, rows));
  const double estimate = static_cast<double>(member_bytes) * density;
  const double cap = 4.0 * static_cast<double>(member_bytes) / static_cast<double>(record_size);
  return static_cast<std::size_t>(std::min(estimate, cap)) + rows;
}

}  // namespace orvel
