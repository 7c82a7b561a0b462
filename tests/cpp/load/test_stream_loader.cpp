// The streamed table load: the same bytes give the same table, notices and
// errors as the in-memory load (except where the roads are meant to differ),
// header handling, notice order with hand-fed messages, failures mid-stream,
// panics, and a consumer that throws while the producer is blocked.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "load/load_step.hpp"
#include "load/stream_loader.hpp"
#include "model/intern_hook.hpp"
#include "../checks/test_csv_validation_util.hpp"
#include "../input/test_input_support.hpp"
#include "test_load_support.hpp"

namespace orvel {
namespace {

using testing_support::TempDir;
using testing_support::write_zip;
using testing_support::directory_input;
using testing_support::zip_input;

// Thorough mode on for the test's duration, so that row errors become notices.
class ThoroughMode {
 public:
  // Saves the process-wide thorough mode before changing it. The destructor then restores it even
  // when an ASSERT ends the test early.
  explicit ThoroughMode(bool on = true) : saved_(current_thorough_mode()) { set_thorough_mode(on); }
  ~ThoroughMode() { set_thorough_mode(saved_); }

 private:
  bool saved_;
};

// Pairs a load outcome with the notices gathered while producing it, so both roads can be compared
// in the same shape.
template <class R>
struct Loaded {
  TableLoadOutcome<R> outcome;
  NoticeContainer notices;
};

// Runs the streamed road with a fresh notice container, channel and thread scope. wrap, sizes and
// declared_bytes pass straight into the StreamContext, for tests that alter the byte reader, the
// block sizes or the declared member size.
template <class R>
Loaded<R> stream_load(const GtfsInput& input, std::string_view file_name,
                      const std::shared_ptr<StringPool>& pool, EntrySourceWrapper wrap = {},
                      StreamBlockSizes sizes = {}, std::uint64_t declared_bytes = 0) {
  NoticeContainer notices = new_notice_container();
  ThreadScope scope;
  // Both ends of one channel go to the load.
  auto [tx, rx] = make_stream_channel();
  TableLoadOutcome<R> outcome = load_streaming<R>(StreamContext{std::move(tx), std::move(rx), &input,
                                                                file_name, &notices, pool, &scope,
                                                                std::move(wrap), declared_bytes,
                                                                sizes});
  // Once the load has returned, every thread it started in this scope must have been joined,
  // whatever the outcome.
  EXPECT_EQ(scope.unjoined(), 0u);
  return Loaded<R>{std::move(outcome), std::move(notices)};
}

template <class R>
Loaded<R> memory_load(const GtfsInput& input, std::string_view file_name,
                      const std::shared_ptr<StringPool>& pool) {
  NoticeContainer notices = new_notice_container();
  // The in-memory road takes the container by reference rather than through a context.
  TableLoadOutcome<R> outcome = load_in_memory<R>(input, file_name, notices, pool);
  return Loaded<R>{std::move(outcome), std::move(notices)};
}

// Renders a notice as one line of code, message, row and field, with "-" for an absent one, so
// that a failed vector comparison prints readable differences.
std::string describe(const ValidationNotice& n) {
  return fmt::format("{} {} row={} field={}", n.code(), n.message(),
                     n.csv_row_number() ? std::to_string(*n.csv_row_number()) : "-",
                     n.field() ? *n.field() : "-");
}

std::vector<std::string> describe_all(const NoticeContainer& c) {
  std::vector<std::string> out;
  for (const ValidationNotice& n : c.notices) out.push_back(describe(n));
  return out;
}

// Turns interned ids back into text, so tables compare by content.
std::vector<std::string> stop_ids(const GtfsTable<Stop>& t, const StringPool& pool) {
  std::vector<std::string> out;
  for (const Stop& s : t.records) out.push_back(string_pool_resolve(pool, s.stop_id));
  return out;
}

// A stops.txt over more than one batch, with the byte-level cases that both
// roads must read alike. Record errors only come before the row with an
// invalid byte: the in-memory road decodes the whole member first, so byte
// offsets after that row differ between the roads by design.
std::string equivalence_stops(std::size_t rows) {
  // The header carries the same leading bytes as the feed fixture and ends in CRLF, while most
  // rows end in LF.
  std::string s = "\xEF\xBB\xBF" "stop_id,stop_name,stop_lat,stop_lon,stop_desc,extra_col\r\n";
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t row = i + 2;
    // row is i+2 because the header is row 1, so row 65537 is data row 65536 and row 65538 is the
    // first row after it. Both get a non-numeric latitude, as do row 3 and the last row.
    if (row == 3 || row == 65537 || row == 65538 || row == rows) {
      s += fmt::format("S{},Name,abc,2.0,d,x\n", i);  // field check: invalid float
    } else if (row == 10) {
      s += "\n\r\n";  // blank lines take no row number
      // The quoted line break in stop_desc, together with the bare CR ending, makes one record
      // span several lines.
      s += fmt::format("S{},\"Comma, inside\",1.0,2.0,\"two\nlines\",x\r", i);
    } else if (row == 20) {
      // A quoted name with blanks on both sides.
      s += fmt::format("S{},\" padded \",1.0,2.0,d,x\n", i);
    } else if (row == 30) {
      s += fmt::format("S{},short\n", i);  // unknown column past the end: a record error
    } else if (row == 40) {
      // Eight fields against a six-column header.
      s += fmt::format("S{},long,1.0,2.0,d,x,y,z\n", i);
    } else if (row == rows - 5) {
      // Five rows before the end, so that the last row, which has only a field error, is the one
      // checked row after the invalid byte.
      s += fmt::format("S{},Bad \xC3 byte,1.0,2.0,d,x\n", i);
    } else {
      s += fmt::format("S{},Stop name,1.0,2.0,\"desc {}\",x\n", i, i);
    }
  }
  return s;
}

TEST(StreamLoad, SameTableNoticesAndErrorsAsTheInMemoryLoad) {
  ThoroughMode thorough;
  TempDir dir;
  // 65536 + 3000 data rows reach well past the first 65536.
  const std::string content = equivalence_stops(65536 + 3000);
  dir.write("plain/stops.txt", content);
  // The same bytes are written once as a plain file and once as a zip member, so only the road
  // differs between the two loads.
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  // One pool serves both loads, so ids from either resolve against the same strings.
  auto pool = new_string_pool();
  Loaded<Stop> streamed = stream_load<Stop>(zip_input(dir.path() / "f.zip"), "stops.txt", pool);
  Loaded<Stop> in_memory = memory_load<Stop>(directory_input(dir.path() / "plain"), "stops.txt", pool);
  // Index 2 of the outcome is the table; the other tests read index 0 as an input error and index
  // 1 as an absent member.
  ASSERT_EQ(streamed.outcome.index(), 2u);
  ASSERT_EQ(in_memory.outcome.index(), 2u);
  const auto& a = std::get<2>(streamed.outcome);
  const auto& b = std::get<2>(in_memory.outcome);
  EXPECT_EQ(a.headers, b.headers);
  EXPECT_EQ(a.row_numbers, b.row_numbers);
  EXPECT_EQ(stop_ids(a, *pool), stop_ids(b, *pool));
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    ASSERT_EQ(a.records[i].stop_name, b.records[i].stop_name) << i;
    ASSERT_EQ(a.records[i].stop_desc, b.records[i].stop_desc) << i;
  }
  // The notices are compared as text first, so that a failure prints them, then compared exactly,
  // then by their counts.
  EXPECT_EQ(describe_all(streamed.notices), describe_all(in_memory.notices));
  EXPECT_TRUE(streamed.notices.notices == in_memory.notices.notices);
  EXPECT_EQ(streamed.notices.counts, in_memory.notices.counts);
  // The fixture does reach what it is meant to.
  EXPECT_GT(a.records.size(), 65536u);
  const std::vector<std::string> seen = describe_all(streamed.notices);
  auto has = [&](std::string_view code, std::uint64_t row) {
    for (const ValidationNotice& n : streamed.notices.notices) {
      if (n.code() == code && n.csv_row_number() == row) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("invalid_float", 3));
  EXPECT_TRUE(has("invalid_float", 65537));
  EXPECT_TRUE(has("invalid_float", 65538));
  // At least one row-length notice must come from the short row or the long row.
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& d) { return d.starts_with("invalid_row_length"); }),
            seen.end());
  // Adding the bool counts matches; in thorough mode at least one record error must appear as a
  // notice.
  std::size_t parse_failures = 0;
  for (const ValidationNotice& n : streamed.notices.notices) parse_failures += n.code() == "csv_parsing_failed";
  EXPECT_GE(parse_failures, 1u);
}

