// ValidationNotice: one finding of the validator, with its builders and the
// context-field setters.
//
// The context holds the values of the named context fields (read in
// ascending byte order of the key); the key order lists the keys in the order
// in which each was first inserted, and is what the report writes first.
// After set_notice_location the two no longer match key for key: the key
// order is exactly ["filename", "csvRowNumber", "fieldName"] (values come
// from the location), while values inserted before stay in the context.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/value_types.hpp"
#include "notice/shared_text.hpp"
#include "util/json_value.hpp"

namespace orvel {

// The severity as notices and counters store it: 0 ERROR, 1 WARNING, 2 INFO.
// The notice descriptor table, the schema and the report groups use the
// level instead (level = 2 - code: 0 INFO, 1 WARNING, 2 ERROR).
enum class NoticeSeverity : std::uint8_t {
  Error = 0,
  Warning = 1,
  Info = 2,
};

inline constexpr std::size_t kSeverityCount = 3;

constexpr std::uint8_t severity_code(NoticeSeverity s) noexcept {
  return static_cast<std::uint8_t>(s);
}

constexpr std::uint8_t severity_level(NoticeSeverity s) noexcept {
  return static_cast<std::uint8_t>(2 - severity_code(s));
}

// "ERROR", "WARNING" or "INFO".
constexpr std::string_view severity_text(NoticeSeverity s) noexcept {
  switch (s) {
    case NoticeSeverity::Error: return "ERROR";
    case NoticeSeverity::Warning: return "WARNING";
    case NoticeSeverity::Info: return "INFO";
  }
  return "ERROR";
}

// The text of a severity level: 0 "INFO", 1 "WARNING", anything else "ERROR".
constexpr std::string_view severity_level_text(std::uint64_t level) noexcept {
  if (level == 0) return "INFO";
  if (level == 1) return "WARNING";
  return "ERROR";
}

// ---- geometry ---------------------------------------------------------------

struct GeoPoint {
  double latitude = 0.0;
  double longitude = 0.0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// The variants of NoticeGeometry, in their order. Report names: "point"
// {"point"}, "line" {"points"}, "pointAndLine" {"point", "line",
// "nearestPoint"}, "boundingBox" {"southWest", "northEast"}.
struct GeometryPoint {
  GeoPoint point;
  friend bool operator==(const GeometryPoint&, const GeometryPoint&) = default;
};

struct GeometryLine {
  std::vector<GeoPoint> points;
  friend bool operator==(const GeometryLine&, const GeometryLine&) = default;
};

struct GeometryPointAndLine {
  GeoPoint point;
  std::vector<GeoPoint> line;
  std::optional<GeoPoint> nearest_point;
  friend bool operator==(const GeometryPointAndLine&, const GeometryPointAndLine&) = default;
};

struct GeometryBoundingBox {
  GeoPoint south_west;
  GeoPoint north_east;
  friend bool operator==(const GeometryBoundingBox&, const GeometryBoundingBox&) = default;
};

using NoticeGeometry =
    std::variant<GeometryPoint, GeometryLine, GeometryPointAndLine, GeometryBoundingBox>;

// ---- fix suggestion (data only; no output carries it) ----------------------

// The value and its replacement are the field's text, which other notices of
// the row carry too: a long one is shared with them.
struct FixSuggestion {
  std::string description;
  bool flag = false;
  std::string file;
  std::uint64_t csv_row_number = 0;
  std::string field;
  NoticeText current_value;
  NoticeText replacement;
  friend bool operator==(const FixSuggestion&, const FixSuggestion&) = default;
};

// ---- the notice ---------------------------------------------------------------

namespace notice_detail {
// An encoded stream in its block, and whether it holds references to shared
// texts.
struct EncodedStream {
  std::unique_ptr<unsigned char[]> block;
  bool shares_text = false;
};
}  // namespace notice_detail

// An optional value kept on the heap: most notices carry neither a geometry
// nor a fix, so the notice stays small. Reads like std::optional; copying
// copies the value (deep copy).
template <class T>
class BoxedOptional {
 public:
  BoxedOptional() noexcept = default;
  BoxedOptional(std::nullopt_t) noexcept {}
  BoxedOptional(T value) : p_(std::make_unique<T>(std::move(value))) {}
  BoxedOptional(const BoxedOptional& other)
      : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
  BoxedOptional(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(const BoxedOptional& other) {
    if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
    return *this;
  }
  BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
  BoxedOptional& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  BoxedOptional& operator=(T value) {
    if (p_) {
      *p_ = std::move(value);
    } else {
      p_ = std::make_unique<T>(std::move(value));
    }
    return *this;
  }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T& operator*() noexcept { return *p_; }
  const T& operator*() const noexcept { return *p_; }
  T* operator->() noexcept { return p_.get(); }
  const T* operator->() const noexcept { return p_.get(); }
  void reset() noexcept { p_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }

  friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

// A notice in a compact form: a typical one (a location, or a handful of
// short context values) takes about a hundred bytes with its heap.
//
// The code is an index into the static descriptor table (a code the table
// does not list is kept as text); a fixed message is a reference to a text of
// static storage, a message built at run time is kept as text. Everything
// else lives in one heap block, a stream of entries in key order:
//   - a tag byte: the value kind, whether the key is listed in the key order,
//     whether the key is kept as text;
//   - the key: the index of a key of the descriptor table (a varint), or its
//     length and bytes;
//   - the value: nothing (a key listed without a value), a varint, the eight
//     bytes of a float, or a length and bytes (a string, or an array or
//     object in compact JSON text).
// The location's file and field, an unlisted code and a run-time message are
// entries of the same stream without a key.
//
// A text of kSharedTextMinBytes or more is not copied into the stream: the
// entry holds a counted reference to a shared block instead (its address, the
// offset and the length), found through the run's table of shared texts, so
// that every notice carrying a long value holds the same bytes.
//
// The listed keys, in stream order, are the notice's key order; every entry
// with a value is a context value. Reading the context builds JsonValues,
// which is what the report and the Python surface read anyway.
class ValidationNotice {
 public:
  NoticeSeverity severity = NoticeSeverity::Error;
  BoxedOptional<NoticeGeometry> geometry;
  BoxedOptional<FixSuggestion> fix;

  ValidationNotice() noexcept = default;
  ValidationNotice(const ValidationNotice& other);
  ValidationNotice(ValidationNotice&& other) noexcept;
  ValidationNotice& operator=(const ValidationNotice& other);
  ValidationNotice& operator=(ValidationNotice&& other) noexcept;
  ~ValidationNotice() {
    if (shares_text_) drop_shared_texts();
  }

  std::string_view code() const noexcept;
  std::string_view message() const noexcept;
  // The location parts; each may be unset.
  std::optional<std::string_view> file() const noexcept;
  std::optional<std::string_view> field() const noexcept;
  std::optional<std::uint64_t> csv_row_number() const noexcept {
    return has_row_ ? std::optional<std::uint64_t>(row_) : std::nullopt;
  }

  // Copies the text. `set_static_message` keeps a reference instead: the
  // text must have static storage.
  void set_code(std::string_view code);
  void set_message(std::string_view message);
  void set_static_message(std::string_view message) noexcept;
  void set_file(std::optional<std::string_view> file);
  void set_field(std::optional<std::string_view> field);
  void set_csv_row_number(std::optional<std::uint64_t> row) noexcept {
    has_row_ = row.has_value();
    row_ = row.value_or(0);
  }

  // The key order: every listed key, in the order listed.
  std::vector<std::string> field_order() const;
  bool field_order_empty() const noexcept;
  // Calls f(std::string_view key) for each listed key, in order.
  template <class F>
  void for_each_listed_key(F&& f) const;

  // The context values, in ascending byte order of the key.
  JsonObject context() const;
  std::size_t context_size() const noexcept;
  std::optional<JsonValue> context_value(std::string_view key) const;
  bool has_context_value(std::string_view key) const noexcept;
  // The value of `key` when it is an unsigned integer.
  std::optional<std::uint64_t> context_unsigned(std::string_view key) const noexcept;

  // Stores `key` -> value without listing the key (a later value replaces an
  // earlier one, a listed key stays listed).
  void set_context_value(std::string_view key, const JsonValue& value);

  friend bool operator==(const ValidationNotice& a, const ValidationNotice& b);

 private:
  friend struct NoticeBuilder;
  friend void set_notice_field_order(ValidationNotice& notice, std::vector<std::string> order);
  friend void insert_context_value(ValidationNotice& notice, std::string_view key,
                                   JsonValue value);

  // Frees with delete[]; the first four bytes hold the stream's length.
  std::unique_ptr<unsigned char[]> block_;
  const char* static_message_ = nullptr;
  std::uint64_t row_ = 0;
  std::uint32_t static_message_size_ = 0;
  std::uint16_t code_index_ = kOwnCode;
  bool has_row_ = false;
  // The stream holds references to shared texts.
  bool shares_text_ = false;

  static constexpr std::uint16_t kOwnCode = 0xFFFF;

  std::string_view stream() const noexcept;
  // Replaces the stream; the new one took its own references.
  void set_stream(notice_detail::EncodedStream stream) noexcept;
  void drop_shared_texts() noexcept;
  // Calls f(std::string_view key) for each listed key; the reading is shared
  // with notice.cpp.
  void listed_keys(void (*f)(void*, std::string_view), void* state) const;
};

template <class F>
void ValidationNotice::for_each_listed_key(F&& f) const {
  using Fn = std::remove_reference_t<F>;
  listed_keys([](void* state, std::string_view key) { (*static_cast<Fn*>(state))(key); },
              const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

namespace notice_detail {

// One entry of a notice's stream, read or about to be written. Texts are
// views: into the stream, a static table, or storage the writer keeps alive.
struct NoticeEntry {
  std::uint8_t kind = 0;
  bool listed = false;
  std::string_view key;
  std::uint64_t number = 0;  // an integer's bits or a float's bits
  std::string_view text;     // a string, an encoded array or object, or an inner text
  // The shared block `text` lies in, or null.
  const shared_text_detail::Block* shared = nullptr;
};

}  // namespace notice_detail

// Fills a new notice in one pass, for the notice kinds: the entries are
// gathered and the stream written once by finish().
struct NoticeBuilder {
  explicit NoticeBuilder(ValidationNotice& notice) noexcept : notice_(notice) {}
  NoticeBuilder(const NoticeBuilder&) = delete;
  NoticeBuilder& operator=(const NoticeBuilder&) = delete;

  // Lists `key` unless it is listed.
  void list(std::string_view key);
  // Stores a value for `key` and lists the key unless it is listed. A text
  // is copied when the notice is finished: it must live until then.
  void put_null(std::string_view key);
  void put_bool(std::string_view key, bool value);
  void put_unsigned(std::string_view key, std::uint64_t value);
  void put_signed(std::string_view key, std::int64_t value);  // any sign
  void put_float(std::string_view key, double value);         // not finite: null
  void put_text(std::string_view key, std::string_view value);
  // Copies the value now.
  void put_owned_text(std::string_view key, std::string value);
  void put_json(std::string_view key, const JsonValue& value);
  void put_pair(std::string_view key, double a, double b);
  // The code by its index in the descriptor table.
  void set_code_index(std::size_t index) noexcept {
    notice_.code_index_ = static_cast<std::uint16_t>(index);
  }
  void set_message(std::string message) { message_ = std::move(message); }
  void set_file(std::string_view file) { file_ = file; }
  void set_field(std::string_view field) { field_ = field; }
  ValidationNotice& notice() noexcept { return notice_; }
  void finish();

 private:
  notice_detail::NoticeEntry& slot(std::string_view key);

  ValidationNotice& notice_;
  std::vector<notice_detail::NoticeEntry> entries_;
  std::optional<std::string_view> file_;
  std::optional<std::string_view> field_;
  std::optional<std::string> message_;
  std::vector<std::unique_ptr<std::string>> owned_;  // texts made here
};

// A notice with the given code, severity and message and nothing else.
ValidationNotice new_notice(std::string_view code, NoticeSeverity severity,
                            std::string_view message);
// The same with a message of static storage (a literal), kept by reference.
template <std::size_t N>
ValidationNotice new_notice(std::string_view code, NoticeSeverity severity,
                            const char (&message)[N]) {
  ValidationNotice notice = new_notice(code, severity, std::string_view());
  notice.set_static_message(std::string_view(message, N - 1));
  return notice;
}

// "empty_file", ERROR, "GTFS table has no rows", file and context "filename".
ValidationNotice empty_file_notice(std::string_view filename);
// "missing_required_file", ERROR, "missing required GTFS file", file and
// context "filename".
ValidationNotice missing_required_file_notice(std::string_view filename);

// Sets file, field and row, and makes the key order exactly
// ["filename", "csvRowNumber", "fieldName"]. Context values stay.
void set_notice_location(ValidationNotice& notice, std::string_view file, std::string_view field,
                         std::uint64_t csv_row_number);

// Replaces the key order as a whole; the list may name keys the context
// lacks. Values stay.
void set_notice_field_order(ValidationNotice& notice, std::vector<std::string> order);

// ---- context setters ------------------------------------------------------------
// Each stores `key` -> value in the context (a later value replaces an
// earlier one) and appends the key to the key order unless a byte-equal key
// is already listed. Integers >= 0 are stored unsigned, negatives signed; a NaN
// or infinite float is stored as null; an absent optional value still
// inserts its key, with null.

void insert_context_value(ValidationNotice& notice, std::string_view key, JsonValue value);
void insert_context_str(ValidationNotice& notice, std::string_view key, std::string_view value);
void insert_context_string(ValidationNotice& notice, std::string_view key, std::string value);
void insert_context_bool(ValidationNotice& notice, std::string_view key, bool value);
void insert_context_u64(ValidationNotice& notice, std::string_view key, std::uint64_t value);
void insert_context_u32(ValidationNotice& notice, std::string_view key, std::uint32_t value);
void insert_context_i64(ValidationNotice& notice, std::string_view key, std::int64_t value);
void insert_context_i32(ValidationNotice& notice, std::string_view key, std::int32_t value);
void insert_context_opt_i32(ValidationNotice& notice, std::string_view key,
                            std::optional<std::int32_t> value);
void insert_context_f64(ValidationNotice& notice, std::string_view key, double value);
// [a, b], each element null when not finite.
void insert_context_lat_lon(ValidationNotice& notice, std::string_view key, double a, double b);
// "HH:MM:SS", at least two digits per field, hours not wrapped (25:01:01).
void insert_context_time(ValidationNotice& notice, std::string_view key, GtfsTime time);
// Fixed key "agencyName".
void insert_context_agency_name(ValidationNotice& notice, std::optional<std::string> name);
// Fixed key "featureId".
void insert_context_feature_id(ValidationNotice& notice, std::optional<std::string_view> id);

}  // namespace orvel

#include "notice/notice_container.hpp"  // NOLINT: the container comes with the notice
