#include "input/csv_compat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace orvel {
namespace {

using namespace std::string_literals;

std::string normalize_whole(std::string_view in) {
  return std::string(normalize_csv_bytes(in).bytes());
}

std::string normalize_in_chunks(std::string_view in, const std::vector<std::size_t>& cuts) {
  CsvNormalizer n;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t cut : cuts) {
    normalize_csv_chunk(n, in.substr(pos, cut - pos), out);
    pos = cut;
  }
  normalize_csv_chunk(n, in.substr(pos), out);
  finish_csv_normalizer(n, out);
  return out;
}

std::string in_place(std::string s) {
  normalize_csv_in_place(s);
  return s;
}

TEST(CsvNormalizer, FollowsTheTransitionTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a , b\n", "a,b\n"},
      {" \"x\" ,y", "\"x\",y"},
      {"a,  \n", "a,\n"},                      // blanks of an empty last field
      {"   \n  ", "   \n  "},                  // lines of blanks only survive
      {"a\n   \nb", "a\n   \nb"},
      {"\"a \"\" b\"", "\"a \"\" b\""},        // inside quotes nothing changes
      {"x\"y", "x\"y"},                        // a quote inside an unquoted field
      {"a \"b", "a \"b"},                      // held blanks go out before a quote
      {"  ,a", ",a"},                          // a comma drops blanks held at a line start
      {"a,  ", "a,"},                          // blanks of an empty last field at the end
      {"\"a\"b ,c", "\"a\"b,c"},               // after the closing quote
      {"\"a\"b c,", "\"a\"bc,"},               // blanks dropped even between bytes
      {"\"a\" \"b\" ,c", "\"a\"\"b\",c"},
      {"a\t,b", "a,b"},
      {"a"s + '\0' + "b", "a"s + '\0' + "b"},  // NUL between bytes of a field stays
      {"\0a\0,b"s, "a,b"},                    // but NUL is a blank at the edges
      {"a \rb", "a\rb"},                       // CR alone ends a line
      {"a \r\n b", "a\r\nb"},
      {" \r\n", " \r\n"},                      // CR LF: the blank line survives
      {"a,b  ", "a,b"},                        // trailing blanks at the end of input
      {"a b  c", "a b  c"},                    // blanks between bytes of a field stay
      {"\xC2\xA0" "a\xC2\xA0,b", "\xC2\xA0" "a\xC2\xA0,b"},  // non-ASCII space stays
      {"\xEF\xBB\xBF a,b", "\xEF\xBB\xBF a,b"},  // the mark's bytes are other bytes
      {"\xEF\xBB\xBF" "a , b", "\xEF\xBB\xBF" "a,b"},
      {" , ,\n", ",,\n"},
      {"a,\" b \" ,c\n", "a,\" b \",c\n"},
      {"\"unterminated  ", "\"unterminated  "},
      {"\"a\"   ", "\"a\""},
      {"\"a\"\n  x  \n", "\"a\"\nx\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_whole(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(in_place(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(CsvNormalizer, CleanInputIsNotCopied) {
  const std::string clean = "stop_id,stop_name\n1,\"Main\"\r\n\xC3\xA9";
  const NormalizedBytes n = normalize_csv_bytes(clean);
  EXPECT_TRUE(n.borrowed());
  EXPECT_EQ(n.bytes().data(), clean.data());

  const TableText t = decode_table_text(clean);
  EXPECT_TRUE(t.borrowed());
  EXPECT_EQ(t.text().data(), clean.data());

  EXPECT_FALSE(normalize_csv_bytes("a ,b").borrowed());
  EXPECT_TRUE(has_csv_blank("abcdefgh\x01"));
  EXPECT_FALSE(has_csv_blank("abcdefgh\r\n\xFF\x80"));
}

// Random inputs over the bytes that matter, cut at random places: the
// chunked machine, the in-place pass and the streaming reader all give the
// bytes of the whole-buffer pass.
class ChunkedSource final : public ByteReader {
 public:
  ChunkedSource(std::string data, std::vector<std::size_t> sizes)
      : data_(std::move(data)), sizes_(std::move(sizes)) {}
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    const std::size_t want = sizes_.empty() ? len : sizes_[step_++ % sizes_.size()];
    const std::size_t n = std::min({len, want, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::vector<std::size_t> sizes_;
  std::size_t step_ = 0;
  std::size_t pos_ = 0;
};

std::string read_all(ByteReader& r, std::size_t buf_size) {
  std::string out;
  std::vector<char> buf(buf_size);
  for (;;) {
    auto n = r.read(buf.data(), buf.size());
    if (!n || *n == 0) break;
    out.append(buf.data(), *n);
  }
  return out;
}

TEST(CsvNormalizer, ResultDoesNotDependOnWhereTheInputIsCut) {
  std::mt19937 rng(20261212);
  const std::string alphabet = " \t\0a,\"\n\r\xC2\xA0xb"s;
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 400; ++round) {
    std::string in(std::uniform_int_distribution<std::size_t>(0, 200)(rng), '\0');
    for (char& c : in) c = alphabet[pick(rng)];
    const std::string whole = normalize_whole(in);

    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < in.size(); ++i) {
      if (rng() % 5 == 0) cuts.push_back(i);
    }
    ASSERT_EQ(normalize_in_chunks(in, cuts), whole) << testing::PrintToString(in);
    ASSERT_EQ(in_place(in), whole) << testing::PrintToString(in);

    std::vector<std::size_t> sizes{1 + rng() % 7, 1 + rng() % 3, 1 + rng() % 11};
    NormalizingReader reader(std::make_unique<ChunkedSource>(in, sizes));
    ASSERT_EQ(read_all(reader, 1 + rng() % 9), whole) << testing::PrintToString(in);
  }
}

TEST(NormalizingReader, LargeMemberThroughSmallBuffers) {
  std::string in;
  for (int i = 0; i < 30000; ++i) in += fmt::format(" {} , \"q {}\" \n", i, i);
  NormalizingReader reader(std::make_unique<ChunkedSource>(in, std::vector<std::size_t>{}));
  EXPECT_EQ(read_all(reader, 1000), normalize_whole(in));

  NormalizingReader again(std::make_unique<ChunkedSource>(in, std::vector<std::size_t>{}));
  NormalizedBuffer buffer;
  std::string via_refill;
  for (;;) {
    auto avail = read_normalized(again, buffer);
    ASSERT_TRUE(avail);
    if (avail->empty()) break;
    // Take part of what is available, as a tokenizer might.
    const std::size_t take = std::min<std::size_t>(avail->size(), 777);
    via_refill.append(avail->data(), take);
    buffer.pos += take;
  }
  EXPECT_EQ(via_refill, normalize_whole(in));
}

class LimitFailingSource final : public ByteReader {
 public:
  IoResult<std::size_t> read(char* buf, std::size_t len) override {
    if (!sent_) {
      sent_ = true;
      const std::string_view first = "a , b\n";
      const std::size_t n = std::min(len, first.size());
      std::copy_n(first.data(), n, buf);
      return n;
    }
    return err(IoError::limit_exceeded({LimitKind::Member, "stops.txt", 6}));
  }

 private:
  bool sent_ = false;
};

TEST(NormalizingReader, InnerErrorsPassThroughWithTheirPayload) {
  NormalizingReader reader(std::make_unique<LimitFailingSource>());
  char buf[64];
  auto first = reader.read(buf, sizeof buf);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(buf, *first), "a,b\n");
  auto failed = reader.read(buf, sizeof buf);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().limit);
  EXPECT_EQ(*failed.error().limit, (LimitExceeded{LimitKind::Member, "stops.txt", 6}));
  EXPECT_TRUE(as_limit_exceeded(&failed.error()));
}

TEST(DecodeTableText, NormalisesThenDecodes) {
  const TableText fixed = decode_table_text("id , name\n1, caf\xFF \n");
  EXPECT_FALSE(fixed.borrowed());
  EXPECT_EQ(fixed.text(), "id,name\n1,caf\xEF\xBF\xBD\n");

  const TableText copied = decode_table_text("a ,b");
  EXPECT_FALSE(copied.borrowed());
  EXPECT_EQ(copied.text(), "a,b");

  // The mark is kept, and a blank after it too.
  EXPECT_EQ(decode_table_text("\xEF\xBB\xBF id,x").text(), "\xEF\xBB\xBF id,x");

  std::string buf = "id , name\n1, caf\xFF \n";
  decode_table_text_in_place(buf);
  EXPECT_EQ(buf, "id,name\n1,caf\xEF\xBF\xBD\n");
}

}  // namespace
}  // namespace orvel
