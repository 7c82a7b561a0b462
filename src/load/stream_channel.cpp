/*
 * Implements the bounded first-in, first-out channel between a producer and the load. Both ends
 * share one StreamChannelState behind its mutex: send waits on not_full and wakes not_empty,
 * receive does the reverse. The ring always has kStreamChannelCapacity slots and is indexed modulo
 * that size, while `capacity` can set a smaller limit on `count`. Releasing an end clears its
 * alive flag under the lock and wakes every waiter on the other side. spare_texts carries emptied
 * block buffers from the receiver back to the sender for reuse.
 */
#include "load/stream_channel.hpp"

#include <algorithm>
#include <utility>

namespace orvel {

std::pair<StreamSender, StreamReceiver> make_stream_channel(std::size_t capacity) {
  // Out-of-range requests are clamped, not refused: 0 becomes 1 and 5 becomes 3.
  capacity = std::clamp<std::size_t>(capacity, 1, kStreamChannelCapacity);
  auto state = std::make_shared<detail::StreamChannelState>(capacity);
  return {StreamSender(state), StreamReceiver(state)};
}

StreamSender& StreamSender::operator=(StreamSender&& other) noexcept {
  if (this != &other) {
    // The channel this end held is disconnected first, so its peer is woken rather than left
    // waiting.
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

std::optional<StreamMessage> StreamSender::send(StreamMessage message) {
  if (!state_) return message;
  detail::StreamChannelState& s = *state_;
  std::unique_lock<std::mutex> guard(s.lock);
  s.not_full.wait(guard, [&] { return !s.receiver_alive || s.count < s.capacity; });
  // The wait also ends when the receiver leaves; the unqueued message then goes back to the
  // caller.
  if (!s.receiver_alive) return message;
  // Slots are indexed modulo the ring size, not the capacity: head 2 and count 1 write slot 0.
  // Since count is below capacity, that slot is empty.
  s.ring[(s.head + s.count) % kStreamChannelCapacity].emplace(std::move(message));
  ++s.count;
  // The lock is dropped before notifying, so the woken receiver does not block again on the mutex.
  guard.unlock();
  s.not_empty.notify_one();
  return std::nullopt;
}

std::string StreamSender::take_spare_text() {
  std::string out;
  if (!state_) return out;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->spare_texts.empty()) {
    out = std::move(state_->spare_texts.back());
    state_->spare_texts.pop_back();
  }
  return out;
}

void StreamSender::release() noexcept {
  if (!state_) return;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->sender_alive = false;
  }
  state_->not_empty.notify_all();
  state_.reset();
}

StreamReceiver& StreamReceiver::operator=(StreamReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

std::optional<StreamMessage> StreamReceiver::receive() {
  if (!state_) return std::nullopt;
  detail::StreamChannelState& s = *state_;
  std::unique_lock<std::mutex> guard(s.lock);
  s.not_empty.wait(guard, [&] { return s.count > 0 || !s.sender_alive; });
  // An empty queue after the wait means the sender is gone; messages still queued are delivered
  // first.
  if (s.count == 0) return std::nullopt;
  std::optional<StreamMessage>& slot = s.ring[s.head];
  std::optional<StreamMessage> out(std::move(*slot));
  slot.reset();
  s.head = (s.head + 1) % kStreamChannelCapacity;
  --s.count;
  guard.unlock();
  s.not_full.notify_one();
  return out;
}

void StreamReceiver::give_back_text(std::string text) {
  if (!state_ || text.capacity() == 0) return;
  text.clear();
  std::lock_guard<std::mutex> guard(state_->lock);
  // With no sender left, no one would take the buffer. The pool is capped at five buffers; any
  // more are freed here.
  if (!state_->sender_alive || state_->spare_texts.size() >= kStreamChannelCapacity + 2) return;
  state_->spare_texts.push_back(std::move(text));
}

void StreamReceiver::release() noexcept {
  if (!state_) return;
  // The queued messages (and their batches) are destroyed here, outside the
  // lock, before this call returns.
  std::array<std::optional<StreamMessage>, kStreamChannelCapacity> dropped;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->receiver_alive = false;
    // The messages are moved out so that their destructors run after the lock is released.
    for (std::size_t i = 0; i < kStreamChannelCapacity; ++i) dropped[i] = std::move(state_->ring[i]);
    for (auto& slot : state_->ring) slot.reset();
    state_->count = 0;
  }
  state_->not_full.notify_all();
  state_.reset();
}

}  // namespace orvel
