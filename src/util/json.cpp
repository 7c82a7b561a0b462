/*
 * Writes and reads JSON text. The append_json_* helpers format single scalars, and JsonWriter
 * streams a document into one string, keeping a stack of per-container value counts to place
 * commas and, in pretty layout, newlines and indentation. JsonReader walks the input by byte
 * offset: peek classifies the next value without consuming it, read_value builds a JsonValue tree,
 * skip_value only validates, and the typed readers fail with an "invalid type" message. Containers
 * follow one call order: begin_object or begin_array, then next_key or next_element in a loop,
 * reading exactly one value each time it returns true, until it returns false. Every failure
 * throws a JsonReadFailure carrying the description with its line and column.
 */
#include "util/json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace orvel {

// ===========================================================================
// Writer
// ===========================================================================

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and up pass through, so UTF-8 is copied as is; only control bytes, the quote and
    // the backslash are escaped.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case 0x08: out.append("\\b"); break;
      case 0x09: out.append("\\t"); break;
      case 0x0A: out.append("\\n"); break;
      case 0x0C: out.append("\\f"); break;
      case 0x0D: out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + start, text.size() - start);
  out.push_back('"');
}

void append_json_unsigned(std::string& out, std::uint64_t n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void append_json_signed(std::string& out, std::int64_t n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void append_json_float(std::string& out, double d) {
  // NaN and the infinities have no JSON number form and are written as null.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  // Zero keeps its sign and a fraction, "0.0" or "-0.0", so it reads back as a float.
  if (d == 0.0) {
    out.append(std::signbit(d) ? "-0.0" : "0.0");
    return;
  }
  // The shortest round-trip digits, as d[.ddd]e[+-]XX.
  char buf[40];
  // With no precision given, scientific to_chars yields the shortest digits that read back to d:
  // 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int n = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0') --n;  // the shortest form has none; be safe
  int exp10 = 0;
  // Skips the '+' after the 'e', which integer from_chars rejects; "e+03" gives exp10 = 3.
  if (p != end) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
  // value = d1...dn x 10^k with the decimal point after the first `point` digits.
  const int point = exp10 + 1;
  // For 1234.5, with digits 12345: point = 4 and k = -1; a k of 0 or more is the count of zeros to
  // append after the digits.
  const int k = point - n;
  // Whole values of up to 16 digits are written in full with ".0": 1e15 gives
  // "1000000000000000.0", while 1e16 (point 17) takes the exponent form.
  if (k >= 0 && point <= 16) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (point > 0 && point <= 16) {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, static_cast<std::size_t>(n - point));
  } else if (point > -5 && point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else {
    // Exponent form with a bare signed exponent and no padding: 1e16 gives "1e16" and 1.5e-7 gives
    // "1.5e-7".
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out.push_back('e');
    char ebuf[12];
    auto eres = std::to_chars(ebuf, ebuf + sizeof ebuf, point - 1);
    out.append(ebuf, eres.ptr);
  }
}

std::string json_float_text(double d) {
  std::string out;
  append_json_float(out, d);
  return out;
}

// Hands the buffer to drain_ once it holds drain_at_ bytes, so draining falls only between tokens,
// then writes the separator the value needs.
void JsonWriter::before_value() {
  if (out_.size() >= drain_at_) drain_(drain_state_, out_);
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (members_.empty()) return;  // the top-level value
  // members_.back() counts the values already written in the innermost container, so every one but
  // the first is preceded by a comma.
  if (members_.back()++ != 0) out_.push_back(',');
  if (layout_ == JsonLayout::Pretty) {
    out_.push_back('\n');
    // Two spaces per level, offset by base_level_.
    out_.append(2 * (base_level_ + members_.size()), ' ');
  }
}

// A container is itself a value of its parent, so the separator comes before the bracket; its own
// count starts at zero.
void JsonWriter::open(char c) {
  before_value();
  out_.push_back(c);
  members_.push_back(0);
}

void JsonWriter::close(char c) {
  // The count is read before popping: an empty container closes right after its bracket, as "{}",
  // even in pretty layout, and the closing bracket of a filled one is indented at the parent's
  // depth.
  const std::uint32_t count = members_.empty() ? 0 : members_.back();
  if (!members_.empty()) members_.pop_back();
  if (count != 0 && layout_ == JsonLayout::Pretty) {
    out_.push_back('\n');
    out_.append(2 * (base_level_ + members_.size()), ' ');
  }
  out_.push_back(c);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  // Clearing after_key_ first lets before_value treat the key as a new member and place its comma;
  // setting it afterwards keeps the key's value on the same line.
  after_key_ = false;
  before_value();
  append_json_string(out_, name);
  out_.append(layout_ == JsonLayout::Pretty ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void JsonWriter::unsigned_number(std::uint64_t n) {
  before_value();
  append_json_unsigned(out_, n);
}

void JsonWriter::signed_number(std::int64_t n) {
  before_value();
  append_json_signed(out_, n);
}

void JsonWriter::float_number(double d) {
  before_value();
  append_json_float(out_, d);
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::Null: null(); break;
    case JsonKind::Bool: boolean(*v.if_bool()); break;
    case JsonKind::Unsigned: unsigned_number(*v.if_unsigned()); break;
    case JsonKind::Signed: signed_number(*v.if_signed()); break;
    case JsonKind::Float: float_number(*v.if_float()); break;
    case JsonKind::String: string(*v.if_string()); break;
    case JsonKind::Array:
      begin_array();
      for (const JsonValue& e : *v.if_array()) value(e);
      end_array();
      break;
    case JsonKind::Object:
      begin_object();
      for (const auto& [k, e] : *v.if_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

void append_json_value(std::string& out, const JsonValue& value, JsonLayout layout,
                       unsigned level) {
  JsonWriter writer(out, layout, level);
  writer.value(value);
}

std::string json_to_text(const JsonValue& value, JsonLayout layout) {
  std::string out;
  append_json_value(out, value, layout);
  return out;
}

// ===========================================================================
// Reader
// ===========================================================================

std::string JsonReadError::text() const {
  if (line == 0) return description;
  return fmt::format("{} at line {} column {}", description, line, column);
}

namespace {

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Encodes a code point as 1 to 4 UTF-8 bytes: U+00E9 gives C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

void JsonReader::skip_ws() noexcept {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Counts newlines from the start of the input, a cost paid only on failure, and always throws.
void JsonReader::fail_at(std::size_t pos, std::string description) const {
  if (pos > text_.size()) pos = text_.size();
  // For input "ab\ncd" and pos 4 (the 'd'), line becomes 2 and line_start 3, so the column is 2;
  // at pos 5, the end, it is also 2.
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // The column counts the bytes of the line read when the error was found:
  // the offending byte included, or all of them at the end of the input (so
  // 0 at the start of a line).
  const std::size_t column = pos - line_start + (pos < text_.size() ? 1 : 0);
  throw JsonReadFailure(JsonReadError{std::move(description), line, column});
}

// Reports at the last byte consumed so far (last_ is one past it), or at offset 0 when nothing has
// been consumed.
void JsonReader::fail(std::string description) {
  fail_at(last_ == 0 ? 0 : last_ - 1, std::move(description));
}

// Skips whitespace and classifies the next value by its first byte without consuming it; callers
// rely on pos_ then resting on that byte.
JsonToken JsonReader::peek() {
  skip_ws();
  if (pos_ >= text_.size()) fail_at(pos_, "unexpected end of input");
  switch (text_[pos_]) {
    case 'n': return JsonToken::Null;
    case 't':
    case 'f': return JsonToken::Bool;
    case '"': return JsonToken::String;
    case '[': return JsonToken::Array;
    case '{': return JsonToken::Object;
    default:
      if (text_[pos_] == '-' || is_ascii_digit(text_[pos_])) return JsonToken::Number;
      fail_at(pos_, "expected value");
  }
}

// Matches the whole word byte by byte; "nul" at the end of input fails at the offset where the 'l'
// is missing.
void JsonReader::expect_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Reported at the first byte that differs from the literal.
    if (pos_ + i >= text_.size() || text_[pos_ + i] != word[i]) fail_at(pos_ + i, "invalid literal");
  }
  pos_ += word.size();
  last_ = pos_;
}

void JsonReader::push_container(std::size_t pos) {
  if (open_.size() >= kJsonMaxDepth) fail_at(pos, "nesting too deep");
  // 0 means no member read yet; next_key and next_element set it to 1 after the first, so later
  // members require a comma.
  open_.push_back(0);
}

// Expects pos_ on the opening quote and appends the decoded content to out without clearing it;
// runs of bytes with no escape are copied in one append.
void JsonReader::parse_string_into(std::string& out) {
  ++pos_;  // the opening quote
  std::size_t start = pos_;
  for (;;) {
    if (pos_ >= text_.size()) fail_at(pos_, "unterminated string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      last_ = pos_;
      return;
    }
    if (c == '\\') {
      out.append(text_.data() + start, pos_ - start);
      ++pos_;
      if (pos_ >= text_.size()) fail_at(pos_, "unterminated string");
      const char e = text_[pos_];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          // Reads four hex digits starting at `at`, failing at the first bad one or at the end of
          // input.
          auto read_hex4 = [&](std::size_t at) -> std::uint32_t {
            std::uint32_t v = 0;
            for (std::size_t j = 0; j < 4; ++j) {
              const int h = at + j < text_.size() ? ascii_hex_value(text_[at + j]) : -1;
              if (h < 0) fail_at(at + j, "invalid unicode escape");
              v = v * 16 + static_cast<std::uint32_t>(h);
            }
            return v;
          };
          const std::size_t escape_start = pos_ - 1;
          std::uint32_t cp = read_hex4(pos_ + 1);
          // pos_ rests on the last hex digit so the shared ++pos_ after the switch steps past the
          // escape.
          pos_ += 4;  // now at the last hex digit
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at(escape_start, "lone surrogate in string");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_ + 1, 2) != "\\u") {
              fail_at(escape_start, "lone surrogate in string");
            }
            const std::uint32_t low = read_hex4(pos_ + 3);
            if (low < 0xDC00 || low > 0xDFFF) fail_at(escape_start, "lone surrogate in string");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            pos_ += 6;
          }
          append_utf8(out, cp);
          break;
        }
        default: fail_at(pos_, "invalid escape");
      }
      ++pos_;
      start = pos_;
      continue;
    }
    if (c < 0x20) fail_at(pos_, "control character in string");
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    // A multibyte sequence is only checked; its bytes stay in the pending run and are copied
    // unchanged.
    const Utf8Char ch = read_utf8_char(text_.substr(pos_));
    if (!ch.well_formed) fail_at(pos_, "invalid UTF-8 in string");
    pos_ += ch.length;
  }
}

// Checks the JSON number grammar first, noting where the integer and fraction digits lie and the
// exponent, then converts. A plain integer becomes the unsigned kind, or the signed kind when
// negative; "-0", any fraction or exponent, and integers beyond 64 bits become a double.
JsonValue JsonReader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= n || !is_ascii_digit(text_[pos_])) fail_at(pos_, "invalid number");
  const std::size_t int_start = pos_;
  if (text_[pos_] == '0') {
    ++pos_;
    // A zero cannot be followed by more integer digits: "01" fails at the '1', while "0" and "0.5"
    // pass.
    if (pos_ < n && is_ascii_digit(text_[pos_])) fail_at(pos_, "leading zero in number");
  } else {
    while (pos_ < n && is_ascii_digit(text_[pos_])) ++pos_;
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  std::size_t frac_start = pos_;
  std::size_t frac_end = pos_;
  std::int64_t exponent = 0;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n || !is_ascii_digit(text_[pos_])) fail_at(pos_, "invalid number");
    frac_start = pos_;
    while (pos_ < n && is_ascii_digit(text_[pos_])) ++pos_;
    frac_end = pos_;
    is_float = true;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exp_negative = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n || !is_ascii_digit(text_[pos_])) fail_at(pos_, "invalid number");
    while (pos_ < n && is_ascii_digit(text_[pos_])) {
      // Accumulation stops once the exponent reaches 1e9, so a long run of exponent digits cannot
      // overflow the int64.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
    is_float = true;
  }
  last_ = pos_;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;

  if (!is_float) {
    if (!negative) {
      std::uint64_t u = 0;
      auto res = std::from_chars(first, last, u);
      if (res.ec == std::errc{} && res.ptr == last) return JsonValue(u);
    } else if (pos_ - start == 2 && text_[start + 1] == '0') {
      return JsonValue(-0.0);  // the signed kind holds negatives only
    } else {
      std::int64_t i = 0;
      auto res = std::from_chars(first, last, i);
      if (res.ec == std::errc{} && res.ptr == last) return JsonValue(i);
    }
    // Beyond 64 bits: read as a float below.
  }
  double d = 0.0;
  auto res = std::from_chars(first, last, d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first significant digit decides between an
    // underflow (reads as a signed zero) and an overflow (an error).
    std::int64_t magnitude = 0;
    bool found = false;
    // The first nonzero integer digit of "123" is at magnitude 2, as in 1.23e2; for "0.005" the
    // fraction loop below gives -3.
    for (std::size_t i = int_start; i < int_end; ++i) {
      if (text_[i] != '0') {
        magnitude = static_cast<std::int64_t>(int_end - i) - 1;
        found = true;
        break;
      }
    }
    if (!found) {
      for (std::size_t i = frac_start; i < frac_end; ++i) {
        if (text_[i] != '0') {
          magnitude = -static_cast<std::int64_t>(i - frac_start) - 1;
          found = true;
          break;
        }
      }
    }
    // "1e400" has magnitude 0 + 400 >= 0 and fails; "1e-400" has -400 and reads as zero.
    if (found && magnitude + exponent >= 0) fail_at(start, "number out of range");
    return JsonValue(negative ? -0.0 : 0.0);
  }
  if (res.ec != std::errc{} || res.ptr != last) fail_at(start, "invalid number");
  return JsonValue(d);
}

