// JSON reading and writing.
//
// Reader: a strict pull parser over a text (RFC 8259 grammar, UTF-8 checked,
// nesting limited to 128 arrays/objects) with line and column tracking. On top
// of it sit the generic reading into JsonValue (`parse_json`) and a typed
// layer for records (`read_json_record`, `read_json_map`,
// `read_json_sequence`) whose error texts are part of the system's contract:
//   duplicate field `{key}`      missing field `{key}`
//   invalid type: {found}, expected {expecting}
//   invalid length {n}, expected {length text}
// An error is reported as "{description} at line {line} column {column}".
//
// Writer: the value rules of the report (escapes, integer and shortest
// round-trip float text) with a pretty layout (two spaces per level) and a
// compact layout (no whitespace at all).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/assert.hpp"
#include "util/json_value.hpp"

namespace orvel {

// ===========================================================================
// Writer
// ===========================================================================

enum class JsonLayout : std::uint8_t {
  Pretty,   // two spaces per level, ": " after a key, "{}"/"[]" when empty
  Compact,  // no whitespace at all
};

// Appends `text` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);
// Appends the decimal digits of an integer.
void append_json_unsigned(std::string& out, std::uint64_t n);
void append_json_signed(std::string& out, std::int64_t n);
// Appends a float in its shortest round-trip form ("0.0", "1.5", "100.0",
// "0.001", "1e16", "1.5e-9"); NaN and infinities are written as null.
void append_json_float(std::string& out, double d);
// The text append_json_float writes.
std::string json_float_text(double d);

// Appends a whole value. `level` is the indentation level the value starts
// at (pretty layout only).
void append_json_value(std::string& out, const JsonValue& value, JsonLayout layout,
                       unsigned level = 0);
std::string json_to_text(const JsonValue& value, JsonLayout layout);

// Streaming writer for documents written in one pass (no intermediate tree).
// The caller is responsible for well-formed nesting: key() before every value
// inside an object, none inside an array.
class JsonWriter {
 public:
  // `level`: the indentation level of the first value written (pretty only).
  JsonWriter(std::string& out, JsonLayout layout, unsigned level = 0) noexcept
      : out_(out), layout_(layout), base_level_(level) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void unsigned_number(std::uint64_t n);
  void signed_number(std::int64_t n);
  void float_number(double d);
  void string(std::string_view text);
  void value(const JsonValue& v);

  std::string& buffer() noexcept { return out_; }

  // Hands the text to `drain` whenever it has reached `threshold` bytes,
  // checked before each value and key: a caller that only wants to know how
  // long a document is counts the text and empties it as it goes. The
  // writer only ever appends, so emptying the text between values is safe.
  // `drain` must outlive the writer.
  template <class F>
  void drain_every(std::size_t threshold, F& drain) noexcept {
    drain_at_ = threshold;
    drain_state_ = &drain;
    drain_ = [](void* state, std::string& text) { (*static_cast<F*>(state))(text); };
  }

 private:
  void before_value();
  void open(char c);
  void close(char c);

  std::string& out_;
  JsonLayout layout_;
  unsigned base_level_;
  std::vector<std::uint32_t> members_;  // members written so far, per open container
  bool after_key_ = false;
  std::size_t drain_at_ = SIZE_MAX;
  void* drain_state_ = nullptr;
  void (*drain_)(void*, std::string&) = nullptr;
};

// ===========================================================================
// Reader
// ===========================================================================

// The most arrays and objects that may be open at once.
inline constexpr std::size_t kJsonMaxDepth = 128;

struct JsonReadError {
  std::string description;
  std::uint64_t line = 0;    // from 1; 0 means the error has no position
  // The bytes of the line read so far, the offending byte included: 1 at the
  // first byte of a line, 0 when the input ends right after a line break.
  std::uint64_t column = 0;

