#include "notice/shared_text.hpp"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <unordered_map>
#include <utility>

#include "notice/validation_context.hpp"

namespace orvel {

namespace shared_text_detail {

// A text the table knows: where it stands in its block, and its hash.
struct TextKey {
  std::uint64_t hash = 0;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// The most texts of one block the table knows: the whole text and one part
// (the value trimmed); further parts are shared all the same, only not found
// by content.
inline constexpr std::size_t kMaxKeysPerBlock = 2;

// The header of a block; its bytes follow it in the same allocation.
struct Block {
  mutable std::atomic<std::size_t> refs{1};
  std::size_t size = 0;
  // The table that knows this block's texts, or null. The keys are guarded
  // by the table's lock.
  std::shared_ptr<SharedTextTable> table;
  mutable std::array<TextKey, kMaxKeysPerBlock> keys{};
  mutable std::size_t key_count = 0;

  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

Block* new_block(std::string_view text) {
  void* memory = ::operator new(sizeof(Block) + text.size());
  Block* block = new (memory) Block();
  block->size = text.size();
  std::memcpy(block->data(), text.data(), text.size());
  return block;
}

void free_block(const Block* block) noexcept {
  Block* b = const_cast<Block*>(block);
  b->~Block();
  ::operator delete(static_cast<void*>(b));
}

// One more holder unless the block is already on its way out (no holder
// left): a table may still list such a block until its last holder has taken
// it out.
bool try_add_ref(const Block* block) noexcept {
  std::size_t n = block->refs.load(std::memory_order_relaxed);
  while (n != 0) {
    if (block->refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

// A fast hash of a long text, eight bytes at a time in four lanes. Equal
// hashes are always confirmed by comparing the bytes.
std::uint64_t text_hash(std::string_view text) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t lane[4] = {text.size(), kMul, ~kMul, kMul ^ 0x5555555555555555ULL};
  const char* p = text.data();
  std::size_t n = text.size();
  const auto mix = [](std::uint64_t h, std::uint64_t w) noexcept {
    h = (h ^ w) * kMul;
    return h ^ (h >> 32);
  };
  while (n >= 32) {
    for (std::uint64_t& h : lane) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, 8);
      h = mix(h, w);
      p += 8;
    }
    n -= 32;
  }
  std::uint64_t h = lane[0] ^ (lane[1] << 1) ^ (lane[2] << 2) ^ (lane[3] << 3);
  while (n >= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    h = mix(h, w);
    p += 8;
    n -= 8;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  return mix(h, tail ^ (static_cast<std::uint64_t>(n) << 56));
}

}  // namespace

void add_ref(const Block* block) noexcept { block->refs.fetch_add(1, std::memory_order_relaxed); }

const char* block_data(const Block* block) noexcept { return block->data(); }

}  // namespace shared_text_detail

using shared_text_detail::Block;
using shared_text_detail::TextKey;

// ---- the table ---------------------------------------------------------------------

struct SharedTextTable::State {
  struct Entry {
    const Block* block;
    std::size_t offset;
    std::size_t size;
  };
  // Candidates compared per look-up at most, so that texts made to collide
  // cost a bounded comparison each (they are then simply not shared).
  static constexpr std::size_t kMaxCompared = 8;

  mutable std::mutex mutex;
  std::unordered_multimap<std::uint64_t, Entry> entries;

  // The listed texts equal to `text`, at most kMaxCompared of them, until
  // `f` returns true for one. Called with the lock held. A listed block is
  // alive while the lock is held: its last holder takes it out under the
  // lock before freeing it.
  template <class F>
  bool any_equal(std::uint64_t hash, std::string_view text, F&& f) const {
    auto [it, end] = entries.equal_range(hash);
    for (std::size_t compared = 0; it != end && compared < kMaxCompared; ++it, ++compared) {
      const Entry& e = it->second;
      if (e.size == text.size() &&
          std::memcmp(e.block->data() + e.offset, text.data(), text.size()) == 0 && f(e)) {
        return true;
      }
    }
    return false;
  }

  // An equal text that still has a holder, with one more holder; null when
  // there is none. Called with the lock held.
  const Block* find(std::uint64_t hash, std::string_view text, std::size_t& offset) const {
    const Block* found = nullptr;
    any_equal(hash, text, [&](const Entry& e) {
      if (!shared_text_detail::try_add_ref(e.block)) return false;
      found = e.block;
      offset = e.offset;
      return true;
    });
    return found;
  }

  // Lists a text of `block` unless the block already lists as many as it
  // may. Called with the lock held.
  void add(const Block* block, std::uint64_t hash, std::size_t offset, std::size_t size) {
    if (block->key_count == block->keys.size()) return;
    entries.emplace(hash, Entry{block, offset, size});
    block->keys[block->key_count++] = TextKey{hash, offset, size};
  }