JsonValue JsonReader::read_value() {
  switch (peek()) {
    case JsonToken::Null: expect_literal("null"); return JsonValue();
    case JsonToken::Bool:
      if (text_[pos_] == 't') {
        expect_literal("true");
        return JsonValue(true);
      }
      expect_literal("false");
      return JsonValue(false);
    case JsonToken::Number: return parse_number();
    case JsonToken::String: {
      std::string s;
      parse_string_into(s);
      return JsonValue(std::move(s));
    }
    case JsonToken::Array: {
      begin_array("a sequence");
      JsonArray items;
      while (next_element()) items.push_back(read_value());
      return JsonValue(std::move(items));
    }
    case JsonToken::Object: {
      begin_object("a map");
      JsonObject members;
      std::string key;
      while (next_key(key)) {
        JsonValue v = read_value();
        // A repeated key keeps the last value read.
        members.insert_or_assign(std::move(key), std::move(v));
      }
      return JsonValue(std::move(members));
    }
  }
  return JsonValue();
}

// Validates the next value exactly as read_value does but keeps nothing; strings still decode into
// a scratch buffer.
void JsonReader::skip_value() {
  switch (peek()) {
    case JsonToken::Null: expect_literal("null"); return;
    case JsonToken::Bool: expect_literal(text_[pos_] == 't' ? "true" : "false"); return;
    case JsonToken::Number: parse_number(); return;
    case JsonToken::String: {
      std::string scratch;
      parse_string_into(scratch);
      return;
    }
    case JsonToken::Array:
      begin_array("a sequence");
      while (next_element()) skip_value();
      return;
    case JsonToken::Object: {
      begin_object("a map");
      std::string key;
      while (next_key(key)) skip_value();
      return;
    }
  }
}

