#pragma once

// The per-run string pool: maps each distinct trimmed text to one StringId
// (1, 2, ... in order of first interning) and each id back to its text.
//
// Safe for any number of threads at once: both maps are sharded, each shard
// one reader-writer lock around one hash table. The pool is shared through
// std::shared_ptr and freed with its last reference.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/intern_hook.hpp"
#include "model/string_id.hpp"

namespace orvel {

class StringPool {
 public:
  // A new, empty pool whose next id is `first_id` (1 outside of tests).
  explicit StringPool(StringId first_id = 1);
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Id of the text after trimming Unicode White_Space; 0 for a text that is
  // empty after trimming (the pool is not touched then). Throws
  // std::runtime_error when all 4,294,967,294 ids are taken (kAbsentStringId
  // is never handed out), and
  // std::bad_alloc when memory runs out; the pool stays usable after both.
  StringId intern(std::string_view text);

  // A copy of the id's text; the empty text for 0 and unknown ids.
  std::string resolve(StringId id) const;

  // The id's text; the empty text for 0 and unknown ids. Once the pool is
  // frozen the lookup takes no lock and the view stays valid as long as the
  // pool. Before, the view stays valid only while nothing is interned.
  std::string_view view(StringId id) const noexcept;

  // Marks the end of interning: the feed is assembled and only read from now
  // on. Interning a new text afterwards is a bug.
  void freeze() noexcept;
  bool frozen() const noexcept;

  // Number of ids handed out so far.
  std::uint64_t size() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::shared_ptr<StringPool> new_string_pool();

StringId string_pool_intern(StringPool& pool, std::string_view text);

std::string string_pool_resolve(const StringPool& pool, StringId id);

// A hook that interns straight into `pool` and keeps it alive while installed.
InternHook make_pool_intern_hook(std::shared_ptr<StringPool> pool);

}  // namespace orvel