  // "{description} at line {line} column {column}", or the description alone
  // when there is no position.
  std::string text() const;
};

// Result of reading a whole document: a value or the error.
template <class T>
class JsonResult {
 public:
  JsonResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  JsonResult(JsonReadError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const JsonReadError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, JsonReadError> v_;
};

// Reads one JSON value from `text`; after it only space, tab, LF or CR may
// follow. Numbers without fraction or exponent are Unsigned when >= 0 and
// within 64 bits, Signed when negative and within 64 bits, Float otherwise;
// "-0" is the float -0.0. A repeated object key keeps the later value.
JsonResult<JsonValue> parse_json(std::string_view text);

// Thrown inside the typed reading layer and caught by read_json_document.
// It never leaves read_json_document.
class JsonReadFailure : public std::exception {
 public:
  explicit JsonReadFailure(JsonReadError error) : error_(std::move(error)) {}
  const char* what() const noexcept override { return error_.description.c_str(); }
  const JsonReadError& error() const noexcept { return error_; }
  JsonReadError&& take() noexcept { return std::move(error_); }

 private:
  JsonReadError error_;
};

// The kind of the next value, decided by its first byte.
enum class JsonToken : std::uint8_t { Null, Bool, Number, String, Array, Object };

// Pull parser. Every method that finds a syntax or type error throws
// JsonReadFailure with the position where the error was detected.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) noexcept : text_(text) {}

  // Skips whitespace and classifies the next value; fails at the end of the
  // input or on a byte that cannot start a value.
  JsonToken peek();

  // Generic reading of the next value.
  JsonValue read_value();
  // Reads over the next value, which must still be valid JSON.
  void skip_value();

  // Typed scalars. A value of another JSON type fails with
  // "invalid type: {found}, expected {expecting}".
  bool read_bool(std::string_view expecting = "a boolean");
  std::string read_string(std::string_view expecting = "a string");
  // A string, or null giving none.
  std::optional<std::string> read_optional_string(std::string_view expecting = "a string");
  // An array of strings ("a sequence" of "a string").
  std::vector<std::string> read_string_list();
  // Consumes a null when one comes next and reports whether it did.
  bool consume_null();

  // Containers. begin_* fails with the invalid-type error when the next value
  // is not of that type. next_key/next_element return false (and consume the
  // closing bracket) when the container ends; otherwise the caller must read
  // the member's value before calling them again.
  void begin_object(std::string_view expecting);
  bool next_key(std::string& key);
  void begin_array(std::string_view expecting);
  bool next_element();

  // Fails with "invalid type: {description of the next value}, expected
  // {expecting}" at the start of that value.
  [[noreturn]] void fail_invalid_type(std::string_view expecting);
  // Fails with `description` at the last byte consumed (the point a member
  // error such as a missing or repeated field is detected).
  [[noreturn]] void fail(std::string description);

  // Only whitespace may remain.
  void expect_end();

