// The bounded channel between a streaming producer thread and the table load
// that consumes it.
//
// A channel holds at most `capacity` (3) queued messages, first in, first
// out. It has exactly one sending end and one receiving end, both move-only;
// releasing an end disconnects that side:
//   - with the sending end gone, the receiver drains what is queued and then
//     sees disconnection on every later call;
//   - with the receiving end gone, the queued messages are released at once
//     and every send fails, including one already blocked on a full queue,
//     which hands its message back.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "checks/csv_validation.hpp"
#include "input/csv_reader.hpp"
#include "load/row_parse.hpp"

namespace orvel {

inline constexpr std::size_t kStreamChannelCapacity = 3;
// A block is sent once its closed parts reach 2 MiB; parts close at the
// last record end before every 256 KiB (later when a record is longer).
inline constexpr std::size_t kStreamBlockBytes = std::size_t{2} << 20;
inline constexpr std::size_t kStreamPartBytes = std::size_t{256} << 10;

// The block and part sizes of one streamed load (smaller ones in tests).
struct StreamBlockSizes {
  std::size_t part = kStreamPartBytes;
  std::size_t block = kStreamBlockBytes;
};

// The member's first record, exactly as the tokenizer returned it (after the
// byte-order mark and the byte normaliser), not decoded, and the line and
// record index at which the data rows begin (for the blocks that follow).
struct StreamHeader {
  CsvByteRecord record;
  CsvResumePoint rows_start{.byte = 0, .line = 2, .record = 1, .after_cr = false};

  explicit StreamHeader(CsvByteRecord r) : record(std::move(r)) {}
  StreamHeader(CsvByteRecord r, const CsvResumePoint& start) : record(std::move(r)), rows_start(start) {}
  StreamHeader(StreamHeader&&) noexcept = default;
  StreamHeader& operator=(StreamHeader&&) noexcept = default;
  StreamHeader(const StreamHeader&) = delete;
  StreamHeader& operator=(const StreamHeader&) = delete;
};

// 1 to 65,536 data rows in file order, with their own bytes.
struct StreamRows {
  RawRowList rows;

  explicit StreamRows(RawRowList r) : rows(std::move(r)) {}
  StreamRows(StreamRows&&) noexcept = default;
  StreamRows& operator=(StreamRows&&) noexcept = default;
  StreamRows(const StreamRows&) = delete;
  StreamRows& operator=(const StreamRows&) = delete;
};

// Data rows in file order as the member's text (after the byte normaliser),
// whole records only, cut into parts where records end, so that the parts
// can be tokenized side by side. Part i is text[part_ends[i-1], part_ends[i])
// (the first from 0; the last ends at text.size()). `first_byte` is the input
// offset of text[0]; `after_cr` tells whether the byte before it was a CR
// (only possible before a member's first block). Line and record numbers
// carry on from the header's `rows_start` and the blocks before.
struct StreamBlock {
  std::string text;
  std::vector<std::size_t> part_ends;
  std::uint64_t first_byte = 0;
  bool after_cr = false;

  StreamBlock() = default;
  StreamBlock(StreamBlock&&) noexcept = default;
  StreamBlock& operator=(StreamBlock&&) noexcept = default;
  StreamBlock(const StreamBlock&) = delete;
  StreamBlock& operator=(const StreamBlock&) = delete;
};

// A record the producer's CSV reader failed to read.
struct StreamRowError {
  CsvRowError error;

  explicit StreamRowError(CsvRowError e) : error(std::move(e)) {}
  StreamRowError(StreamRowError&&) noexcept = default;
  StreamRowError& operator=(StreamRowError&&) noexcept = default;
  StreamRowError(const StreamRowError&) = delete;
  StreamRowError& operator=(const StreamRowError&) = delete;
};

using StreamMessage = std::variant<StreamHeader, StreamRows, StreamBlock, StreamRowError>;

class StreamReceiver;

namespace detail {

struct StreamChannelState {
  explicit StreamChannelState(std::size_t cap) : capacity(cap) {}

  std::mutex lock;
  std::condition_variable not_empty;  // a message arrived, or the sender left
  std::condition_variable not_full;   // a message was taken, or the receiver left
  std::array<std::optional<StreamMessage>, kStreamChannelCapacity> ring;
  std::size_t capacity;
  std::size_t head = 0;
  std::size_t count = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
  // Block texts the receiver is done with, cleared, for the sender to fill
  // again: a long member cycles through a few buffers instead of
  // allocating one per block.
  std::vector<std::string> spare_texts;
};

}  // namespace detail

class StreamSender {
 public:
  StreamSender() = default;
  StreamSender(StreamSender&&) noexcept = default;
  StreamSender& operator=(StreamSender&& other) noexcept;
  StreamSender(const StreamSender&) = delete;
  StreamSender& operator=(const StreamSender&) = delete;
  ~StreamSender() { release(); }

  // Queues `message`, waiting while the queue is full. Nothing on success;
  // the message itself when the receiving end is gone.
  std::optional<StreamMessage> send(StreamMessage message);

  // A block text the receiver gave back (empty, with its room), or an
  // empty string without room when there is none.
  std::string take_spare_text();

  // Disconnects the sending side; later calls do nothing.
  void release() noexcept;

  bool connected() const noexcept { return state_ != nullptr; }

 private:
  friend std::pair<StreamSender, StreamReceiver> make_stream_channel(std::size_t);
  explicit StreamSender(std::shared_ptr<detail::StreamChannelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::StreamChannelState> state_;
};

class StreamReceiver {
 public:
  StreamReceiver() = default;
  StreamReceiver(StreamReceiver&&) noexcept = default;
  StreamReceiver& operator=(StreamReceiver&& other) noexcept;
  StreamReceiver(const StreamReceiver&) = delete;
  StreamReceiver& operator=(const StreamReceiver&) = delete;
  ~StreamReceiver() { release(); }

  // The oldest message, waiting while the queue is empty and the sender
  // exists; nothing once the queue is empty and the sender is gone.
  std::optional<StreamMessage> receive();

  // Hands a block text that has been read back to the sender for reuse;
  // it is cleared and kept while fewer than kStreamChannelCapacity + 2 wait,
  // else freed.
  void give_back_text(std::string text);

  // Disconnects the receiving side and releases every queued message now;
  // later calls do nothing.
  void release() noexcept;

  bool connected() const noexcept { return state_ != nullptr; }

 private:
  friend std::pair<StreamSender, StreamReceiver> make_stream_channel(std::size_t);
  explicit StreamReceiver(std::shared_ptr<detail::StreamChannelState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::StreamChannelState> state_;
};

// A new open channel; `capacity` is at most kStreamChannelCapacity (and at
// least 1).
std::pair<StreamSender, StreamReceiver> make_stream_channel(
    std::size_t capacity = kStreamChannelCapacity);

}  // namespace orvel
