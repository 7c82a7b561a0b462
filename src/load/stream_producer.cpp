#include "load/stream_producer.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "checks/csv_validation.hpp"
#include "input/csv_compat.hpp"
#include "input/csv_reader.hpp"

namespace orvel {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The tokenizer's input: the normalising reader's output, read ahead on a
// thread of its own so that inflating and normalising overlap with
// tokenizing. The reader thread hands over pieces of about 1 MiB through a
// queue of at most four; the tokenizer sees the same bytes (cut into other
// pieces, which its records and positions do not depend on). The first read
// error is latched and ends the input: the reader beneath is never called
// again, and the tokenizer is told once that the input failed. The error
// object itself (with any limit payload) stays here for the producer to
// inspect. What the reader thread throws is rethrown to the tokenizer at that
// point of the input. When no thread can be started, the pieces are read on
// the calling thread.
class PrefetchedMemberSource final : public CsvByteSource {
 public:
  PrefetchedMemberSource(std::unique_ptr<NormalizingReader> reader, ThreadScope& scope)
      : shared_(std::make_shared<Shared>()), scope_(&scope) {
    shared_->reader = std::move(reader);
    try {
      thread_ = scope.spawn(std::make_unique<ReaderMain>(shared_));
    } catch (const StreamPanic&) {
      thread_.reset();  // read on this thread instead
    }
  }
  ~PrefetchedMemberSource() override { stop(); }
  PrefetchedMemberSource(const PrefetchedMemberSource&) = delete;
  PrefetchedMemberSource& operator=(const PrefetchedMemberSource&) = delete;

  std::string_view next_piece() override {
    if (done_) return {};
    if (!thread_) return next_piece_here();
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->changed.wait(guard, [&] { return !shared_->queue.empty() || shared_->ended; });
    if (!shared_->queue.empty()) {
      current_ = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      shared_->changed.notify_all();
      return current_;
    }
    done_ = true;
    failure_ = std::move(shared_->failure);
    if (std::exception_ptr thrown = shared_->thrown) {
      guard.unlock();
      std::rethrow_exception(thrown);
    }
    return {};
  }

  std::optional<std::string> take_failure() override {
    if (!failure_ || failure_told_) return std::nullopt;
    failure_told_ = true;
    return fmt_io_error(*failure_);  // the error object itself stays in `failure()`
  }

  const IoError* failure() const noexcept { return failure_ ? &*failure_ : nullptr; }

  // Asks the reader thread to end and waits for it; later calls do nothing.
  void stop() noexcept {
    if (!thread_) return;
    {
      std::lock_guard<std::mutex> guard(shared_->lock);
      shared_->stop = true;
    }
    shared_->changed.notify_all();
    scope_->join(*thread_);
    thread_.reset();
  }

 private:
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  static constexpr std::size_t kQueuedPieces = 4;

  struct Shared {
    std::unique_ptr<NormalizingReader> reader;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool ended = false;  // no piece will follow the queued ones
    bool stop = false;   // the tokenizer side has gone
    std::optional<IoError> failure;
    std::exception_ptr thrown;
  };

  class ReaderMain final : public ScopedThreadMain {
   public:
    explicit ReaderMain(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void run() noexcept override {
      Shared& s = *shared_;
      try {
        NormalizedBuffer buffer;
        std::string piece;
        for (;;) {
          IoResult<std::span<const char>> r = read_normalized(*s.reader, buffer);
          const bool failed = !r;
          const bool at_end = failed || r->empty();
          if (!failed) {
            piece.append(r->data(), r->size());
            buffer.pos += r->size();
          }
          if (!piece.empty() && (at_end || piece.size() >= kPieceBytes)) {
            std::unique_lock<std::mutex> guard(s.lock);
            s.changed.wait(guard, [&] { return s.queue.size() < kQueuedPieces || s.stop; });
            if (s.stop) return;
            s.queue.push_back(std::move(piece));
            piece = std::string();
            piece.reserve(kPieceBytes + kNormalizerChunkSize);
            s.changed.notify_all();
          }
          if (at_end) {
            std::lock_guard<std::mutex> guard(s.lock);
            if (failed) s.failure = std::move(r).error();
            s.ended = true;
            s.changed.notify_all();
            return;
          }
        }
      } catch (...) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.thrown = std::current_exception();
        s.ended = true;
        s.changed.notify_all();
      }
    }

   private:
    std::shared_ptr<Shared> shared_;
  };

  std::string_view next_piece_here() {
    IoResult<std::span<const char>> r = read_normalized(*shared_->reader, buffer_);
    if (!r) {
      done_ = true;
      failure_ = std::move(r).error();
      return {};
    }
    const std::span<const char> piece = *r;
    buffer_.pos += piece.size();
    if (piece.empty()) done_ = true;
    return std::string_view(piece.data(), piece.size());
  }