 private:
  void skip_ws() noexcept;
  [[noreturn]] void fail_at(std::size_t pos, std::string description) const;
  void push_container(std::size_t pos);
  void parse_string_into(std::string& out);
  JsonValue parse_number();
  void expect_literal(std::string_view word);
  std::string describe_next();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_ = 0;  // index just past the last byte consumed by a token
  // One entry per open container: whether a member or element has been read.
  std::vector<std::uint8_t> open_;
};

// Runs `body(reader)` over `text` and then requires the end of the input.
// Returns the first error, or nothing when the whole document read.
template <class Body>
std::optional<JsonReadError> read_json_document(std::string_view text, Body&& body) {
  try {
    JsonReader reader(text);
    body(reader);
    reader.expect_end();
    return std::nullopt;
  } catch (JsonReadFailure& failure) {
    return failure.take();
  }
}

// ---- typed records --------------------------------------------------------

enum class JsonMemberRule : std::uint8_t {
  Required,   // missing fails in either form
  Optional,   // missing in object form gives none; needed in positional form
  Defaulted,  // missing in either form gives the default
};

struct JsonMemberSpec {
  std::string_view name;
  JsonMemberRule rule;
};

struct JsonRecordSpec {
  std::string_view expecting;  // for example "struct UrlReference"
  // For example "struct UrlReference with 2 elements". Empty when the record
  // does not accept the positional form (an array of its values).
  std::string_view length_text;
  std::span<const JsonMemberSpec> members;  // declaration order, at most 64
};

namespace json_detail {
[[noreturn]] void fail_duplicate(JsonReader& r, std::string_view key);
[[noreturn]] void fail_missing(JsonReader& r, std::string_view key);
[[noreturn]] void fail_length(JsonReader& r, std::size_t n, std::string_view length_text);
}  // namespace json_detail

// Reads one record in object form or, when the spec allows it, positional
// form. `read_member(index, reader)` reads the value of member `index`;
// `on_unknown(key, reader)` reads the value of a member with any other key.
// Members are matched by exact key. A known key given twice fails with
// "duplicate field `{}`"; after the object the first missing Required member
// in declaration order fails with "missing field `{}`". In positional form a
// missing member that is not Defaulted fails with "invalid length {index},
// expected {length text}", and extra values with "invalid length {count},
// expected {length text}". Any other value fails with the invalid-type error.
template <class ReadMember, class OnUnknown>
void read_json_record(JsonReader& r, const JsonRecordSpec& spec, ReadMember&& read_member,
                      OnUnknown&& on_unknown) {
  const auto& members = spec.members;
  // The members seen are tracked in one 64-bit mask.
  ORVEL_ASSERT(members.size() <= 64);
  JsonToken token = r.peek();
  if (token == JsonToken::Array && !spec.length_text.empty()) {
    r.begin_array(spec.expecting);
    std::size_t given = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (!r.next_element()) {
        for (std::size_t j = i; j < members.size(); ++j) {
          if (members[j].rule != JsonMemberRule::Defaulted) {
            json_detail::fail_length(r, j, spec.length_text);
          }
        }
        return;
      }
      read_member(i, r);
      ++given;
    }
    std::size_t extra = 0;
    while (r.next_element()) {
      r.skip_value();
      ++extra;
    }
    if (extra != 0) json_detail::fail_length(r, given + extra, spec.length_text);
    return;
  }
  if (token != JsonToken::Object) r.fail_invalid_type(spec.expecting);
  r.begin_object(spec.expecting);
  std::uint64_t seen = 0;
  std::string key;
  while (r.next_key(key)) {
    std::size_t index = members.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].name == key) {
        index = i;
        break;
      }
    }
    if (index == members.size()) {
      on_unknown(key, r);
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if ((seen & bit) != 0) json_detail::fail_duplicate(r, key);
    seen |= bit;
    read_member(index, r);
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].rule == JsonMemberRule::Required && (seen & (std::uint64_t{1} << i)) == 0) {
      json_detail::fail_missing(r, members[i].name);
    }
  }
}

// As above, with unknown members skipped whatever their value.
template <class ReadMember>
void read_json_record(JsonReader& r, const JsonRecordSpec& spec, ReadMember&& read_member) {
  read_json_record(r, spec, read_member, [](std::string_view, JsonReader& reader) {
    reader.skip_value();
  });
}

// Reads an object as a map: `read_entry(key, reader)` reads each value, in
// document order. Repeated keys are the caller's business (usually the later
// entry replaces the earlier one).
template <class ReadEntry>
void read_json_map(JsonReader& r, ReadEntry&& read_entry, std::string_view expecting = "a map") {
  r.begin_object(expecting);
  std::string key;
  while (r.next_key(key)) read_entry(std::move(key), r);
}

// Reads an array: `read_element(reader)` reads each element in order.
template <class ReadElement>
void read_json_sequence(JsonReader& r, ReadElement&& read_element,
                        std::string_view expecting = "a sequence") {
  r.begin_array(expecting);
  while (r.next_element()) read_element(r);
}

}  // namespace orvel