TEST(StreamLoad, TheDeclaredSizeIsTrustedAsFarAsTheInflatedBytesBearItOut) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  struct Case {
    std::uint64_t declared;
    std::uint64_t inflated;
    std::uint64_t trusted;
  };
  // A declared size above kTrustedDeclaredBytes is cut to that bound until the inflated bytes
  // reach an eighth of the claim. For 3072 MiB that eighth is 384 MiB, so 383 MiB inflated still
  // gives the bound and 384 MiB gives the whole claim.
  const Case cases[] = {
      {0, 0, 0},                             // unknown: nothing to go by
      {40 * kMiB, 0, 40 * kMiB},             // within the bound: taken at its word
      {kTrustedDeclaredBytes, 0, kTrustedDeclaredBytes},
      {3072 * kMiB, 0, kTrustedDeclaredBytes},  // a claim of gigabytes: the bound
      {3072 * kMiB, 383 * kMiB, kTrustedDeclaredBytes},
      {3072 * kMiB, 384 * kMiB, 3072 * kMiB},  // an eighth has come: the whole claim
      {3072 * kMiB, 4096 * kMiB, 3072 * kMiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trusted_member_bytes(c.declared, c.inflated), c.trusted)
        << c.declared << " " << c.inflated;
  }

  // A member of a few rows whose archive claims 3 GiB loads like its honest
  // twin, its records reserved as for a member at the bound.
  TempDir dir;
  std::string content = "stop_id,stop_name,stop_lat,stop_lon\n";
  for (int i = 0; i < 40; ++i) content += fmt::format("S{},Stop {},1.0,2.0\n", i, i);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();
  // The same 40-row member is loaded three times, differing only in the declared size: 3 GiB,
  // exactly the bound, and the true length.
  Loaded<Stop> lying = stream_load<Stop>(input, "stops.txt", pool, {}, {}, 3072 * kMiB);
  Loaded<Stop> bound = stream_load<Stop>(input, "stops.txt", pool, {}, {}, kTrustedDeclaredBytes);
  Loaded<Stop> honest = stream_load<Stop>(input, "stops.txt", pool, {}, {}, content.size());
  ASSERT_EQ(lying.outcome.index(), 2u);
  ASSERT_EQ(honest.outcome.index(), 2u);
  const auto& lied = std::get<2>(lying.outcome);
  EXPECT_EQ(stop_ids(lied, *pool), stop_ids(std::get<2>(honest.outcome), *pool));
  EXPECT_EQ(describe_all(lying.notices), describe_all(honest.notices));
  // Since the 3 GiB claim is cut to the bound, the lying load reserves exactly what the load at
  // the bound reserves.
  EXPECT_EQ(lied.records.capacity(), std::get<2>(bound.outcome).records.capacity());
  EXPECT_GE(std::get<2>(honest.outcome).records.capacity(), 40u);
  // The true size reserves less, yet still enough for the 40 rows.
  EXPECT_LT(std::get<2>(honest.outcome).records.capacity(), lied.records.capacity());
}

