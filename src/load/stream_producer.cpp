#include "load/stream_producer.hpp"

#include <algorithm>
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
// The pieces the reader thread hands over reach this size, plus at most one
// normaliser chunk.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// The tokenizer's input: the normalising reader's output, read ahead on a
// thread of its own so that inflating and normalising overlap with
// tokenizing. The reader thread hands over pieces of about 256 KiB through a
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
      // The piece read before goes back to the reader thread for its room.
      if (current_.capacity() != 0 && shared_->returned.size() < kQueuedPieces) {
        current_.clear();
        shared_->returned.push_back(std::move(current_));
      }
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
  static constexpr std::size_t kQueuedPieces = 4;

  struct Shared {
    std::unique_ptr<NormalizingReader> reader;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::vector<std::string> returned;  // pieces read, cleared, for their room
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
            if (!s.returned.empty()) {
              piece = std::move(s.returned.back());
              s.returned.pop_back();
            } else {
              piece = std::string();
            }
            s.changed.notify_all();
            guard.unlock();
            if (!at_end) piece.reserve(kPieceBytes + kNormalizerChunkSize);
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

// Gathers the member's text after the header into blocks of whole records,
// cut into parts of about `sizes.part` bytes where records end.
class BlockCutter {
 public:
  BlockCutter(const StreamBlockSizes& sizes, const CsvResumePoint& rows_start, std::string first_bytes)
      : sizes_{std::max<std::size_t>(sizes.part, 1), sizes.block},  // parts of one byte at least
        text_(std::move(first_bytes)),
        first_byte_(rows_start.byte),
        after_cr_(rows_start.after_cr) {
    scan();
  }

  void append(std::string_view piece) {
    // Doubling while the member is small, then straight to a block's room.
    const std::size_t need = text_.size() + piece.size();
    if (need > text_.capacity()) {
      text_.reserve(std::max(need, std::min(2 * text_.capacity(), capacity_goal(0))));
    }
    text_.append(piece);
    scan();
  }

  // The closed parts up to the first that reaches `sizes.block` bytes, as a
  // block; nothing while the closed parts are shorter. The text that stays
  // moves into `room()`, a string whose room is reused when it has some.
  template <class RoomFn>
  std::optional<StreamBlock> take_full_block(RoomFn&& room) {
    const auto last = std::lower_bound(part_ends_.begin(), part_ends_.end(), sizes_.block);
    if (last == part_ends_.end()) return std::nullopt;
    return cut_block(static_cast<std::size_t>(last - part_ends_.begin()) + 1, room());
  }

  // Everything left, at the end of the input; nothing when no byte is left.
  std::optional<StreamBlock> take_rest() {
    if (text_.size() > part_start_) part_ends_.push_back(text_.size());
    if (part_ends_.empty()) return std::nullopt;
    return cut_block(part_ends_.size(), std::string());
  }

 private:
  // Scans the new bytes in windows that end where the open part reaches
  // `sizes.part` bytes, and closes the part at the last record end found.
  // A part with no record end by then closes in the first later window of
  // `sizes.part` bytes that holds one.
  void scan() {
    while (scanned_ < text_.size()) {
      const std::size_t goal = part_start_ + sizes_.part;
      const std::size_t window_end =
          std::min(text_.size(), scanned_ < goal ? goal : scanned_ + sizes_.part);
      if (std::optional<std::size_t> cut =
              bounds_.scan(std::string_view(text_.data(), window_end), scanned_)) {
        last_cut_ = cut;
      }
      scanned_ = window_end;
      if (last_cut_ && scanned_ >= goal) {
        part_ends_.push_back(*last_cut_);
        part_start_ = *last_cut_;
        last_cut_.reset();
      }
    }
  }

  // Room for a block's text: a block is cut once its closed parts reach
  // `sizes.block` bytes, which may take one more part and one more piece, so
  // that the text never grows by doubling past that.
  std::size_t capacity_goal(std::size_t held) const noexcept {
    return std::max(held, sizes_.block + 2 * sizes_.part + kPieceBytes + kNormalizerChunkSize);
  }

  // The first `parts` closed parts as a block; the rest stays.
  StreamBlock cut_block(std::size_t parts, std::string rest) {
    const std::size_t n = part_ends_[parts - 1];
    StreamBlock out;
    rest.clear();
    rest.reserve(capacity_goal(text_.size() - n));
    rest.append(std::string_view(text_).substr(n));
    text_.resize(n);
    out.text = std::move(text_);
    out.part_ends.assign(part_ends_.begin(), part_ends_.begin() + static_cast<std::ptrdiff_t>(parts));
    out.first_byte = first_byte_;
    out.after_cr = after_cr_;
    text_ = std::move(rest);
    part_ends_.erase(part_ends_.begin(), part_ends_.begin() + static_cast<std::ptrdiff_t>(parts));
    for (std::size_t& end : part_ends_) end -= n;
    first_byte_ += n;
    after_cr_ = false;  // a block ends after a line end that is complete
    scanned_ -= n;
    part_start_ -= n;
    if (last_cut_) *last_cut_ -= n;
    return out;
  }

  StreamBlockSizes sizes_;
  std::string text_;
  std::vector<std::size_t> part_ends_;
  std::uint64_t first_byte_;
  bool after_cr_;
  CsvRowBoundaries bounds_;
  std::size_t scanned_ = 0;
  std::size_t part_start_ = 0;  // where the open part begins
  std::optional<std::size_t> last_cut_;  // the last record end in the open part
};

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
                                   const EntrySourceWrapper* wrap_entry,
                                   const StreamBlockSizes& sizes) {
  // The run's archive, or the error that reading its file or central
  // directory met (Io / ZipArchive).
  const ZipArchiveResult archive = zip_archive_of(input);
  if (!archive) return archive.error();
  // The entry, by the names of the central directory only.
  InputResult<std::optional<std::uint64_t>> found = find_zip_member(**archive, file_name);
  if (!found) return std::move(found).error();
  if (!*found) return ProducerAbsent{};
  const std::uint64_t index = **found;
  // Only the chosen entry is opened.
  auto entry = (*archive)->open_entry(index);
  if (!entry) return zip_error_for_member(file_name, std::move(entry).error());

  // The declared size against both limits; a size equal to a limit
  // passes. Nothing is drawn from the budget.
  const std::uint64_t member_limit = input.limits.member_bytes;
  const std::uint64_t declared = (*archive)->entries()[index].size;
  if (std::optional<GtfsInputError> e =
          check_declared_size(input.path, file_name, declared, input)) {
    return std::move(*e);
  }

  // Limited and buffered readers.
  std::unique_ptr<ByteReader> source = std::move(entry).value();
  if (wrap_entry != nullptr && *wrap_entry) source = (*wrap_entry)(std::move(source));
  std::unique_ptr<BufferedMemberReader> buffered =
      buffer_member_reader(new_limited_member_reader(std::move(source), file_name, member_limit, input));

  // The byte-order mark.
  if (std::optional<IoError> e = skip_utf8_bom(*buffered)) {
    return stream_io_error(input, file_name, member_limit, *e);
  }
  // A member without a byte after the mark is empty, as the in-memory load
  // finds it. Telling takes a read only when nothing is buffered, and that
  // read is the one the normaliser would make first, so that its failure is
  // reported as a failed header read.
  {
    IoResult<std::span<const char>> next = buffered->fill_until(1);
    if (!next) {
      return stream_csv_error(input, file_name, member_limit,
                              CsvTokenizerError::io(fmt_io_error(next.error())), &next.error());
    }
    if (next->empty()) return ProducerEmpty{};
  }

  // The normaliser (read ahead on a thread of its own) and tokenizer.
  ThreadScope reader_scope;
  PrefetchedMemberSource csv_source(new_normalizing_reader(std::move(buffered)), reader_scope);
  CsvReader reader(csv_source);

  // The header; nothing has been sent if it fails.
  CsvByteRecord header;
  if (reader.read_header_bytes(header) == CsvReadStatus::Failed) {
    if (const IoError* io = csv_source.failure()) {
      return stream_csv_error(input, file_name, member_limit,
                              CsvTokenizerError::io(fmt_io_error(*io)), io);
    }
    const std::optional<CsvTokenizerError>& e = reader.error();
    return stream_csv_error(input, file_name, member_limit, e ? *e : CsvTokenizerError{});
  }

  // The header goes out once, unchanged, with where the rows begin. The
  // bytes the tokenizer holds beyond it start the first block.
  const CsvResumePoint rows_start = reader.resume_point();
  std::string block(reader.unread());
  if (sender.send(StreamHeader(copy_record(header), rows_start))) return ProducerFound{};
  header = CsvByteRecord();

  // The rows, in blocks of whole records. Only finding where records
  // end is done here; the blocks' parts are tokenized on the pool.
  BlockCutter cutter(sizes, rows_start, std::move(block));
  for (;;) {
    if (std::optional<StreamBlock> full =
            cutter.take_full_block([&] { return sender.take_spare_text(); })) {
      if (sender.send(std::move(*full))) return ProducerFound{};
      continue;
    }
    const std::string_view piece = csv_source.next_piece();
    if (piece.empty()) break;
    cutter.append(piece);
  }
  if (const IoError* io = csv_source.failure()) {
    // A damaged or overlong member ends here; the unsent rows are dropped.
    return limit_error_for_member(input.path, file_name, member_limit, input.limits.total_bytes,
                                  *io);
  }
  if (std::optional<StreamBlock> last = cutter.take_rest()) sender.send(std::move(*last));
  return ProducerFound{};
}