  // Takes every text of `block` out. Called with the lock held.
  void remove(const Block* block) {
    for (std::size_t k = 0; k < block->key_count; ++k) {
      auto [it, end] = entries.equal_range(block->keys[k].hash);
      while (it != end) {
        if (it->second.block == block) {
          it = entries.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
};

SharedTextTable::SharedTextTable() : state_(std::make_unique<State>()) {}

SharedTextTable::~SharedTextTable() = default;

std::size_t SharedTextTable::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

namespace shared_text_detail {

void drop_ref(const Block* block) noexcept {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (block->table) {
    SharedTextTable::State& state = *block->table->state_;
    std::lock_guard lock(state.mutex);
    state.remove(block);
  }
  // Frees the block, and with its reference maybe the table.
  free_block(block);
}

}  // namespace shared_text_detail

// ---- SharedText -----------------------------------------------------------------

SharedText::SharedText(const SharedText& other) noexcept
    : block_(other.block_), text_(other.text_) {
  if (block_ != nullptr) shared_text_detail::add_ref(block_);
}

SharedText::SharedText(SharedText&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), text_(std::exchange(other.text_, {})) {}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  if (this != &other) {
    SharedText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    if (block_ != nullptr) shared_text_detail::drop_ref(block_);
    block_ = std::exchange(other.block_, nullptr);
    text_ = std::exchange(other.text_, {});
  }
  return *this;
}

SharedText::~SharedText() {
  if (block_ != nullptr) shared_text_detail::drop_ref(block_);
}

std::string_view SharedText::view() const noexcept { return text_; }

const shared_text_detail::Block* SharedText::release_block() noexcept {
  text_ = {};
  return std::exchange(block_, nullptr);
}

SharedText SharedText::adopt(const shared_text_detail::Block* block,
                             std::string_view text) noexcept {
  SharedText s;
  s.block_ = block;
  s.text_ = text;
  return s;
}

SharedText SharedText::make(std::string_view text, SharedTextTable* table) {
  using shared_text_detail::Block;
  struct Free {
    void operator()(Block* b) const noexcept { shared_text_detail::free_block(b); }
  };
  if (table == nullptr) {
    Block* block = shared_text_detail::new_block(text);
    return adopt(block, std::string_view(block->data(), text.size()));
  }
  SharedTextTable::State& state = *table->state_;
  const std::uint64_t hash = shared_text_detail::text_hash(text);
  std::size_t offset = 0;
  {
    std::lock_guard lock(state.mutex);
    if (const Block* found = state.find(hash, text, offset)) {
      return adopt(found, std::string_view(found->data() + offset, text.size()));
    }
  }
  // Copied without the lock; another thread may list an equal text
  // meanwhile, which is looked for once more.
  std::shared_ptr<SharedTextTable> owner = table->shared_from_this();
  std::unique_ptr<Block, Free> block(shared_text_detail::new_block(text));
  const Block* found = nullptr;
  {
    std::lock_guard lock(state.mutex);
    found = state.find(hash, text, offset);
    if (found == nullptr) {
      state.add(block.get(), hash, 0, text.size());
      block->table = std::move(owner);
    }
  }
  if (found != nullptr) {
    return adopt(found, std::string_view(found->data() + offset, text.size()));
  }
  Block* made = block.release();
  return adopt(made, std::string_view(made->data(), text.size()));
}

SharedText SharedText::slice(std::string_view part) const {
  if (block_ == nullptr) return SharedText();
  shared_text_detail::add_ref(block_);
  SharedText s = adopt(block_, part);
  if (block_->table && part.size() != block_->size) {
    const std::uint64_t hash = shared_text_detail::text_hash(part);
    SharedTextTable::State& state = *block_->table->state_;
    const auto offset = static_cast<std::size_t>(part.data() - block_->data());
    std::lock_guard lock(state.mutex);
    // Listed already, in this block or another, while that one has holders.
    const bool listed = state.any_equal(hash, part, [](const SharedTextTable::State::Entry& e) {
      return e.block->refs.load(std::memory_order_relaxed) != 0;
    });
    if (!listed) state.add(block_, hash, offset, part.size());
  }
  return s;
}

SharedText share_text(std::string_view text) {
  return SharedText::make(text, current_shared_text_table());
}

// ---- NoticeText -----------------------------------------------------------------

NoticeText::NoticeText(std::string_view text) {
  if (text.size() >= kSharedTextMinBytes) {
    shared_ = share_text(text);
  } else {
    own_.assign(text);
  }
}

NoticeText::NoticeText(std::string&& text) {
  if (text.size() >= kSharedTextMinBytes) {
    shared_ = share_text(text);
  } else {
    own_ = std::move(text);
  }
}

NoticeText NoticeText::part(std::string_view source, std::string_view part) const {
  const bool inside = part.data() >= source.data() &&
                      part.data() + part.size() <= source.data() + source.size();
  if (!shared_.has_block() || !inside || part.size() < kSharedTextMinBytes) {
    return NoticeText(part);
  }
  const std::string_view mine = shared_.view();
  const std::size_t at = static_cast<std::size_t>(part.data() - source.data());
  return NoticeText(shared_.slice(mine.substr(at, part.size())));
}

std::ostream& operator<<(std::ostream& os, const NoticeText& t) { return os << t.view(); }

}  // namespace orvel