TEST(StreamLoad, HeaderErrorSetsTheSkipFlagButRecordsAreStillRead) {
  TempDir dir;
  write_zip(dir.path() / "f.zip",
            {{"stops.txt", "stop_id,stop_lat,foo,foo\nA,abc,x,y\nB,1.0,,\nC,2.0,z,z,z\n"}});
  dir.write("plain/stops.txt", "stop_id,stop_lat,foo,foo\nA,abc,x,y\nB,1.0,,\nC,2.0,z,z,z\n");
  auto pool = new_string_pool();
  Loaded<Stop> r = stream_load<Stop>(zip_input(dir.path() / "f.zip"), "stops.txt", pool);
  Loaded<Stop> m = memory_load<Stop>(directory_input(dir.path() / "plain"), "stops.txt", pool);
  // Both roads must agree on the notices while the skip flag holds back row notices.
  EXPECT_EQ(describe_all(r.notices), describe_all(m.notices));
  ASSERT_EQ(r.outcome.index(), 2u);
  const auto& t = std::get<2>(r.outcome);
  EXPECT_EQ(stop_ids(t, *pool), (std::vector<std::string>{"B", "C"}));  // A: bad stop_lat
  // Although A was dropped and C was read, no notice carries a row number.
  for (const ValidationNotice& n : r.notices.notices) {
    EXPECT_FALSE(n.csv_row_number().has_value()) << describe(n);  // header notices only
  }
  const std::vector<std::string> seen = describe_all(r.notices);
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& d) { return d.starts_with("duplicated_column"); }),
            seen.end());
}

// The skip flag follows the ERROR counter, so a cap that keeps no notice
// cannot hide a header error.
TEST(StreamLoad, SkipFlagComesFromTheErrorCountUnderACapThatKeepsNothing) {
  TempDir dir;
  // stop_id twice is the only header fault. Rows A and B both have a bad stop_lat.
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id,stop_id,stop_lat\nA,A,abc\nB,B,xyz\n"}});
  // The cap is process-wide, so it is saved here and restored right after the load, with no ASSERT
  // in between.
  const std::optional<std::size_t> saved = current_notice_cap();
  // A cap of 0 keeps no notice at all, while the counters still run.
  set_notice_cap(0);
  auto pool = new_string_pool();
  Loaded<Stop> r = stream_load<Stop>(zip_input(dir.path() / "f.zip"), "stops.txt", pool);
  set_notice_cap(saved);
  ASSERT_EQ(r.outcome.index(), 2u);
  // Nothing is kept, yet one ERROR was counted, which shows that the rows added no ERROR of their
  // own.
  EXPECT_TRUE(r.notices.notices.empty());
  EXPECT_EQ(r.notices.count(NoticeSeverity::Error), 1u);  // duplicated_column only
}

TEST(StreamLoad, HeaderNamesAreCheckedUntrimmedAndStoredTrimmed) {
  TempDir dir;
  // The padded name must be quoted: the byte normaliser drops unquoted blanks.
  write_zip(dir.path() / "f.zip",
            {{"stops.txt", "\" stop_id \",stop_n\xFF" "me\nA,x\n"}});
  // The quoted padded name and the name holding a byte that is not UTF-8 are the only header
  // quirks; row A fills just the first two columns.
  auto pool = new_string_pool();
  Loaded<Stop> streamed = stream_load<Stop>(zip_input(dir.path() / "f.zip"), "stops.txt", pool);
  ASSERT_EQ(streamed.outcome.index(), 2u);
  const auto& t = std::get<2>(streamed.outcome);
  // The padded name is stored without its blanks, and the invalid byte in the second name comes
  // back replaced.
  EXPECT_EQ(t.headers, (std::vector<std::string>{"stop_id", "stop_n\xEF\xBF\xBDme"}));
  // Row A is read under the trimmed stop_id.
  EXPECT_EQ(stop_ids(t, *pool), (std::vector<std::string>{"A"}));
  // The in-memory load of the same bytes reports the same header notices.
  dir.write("plain/stops.txt", "\" stop_id \",stop_n\xFF" "me\nA,x\n");
  Loaded<Stop> in_memory = memory_load<Stop>(directory_input(dir.path() / "plain"), "stops.txt", pool);
  // The comparison covers notice text, rows and fields, not only codes.
  EXPECT_EQ(describe_all(streamed.notices), describe_all(in_memory.notices));
}