void streaming_producer_main(ProducerResultSlot& slot, StreamSender sender, const GtfsInput& input,
                             const std::string& file_name, const EntrySourceWrapper* wrap_entry,
                             const StreamBlockSizes& sizes) noexcept {
  try {
    slot.outcome.emplace(stream_member_rows(std::move(sender), input, file_name, wrap_entry, sizes));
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
                     std::string file_name, EntrySourceWrapper wrap_entry, StreamBlockSizes sizes)
      : slot_(std::move(slot)),
        sender_(std::move(sender)),
        input_(std::move(input)),
        file_name_(std::move(file_name)),
        wrap_entry_(std::move(wrap_entry)),
        sizes_(sizes) {}

  void run() noexcept override {
    streaming_producer_main(*slot_, std::move(sender_), input_, file_name_, &wrap_entry_, sizes_);
    // The thread's reference to the slot goes; the joiner keeps its own.
    slot_.reset();
  }

 private:
  std::shared_ptr<ProducerResultSlot> slot_;
  StreamSender sender_;
  GtfsInput input_;
  std::string file_name_;
  EntrySourceWrapper wrap_entry_;
  StreamBlockSizes sizes_;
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
                                            EntrySourceWrapper wrap_entry,
                                            StreamBlockSizes sizes) {
  auto slot = std::make_shared<ProducerResultSlot>();
  auto main = std::make_unique<ProducerThreadMain>(slot, std::move(sender), input,
                                                   std::move(file_name), std::move(wrap_entry),
                                                   sizes);
  const std::size_t id = scope.spawn(std::move(main));
  return ProducerJoinHandle(scope, id, std::move(slot));
}

}  // namespace orvel
