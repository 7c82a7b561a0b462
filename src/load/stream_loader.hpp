// The streaming table load: one large zip member becomes its table without
// ever being held whole. A producer thread (stream_producer.hpp) reads the
// member and sends its header and then blocks of whole records over a
// bounded channel; this side checks the header when it comes, tokenizes the
// parts of every block side by side on the pool, numbers their rows in file
// order, parses them on the pool (one chunk per part) with the shared
// row-chunk body, joins the producer and assembles the table. The blocks
// pass these stages in a pipeline, so that at most three blocks are in hand
// beside the channel's. Batches of raw rows and row errors are taken as well,
// in the order they come.
//
// Notices reach the caller's container in this order: the header notices at
// once when the header arrives; after the join (and only on success) the
// rows' field notices in file order, then the "csv_parsing_failed" notices of
// the row errors, in the order they were met. A failed stream leaves only
// the header notices. An empty member (no byte, or a byte-order mark alone)
// gives one "empty_file" notice and an empty table, as on the in-memory
// road.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "checks/csv_validation.hpp"
#include "input/input.hpp"
#include "load/row_parse.hpp"
#include "load/stream_channel.hpp"
#include "load/stream_producer.hpp"
#include "load/table_loader.hpp"
#include "model/gtfs_table.hpp"
#include "model/records.hpp"
#include "model/string_pool.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "notice/validation_context.hpp"