// Describes the next value for an error message, consuming scalars but leaving a container unread:
// "-5" gives integer `-5`, "1.5" gives floating point `1.5`, and "-0" gives floating point `-0.0`.
std::string JsonReader::describe_next() {
  switch (peek()) {
    case JsonToken::Null: expect_literal("null"); return "null";
    case JsonToken::Bool:
      if (text_[pos_] == 't') {
        expect_literal("true");
        return "boolean `true`";
      }
      expect_literal("false");
      return "boolean `false`";
    case JsonToken::Number: {
      JsonValue v = parse_number();
      if (const auto* u = v.if_unsigned()) return fmt::format("integer `{}`", *u);
      if (const auto* i = v.if_signed()) return fmt::format("integer `{}`", *i);
      return fmt::format("floating point `{}`", json_float_text(*v.if_float()));
    }
    case JsonToken::String: {
      std::string s;
      parse_string_into(s);
      std::string found = "string ";
      append_json_string(found, s);
      return found;
    }
    case JsonToken::Array: return "sequence";
    case JsonToken::Object: return "map";
  }
  return "value";
}

// Calls peek first so start is the value's first byte, since describe_next moves pos_; reading "x"
// with read_bool gives: invalid type: string "x", expected followed by the caller's text.
void JsonReader::fail_invalid_type(std::string_view expecting) {
  peek();
  const std::size_t start = pos_;
  std::string found = describe_next();
  fail_at(start, fmt::format("invalid type: {}, expected {}", found, expecting));
}

