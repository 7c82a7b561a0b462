// The bounded channel between a streaming producer and its table load, used
// from two threads. Blocking is checked with bounded waits on futures, never
// with a sleep as synchronisation.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "load/stream_channel.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Long enough that a send that could proceed has done so.
constexpr auto kStillBlocked = 200ms;
// Upper bound for a wait that is expected to end; `wait_for` returns as soon as the future is
// ready, so this only runs out if the wake-up never happens.
constexpr auto kEventually = 10s;

// Builds one batch of n rows numbered first_row, first_row+1, and so on, each holding the single
// field "x"; for example, first_row 10 with n 3 gives rows 10, 11 and 12. The tests tell batches
// apart by their first row number alone.
StreamMessage rows_message(std::uint64_t first_row, std::size_t n) {
  RawRowList rows;
  CsvByteRecord record;
  record.push_field("x");
  for (std::size_t i = 0; i < n; ++i) rows.push(first_row + i, record.view());
  return StreamRows(std::move(rows));
}

std::uint64_t first_row_of(const StreamMessage& m) {
  // Assumes m holds StreamRows with at least one row; `std::get` throws `std::bad_variant_access`
  // on any other alternative.
  return std::get<StreamRows>(m).rows[0].csv_row;
}

// Messages and both channel ends can only be moved, never copied, which is why the tests below
// move tx into their threads.
static_assert(!std::is_copy_constructible_v<StreamHeader>);
static_assert(!std::is_copy_constructible_v<StreamRows>);
static_assert(!std::is_copy_constructible_v<StreamRowError>);
static_assert(!std::is_copy_constructible_v<StreamSender>);
static_assert(!std::is_copy_constructible_v<StreamReceiver>);
// The message variant must move without throwing, since the tests move it through optionals and
// future results.
static_assert(std::is_nothrow_move_constructible_v<StreamMessage>);

TEST(StreamChannel, FourthSendBlocksUntilAReceiveAndOrderIsFifo) {
  auto [tx, rx] = make_stream_channel();
  // Three sends, with first rows 0, 10 and 20, must be accepted at once: an empty result means the
  // channel took the message.
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_FALSE(tx.send(rows_message(10 * i, 1)));
  // The fourth send runs on its own thread because it would block the test thread for good; the
  // future gives true once the send has been accepted.
  std::future<bool> fourth = std::async(std::launch::async, [&tx] {
    return !tx.send(rows_message(30, 1)).has_value();
  });
  // A timeout after kStillBlocked shows that the fourth send is still waiting for room.
  EXPECT_EQ(fourth.wait_for(kStillBlocked), std::future_status::timeout);
  // Receiving the oldest message frees one slot, which must wake the blocked sender.
  std::optional<StreamMessage> m = rx.receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(first_row_of(*m), 0u);
  ASSERT_EQ(fourth.wait_for(kEventually), std::future_status::ready);
  EXPECT_TRUE(fourth.get());
  // The order 10, 20, 30 shows that the woken sender's message joined the back of the queue.
  for (std::uint64_t expect : {10u, 20u, 30u}) {
    m = rx.receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(first_row_of(*m), expect);
  }
}

TEST(StreamChannel, ReleasingTheReceiverFailsABlockedSendAndHandsTheMessageBack) {
  auto [tx, rx] = make_stream_channel();
  for (std::uint64_t i = 0; i < 3; ++i) ASSERT_FALSE(tx.send(rows_message(i, 1)));
  std::future<std::optional<StreamMessage>> blocked =
      std::async(std::launch::async, [&tx] { return tx.send(rows_message(77, 5)); });
  // ASSERT rather than EXPECT: if this send did not block, the rest of the test would check
  // nothing.
  ASSERT_EQ(blocked.wait_for(kStillBlocked), std::future_status::timeout);
  // Releasing the receiver while the sender waits must wake it with a failure rather than leave it
  // blocked.
  rx.release();
  ASSERT_EQ(blocked.wait_for(kEventually), std::future_status::ready);
  std::optional<StreamMessage> back = blocked.get();
  // A failed send hands back the message it was given, here the five-row batch starting at row 77,
  // so the caller keeps its data.
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<StreamRows>(*back).rows.size(), 5u);
  EXPECT_EQ(first_row_of(*back), 77u);
  // And every later send fails at once.
  EXPECT_TRUE(tx.send(StreamRowError(CsvRowError{})));
}

