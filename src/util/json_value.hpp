// JsonValue: the JSON data model shared by notice context fields, the notice
// schema, the GeoJSON reader and the report.
//
// Two invariants hold by construction and are relied upon by readers:
//   - an integer is stored as Unsigned when it is >= 0 and as Signed only when
//     it is negative, whatever C++ type it came from;
//   - a Float is always finite: NaN and +-infinity become null.
// Object members iterate in ascending byte order of their keys
// (std::string compares through char_traits<char>, i.e. as unsigned char).
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvel {

class JsonValue;

using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

enum class JsonKind : std::uint8_t {
  Null = 0,
  Bool = 1,
  Unsigned = 2,
  Signed = 3,
  Float = 4,
  String = 5,
  Array = 6,
  Object = 7,
};

class JsonValue {
 public:
  // The alternatives, in the order of JsonKind.
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, JsonArray, JsonObject>;

  JsonValue() noexcept = default;  // null
  JsonValue(std::nullptr_t) noexcept {}
  JsonValue(bool b) noexcept : v_(b) {}

  // Any integer type: the kind follows the sign, never the C++ type.
  template <std::integral T>
    requires(!std::same_as<std::remove_cv_t<T>, bool> && !std::same_as<std::remove_cv_t<T>, char>)
  JsonValue(T n) noexcept : v_(integer_storage(n)) {}

  // A non-finite float becomes null.
  JsonValue(double d) noexcept : v_(float_storage(d)) {}
  JsonValue(float f) noexcept : JsonValue(static_cast<double>(f)) {}

  JsonValue(std::string s) noexcept : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(JsonArray a) noexcept : v_(std::move(a)) {}
  JsonValue(JsonObject o) noexcept : v_(std::move(o)) {}

  JsonKind kind() const noexcept { return static_cast<JsonKind>(v_.index()); }
  bool is_null() const noexcept { return kind() == JsonKind::Null; }
  bool is_bool() const noexcept { return kind() == JsonKind::Bool; }
  bool is_unsigned() const noexcept { return kind() == JsonKind::Unsigned; }
  bool is_signed() const noexcept { return kind() == JsonKind::Signed; }
  bool is_float() const noexcept { return kind() == JsonKind::Float; }
  // Any of the three number kinds.
  bool is_number() const noexcept {
    auto k = kind();
    return k == JsonKind::Unsigned || k == JsonKind::Signed || k == JsonKind::Float;
  }
  bool is_string() const noexcept { return kind() == JsonKind::String; }
  bool is_array() const noexcept { return kind() == JsonKind::Array; }
  bool is_object() const noexcept { return kind() == JsonKind::Object; }

  // Pointer to the held value when it has that kind, else nullptr.
  const bool* if_bool() const noexcept { return std::get_if<bool>(&v_); }
  const std::uint64_t* if_unsigned() const noexcept { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* if_signed() const noexcept { return std::get_if<std::int64_t>(&v_); }
  const double* if_float() const noexcept { return std::get_if<double>(&v_); }
  const std::string* if_string() const noexcept { return std::get_if<std::string>(&v_); }
  const JsonArray* if_array() const noexcept { return std::get_if<JsonArray>(&v_); }
  JsonArray* if_array() noexcept { return std::get_if<JsonArray>(&v_); }
  const JsonObject* if_object() const noexcept { return std::get_if<JsonObject>(&v_); }
  JsonObject* if_object() noexcept { return std::get_if<JsonObject>(&v_); }

  // Any number as a double (integers converted to the nearest double);
  // false, leaving `out` alone, when the value is not a number.
  bool number_as_double(double& out) const noexcept {
    switch (kind()) {
      case JsonKind::Unsigned: out = static_cast<double>(std::get<std::uint64_t>(v_)); return true;
      case JsonKind::Signed: out = static_cast<double>(std::get<std::int64_t>(v_)); return true;
      case JsonKind::Float: out = std::get<double>(v_); return true;
      default: return false;
    }
  }

  const Storage& storage() const noexcept { return v_; }

  // Structural equality: same kinds and equal contents (floats compare as
  // doubles, so 0.0 == -0.0).
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

 private:
  template <class T>
  static Storage integer_storage(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) return Storage(std::in_place_index<3>, static_cast<std::int64_t>(n));
    }
    return Storage(std::in_place_index<2>, static_cast<std::uint64_t>(n));
  }
  static Storage float_storage(double d) noexcept {
    if (std::isfinite(d)) return Storage(std::in_place_index<4>, d);
    return Storage();
  }

  Storage v_;
};

}  // namespace orvel