bool JsonReader::read_bool(std::string_view expecting) {
  if (peek() != JsonToken::Bool) fail_invalid_type(expecting);
  if (text_[pos_] == 't') {
    expect_literal("true");
    return true;
  }
  expect_literal("false");
  return false;
}

std::string JsonReader::read_string(std::string_view expecting) {
  if (peek() != JsonToken::String) fail_invalid_type(expecting);
  std::string s;
  parse_string_into(s);
  return s;
}

std::optional<std::string> JsonReader::read_optional_string(std::string_view expecting) {
  if (consume_null()) return std::nullopt;
  return read_string(expecting);
}

std::vector<std::string> JsonReader::read_string_list() {
  std::vector<std::string> items;
  begin_array("a sequence");
  while (next_element()) items.push_back(read_string());
  return items;
}

bool JsonReader::consume_null() {
  if (peek() != JsonToken::Null) return false;
  expect_literal("null");
  return true;
}

void JsonReader::begin_object(std::string_view expecting) {
  if (peek() != JsonToken::Object) fail_invalid_type(expecting);
  push_container(pos_);
  ++pos_;
  last_ = pos_;
}

void JsonReader::begin_array(std::string_view expecting) {
  if (peek() != JsonToken::Array) fail_invalid_type(expecting);
  push_container(pos_);
  ++pos_;
  last_ = pos_;
}