// Header names that are empty, repeated, unknown, quoted, padded or not
// UTF-8: both roads give every header notice in header order with its
// context, read each row's fields under the right names, and keep each
// distinct name once in the table.
TEST(StreamLoad, AwkwardHeaderNamesGiveTheSameNoticesOnBothRoads) {
  TempDir dir;
  auto pool = new_string_pool();
  // There are eleven columns, which the notices number from 1. The empty name is index 2, the
  // blank-only name at index 5 also counts as empty, and the two x\xFFy names sit at 4 and 6.
  const std::string content =
      "stop_id,,\"stop,name\",x\xFFy, ,x\xFFy,\"stop_lat\",extra,,extra,stop_lon\n"
      "A,a,b,c,d,e,1.5,f,g,h,2.5\n";
  dir.write("plain/stops.txt", content);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  Loaded<Stop> streamed = stream_load<Stop>(zip_input(dir.path() / "f.zip"), "stops.txt", pool);
  Loaded<Stop> in_memory =
      memory_load<Stop>(directory_input(dir.path() / "plain"), "stops.txt", pool);
  for (const Loaded<Stop>* l : {&streamed, &in_memory}) {
    std::vector<std::string> notices;
    for (const ValidationNotice& n : l->notices.notices) {
      // The context text is appended, so indexes and field names are compared as well as codes.
      notices.push_back(std::string(n.code()) + "|" + orvel_test::context_text(n));
    }
    // After replacement, both occurrences of the name with the invalid byte are the same text,
    // which is why columns 4 and 6 are reported as duplicates.
    const std::string bad = "x\xEF\xBF\xBDy";
    // Notices follow header order. For a repeated name, duplicated_column at the second index
    // comes before unknown_column at that same index.
    EXPECT_EQ(notices,
              (std::vector<std::string>{
                  "empty_column_name|filename='stops.txt',index=2",
                  "unknown_column|fieldName='stop,name',filename='stops.txt',index=3",
                  "unknown_column|fieldName='" + bad + "',filename='stops.txt',index=4",
                  "empty_column_name|filename='stops.txt',index=5",
                  "duplicated_column|fieldName='" + bad +
                      "',filename='stops.txt',firstIndex=4,secondIndex=6",
                  "unknown_column|fieldName='" + bad + "',filename='stops.txt',index=6",
                  "unknown_column|fieldName='extra',filename='stops.txt',index=8",
                  "empty_column_name|filename='stops.txt',index=9",
                  "duplicated_column|fieldName='extra',filename='stops.txt',firstIndex=8,"
                  "secondIndex=10",
                  "unknown_column|fieldName='extra',filename='stops.txt',index=10"}));
    ASSERT_EQ(l->outcome.index(), 2u);
    const GtfsTable<Stop>& t = std::get<2>(l->outcome);
    // Each distinct name is kept once in first-seen order: the blank name at column 5 trims to the
    // same empty name as column 2, and the quoted stop_lat loses its quotes.
    EXPECT_EQ(t.headers, (std::vector<std::string>{"stop_id", "", "stop,name", bad, "stop_lat",
                                                   "extra", "stop_lon"}));
    EXPECT_EQ(stop_ids(t, *pool), (std::vector<std::string>{"A"}));
    ASSERT_EQ(t.records.size(), 1u);
    // stop_lat and stop_lon come from columns 7 and 11, giving 1.5 and 2.5, so fields were matched
    // by name despite the dropped duplicates.
    EXPECT_EQ(t.records[0].stop_lat, 1.5);
    EXPECT_EQ(t.records[0].stop_lon, 2.5);
  }
}

TEST(StreamLoad, HeaderOnlyAndEmptyMembers) {
  TempDir dir;
  auto pool = new_string_pool();
  write_zip(dir.path() / "h.zip", {{"stops.txt", "stop_id,stop_name\n"}});
  Loaded<Stop> h = stream_load<Stop>(zip_input(dir.path() / "h.zip"), "stops.txt", pool);
  ASSERT_EQ(h.outcome.index(), 2u);
  EXPECT_EQ(std::get<2>(h.outcome).headers, (std::vector<std::string>{"stop_id", "stop_name"}));
  EXPECT_TRUE(std::get<2>(h.outcome).records.empty());
  // A header-only member gives an empty table with no row numbers and no empty_file notice.
  EXPECT_TRUE(std::get<2>(h.outcome).row_numbers.empty());

  // An empty member gives one "empty_file" and an empty table, as on the
  // in-memory road.
  for (const std::string empty : {"", "\xEF\xBB\xBF"}) {
    // The member is written once with no bytes and once with only the marker that other fixtures
    // put before their header; both count as empty.
    write_zip(dir.path() / "e.zip", {{"stops.txt", empty}});
    const GtfsInput input = zip_input(dir.path() / "e.zip");
    Loaded<Stop> e = stream_load<Stop>(input, "stops.txt", pool);
    // Here the in-memory road reads the same zip input, so only the road differs.
    Loaded<Stop> m = memory_load<Stop>(input, "stops.txt", pool);
    for (const Loaded<Stop>* l : {&e, &m}) {
      ASSERT_EQ(l->outcome.index(), 2u);
      EXPECT_TRUE(std::get<2>(l->outcome).headers.empty());
      EXPECT_TRUE(std::get<2>(l->outcome).records.empty());
      EXPECT_EQ(describe_all(l->notices),
                std::vector<std::string>{"empty_file GTFS table has no rows row=- field=-"});
    }
  }

  write_zip(dir.path() / "a.zip", {{"other.txt", "x\n"}});
  Loaded<Stop> a = stream_load<Stop>(zip_input(dir.path() / "a.zip"), "stops.txt", pool);
  // The zip lacks stops.txt, which gives outcome index 1 and no notice at all.
  EXPECT_EQ(a.outcome.index(), 1u);
  EXPECT_TRUE(a.notices.notices.empty());
}