  std::shared_ptr<Shared> shared_;
  ThreadScope* scope_;
  std::optional<std::size_t> thread_;
  std::string current_;
  NormalizedBuffer buffer_;  // reading on this thread only
  bool done_ = false;
  std::optional<IoError> failure_;
  bool failure_told_ = false;
};

std::vector<std::string> lossy_names(const CsvByteRecord& record) {
  std::vector<std::string> names;
  names.reserve(record.size());
  for (std::size_t i = 0; i < record.size(); ++i) names.push_back(utf8_lossy(record.field(i)));
  return names;
}

CsvByteRecord copy_record(const CsvByteRecord& record) {
  CsvByteRecord out;
  out.assign(record.view());
  return out;
}

}  // namespace

std::optional<IoError> skip_utf8_bom(BufferedMemberReader& reader) {
  IoResult<std::span<const char>> r = reader.fill_until(kUtf8Mark.size());
  if (!r) return std::move(r).error();
  const std::span<const char> buffered = *r;
  if (buffered.size() >= kUtf8Mark.size() &&
      std::string_view(buffered.data(), kUtf8Mark.size()) == kUtf8Mark) {
    reader.consume(kUtf8Mark.size());
  }
  return std::nullopt;
}

ProducerOutcome stream_member_rows(StreamSender sender, const GtfsInput& input,
                                   std::string_view file_name,
                                   const EntrySourceWrapper* wrap_entry) {
  // 1-2: the archive file and its central directory (Io / ZipArchive).
  InputResult<std::shared_ptr<ZipArchiveReader>> archive = ZipArchiveReader::open(input.path);
  if (!archive) return std::move(archive).error();
  // 3: the entry, by the names of the central directory only.
  InputResult<std::optional<std::uint64_t>> found = find_zip_member(**archive, file_name);
  if (!found) return std::move(found).error();
  if (!*found) return ProducerAbsent{};
  const std::uint64_t index = **found;
  // 4: only the chosen entry is opened.
  auto entry = (*archive)->open_entry(index);
  if (!entry) return zip_error_for_member(file_name, std::move(entry).error());

  // 5: the declared size against both limits; a size equal to a limit
  // passes. The budget is read, not drawn from.
  const std::uint64_t member_limit = input.limits.member_bytes;
  const std::uint64_t declared = (*archive)->entries()[index].size;
  if (declared > member_limit) {
    return member_too_large_error(input.path, file_name, declared, member_limit);
  }
  if (declared > input.budget->load(std::memory_order_acquire)) {
    return total_limit_error(input.path, file_name, input.limits.total_bytes);
  }

  // 6: limited and buffered readers.
  std::unique_ptr<ByteReader> source = std::move(entry).value();
  if (wrap_entry != nullptr && *wrap_entry) source = (*wrap_entry)(std::move(source));
  std::unique_ptr<BufferedMemberReader> buffered =
      buffer_member_reader(new_limited_member_reader(std::move(source), file_name, member_limit, input));

  // 7: the byte-order mark.
  if (std::optional<IoError> e = skip_utf8_bom(*buffered)) {
    return stream_io_error(input, file_name, member_limit, *e);
  }

  // 8: normaliser (read ahead on a thread of its own) and tokenizer.
  ThreadScope reader_scope;
  PrefetchedMemberSource csv_source(new_normalizing_reader(std::move(buffered)), reader_scope);
  CsvReader reader(csv_source);

  // 9: the header; nothing has been sent if it fails.
  CsvByteRecord header;
  if (reader.read_header_bytes(header) == CsvReadStatus::Failed) {
    if (const IoError* io = csv_source.failure()) {
      return stream_csv_error(input, file_name, member_limit,
                              CsvTokenizerError::io(fmt_io_error(*io)), io);
    }
    const std::optional<CsvTokenizerError>& e = reader.error();
    return stream_csv_error(input, file_name, member_limit, e ? *e : CsvTokenizerError{});
  }

  // 10: the header goes out once, unchanged.
  const std::vector<std::string> header_names = lossy_names(header);
  if (sender.send(StreamHeader(copy_record(header)))) return ProducerFound{};
  header = CsvByteRecord();

  // 11-12: the rows, in batches of 65,536 reserved up front.
  RawRowList batch;
  batch.reserve(kStreamBatchRows);
  std::uint64_t record_counter = 0;
  CsvByteRecord record;
  for (;;) {
    const CsvReadStatus status = reader.read_record(record);
    if (status == CsvReadStatus::End) break;
    if (status == CsvReadStatus::Failed) {
      if (const IoError* io = csv_source.failure()) {
        // A damaged or overlong member ends here; the partial batch is dropped.
        return limit_error_for_member(input.path, file_name, member_limit,
                                      input.limits.total_bytes, *io);
      }
      std::optional<CsvTokenizerError> e = reader.take_error();
      CsvRowError row_error = row_error_from_read_error(
          file_name, HeaderNames(header_names), e ? std::move(*e) : CsvTokenizerError{});
      if (sender.send(StreamRowError(std::move(row_error)))) return ProducerFound{};
      continue;
    }
    const std::uint64_t csv_row =
        record.position() ? record.position()->record + 1 : record_counter + 2;
    batch.push(csv_row, record.view());
    ++record_counter;
    if (batch.size() == kStreamBatchRows) {
      // A fresh batch is reserved before the full one is sent.
      RawRowList full = std::move(batch);
      batch = RawRowList();
      batch.reserve(kStreamBatchRows);
      if (sender.send(StreamRows(std::move(full)))) return ProducerFound{};
    }
  }
  if (!batch.empty()) sender.send(StreamRows(std::move(batch)));
  return ProducerFound{};
}