TEST(StreamChannel, ReceiverDrainsAfterTheSenderLeavesThenSeesDisconnectionForGood) {
  auto [tx, rx] = make_stream_channel();
  std::thread producer([tx = std::move(tx)]() mutable {
    CsvByteRecord header;
    header.push_field("stop_id");
    tx.send(StreamHeader(std::move(header)));
    tx.send(rows_message(2, 3));
    tx.send(StreamRowError(CsvRowError{}));
    // tx released when the thread's lambda is destroyed
  });
  // After the join the sender is gone, but its three messages are still queued and must be
  // delivered in send order before disconnection shows.
  producer.join();
  std::optional<StreamMessage> m = rx.receive();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::holds_alternative<StreamHeader>(*m));
  m = rx.receive();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::holds_alternative<StreamRows>(*m));
  m = rx.receive();
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::holds_alternative<StreamRowError>(*m));
  // Once the queue is drained, every receive returns empty, not just the first one.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(rx.receive());
}

TEST(StreamChannel, ReceiveBlocksOnAnEmptyQueueUntilTheSenderLeaves) {
  auto [tx, rx] = make_stream_channel();
  // A receive on an empty queue with a live sender must wait, so it runs on its own thread.
  std::future<bool> waiting =
      std::async(std::launch::async, [&rx] { return rx.receive().has_value(); });
  EXPECT_EQ(waiting.wait_for(kStillBlocked), std::future_status::timeout);
  // Releasing the only sender ends the wait with an empty result, which means disconnection rather
  // than a message.
  tx.release();
  ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST(StreamChannel, ReleasingTheReceiverWithQueuedBatchesClosesTheChannel) {
  auto [tx, rx] = make_stream_channel();
  ASSERT_FALSE(tx.send(rows_message(1, 1000)));
  ASSERT_FALSE(tx.send(rows_message(2000, 1000)));
  // Releasing the receiver drops both queued batches: the next receive returns nothing.
  rx.release();
  EXPECT_FALSE(rx.receive());
  // The sender meets the closed channel on its next send and gets its own message back, first row
  // 5000.
  std::optional<StreamMessage> back = tx.send(rows_message(5000, 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(first_row_of(*back), 5000u);
}

TEST(StreamChannel, ManyMessagesAcrossThreadsArriveInOrder) {
  auto [tx, rx] = make_stream_channel();
  constexpr std::uint64_t kCount = 2000;
  std::thread producer([tx = std::move(tx)]() mutable {
    for (std::uint64_t i = 0; i < kCount; ++i) {
      // A failed send ends the producer early instead of looping on a closed channel.
      if (tx.send(rows_message(i, 1))) return;
    }
  });
  std::uint64_t next = 0;
  // The loop ends only when receive returns empty, which happens once the producer thread has
  // exited and its sender is gone.
  while (std::optional<StreamMessage> m = rx.receive()) {
    EXPECT_EQ(first_row_of(*m), next);
    ++next;
  }
  producer.join();
  // next reaches kCount only if no message was lost; the check on each first row rules out
  // duplicates and reordering.
  EXPECT_EQ(next, kCount);
}

// Texts given back reach the sender empty with their room, newest first; a
// few are kept, the rest freed; none once the sender has left.
TEST(StreamChannel, GivenBackTextsReturnToTheSenderEmptyWithTheirRoom) {
  auto [tx, rx] = make_stream_channel();
  // Before anything has been given back, the sender gets a string with no more room than a default
  // one.
  EXPECT_EQ(tx.take_spare_text().capacity(), std::string().capacity());  // none yet
  // The channel is expected to keep two more texts than its message capacity; the three extra
  // texts given below are freed.
  const std::size_t kept = kStreamChannelCapacity + 2;
  // Lengths of 1000, 1001 and so on make each text's room distinct.
  for (std::size_t i = 0; i < kept + 3; ++i) {
    std::string text(1000 + i, 'x');
    rx.give_back_text(std::move(text));
  }
  rx.give_back_text(std::string());  // no room: not kept
  // i counts down from kept-1 to 0; each text taken must be empty yet keep at least 1000+i bytes
  // of room. This is a lower bound that holds for the newest-first order.
  for (std::size_t i = kept; i-- > 0;) {
    const std::string text = tx.take_spare_text();
    EXPECT_TRUE(text.empty());
    EXPECT_GE(text.capacity(), 1000 + i);
  }
  // After kept texts have been taken, the store is empty again.
  EXPECT_EQ(tx.take_spare_text().capacity(), std::string().capacity());

  tx.release();
  rx.give_back_text(std::string(1000, 'x'));  // the sender has left: freed
  // A fresh pair whose receiver is released at once: nothing was ever given back, so the sender
  // gets no spare text.
  auto [tx2, rx2] = make_stream_channel();
  rx2.release();
  EXPECT_EQ(tx2.take_spare_text().capacity(), std::string().capacity());
}

}  // namespace
}  // namespace orvel