TEST(StreamLoad, AnErrorMidStreamLeavesOnlyTheHeaderNotices) {
  ThoroughMode thorough;
  TempDir dir;
  // The duplicated stop_id gives header notices, and every row's stop_lat is bad.
  std::string content = "stop_id,stop_id,stop_lat\n";
  // 2 * 65536 + 10 rows, so that many blocks of rows are parsed before the overrun is met.
  for (int i = 0; i < 2 * 65536 + 10; ++i) content += fmt::format("S{},S{},bad\n", i, i);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  auto pool = new_string_pool();
  // The per-member limit equals the member's true size, so one extra byte exceeds it; the total
  // limit, 2^33 bytes, is out of reach.
  GtfsInput input = zip_input(dir.path() / "f.zip", InputLimits{content.size(), 1ull << 33});
  Loaded<Stop> r = stream_load<Stop>(input, "stops.txt", pool, [](std::unique_ptr<ByteReader> inner) {
    // More bytes than the entry declares: a per-member overrun after blocks
    // of rows were parsed.
    struct Extra final : ByteReader {
      std::unique_ptr<ByteReader> in;
      bool done = false;
      IoResult<std::size_t> read(char* buf, std::size_t len) override {
        if (!done) {
          IoResult<std::size_t> n = in->read(buf, len);
          // Read errors and non-empty reads pass through unchanged; the first zero-length read
          // marks the end of the real member.
          if (!n || *n > 0) return n;
          done = true;
        }
        // After that the reader never reports an end again and returns up to 64 bytes of 'x' on
        // each call, so only the limit check stops the stream.
        const std::size_t n = std::min<std::size_t>(len, 64);
        std::fill_n(buf, n, 'x');
        return n;
      }
    };
    auto e = std::make_unique<Extra>();
    e->in = std::move(inner);
    return e;
  }, StreamBlockSizes{4096, std::size_t{1} << 18});
  ASSERT_EQ(r.outcome.index(), 0u);
  // The reported size is content.size() + 1: the error is raised at the first byte past the limit.
  EXPECT_EQ(fmt_gtfs_input_error(std::get<0>(r.outcome)),
            fmt::format("io error while reading stops.txt from {}: 'stops.txt' is {} bytes, "
                        "exceeding the {}-byte per-file limit",
                        input.path, content.size() + 1, content.size()));
  ASSERT_FALSE(r.notices.notices.empty());
  // Rows parsed before the failure leave no trace: only header notices remain, and no record error
  // is reported.
  for (const ValidationNotice& n : r.notices.notices) {
    EXPECT_FALSE(n.csv_row_number().has_value()) << describe(n);
    EXPECT_NE(n.code(), "csv_parsing_failed");
  }
}

// Feeds the load's receiving end by hand: the producer streams a header-only
// member into a channel nobody reads and returns found.
template <class R>
Loaded<R> hand_fed_load(const std::function<void(StreamSender&)>& feed) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id\n"}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();
  NoticeContainer notices = new_notice_container();
  auto [tx, rx] = make_stream_channel();
  // The load's own producer gets this second channel, whose receiver is released at once, so its
  // sends fail and the load sees only what feed sends.
  auto [dead_tx, dead_rx] = make_stream_channel();
  dead_rx.release();
  // feed runs on its own thread because the load, here on the test thread, is the only reader of
  // the live channel and a full channel blocks the sender.
  std::thread feeder([&feed, tx = std::move(tx)]() mutable { feed(tx); });
  ThreadScope scope;
  // The load ends once the feeder's lambda is destroyed and its sender with it, at which point the
  // receiving end sees disconnection.
  TableLoadOutcome<R> outcome = load_streaming<R>(StreamContext{
      std::move(dead_tx), std::move(rx), &input, "stops.txt", &notices, pool, &scope, {}});
  feeder.join();
  return Loaded<R>{std::move(outcome), std::move(notices)};
}

CsvByteRecord record_of(std::initializer_list<std::string_view> fields) {
  CsvByteRecord r;
  for (std::string_view f : fields) r.push_field(f);
  return r;
}