void streaming_producer_main(ProducerResultSlot& slot, StreamSender sender, const GtfsInput& input,
                             const std::string& file_name,
                             const EntrySourceWrapper* wrap_entry) noexcept {
  try {
    slot.outcome.emplace(stream_member_rows(std::move(sender), input, file_name, wrap_entry));
  } catch (...) {
    slot.failure = std::current_exception();
  }
}

// ---- threads -----------------------------------------------------------------

namespace {

void* run_scoped_thread(void* arg) {
  static_cast<ScopedThreadMain*>(arg)->run();
  return nullptr;
}

class ProducerThreadMain final : public ScopedThreadMain {
 public:
  ProducerThreadMain(std::shared_ptr<ProducerResultSlot> slot, StreamSender sender, GtfsInput input,
                     std::string file_name, EntrySourceWrapper wrap_entry)
      : slot_(std::move(slot)),
        sender_(std::move(sender)),
        input_(std::move(input)),
        file_name_(std::move(file_name)),
        wrap_entry_(std::move(wrap_entry)) {}

  void run() noexcept override {
    streaming_producer_main(*slot_, std::move(sender_), input_, file_name_, &wrap_entry_);
    // The thread's reference to the slot goes; the joiner keeps its own.
    slot_.reset();
  }

 private:
  std::shared_ptr<ProducerResultSlot> slot_;
  StreamSender sender_;
  GtfsInput input_;
  std::string file_name_;
  EntrySourceWrapper wrap_entry_;
};

}  // namespace

std::size_t ThreadScope::spawn(std::unique_ptr<ScopedThreadMain> main) {
  threads_.reserve(threads_.size() + 1);  // nothing below can fail once the thread runs
  if (refuse_) throw StreamPanic(std::string(kSpawnFailureText));
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw StreamPanic(std::string(kSpawnFailureText));
  int rc = pthread_attr_setstacksize(&attr, kProducerStackBytes);
  pthread_t handle{};
  if (rc == 0) rc = pthread_create(&handle, &attr, &run_scoped_thread, main.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) throw StreamPanic(std::string(kSpawnFailureText));
  threads_.push_back(Thread{handle, std::move(main), true});
  return threads_.size() - 1;
}

void ThreadScope::join(std::size_t id) noexcept {
  if (id >= threads_.size()) return;
  Thread& t = threads_[id];
  if (t.joinable) {
    pthread_join(t.handle, nullptr);
    t.joinable = false;
  }
  t.main.reset();
}

void ThreadScope::join_all() noexcept {
  for (std::size_t i = 0; i < threads_.size(); ++i) join(i);
}

std::size_t ThreadScope::unjoined() const noexcept {
  std::size_t n = 0;
  for (const Thread& t : threads_) n += t.joinable ? 1 : 0;
  return n;
}

ProducerOutcome ProducerJoinHandle::join() {
  scope_->join(id_);
  if (slot_->failure || !slot_->outcome) throw StreamPanic(std::string(kProducerPanicText));
  return std::move(*slot_->outcome);
}

ProducerJoinHandle spawn_streaming_producer(ThreadScope& scope, StreamSender sender,
                                            const GtfsInput& input, std::string file_name,
                                            EntrySourceWrapper wrap_entry) {
  auto slot = std::make_shared<ProducerResultSlot>();
  auto main = std::make_unique<ProducerThreadMain>(slot, std::move(sender), input,
                                                   std::move(file_name), std::move(wrap_entry));
  const std::size_t id = scope.spawn(std::move(main));
  return ProducerJoinHandle(scope, id, std::move(slot));
}

}  // namespace orvel
