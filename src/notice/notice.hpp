// ValidationNotice: one finding of the validator, with its builders and the
// context-field setters.
//
// `context` holds the values of the named context fields (ascending byte
// order of the key); `field_order` lists the keys in the order in which each
// was first inserted, and is what the report writes first. After
// set_notice_location the two no longer match key for key: `field_order` is
// exactly ["filename", "csvRowNumber", "fieldName"] (values come from the
// location), while values inserted before stay in `context`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "model/value_types.hpp"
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

struct FixSuggestion {
  std::string description;
  bool flag = false;
  std::string file;
  std::uint64_t csv_row_number = 0;
  std::string field;
  std::string current_value;
  std::string replacement;
  friend bool operator==(const FixSuggestion&, const FixSuggestion&) = default;
};

// ---- the notice ---------------------------------------------------------------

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

// Copying a notice copies everything (deep copy).
struct ValidationNotice {
  std::string code;
  NoticeSeverity severity = NoticeSeverity::Error;
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint64_t> csv_row_number;
  std::optional<std::string> field;
  std::vector<std::string> field_order;  // never holds two equal keys via the setters
  JsonObject context;
  BoxedOptional<NoticeGeometry> geometry;
  BoxedOptional<FixSuggestion> fix;

  friend bool operator==(const ValidationNotice&, const ValidationNotice&) = default;
};

// A notice with the given code, severity and message and nothing else.
ValidationNotice new_notice(std::string_view code, NoticeSeverity severity,
                            std::string_view message);

// "empty_file", ERROR, "GTFS table has no rows", file and context "filename".
ValidationNotice empty_file_notice(std::string_view filename);
// "missing_required_file", ERROR, "missing required GTFS file", file and
// context "filename".
ValidationNotice missing_required_file_notice(std::string_view filename);

// Sets file, field and row, and makes `field_order` exactly
// ["filename", "csvRowNumber", "fieldName"]. `context` is left untouched.
void set_notice_location(ValidationNotice& notice, std::string_view file, std::string_view field,
                         std::uint64_t csv_row_number);

// Replaces `field_order` as a whole; the list may name keys the context lacks.
void set_notice_field_order(ValidationNotice& notice, std::vector<std::string> order);

// ---- context setters ------------------------------------------------------------
// Each stores `key` -> value in `context` (a later value replaces an earlier
// one) and appends the key to `field_order` unless a byte-equal key is
// already listed. Integers >= 0 are stored unsigned, negatives signed; a NaN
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