StreamRows rows_of(std::initializer_list<std::pair<std::uint64_t, std::vector<std::string_view>>> rows) {
  RawRowList list;
  for (const auto& [row, fields] : rows) {
    CsvByteRecord r;
    for (std::string_view f : fields) r.push_field(f);
    r.set_position(CsvPosition{row - 1, row, 100 * row});
    list.push(row, r.view());
  }
  return StreamRows(std::move(list));
}

TEST(StreamLoad, NoticeOrderHeaderThenRowNoticesThenRowErrorsInTheOrderMet) {
  ThoroughMode thorough;
  Loaded<Stop> r = hand_fed_load<Stop>([](StreamSender& tx) {
    tx.send(StreamRows(RawRowList()));  // before any header: dropped
    // A four-column header, so rows with fewer than four fields hit the column past their end.
    tx.send(StreamHeader(record_of({"stop_id", "stop_lat", "extra_col", "bogus col"})));
    // Row 2 has a bad stop_lat; row 3 has three fields.
    tx.send(rows_of({{2, {"A", "abc", "x", "y"}}, {3, {"B", "1.0", "x"}}}));
    CsvRowError read_failure;
    read_failure.file_name = "stops.txt";
    read_failure.message = "hand-fed read failure";
    tx.send(StreamRowError(std::move(read_failure)));
    // Row 5 has one field; row 6 is complete and is the only record kept.
    tx.send(rows_of({{5, {"C"}}, {6, {"D", "1.0", "x", "y"}}}));
  });
  ASSERT_EQ(r.outcome.index(), 2u);
  const auto& t = std::get<2>(r.outcome);
  EXPECT_EQ(t.row_numbers, (std::vector<std::uint64_t>{6}));
  std::vector<std::string> codes;
  for (const ValidationNotice& n : r.notices.notices) {
    codes.push_back(fmt::format("{}@{}", n.code(), n.csv_row_number() ? std::to_string(*n.csv_row_number()) : "-"));
  }
  // Header notices, then the row notices in row order, then the row errors:
  // rows 3 and 5 fail at the column past their end (row 2's bad stop_lat is
  // a suppressed typed-column error); the hand-fed read failure was met
  // between them.
  ASSERT_GE(codes.size(), 6u);
  EXPECT_EQ(codes[0], "unknown_column@-");
  const std::vector<std::string> all = describe_all(r.notices);
  // The last six notices are taken from the end, so any number of header notices may come before
  // them.
  const std::vector<std::string> rows_part(all.end() - 6, all.end());
  EXPECT_EQ(rows_part,
            (std::vector<std::string>{
                "invalid_float field cannot be parsed as float row=2 field=stop_lat",
                "invalid_row_length row has invalid length row=- field=-",
                "invalid_row_length row has invalid length row=- field=-",
                "csv_parsing_failed CSV deserialize error: record 2 (line: 3, byte: 300): expected "
                "field, but got end of row row=- field=-",
                "csv_parsing_failed hand-fed read failure row=- field=-",
                "csv_parsing_failed CSV deserialize error: record 4 (line: 5, byte: 500): expected "
                "field, but got end of row row=- field=-"}));
}

TEST(StreamLoad, ASecondHeaderReplacesTheFirst) {
  Loaded<Stop> r = hand_fed_load<Stop>([](StreamSender& tx) {
    tx.send(StreamHeader(record_of({"stop_id", "stop_id"})));  // would set the skip flag
    // The padded name is stored trimmed. This header has no error, so row 2's bad stop_lat must
    // give a row notice.
    tx.send(StreamHeader(record_of({" stop_name ", "stop_id", "stop_lat"})));
    tx.send(rows_of({{2, {"n", "A", "abc"}}}));
  });
  ASSERT_EQ(r.outcome.index(), 2u);
  EXPECT_EQ(std::get<2>(r.outcome).headers, (std::vector<std::string>{"stop_name", "stop_id", "stop_lat"}));
  bool row_notice = false;
  // csv_row_number is optional, and comparing it with 2u is false when it is empty.
  for (const ValidationNotice& n : r.notices.notices) row_notice |= n.csv_row_number() == 2u;
  EXPECT_TRUE(row_notice);  // the skip flag of the first header is gone
}

TEST(StreamLoad, ProducerPanicAndRefusedThreadArePanicsOfTheLoad) {
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", "stop_id\nA\n"}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();
  try {
    // The wrapper throws inside the producer; the load reports a StreamPanic with a fixed message
    // rather than the original text.
    stream_load<Stop>(input, "stops.txt", pool,
                      [](std::unique_ptr<ByteReader>) -> std::unique_ptr<ByteReader> {
                        throw std::runtime_error("producer failure");
                      });
    FAIL() << "no panic";
  } catch (const StreamPanic& e) {
    EXPECT_STREQ(e.what(), "csv streaming producer panicked");
  }
  NoticeContainer notices = new_notice_container();
  ThreadScope scope;
  // With spawns refused, the producer thread cannot start; that too is a StreamPanic, and it adds
  // no notice.
  scope.refuse_spawns_for_testing(true);
  auto [tx, rx] = make_stream_channel();
  try {
    load_streaming<Stop>(
        StreamContext{std::move(tx), std::move(rx), &input, "stops.txt", &notices, pool, &scope, {}});
    FAIL() << "no panic";
  } catch (const StreamPanic& e) {
    EXPECT_STREQ(e.what(), "failed to spawn thread");
  }
  EXPECT_TRUE(notices.notices.empty());
}

