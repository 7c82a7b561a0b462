/*
 * Handles a streamed member's header, tokenizes and numbers the parts of each block, and defines
 * the streaming loader for every table. apply_stream_header fills the StreamHeaderState that the
 * rows are parsed against. read_stream_block reads each part on the pool with read_block_part,
 * each part numbered from its own start. It then shifts each part's rows into file order from the
 * resume point and advances that point past the block.
 */
#include "load/stream_loader.hpp"

#include <algorithm>

#include "input/csv_compat.hpp"
#include "util/utf8.hpp"

namespace orvel {

void apply_stream_header(std::string_view file_name, const CsvByteRecord& record,
                         NoticeContainer& notices, StreamHeaderState& state) {
  // The names decoded lossily: the record itself when it is valid UTF-8 (the
  // usual case), else a decoded copy, each field decoded on its own.
  HeaderTexts decoded;
  HeaderNames names(record.view());
  if (check_utf8_record(record.view())) {
    std::string field;
    decoded = HeaderTexts::build(record.size(), [&](std::size_t i) {
      field.clear();
      append_utf8_lossy(record.field(i), field);
      return std::string_view(field);
    });
    names = HeaderNames(decoded);
  }

  NoticeContainer header_notices = new_notice_container();
  check_header(file_name, names, header_notices);
  // From the counter, so that a cap that drops ERROR notices cannot hide one.
  state.skip_field_checks = header_notices.has_errors();
  merge_notices(notices, std::move(header_notices));

  state.headers =
      HeaderTexts::build(names.size(), [&](std::size_t i) { return trim_header_name(names[i]); });
  // The plan is built from the untrimmed names; only `headers` holds the trimmed ones.
  state.plan.emplace(build_column_plan(file_name, names));
  state.received = true;
}

void read_block_part(RawRowList& rows, std::string_view part, std::uint64_t first_byte,
                     bool after_cr, CsvResumePoint& end) {
  CsvMemorySource source(part);
  CsvReader reader(source, CsvResumePoint{first_byte, 1, 0, after_cr});
  rows.clear();
  rows.reserve(0, 0, part.size());
  CsvByteRecord record;
  // Reading from memory never fails; every record has a position.
  while (reader.read_record(record) == CsvReadStatus::Record) {
    rows.push(record.position()->record + 1, record.view());
  }
  end = reader.resume_point();
}

std::vector<RawRowList> read_stream_block(const StreamBlock& block, CsvResumePoint& next) {
  std::vector<RawRowList> none;
  return read_stream_block(block, next, none);
}

std::vector<RawRowList> read_stream_block(const StreamBlock& block, CsvResumePoint& next,
                                          std::vector<RawRowList>& spare) {
  const std::size_t n = block.part_ends.size();
  std::vector<RawRowList> parts(n);
  // Spare lists are taken from the back while they last; any further parts start as new, empty
  // lists.
  for (std::size_t i = 0; i < n && !spare.empty(); ++i) {
    parts[i] = std::move(spare.back());
    spare.pop_back();
  }
  std::vector<CsvResumePoint> ends(n);
  run_isolated([&] {
    parallel_for_each_index(n, [&](std::size_t i) {
      const std::size_t begin = i == 0 ? 0 : block.part_ends[i - 1];
      const std::string_view text =
          std::string_view(block.text).substr(begin, block.part_ends[i] - begin);
      // Only the first part can follow a CR, because every later part begins right after a record
      // end inside the text.
      read_block_part(parts[i], text, block.first_byte + begin, i == 0 && block.after_cr, ends[i]);
    });
  });
  for (std::size_t i = 0; i < n; ++i) {
    parts[i].shift(next.record, next.line - 1);
    next.record += ends[i].record;
    next.line += ends[i].line - 1;
  }
  return parts;
}

template <class R>
TableLoadOutcome<R> load_streaming(StreamContext context) {
  // The reader is the one the table's binding provides.
  return load_streaming_with<R>(std::move(context), TableBinding<R>::read);
}

#define ORVEL_DEFINE_STREAMING_LOADER(stem, Record, reader)                     \
  template TableLoadOutcome<Record> load_streaming<Record>(StreamContext);      \
  TableLoadOutcome<Record> load_streaming_##stem(StreamContext context) {       \
    return load_streaming<Record>(std::move(context));                          \
  }
// The macro runs once for each table in the list, giving an explicit instantiation and a named
// load_streaming_ wrapper for each.
ORVEL_GTFS_TABLES(ORVEL_DEFINE_STREAMING_LOADER)
#undef ORVEL_DEFINE_STREAMING_LOADER

}  // namespace orvel
