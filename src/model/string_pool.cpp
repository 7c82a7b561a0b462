#include "model/string_pool.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <bit>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "model/inline_text.hpp"
#include "model/unicode_trim.hpp"
#include "util/assert.hpp"

namespace orvel {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
  std::size_t operator()(const InlineText& s) const noexcept { return (*this)(s.view()); }
};

struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  bool operator()(const InlineText& a, std::string_view b) const noexcept { return a.view() == b; }
  bool operator()(std::string_view a, const InlineText& b) const noexcept { return a == b.view(); }
  bool operator()(const InlineText& a, const InlineText& b) const noexcept { return a == b; }
};

struct IdHash {
  std::size_t operator()(StringId id) const noexcept {
    // Fibonacci mixing; the map post-mixes as well.
    return static_cast<std::size_t>(id) * 0x9E3779B97F4A7C15ull;
  }
};

struct alignas(64) ForwardShard {
  mutable std::shared_mutex lock;
  boost::unordered_flat_map<InlineText, StringId, TextHash, TextEq> map;
};

struct alignas(64) ReverseShard {
  mutable std::shared_mutex lock;
  boost::unordered_flat_map<StringId, InlineText, IdHash> map;
};

// Fixed when the library is loaded, like every process-wide value a worker
// thread would otherwise compute on first use (see notice.cpp).
const std::size_t g_shard_count = [] {
  const unsigned cpus = std::thread::hardware_concurrency();
  const std::size_t want = cpus == 0 ? 4 : std::size_t{cpus} * 4;
  return std::bit_ceil(want);
}();

std::size_t shard_count() { return g_shard_count; }

}  // namespace

struct StringPool::Impl {
  explicit Impl(StringId first_id)
      : forward(shard_count()), reverse(shard_count()), mask(shard_count() - 1),
        first(first_id), next_id(first_id) {}

  std::vector<ForwardShard> forward;
  std::vector<ReverseShard> reverse;
  std::size_t mask;
  StringId first;
  // The next id to hand out; kAbsentStringId once every id has been handed
  // out (that id itself is never handed out).
  std::atomic<StringId> next_id;
  std::atomic<bool> frozen{false};

  ForwardShard& forward_shard(std::string_view text) {
    // Take the shard from high hash bits so that it is independent of the
    // bits the shard's own table uses.
    const std::size_t h = TextHash{}(text);
    return forward[(h >> 40) & mask];
  }
  ReverseShard& reverse_shard(StringId id) { return reverse[id & mask]; }
  const ReverseShard& reverse_shard(StringId id) const { return reverse[id & mask]; }

  // Atomically takes the next id; never kAbsentStringId, never wraps to 0.
  StringId take_id() {
    StringId id = next_id.load(std::memory_order_relaxed);
    do {
      if (id == kAbsentStringId || id == 0) {
        throw std::runtime_error("string pool exhausted: more than 4294967294 distinct texts");
      }
    } while (!next_id.compare_exchange_weak(id, id + 1, std::memory_order_relaxed));
    return id;
  }
};

StringPool::StringPool(StringId first_id) : impl_(std::make_unique<Impl>(first_id)) {}

StringPool::~StringPool() = default;

StringId StringPool::intern(std::string_view text) {
  const std::string_view key = unicode_trim(text);
  if (key.empty()) return 0;
  ForwardShard& fwd = impl_->forward_shard(key);
  {
    std::shared_lock read(fwd.lock);
    auto it = fwd.map.find(key);
    if (it != fwd.map.end()) return it->second;
  }
  // First sight: make the two copies outside any lock.
  InlineText forward_copy(key);
  InlineText reverse_copy(key);

  std::unique_lock write(fwd.lock);
  auto it = fwd.map.find(key);
  if (it != fwd.map.end()) return it->second;  // another thread was first
  // Grow the forward table before an id is taken, so that storing the
  // forward entry below does not allocate.
  // (reserve() also shrinks, so call it only when the table is full.)
  if (fwd.map.size() >= fwd.map.max_load()) fwd.map.reserve(2 * fwd.map.size() + 16);
  ORVEL_ASSERT(!impl_->frozen.load(std::memory_order_relaxed));
  const StringId id = impl_->take_id();
  {
    ReverseShard& rev = impl_->reverse_shard(id);
    std::unique_lock rev_write(rev.lock);
    rev.map.emplace(id, std::move(reverse_copy));
  }
  try {
    fwd.map.emplace(std::move(forward_copy), id);
  } catch (...) {
    // Keep both maps consistent: no id without its forward entry.
    ReverseShard& rev = impl_->reverse_shard(id);
    std::unique_lock rev_write(rev.lock);
    rev.map.erase(id);
    throw;
  }
  return id;
}

std::string StringPool::resolve(StringId id) const {
  if (id == 0) return std::string();
  const ReverseShard& rev = impl_->reverse_shard(id);
  std::shared_lock read(rev.lock);
  auto it = rev.map.find(id);
  if (it == rev.map.end()) return std::string();
  return std::string(it->second.view());
}

std::string_view StringPool::view(StringId id) const noexcept {
  if (id == 0) return {};
  const ReverseShard& rev = impl_->reverse_shard(id);
  if (impl_->frozen.load(std::memory_order_acquire)) {
    auto it = rev.map.find(id);
    return it == rev.map.end() ? std::string_view() : it->second.view();
  }
  std::shared_lock read(rev.lock);
  auto it = rev.map.find(id);
  return it == rev.map.end() ? std::string_view() : it->second.view();
}

void StringPool::freeze() noexcept { impl_->frozen.store(true, std::memory_order_release); }

bool StringPool::frozen() const noexcept { return impl_->frozen.load(std::memory_order_acquire); }

std::uint64_t StringPool::size() const noexcept {
  const StringId next = impl_->next_id.load(std::memory_order_relaxed);
  return next >= impl_->first ? std::uint64_t{next} - impl_->first : 0;
}

std::shared_ptr<StringPool> new_string_pool() { return std::make_shared<StringPool>(); }

StringId string_pool_intern(StringPool& pool, std::string_view text) { return pool.intern(text); }

std::string string_pool_resolve(const StringPool& pool, StringId id) { return pool.resolve(id); }

InternHook make_pool_intern_hook(std::shared_ptr<StringPool> pool) {
  return make_intern_hook(
      [pool = std::move(pool)](std::string_view text) { return pool->intern(text); });
}

}  // namespace orvel