TEST(StreamLoad, AThrowingConsumerReleasesABlockedProducerAndRestoresTheThread) {
  TempDir dir;
  std::string content = "stop_id\n";
  // 8 * 65536 rows, far more than the channel holds, so the producer is still sending when the
  // reader throws at S70000.
  for (int i = 0; i < 8 * 65536; ++i) content += fmt::format("S{}\n", i);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();

  // This hook is installed on the test thread; the inner run installs its own, and this one must
  // be intact afterwards.
  ScopedInternHook hook(make_intern_hook([](std::string_view) { return StringId{4242}; }));
  const ValidationContextSnapshot before = capture_validation_context();
  NoticeContainer notices = new_notice_container();
  // The run gets its own thread and a 60-second bound, so a producer left blocked shows up as a
  // timeout rather than a hung test.
  std::future<void> run = std::async(std::launch::async, [&] {
    ScopedInternHook own(make_intern_hook([](std::string_view) { return StringId{7}; }));
    ThreadScope scope;
    auto [tx, rx] = make_stream_channel();
    // Wraps the stop reader and throws at the data row S70000; every other row is read normally.
    const auto throwing_reader = [](const RowView& row, HeaderView header) {
      if (row.fields.size() == 1 && row.fields[0] == "S70000") throw std::runtime_error("reader broke");
      return read_record_stops(row, header);
    };
    try {
      load_streaming_with<Stop>(
          StreamContext{std::move(tx), std::move(rx), &input, "stops.txt", &notices, pool, &scope, {}},
          throwing_reader);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "reader broke");
    }
    // After the exception has passed out of the load, this thread still has the hook it set
    // itself.
    EXPECT_EQ(call_intern_hook("x"), StringId{7});
    // join_all returning shows that the producer is no longer blocked, and no thread is left
    // unjoined.
    scope.join_all();
    EXPECT_EQ(scope.unjoined(), 0u);
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  run.get();
  // The test thread's hook and validation context are untouched by the other thread's run.
  EXPECT_EQ(call_intern_hook("x"), StringId{4242});
  const ValidationContextSnapshot after = capture_validation_context();
  EXPECT_EQ(after.country_code, before.country_code);
  EXPECT_EQ(after.thorough_mode, before.thorough_mode);
}

TEST(StreamLoad, ResultsDoNotDependOnTheWorkerCount) {
  ThoroughMode thorough;
  TempDir dir;
  write_zip(dir.path() / "f.zip", {{"stops.txt", equivalence_stops(65536 + 9000)}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();
  tbb::task_arena one(1);
  std::optional<Loaded<Stop>> single;
  // One load runs inside a one-worker arena and the other in the default one; rows and notices
  // must match exactly.
  one.execute([&] { single.emplace(stream_load<Stop>(input, "stops.txt", pool)); });
  Loaded<Stop> many = stream_load<Stop>(input, "stops.txt", pool);
  ASSERT_EQ(single->outcome.index(), 2u);
  ASSERT_EQ(many.outcome.index(), 2u);
  EXPECT_EQ(std::get<2>(single->outcome).row_numbers, std::get<2>(many.outcome).row_numbers);
  EXPECT_EQ(stop_ids(std::get<2>(single->outcome), *pool), stop_ids(std::get<2>(many.outcome), *pool));
  EXPECT_TRUE(single->notices.notices == many.notices.notices);
}

// Blocks and parts small enough to close beside every kind of row of the
// fixture (quoted line ends, blank lines, a bad byte, short and long rows,
// field errors): the load gives what the in-memory load gives, with one
// worker or several.
TEST(StreamLoad, SmallBlocksGiveTheInMemoryResultWithAnyWorkerCount) {
  ThoroughMode thorough;
  TempDir dir;
  // 60 rows cover every special row of the fixture, including rows - 5 = 55 and row 60.
  const std::string content = equivalence_stops(60);
  dir.write("plain/stops.txt", content);
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  const GtfsInput input = zip_input(dir.path() / "f.zip");
  auto pool = new_string_pool();
  Loaded<Stop> in_memory = memory_load<Stop>(directory_input(dir.path() / "plain"), "stops.txt", pool);
  ASSERT_EQ(in_memory.outcome.index(), 2u);
  const auto& expected = std::get<2>(in_memory.outcome);
  ASSERT_EQ(expected.records.size(), 57u);  // three rows are record errors
  // Sizes range from single bytes, which close a block beside every row, up to the defaults.
  for (const StreamBlockSizes sizes : {StreamBlockSizes{1, 1}, StreamBlockSizes{7, 20},
                                       StreamBlockSizes{40, 200}, StreamBlockSizes{}}) {
    for (const int workers : {1, 4}) {
      SCOPED_TRACE(fmt::format("part {} block {}, {} workers", sizes.part, sizes.block, workers));
      // Each size is run with one worker and with four.
      tbb::task_arena arena(workers);
      std::optional<Loaded<Stop>> streamed;
      arena.execute([&] { streamed.emplace(stream_load<Stop>(input, "stops.txt", pool, {}, sizes)); });
      ASSERT_EQ(streamed->outcome.index(), 2u);
      const auto& got = std::get<2>(streamed->outcome);
      EXPECT_EQ(got.row_numbers, expected.row_numbers);
      EXPECT_EQ(stop_ids(got, *pool), stop_ids(expected, *pool));
      for (std::size_t i = 0; i < got.records.size(); ++i) {
        ASSERT_EQ(got.records[i].stop_desc, expected.records[i].stop_desc) << i;
      }
      EXPECT_EQ(describe_all(streamed->notices), describe_all(in_memory.notices));
      EXPECT_TRUE(streamed->notices.notices == in_memory.notices.notices);
    }
  }
}

// A damaged member ends the load with the read error on both roads, with the
// same text; nothing of the member is kept but the header notices.
TEST(StreamLoad, DamagedCompressedDataIsTheSameReadErrorOnBothRoads) {
  TempDir dir;
  // The same content is stored twice, under stops.txt and Stops.txt.
  std::string content = "stop_id,stop_id\n";
  for (int i = 0; i < 20000; ++i) content += fmt::format("S{},{}\n", i, i * 7919 % 1000);
  struct Case {
    const char* name;
    std::size_t offset;  // into the stored data
  };
  // "early" damages a byte 2000 bytes into the stored data; "late", given as 0, damages the byte 8
  // bytes before its end.
  for (const Case& c : {Case{"early", 2000}, Case{"late", 0}}) {
    SCOPED_TRACE(c.name);
    std::string zip = testing::build_zip({{.name = "stops.txt", .data = content},
                                          {.name = "Stops.txt", .data = content}});
    // Both entries' data start after a 30-byte local header and the name.
    const std::size_t data1 = 30 + 9;
    // Each entry's stored data is taken to be as long as the raw deflate of the content.
    const std::size_t stored = testing::raw_deflate(content).size();
    // The second entry's data follows the first entry's data plus its own 30-byte header and
    // 9-byte name.
    const std::size_t data2 = data1 + stored + 30 + 9;
    const std::size_t at = c.offset != 0 ? c.offset : stored - 8;
    // The same byte is flipped with XOR 0x5A in both copies, so both roads meet the same damage.
    zip[data1 + at] = static_cast<char>(zip[data1 + at] ^ 0x5A);
    zip[data2 + at] = static_cast<char>(zip[data2 + at] ^ 0x5A);
    testing::write_file(dir.path() / "f.zip", zip);
    const GtfsInput input = zip_input(dir.path() / "f.zip");
    auto pool = new_string_pool();
    Loaded<Stop> streamed = stream_load<Stop>(input, "stops.txt", pool);
    ASSERT_EQ(streamed.outcome.index(), 0u);
    const GtfsInputError& e = std::get<0>(streamed.outcome);
    EXPECT_EQ(e.kind(), GtfsInputError::Kind::IoRead);
    // The in-memory road reads the case-variant copy of the same bytes.
    InputResult<std::string> whole = read_member(input, "Stops.txt");
    ASSERT_FALSE(whole.ok());
    std::string expected = fmt_gtfs_input_error(whole.error());
    const std::string variant = "Stops.txt from";
    // Only the member name in the message differs between the roads, so it is swapped before
    // comparing.
    expected.replace(expected.find(variant), variant.size(), "stops.txt from");
    EXPECT_EQ(fmt_gtfs_input_error(e), expected);
    for (const ValidationNotice& n : streamed.notices.notices) {
      EXPECT_FALSE(n.csv_row_number().has_value()) << describe(n);
    }
  }
}

// The limits of a run are those its input was opened with; the environment
// at the time the producer runs does not matter.
TEST(StreamLoad, LimitsComeWithTheInputNotFromTheEnvironment) {
  TempDir dir;
  const std::string content = "stop_id\nA\nB\n";
  write_zip(dir.path() / "f.zip", {{"stops.txt", content}});
  // The environment sets a 1000-byte member limit and a 2000-byte total limit, which
  // read_input_limits picks up when the input is opened.
  testing_support::EnvVar member("GTFS_VALIDATOR_MAX_MEMBER_BYTES", "1000");
  testing_support::EnvVar total("GTFS_VALIDATOR_MAX_TOTAL_BYTES", "2000");
  const GtfsInput input = zip_input(dir.path() / "f.zip", read_input_limits());
  // The shared budget is set one byte short of the member's length, so reading the member exceeds
  // the total.
  input.budget->store(content.size() - 1);
  // Raising the variable after the input was opened must not lift the 2000-byte total.
  testing_support::EnvVar later("GTFS_VALIDATOR_MAX_TOTAL_BYTES", "999999");
  auto pool = new_string_pool();
  Loaded<Stop> r = stream_load<Stop>(input, "stops.txt", pool);
  ASSERT_EQ(r.outcome.index(), 0u);
  EXPECT_EQ(fmt_gtfs_input_error(std::get<0>(r.outcome)),
            fmt::format("io error while reading stops.txt from {}: archive exceeds the 2000-byte "
                        "total decompression limit while reading 'stops.txt'",
                        input.path));
}

}  // namespace
}  // namespace orvel
