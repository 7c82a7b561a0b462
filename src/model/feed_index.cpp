/*
 * Keeps the cache's storage behind a pointer: a mutex-guarded map from tag address to slot. A copy
 * gets fresh empty storage, and a move takes the storage along.
 */
#include "model/feed_index.hpp"

#include <mutex>

namespace orvel {

struct FeedIndexCache::Impl {
  std::mutex lock;
  boost::unordered_flat_map<const void*, std::unique_ptr<Slot>> slots;
};

FeedIndexCache::FeedIndexCache() : impl_(std::make_unique<Impl>()) {}
// A copy starts empty; no lookup built for the source is carried over.
FeedIndexCache::FeedIndexCache(const FeedIndexCache&) : impl_(std::make_unique<Impl>()) {}
FeedIndexCache::FeedIndexCache(FeedIndexCache&&) noexcept = default;
FeedIndexCache& FeedIndexCache::operator=(const FeedIndexCache& other) {
  if (this != &other) impl_ = std::make_unique<Impl>();
  return *this;
}
FeedIndexCache& FeedIndexCache::operator=(FeedIndexCache&&) noexcept = default;
FeedIndexCache::~FeedIndexCache() = default;

FeedIndexCache::Slot& FeedIndexCache::slot_for(const void* tag) const {
  // A moved-from cache has no storage; it is never read again.
  std::lock_guard<std::mutex> guard(impl_->lock);
  // Slots live on the heap, so the returned reference stays valid when later inserts rehash the
  // flat map. The lock guards only the map, and the build runs afterwards under the slot's
  // once_flag.
  auto& slot = impl_->slots[tag];
  if (!slot) slot = std::make_unique<Slot>();
  return *slot;
}

}  // namespace orvel
