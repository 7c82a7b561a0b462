/*
 * Deletes blanks at the edges of unquoted fields and after closing quotes, using one byte-class
 * state machine, `run_normalizer`, that writes either by appending to a string or by overwriting
 * its own input. The position inside a field, whether the line is still empty and the blanks held
 * back all live in a `CsvNormalizer`, so chunks can be fed one after another; `finish` must follow
 * the last chunk so that a final blanks-only line is written. The whole-member entry points return
 * early when `has_csv_blank` finds nothing to delete, and the text entry points then repair
 * invalid UTF-8. `NormalizingReader` runs the same machine over an inner reader in 64 KiB chunks.
 */
#include "input/csv_compat.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "util/utf8.hpp"

namespace orvel {

// ---- normaliser ------------------------------------------------------------

namespace {

enum ByteClass : unsigned char { kOther = 0, kBlank = 1, kLineEnd = 2, kComma = 3, kQuote = 4 };

constexpr std::array<unsigned char, 256> make_classes() {
  std::array<unsigned char, 256> t{};
  // The blank range 0x00..0x20 is set first so that the LF and CR entries written next override
  // it.
  for (int c = 0; c <= 0x20; ++c) t[c] = kBlank;
  t['\n'] = kLineEnd;
  t['\r'] = kLineEnd;
  t[','] = kComma;
  t['"'] = kQuote;
  return t;
}
constexpr std::array<unsigned char, 256> kClass = make_classes();

inline unsigned char cls(char c) noexcept { return kClass[static_cast<unsigned char>(c)]; }

// Per-byte masks over 8 bytes read little-endian: the high bit of a byte is
// set in the result when the byte matches. Exact per byte (no carries cross
// byte boundaries).
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
// Bytes below `n` (n <= 0x80).
inline std::uint64_t below_mask(std::uint64_t w, unsigned n) noexcept {
  // Bytes below 0x80 never set the high bit of `t` through carries, since 0x7F plus 0x80-n is at
  // most 0xFF. With n = 0x21, byte 0x20 gives 0x20+0x5F = 0x7F (high bit clear, so it is marked)
  // and byte 0x21 gives 0x80 (not marked). Bytes from 0x80 up are excluded by `w`'s own high bit.
  const std::uint64_t t = (w & kLow7) + kOnes * (0x80 - n);
  return ~(t | w) & kHigh;
}
// Bytes equal to `c`.
inline std::uint64_t equal_mask(std::uint64_t w, unsigned char c) noexcept {
  // `y` is zero exactly where the byte equals `c`. Adding 0x7F to any nonzero low seven bits sets
  // the high bit, so only zero bytes of `y` stay unmarked in `t | y`.
  const std::uint64_t y = w ^ (kOnes * c);
  const std::uint64_t t = (y & kLow7) + kLow7;
  return ~(t | y) & kHigh;
}
inline std::size_t first_marked(std::uint64_t mask) noexcept {
  // `mask` must be nonzero. On the little-endian load the lowest set bit belongs to the earliest
  // matching byte.
  return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
}

// The first byte from `p` that is a blank, a line end or a comma.
inline const char* find_special(const char* p, const char* e) noexcept {
  while (e - p >= 8) {
    const std::uint64_t w = load8(p);
    // Quotes are not stopped at: in the states that call this, a quote is an ordinary byte.
    const std::uint64_t m = below_mask(w, 0x21) | equal_mask(w, ',');
    if (m != 0) return p + first_marked(m);
    p += 8;
  }
  while (p < e) {
    const unsigned char k = cls(*p);
    if (k == kBlank || k == kLineEnd || k == kComma) return p;
    ++p;
  }
  return e;
}

inline const char* skip_blanks(const char* p, const char* e) noexcept {
  while (p < e && cls(*p) == kBlank) ++p;
  return p;
}

struct AppendSink {
  std::string* out;
  void put(const char* p, std::size_t n) { out->append(p, n); }
  void put(std::string_view s) { out->append(s); }
};

// Writes into the buffer being read; the write position never passes the
// read position because the machine only deletes.
struct InPlaceSink {
  char* w;
  void put(const char* p, std::size_t n) noexcept {
    if (w != p) std::memmove(w, p, n);
    w += n;
  }
  void put(std::string_view s) noexcept { put(s.data(), s.size()); }
};

template <class Sink>
void run_normalizer(CsvNormalizer& n, const char* p, const char* e, Sink& out) {
  using S = CsvNormalizerState;
  // State is worked on in locals and stored back at the end, so the next chunk resumes mid-field.
  S st = n.state;
  bool line_start = n.at_line_start;
  while (p < e) {
    switch (st) {
      case S::FieldStart: {
        switch (cls(*p)) {
          case kBlank: {
            // Leading blanks are held, not written: a following comma or field byte drops them,
            // and a line end on a still-empty line keeps them.
            const char* q = skip_blanks(p, e);
            n.held.append(p, static_cast<std::size_t>(q - p));
            p = q;
            break;
          }
          case kLineEnd:
            // For example, "  \n" gives held "  " with `line_start` true, so both blanks and the
            // LF are written. In "a, \n" the blank follows a comma, so it is dropped.
            if (line_start) out.put(n.held);
            out.put(p, 1);
            n.held.clear();
            line_start = true;
            ++p;
            break;
          case kComma:
            out.put(p, 1);
            n.held.clear();
            line_start = false;
            ++p;
            break;
          case kQuote:
            out.put(p, 1);
            n.held.clear();
            st = S::Quoted;
            line_start = false;
            ++p;
            break;
          default:
            // `p` is not advanced, so the same byte is copied by the `Unquoted` run.
            n.held.clear();
            st = S::Unquoted;
            line_start = false;
            break;  // the byte is written as part of the unquoted run
        }
        break;
      }
      case S::Unquoted: {
        const char* q = find_special(p, e);
        if (q != p) {
          // Held blanks reaching here lay between two non-blank bytes of the field, so they are
          // kept. Trailing blanks held at the line below are cleared unwritten at the comma or
          // line end. For example, " id ," becomes "id,".
          if (!n.held.empty()) {
            out.put(n.held);
            n.held.clear();
          }
          out.put(p, static_cast<std::size_t>(q - p));
          p = q;
          break;
        }
        switch (cls(*p)) {
          case kBlank: {
            const char* b = skip_blanks(p, e);
            n.held.append(p, static_cast<std::size_t>(b - p));
            p = b;
            break;
          }
          case kComma:
            out.put(p, 1);
            n.held.clear();
            st = S::FieldStart;
            line_start = false;
            ++p;
            break;
          default:  // line end
            out.put(p, 1);
            n.held.clear();
            st = S::FieldStart;
            line_start = true;
            ++p;
            break;
        }
        break;
      }
      case S::Quoted: {
        // The copy runs through the closing quote. With no quote in this chunk, the rest is copied
        // and the state stays `Quoted`.
        const void* q = std::memchr(p, '"', static_cast<std::size_t>(e - p));
        if (q == nullptr) {
          out.put(p, static_cast<std::size_t>(e - p));
          p = e;
        } else {
          const char* qq = static_cast<const char*>(q) + 1;
          out.put(p, static_cast<std::size_t>(qq - p));
          p = qq;
          st = S::QuoteInQuoted;
        }
        break;
      }
      case S::QuoteInQuoted:
        // A second quote is a doubled quote. Any other byte is reprocessed in `AfterQuoted`
        // without advancing `p`.
        if (*p == '"') {
          out.put(p, 1);
          ++p;
          st = S::Quoted;
        } else {
          st = S::AfterQuoted;  // the same byte is handled there
        }
        break;
      case S::AfterQuoted: {
        const char* q = find_special(p, e);
        if (q != p) {
          out.put(p, static_cast<std::size_t>(q - p));
          p = q;
          break;
        }
        switch (cls(*p)) {
          case kBlank:
            // After a closing quote, blanks are dropped at once, even between later bytes: "\"a\"
            // b c," becomes "\"a\"bc,".
            p = skip_blanks(p, e);
            break;
          case kComma:
            out.put(p, 1);
            st = S::FieldStart;
            line_start = false;
            ++p;
            break;
          default:  // line end
            out.put(p, 1);
            st = S::FieldStart;
            line_start = true;
            ++p;
            break;
        }
        break;
      }
    }
  }
  n.state = st;
  n.at_line_start = line_start;
}

template <class Sink>
void finish(CsvNormalizer& n, Sink& out) {
  // Held blanks are written only for a last line that holds blanks alone and has no line end, such
  // as the "  " in "a\n  ". Trailing blanks in other states are dropped.
  if (n.state == CsvNormalizerState::FieldStart && n.at_line_start) out.put(n.held);
  n.held.clear();
}

}  // namespace

void normalize_csv_chunk(CsvNormalizer& n, std::string_view in, std::string& out) {
  AppendSink sink{&out};
  run_normalizer(n, in.data(), in.data() + in.size(), sink);
}

void finish_csv_normalizer(CsvNormalizer& n, std::string& out) {
  AppendSink sink{&out};
  finish(n, sink);
}

bool has_csv_blank(std::string_view in) noexcept {
  const char* p = in.data();
  const char* e = p + in.size();
  while (e - p >= 8) {
    const std::uint64_t w = load8(p);
    // The mask for bytes below 0x21 also marks LF and CR, so those two are cleared from it.
    if ((below_mask(w, 0x21) & ~equal_mask(w, '\n') & ~equal_mask(w, '\r')) != 0) return true;
    p += 8;
  }
  for (; p < e; ++p) {
    if (cls(*p) == kBlank) return true;
  }
  return false;
}

NormalizedBytes normalize_csv_bytes(std::string_view in) {
  if (!has_csv_blank(in)) return NormalizedBytes::borrow(in);
  std::string out;
  // The output never exceeds the input, because the machine only deletes.
  out.reserve(in.size());
  CsvNormalizer n;
  normalize_csv_chunk(n, in, out);
  finish_csv_normalizer(n, out);
  return NormalizedBytes::own(std::move(out));
}

void normalize_csv_in_place(std::string& bytes) {
  if (!has_csv_blank(bytes)) return;
  CsvNormalizer n;
  char* base = bytes.data();
  InPlaceSink sink{base};
  run_normalizer(n, base, base + bytes.size(), sink);
  finish(n, sink);
  // The write position marks the end of the kept bytes.
  bytes.resize(static_cast<std::size_t>(sink.w - base));
}

TableText decode_table_text(std::string_view bytes) {
  NormalizedBytes norm = normalize_csv_bytes(bytes);
  if (is_valid_utf8(norm.bytes())) {
    // When nothing was normalised, the text borrows the caller's bytes and not `norm`'s view.
    if (norm.borrowed()) return TableText::borrow(bytes);
    return TableText::own(std::move(norm).take_owned());
  }
  return TableText::own(utf8_lossy(norm.bytes()));
}

void decode_table_text_in_place(std::string& bytes) {
  normalize_csv_in_place(bytes);
  const std::optional<std::size_t> bad = first_invalid_utf8(bytes);
  if (!bad) return;
  // The valid prefix is copied unchanged, and only the rest goes through lossy decoding.
  const std::size_t good = *bad;
  std::string out;
  // This is only a capacity hint; `append_utf8_lossy` may still grow `out`.
  out.reserve(bytes.size() + bytes.size() / 8 + 8);
  out.append(bytes.data(), good);
  append_utf8_lossy(std::string_view(bytes).substr(good), out);
  bytes = std::move(out);
}

// ---- streaming -------------------------------------------------------------

NormalizingReader::NormalizingReader(std::unique_ptr<ByteReader> inner)
    : inner_(std::move(inner)), chunk_(kNormalizerChunkSize, '\0') {
  out_.reserve(kNormalizerChunkSize);
}

IoResult<std::size_t> NormalizingReader::read(char* buf, std::size_t len) {
  // Output left from an earlier normalised chunk is served first, so one call may return fewer
  // than `len` bytes.
  if (out_pos_ < out_.size()) {
    const std::size_t n = std::min(len, out_.size() - out_pos_);
    std::memcpy(buf, out_.data() + out_pos_, n);
    out_pos_ += n;
    return n;
  }
  out_.clear();
  out_pos_ = 0;
  if (finished_) return std::size_t{0};
  // A chunk can normalise to nothing, for example when it is all held blanks, so reading goes on
  // until there is output or the input ends. A return of 0 therefore means the end.
  while (out_.empty() && !finished_) {
    IoResult<std::size_t> r = inner_->read(chunk_.data(), chunk_.size());
    // The inner reader's error passes through as is. `finished_` stays false.
    if (!r) return err(std::move(r).error());
    const std::size_t got = *r;
    if (got > 0) {
      normalize_csv_chunk(normalizer_, std::string_view(chunk_.data(), got), out_);
    } else {
      finished_ = true;
      finish_csv_normalizer(normalizer_, out_);
      // The normaliser is reset after its end-of-input flush.
      normalizer_ = CsvNormalizer{};
    }
  }
  const std::size_t n = std::min(len, out_.size());
  if (n > 0) std::memcpy(buf, out_.data(), n);
  out_pos_ = n;
  return n;
}

std::unique_ptr<NormalizingReader> new_normalizing_reader(std::unique_ptr<ByteReader> inner) {
  return std::make_unique<NormalizingReader>(std::move(inner));
}

IoResult<std::span<const char>> read_normalized(NormalizingReader& reader,
                                                NormalizedBuffer& buffer) {
  // The buffer is refilled only when fully consumed. A zero-byte read leaves pos = end = 0, which
  // gives the empty span that marks the end.
  if (buffer.pos >= buffer.end) {
    IoResult<std::size_t> r = reader.read(buffer.data.data(), buffer.data.size());
    if (!r) return err(std::move(r).error());
    buffer.pos = 0;
    buffer.end = *r;
  }
  return std::span<const char>(buffer.data.data() + buffer.pos, buffer.end - buffer.pos);
}

}  // namespace orvel