// Returns false and pops the container at '}'. Otherwise it demands a comma between members,
// refuses a comma right before '}', reads the key into `key` (cleared first) and the colon, and
// leaves pos_ before the member's value, which the caller must read or skip before the next call.
bool JsonReader::next_key(std::string& key) {
  skip_ws();
  if (pos_ >= text_.size()) fail_at(pos_, "unexpected end of input");
  std::uint8_t& started = open_.back();
  if (text_[pos_] == '}') {
    ++pos_;
    last_ = pos_;
    open_.pop_back();
    return false;
  }
  if (started) {
    if (text_[pos_] != ',') fail_at(pos_, "expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') fail_at(pos_, "trailing comma");
  }
  if (pos_ >= text_.size()) fail_at(pos_, "unexpected end of input");
  if (text_[pos_] != '"') fail_at(pos_, "key must be a string");
  key.clear();
  parse_string_into(key);
  skip_ws();
  if (pos_ >= text_.size()) fail_at(pos_, "unexpected end of input");
  if (text_[pos_] != ':') fail_at(pos_, "expected `:`");
  ++pos_;
  last_ = pos_;
  started = 1;
  return true;
}

// Same protocol as next_key, for arrays: false and a pop at ']', a comma between elements, no
// trailing comma; on true the caller reads or skips exactly one element.
bool JsonReader::next_element() {
  skip_ws();
  if (pos_ >= text_.size()) fail_at(pos_, "unexpected end of input");
  std::uint8_t& started = open_.back();
  if (text_[pos_] == ']') {
    ++pos_;
    last_ = pos_;
    open_.pop_back();
    return false;
  }
  if (started) {
    if (text_[pos_] != ',') fail_at(pos_, "expected `,` or `]`");
    ++pos_;
    last_ = pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') fail_at(pos_, "trailing comma");
  }
  started = 1;
  return true;
}

void JsonReader::expect_end() {
  skip_ws();
  if (pos_ < text_.size()) fail_at(pos_, "trailing characters");
}

JsonResult<JsonValue> parse_json(std::string_view text) {
  JsonValue value;
  auto error = read_json_document(text, [&](JsonReader& r) { value = r.read_value(); });
  if (error) return JsonResult<JsonValue>(std::move(*error));
  return JsonResult<JsonValue>(std::move(value));
}

namespace json_detail {

// These helpers report at the last consumed byte, e.g. fail_duplicate(r, "id") gives: duplicate
// field `id`.
void fail_duplicate(JsonReader& r, std::string_view key) {
  r.fail(fmt::format("duplicate field `{}`", key));
}

void fail_missing(JsonReader& r, std::string_view key) {
  r.fail(fmt::format("missing field `{}`", key));
}

void fail_length(JsonReader& r, std::size_t n, std::string_view length_text) {
  r.fail(fmt::format("invalid length {}, expected {}", n, length_text));
}

}  // namespace json_detail

}  // namespace orvel
