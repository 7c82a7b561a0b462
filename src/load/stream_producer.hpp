// The streaming producer: reads one table member of a zip input on a thread
// of its own and sends its header record, then the rest of its text in
// blocks of whole records, over a stream channel to the table load, which
// tokenizes the blocks' parts on the pool. Here only what must go in file
// order is done: inflating, normalising, and finding where records end.
//
// Reader chain: archive file -> zip entry (decompressing) -> limited member
// reader (per-member limit, shared budget) -> 1 MiB buffered reader, whose
// leading byte-order mark is consumed -> normalising reader -> tokenizer for
// the header, then the record-end scan for the blocks.
// The producer parses no field, pushes no notice and reads no thread-local
// setting or environment variable: the limits come with the `GtfsInput`.
//
// Also here: the thread scope that starts producer threads and joins them,
// also when its owner unwinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <pthread.h>

#include "input/input.hpp"
#include "load/stream_channel.hpp"

namespace orvel {

// An internal failure of a streamed load; its text reaches the
// "runtime_exception_in_loader_error" notice.
class StreamPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kProducerPanicText = "csv streaming producer panicked";
inline constexpr std::string_view kSpawnFailureText = "failed to spawn thread";
inline constexpr std::size_t kProducerStackBytes = 2'097'152;

struct ProducerAbsent {};
struct ProducerFound {};
// A member of no byte, or of a byte-order mark alone; nothing was sent.
struct ProducerEmpty {};

// Error, absent member, member read (to its end, or until the consumer went
// away), or empty member.
using ProducerOutcome = std::variant<GtfsInputError, ProducerAbsent, ProducerFound, ProducerEmpty>;

// Tests only: wraps the opened entry's byte source (short reads, failures,
// extra bytes). May throw; that is a producer panic.
using EntrySourceWrapper =
    std::function<std::unique_ptr<ByteReader>(std::unique_ptr<ByteReader> entry)>;

// Makes sure the reader holds at least 3 unread bytes (or the member has
// ended) and consumes a leading EF BB BF. The mark never depends on how the
// source cuts its reads.
std::optional<IoError> skip_utf8_bom(BufferedMemberReader& reader);

// Reads and sends the member `file_name` of the zip input. The sending end is
// released on every path, also when this throws.
ProducerOutcome stream_member_rows(StreamSender sender, const GtfsInput& input,
                                   std::string_view file_name,
                                   const EntrySourceWrapper* wrap_entry = nullptr,
                                   const StreamBlockSizes& sizes = {});

// Where a producer thread leaves its outcome, or what it threw.
struct ProducerResultSlot {
  std::optional<ProducerOutcome> outcome;
  std::exception_ptr failure;
};

// The producer thread's main: runs stream_member_rows and stores its outcome,
// or the exception that left it, in `slot`. Never throws.
void streaming_producer_main(ProducerResultSlot& slot, StreamSender sender, const GtfsInput& input,
                             const std::string& file_name, const EntrySourceWrapper* wrap_entry,
                             const StreamBlockSizes& sizes = {}) noexcept;

// The body of a thread started in a ThreadScope.
class ScopedThreadMain {
 public:
  virtual ~ScopedThreadMain() = default;
  virtual void run() noexcept = 0;
};

// Starts OS threads and joins every one of them, at the latest when the
// scope is destroyed (also during unwinding). No thread outlives its scope.
class ThreadScope {
 public:
  ThreadScope() = default;
  ~ThreadScope() { join_all(); }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;

  // Runs `main` on a new thread with a 2 MiB stack and returns its id in
  // this scope. Throws StreamPanic "failed to spawn thread" when the system
  // refuses the thread; `main` is then destroyed here.
  std::size_t spawn(std::unique_ptr<ScopedThreadMain> main);

  // Waits for the thread `id` if it still runs; then releases its main.
  void join(std::size_t id) noexcept;
  void join_all() noexcept;

  // Threads started and not yet joined.
  std::size_t unjoined() const noexcept;

  // Tests only: later spawns fail as if the system refused the thread.
  void refuse_spawns_for_testing(bool refuse) noexcept { refuse_ = refuse; }

 private:
  struct Thread {
    pthread_t handle{};
    std::unique_ptr<ScopedThreadMain> main;
    bool joinable = false;
  };
  std::vector<Thread> threads_;
  bool refuse_ = false;
};

// A started producer: join it once to learn its outcome.
class ProducerJoinHandle {
 public:
  ProducerJoinHandle(ThreadScope& scope, std::size_t id, std::shared_ptr<ProducerResultSlot> slot)
      : scope_(&scope), id_(id), slot_(std::move(slot)) {}

  // Waits for the thread. Its outcome; StreamPanic "csv streaming producer
  // panicked" when it ended by an exception of any type.
  ProducerOutcome join();

 private:
  ThreadScope* scope_;
  std::size_t id_;
  std::shared_ptr<ProducerResultSlot> slot_;
};

// Starts streaming_producer_main in `scope` with the sending end, a copy of
// the input and the file name moved into the thread.
ProducerJoinHandle spawn_streaming_producer(ThreadScope& scope, StreamSender sender,
                                            const GtfsInput& input, std::string file_name,
                                            EntrySourceWrapper wrap_entry = {},
                                            StreamBlockSizes sizes = {});

}  // namespace orvel