namespace orvel {

// Everything one streamed load needs, handed over by the load step. Both
// channel ends are moved in: the sending end goes on to the producer, the
// receiving end is owned (and released) by the load.
struct StreamContext {
  StreamSender sender;
  StreamReceiver receiver;
  const GtfsInput* input = nullptr;
  std::string_view file_name;
  NoticeContainer* notices = nullptr;
  std::shared_ptr<StringPool> string_pool;
  ThreadScope* scope = nullptr;
  // Tests only: wraps the member's byte source inside the producer.
  EntrySourceWrapper entry_wrapper;
  // The member's size as the archive lists it (0: unknown); the records are
  // reserved from it and the first batch, so that they do not grow by
  // doubling, as far as the bytes inflated bear it out.
  std::uint64_t member_bytes = 0;
  // Tests only: smaller blocks and parts.
  StreamBlockSizes block_sizes{};
};

// The header state of one streamed load; a later header replaces it whole.
struct StreamHeaderState {
  bool received = false;
  bool skip_field_checks = false;
  std::optional<ColumnPlan> plan;
  // The names trimmed as the record pass trims them: the header record of the
  // readers and the row errors.
  HeaderTexts headers;
};

// Handles a `Header`: decodes the names lossily, checks them (untrimmed) into
// a fresh container with the thread's cap that is merged into `notices` at
// once, sets the skip flag from its ERROR count, builds the column plan and
// the trimmed names.
void apply_stream_header(std::string_view file_name, const CsvByteRecord& record,
                         NoticeContainer& notices, StreamHeaderState& state);

// The data rows of one part of a block, read into `rows` (cleared first; its
// room is kept) by a tokenizer resumed at the part's first byte (input
// offset `first_byte`) as if the part began the rows: at line 1 and record
// 0. `end` receives where that reader stopped, so its line and record are
// the part's line ends plus one and its records.
void read_block_part(RawRowList& rows, std::string_view part, std::uint64_t first_byte,
                     bool after_cr, CsvResumePoint& end);

// Tokenizes the parts of `block` on the pool (part i into slot i) and
// numbers their rows in file order from `next`, the line and record index of
// the block's first byte; `next` then stands after the block.
std::vector<RawRowList> read_stream_block(const StreamBlock& block, CsvResumePoint& next);
// As above, with the lists taken from `spare` (cleared lists kept for their
// room) as far as it has some.
std::vector<RawRowList> read_stream_block(const StreamBlock& block, CsvResumePoint& next,
                                          std::vector<RawRowList>& spare);

// Parses one batch with the shared row-chunk task: ceil(n / 8192) chunks on
// the pool, chunk i in slot i. The batch is consumed.
template <class R, class Reader>
std::vector<ParsedChunk<R>> parse_row_chunk_streamed(RawRowList&& rows, const RowParseEnv& env,
                                                     const Reader& read) {
  RawRowList batch = std::move(rows);
  return parse_row_chunk_checked<R>(batch, env, read);
}

// The streamed load with a given record reader.
template <class R, class Reader>
TableLoadOutcome<R> load_streaming_with(StreamContext context, const Reader& read) {
  // Owned here: released before the producer is joined, and on unwinding,
  // so a producer blocked on a full channel always gets out.
  StreamReceiver receiver = std::move(context.receiver);
  NoticeContainer& notices = *context.notices;
  const std::string_view file_name = context.file_name;

  ProducerJoinHandle producer =
      spawn_streaming_producer(*context.scope, std::move(context.sender), *context.input,
                               std::string(file_name), std::move(context.entry_wrapper),
                               context.block_sizes);
  const ValidationContextSnapshot snapshot = capture_validation_context();

  StreamHeaderState header;
  CsvResumePoint next_row;
  GtfsTable<R> table;
  // The rows' field notices and the "csv_parsing_failed" notices of the row
  // errors, gathered as they come in containers with the run's cap: an error
  // that gets no notice is dropped at once and what the cap drops is only
  // counted. Merged into `notices` only when the stream succeeds.
  NoticeContainer row_notices = new_notice_container();
  RowErrorNotices error_notices;
  const auto add_row_error = [&](CsvRowError&& e) { error_notices.add(header.headers, e); };

  // The member's rows at the density of the first rows that come, for as
  // much of the declared size as the bytes inflated so far bear out
  // (trusted_member_bytes): an archive cannot make the load reserve
  // gigabytes for a member that holds kilobytes.
  std::uint64_t inflated = 0;
  std::uint64_t reserved_for = 0;
  std::size_t sample_rows = 0;
  std::size_t sample_bytes = 0;
  const auto reserve_records = [&](std::size_t rows, std::size_t field_bytes) {
    if (sample_rows == 0) {
      sample_rows = rows;
      sample_bytes = field_bytes;
    }
    const std::uint64_t trusted = trusted_member_bytes(context.member_bytes, inflated);
    if (sample_rows == 0 || trusted <= reserved_for) return;
    reserved_for = trusted;
    table.records.reserve(estimated_rows(trusted, sample_rows, sample_bytes, sizeof(R)));
  };
  InternCaches intern_caches;
  const auto env_of = [&] {
    return RowParseEnv{&context.string_pool, &snapshot,
                       header.headers,       header.headers,
                       file_name,            header.skip_field_checks,
                       &*header.plan,        &intern_caches};
  };
  // The parsed rows go into the table, their notices and errors into the
  // lists, in file order.
  // Cleared lists of earlier blocks, reused for later ones: the stream
  // cycles through the same few buffers instead of allocating per block.
  std::vector<RawRowList> spare_rows;
  std::vector<ParsedChunk<R>> spare_chunks;
  const auto take_rows = [&](std::vector<ParsedChunk<R>>& slots) {
    // Under the load's settings, whichever thread takes the rows: they
    // decide which errors get a notice.
    const ValidationContextScope settings(snapshot);
    take_parsed_rows(slots, table, row_notices, add_row_error, !header.skip_field_checks,
                     &spare_chunks);
  };

  // The blocks go through three stages, each a block behind the one before:
  // tokenized (with their rows numbered), parsed, taken into the table. One
  // step runs the three side by side: the newest block is tokenized and the
  // one before parsed on the pool while this thread moves the parsed rows of
  // the block before that into the table. Any other message first drains the
  // stages, so rows, row errors and headers are handled in the order they
  // came.
  std::vector<RawRowList> tokenized;
  std::vector<ParsedChunk<R>> parsed;
  const auto step = [&](const StreamBlock* incoming) {
    std::vector<RawRowList> next_tokenized;
    std::vector<ParsedChunk<R>> next_parsed(tokenized.size());
    for (std::size_t j = 0; j < next_parsed.size() && !spare_chunks.empty(); ++j) {
      next_parsed[j] = std::move(spare_chunks.back());
      spare_chunks.pop_back();
    }
    const RowParseEnv env = env_of();
    const auto tokenize = [&] {
      if (incoming != nullptr) next_tokenized = read_stream_block(*incoming, next_row, spare_rows);
    };
    const auto parse = [&] {
      parallel_for_each_index(tokenized.size(), [&](std::size_t j) {
        if (tokenized[j].empty()) {
          next_parsed[j].clear();
        } else {
          parse_chunk_into<R>(next_parsed[j], tokenized[j], 0, tokenized[j].size(), env, true,
                              read);
        }
      });
    };
    // While the stages run, only the taking touches spare_chunks and only
    // the tokenizing spare_rows.
    run_isolated([&] {
      join_both([&] { take_rows(parsed); }, [&] { join_both(tokenize, parse); });
    });
    parsed = std::move(next_parsed);
    for (RawRowList& part : tokenized) {
      part.clear();
      spare_rows.push_back(std::move(part));
    }
    tokenized = std::move(next_tokenized);
    // Before these rows are taken.
    std::size_t rows = 0;
    std::size_t field_bytes = 0;
    for (const RawRowList& part : tokenized) {
      rows += part.size();
      field_bytes += part.byte_size();
    }
    if (incoming != nullptr) {
      inflated = std::max<std::uint64_t>(inflated, incoming->first_byte + incoming->text.size());
    }
    reserve_records(rows, field_bytes);
  };
  const auto drain = [&] {
    while (!tokenized.empty() || !parsed.empty()) step(nullptr);
  };

  while (std::optional<StreamMessage> message = receiver.receive()) {
    if (auto* block = std::get_if<StreamBlock>(&*message)) {
      if (!header.received) continue;  // rows before any header are dropped
      step(block);
      receiver.give_back_text(std::move(block->text));
      continue;
    }
    drain();
    if (auto* e = std::get_if<StreamRowError>(&*message)) {
      add_row_error(std::move(e->error));
    } else if (auto* h = std::get_if<StreamHeader>(&*message)) {
      apply_stream_header(file_name, h->record, notices, header);
      next_row = h->rows_start;
    } else if (auto* batch = std::get_if<StreamRows>(&*message)) {
      if (!header.received) continue;
      inflated += batch->rows.byte_size();
      reserve_records(batch->rows.size(), batch->rows.byte_size());
      std::vector<ParsedChunk<R>> slots =
          parse_row_chunk_streamed<R>(std::move(batch->rows), env_of(), read);
      message.reset();
      // Not kept for reuse: only the blocks' stages take from the spares.
      take_parsed_rows(slots, table, row_notices, add_row_error, !header.skip_field_checks);
    }
  }
  drain();
  receiver.release();

  ProducerOutcome outcome = producer.join();
  if (auto* e = std::get_if<GtfsInputError>(&outcome)) return std::move(*e);
  if (std::holds_alternative<ProducerAbsent>(outcome)) return TableAbsent{};
  if (std::holds_alternative<ProducerEmpty>(outcome)) {
    push_notice(notices, empty_file_notice(file_name));
    return GtfsTable<R>{};
  }

  merge_notices(notices, std::move(row_notices));
  error_notices.merge_into(notices);
  table.headers = distinct_header_names(header.headers);
  return table;
}

// The streamed load of table R (instantiated for the 31 tables).
template <class R>
TableLoadOutcome<R> load_streaming(StreamContext context);

// The instances: load_streaming_stops and the others.
#define ORVEL_DECLARE_STREAMING_LOADER(stem, Record, reader) \
  TableLoadOutcome<Record> load_streaming_##stem(StreamContext context);
ORVEL_GTFS_TABLES(ORVEL_DECLARE_STREAMING_LOADER)
#undef ORVEL_DECLARE_STREAMING_LOADER

}  // namespace orvel
