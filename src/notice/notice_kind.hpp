// Notice kinds: each kind of notice the validator emits is declared once, as
// a small aggregate whose members are its report fields in report order, and
// emitted with one call that fills them by name:
//
//   struct RouteShortNameTooLong {
//     static constexpr NoticeKindInfo kind{"route_short_name_too_long",
//                                          NoticeSeverity::Warning,
//                                          "route_short_name is too long"};
//     Field<"csvRowNumber", std::uint64_t> csv_row_number;
//     Field<"routeId", std::string_view> route_id;
//     Field<"routeShortName", std::string_view> route_short_name;
//   };
//
//   ctx.emit(RouteShortNameTooLong{.csv_row_number = row,
//                                  .route_id = ctx.text(route.route_id),
//                                  .route_short_name = name});
//
// A misspelt member does not compile, and neither does a left-out one: every
// member type but the optional ones has no default constructor. The code, the
// severity and every key are checked against the descriptor table when the
// kind is first emitted, so an unknown code, a wrong severity, a key the
// schema does not list or a value the schema's type does not admit do not
// compile either.
//
// Member types (the report writes the keys in member order):
//   Field<"key", T>          a context value, always present;
//   OmittableField<"key", T> a context value that may be left out: without a
//                            value the key is listed but has no value, so the
//                            report and the context leave it out;
//   LocFile, LocRow,         the notice's location parts (file, CSV row
//   LocField                 number, field), listed as "filename",
//                            "csvRowNumber" and "fieldName";
//   Geometry, MaybeGeometry  the notice's geometry (required or optional);
//   MaybeFix                 an optional fix suggestion;
//   MessageArg<T>            a value that only the message uses.
//
// Value types T: any integer type ("integer"), double ("number"), bool,
// std::string_view or std::string ("string"), GtfsTime ("HH:MM:SS"),
// NoticeLatLon ("array<number,2>"), JsonValue (any JSON value), and
// std::optional of any of these, which writes null when absent.
//
// The message is `kind.message`, or, for a kind whose message is filled in at
// run time, what its member function `std::string message() const` returns.
//
// Where the schema legitimately differs from what is emitted, the kind says
// so: `static constexpr bool schema_lists_no_fields = true;` for a code whose
// schema lists no fields at all,
// `static constexpr std::array keys_not_in_schema{std::string_view{"k"}};` for
// keys the notice carries that the schema does not list, and
// `static constexpr std::array keys_typed_otherwise_in_schema{...};` for keys
// whose schema type text does not admit the emitted value.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/value_types.hpp"
#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "notice/notice_descriptors.hpp"
#include "notice/kind_members.hpp"

namespace orvel {

// Code, severity and fixed message of a notice kind. `message` is empty for
// a kind that builds its message at run time.
struct NoticeKindInfo {
  std::string_view code;
  NoticeSeverity severity;
  std::string_view message = {};
};

// A key as a template argument: Field<"csvRowNumber", std::uint64_t>.
template <std::size_t N>
struct NoticeKey {
  char text[N]{};
  consteval NoticeKey(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const noexcept { return {text, N - 1}; }
};

// A pair of coordinates written as a two-element array; a non-finite
// coordinate is written as null.
struct NoticeLatLon {
  double first = 0.0;
  double second = 0.0;
};

// ---- values ------------------------------------------------------------------

// What a value type is, in the words of the schema's type texts.
enum class NoticeValueClass : std::uint8_t { Integer, Number, String, Boolean, LatLonPair, Any };

namespace notice_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
consteval NoticeValueClass value_class() {
  if constexpr (IsOptional<T>::value) {
    return value_class<typename T::value_type>();
  } else if constexpr (std::same_as<T, bool>) {
    return NoticeValueClass::Boolean;
  } else if constexpr (std::integral<T>) {
    return NoticeValueClass::Integer;
  } else if constexpr (std::floating_point<T>) {
    return NoticeValueClass::Number;
  } else if constexpr (std::same_as<T, std::string_view> || std::same_as<T, std::string> ||
                       std::same_as<T, GtfsTime>) {
    return NoticeValueClass::String;
  } else if constexpr (std::same_as<T, NoticeLatLon>) {
    return NoticeValueClass::LatLonPair;
  } else {
    static_assert(std::same_as<T, JsonValue>, "unsupported notice value type");
    return NoticeValueClass::Any;
  }
}

// Whether the schema type text admits values of class `c`.
constexpr bool schema_type_admits(std::string_view type, NoticeValueClass c) noexcept {
  if (type == notice_table::kObject || c == NoticeValueClass::Any) return true;
  if (type == notice_table::kInteger) return c == NoticeValueClass::Integer;
  if (type == notice_table::kNumber) {
    return c == NoticeValueClass::Integer || c == NoticeValueClass::Number;
  }
  if (type == notice_table::kString) return c == NoticeValueClass::String;
  if (type == notice_table::kLatLonPair) return c == NoticeValueClass::LatLonPair;
  return false;
}

JsonValue to_json(std::string_view v);
JsonValue to_json(const std::string& v);
JsonValue to_json(GtfsTime v);
JsonValue to_json(NoticeLatLon v);
inline JsonValue to_json(const JsonValue& v) { return v; }
inline JsonValue to_json(bool v) noexcept { return JsonValue(v); }
inline JsonValue to_json(double v) noexcept { return JsonValue(v); }
template <std::integral T>
  requires(!std::same_as<T, bool>)
JsonValue to_json(T v) noexcept {
  return JsonValue(v);
}
template <class T>
JsonValue to_json(const std::optional<T>& v) {
  return v ? to_json(*v) : JsonValue();
}

// Stores a member's value in the notice being built.
inline void put(NoticeBuilder& b, std::string_view key, std::string_view v) { b.put_text(key, v); }
inline void put(NoticeBuilder& b, std::string_view key, const std::string& v) {
  b.put_text(key, v);
}
inline void put(NoticeBuilder& b, std::string_view key, const char* v) {
  b.put_text(key, std::string_view(v));
}
void put(NoticeBuilder& b, std::string_view key, GtfsTime v);
inline void put(NoticeBuilder& b, std::string_view key, NoticeLatLon v) {
  b.put_pair(key, v.first, v.second);
}
inline void put(NoticeBuilder& b, std::string_view key, const JsonValue& v) { b.put_json(key, v); }
inline void put(NoticeBuilder& b, std::string_view key, bool v) { b.put_bool(key, v); }
template <std::floating_point T>
void put(NoticeBuilder& b, std::string_view key, T v) {
  b.put_float(key, static_cast<double>(v));
}
template <std::integral T>
  requires(!std::same_as<T, bool>)
void put(NoticeBuilder& b, std::string_view key, T v) {
  if constexpr (std::is_signed_v<T>) {
    b.put_signed(key, static_cast<std::int64_t>(v));
  } else {
    b.put_unsigned(key, static_cast<std::uint64_t>(v));
  }
}
template <class T>
void put(NoticeBuilder& b, std::string_view key, const std::optional<T>& v) {
  if (v) {
    put(b, key, *v);
  } else {
    b.put_null(key);
  }
}

}  // namespace notice_detail

// ---- member types ------------------------------------------------------------

template <NoticeKey K, class T>
struct Field {
  static constexpr std::string_view key = K.view();
  static constexpr bool omittable = false;
  static constexpr bool location = false;
  using value_type = T;
  T value;

  template <class U>
    requires std::convertible_to<U&&, T>
  Field(U&& v) : value(std::forward<U>(v)) {}

  void write(NoticeBuilder& b) const { notice_detail::put(b, key, value); }
};

template <NoticeKey K, class T>
struct OmittableField {
  static constexpr std::string_view key = K.view();
  static constexpr bool omittable = true;
  static constexpr bool location = false;
  using value_type = T;
  std::optional<T> value;

  OmittableField() = default;
  template <class U>
    requires std::convertible_to<U&&, std::optional<T>>
  OmittableField(U&& v) : value(std::forward<U>(v)) {}

  void write(NoticeBuilder& b) const {
    if (value) {
      notice_detail::put(b, key, *value);
    } else {
      b.list(key);
    }
  }
};

struct LocFile {
  static constexpr std::string_view key = "filename";
  static constexpr bool omittable = false;
  static constexpr bool location = true;
  using value_type = std::string_view;
  std::string_view value;
  template <class U>
    requires std::convertible_to<U&&, std::string_view>
  LocFile(U&& v) : value(std::forward<U>(v)) {}
  void write(NoticeBuilder& b) const;
};

struct LocRow {
  static constexpr std::string_view key = "csvRowNumber";
  static constexpr bool omittable = false;
  static constexpr bool location = true;
  using value_type = std::uint64_t;
  std::uint64_t value;
  template <class U>
    requires std::convertible_to<U&&, std::uint64_t>
  LocRow(U&& v) : value(std::forward<U>(v)) {}
  void write(NoticeBuilder& b) const;
};

struct LocField {
  static constexpr std::string_view key = "fieldName";
  static constexpr bool omittable = false;
  static constexpr bool location = true;
  using value_type = std::string_view;
  std::string_view value;
  template <class U>
    requires std::convertible_to<U&&, std::string_view>
  LocField(U&& v) : value(std::forward<U>(v)) {}
  void write(NoticeBuilder& b) const;
};

// The geometry and the fix are kept in a box of their own, as the notice
// keeps them, so that a kind stays a few words large.
struct Geometry {
  BoxedOptional<NoticeGeometry> value;
  Geometry(NoticeGeometry v) : value(std::move(v)) {}
  void write(NoticeBuilder& b) const { b.notice().geometry = value; }
};

struct MaybeGeometry {
  BoxedOptional<NoticeGeometry> value;
  MaybeGeometry() = default;
  MaybeGeometry(std::nullopt_t) {}
  template <class G>
    requires std::constructible_from<NoticeGeometry, G&&>
  MaybeGeometry(G&& g) : value(NoticeGeometry(std::forward<G>(g))) {}
  MaybeGeometry(std::optional<NoticeGeometry> g) {
    if (g) value = std::move(*g);
  }
  void write(NoticeBuilder& b) const { b.notice().geometry = value; }
};

struct MaybeFix {
  BoxedOptional<FixSuggestion> value;
  MaybeFix() = default;
  MaybeFix(std::nullopt_t) {}
  MaybeFix(FixSuggestion fix) : value(std::move(fix)) {}
  MaybeFix(std::optional<FixSuggestion> fix) {
    if (fix) value = std::move(*fix);
  }
  void write(NoticeBuilder& b) const { b.notice().fix = value; }
};

template <class T>
struct MessageArg {
  T value;
  template <class U>
    requires std::convertible_to<U&&, T>
  MessageArg(U&& v) : value(std::forward<U>(v)) {}
  void write(NoticeBuilder&) const noexcept {}
};

// ---- checks against the descriptor table -------------------------------------

namespace notice_detail {

template <class M>
concept KeyedMember = requires {
  { M::key } -> std::convertible_to<std::string_view>;
  typename M::value_type;
};

template <class K>
consteval bool schema_lists_no_fields() {
  if constexpr (requires { K::schema_lists_no_fields; }) {
    return K::schema_lists_no_fields;
  } else {
    return false;
  }
}

template <class K>
consteval bool key_exempt(std::string_view key) {
  if constexpr (requires { K::keys_not_in_schema; }) {
    for (std::string_view k : K::keys_not_in_schema) {
      if (k == key) return true;
    }
  }
  return false;
}

template <class K>
consteval bool key_typed_otherwise(std::string_view key) {
  if constexpr (requires { K::keys_typed_otherwise_in_schema; }) {
    for (std::string_view k : K::keys_typed_otherwise_in_schema) {
      if (k == key) return true;
    }
  }
  return false;
}

// Each exemption must be true, so that none outlives a schema change.
template <class K, class M>
consteval bool member_fits_schema(const notice_table::Entry& entry) {
  if constexpr (!KeyedMember<M>) {
    return true;
  } else {
    const std::size_t field = notice_table::field_index(entry, M::key);
    if (field == notice_table::kNotFound) return key_exempt<K>(M::key);
    const bool admits =
        schema_type_admits(entry.fields[field].type, value_class<typename M::value_type>());
    return !key_exempt<K>(M::key) && admits != key_typed_otherwise<K>(M::key);
  }
}

template <class K, class... M>
consteval bool members_fit_schema(const notice_table::Entry& entry, MemberList<M...>) {
  return (member_fits_schema<K, M>(entry) && ...);
}

template <class K>
consteval bool code_known() {
  return notice_table::entry_index(K::kind.code) != notice_table::kNotFound;
}

template <class K>
consteval bool severity_matches() {
  return notice_table::kEntries[notice_table::entry_index(K::kind.code)].severity_level == severity_level(K::kind.severity);
}

template <class K>
consteval bool fields_fit_schema() {
  if constexpr (schema_lists_no_fields<K>()) {
    return notice_table::kEntries[notice_table::entry_index(K::kind.code)].field_count == 0;
  } else {
    return members_fit_schema<K>(notice_table::kEntries[notice_table::entry_index(K::kind.code)],
                                 MembersOf<K>{});
  }
}

template <class K>
concept RuntimeMessage = requires(const K& k) {
  { k.message() } -> std::convertible_to<std::string>;
};

template <class K>
consteval bool message_declared() {
  return RuntimeMessage<K> == K::kind.message.empty();
}

}  // namespace notice_detail

// ---- the shapes of all kinds, for checks over emitted notices ----------------

// One key of a kind, in report order.
struct NoticeKindKey {
  std::string_view key;
  NoticeValueClass value_class = NoticeValueClass::Any;
  bool nullable = false;   // written as null when absent
  bool omittable = false;  // left out when absent
  bool location = false;   // the notice's file, row or field
};

// What every notice of a kind looks like.
struct NoticeKindShape {
  std::string_view code;
  NoticeSeverity severity = NoticeSeverity::Error;
  std::string_view message;  // empty when filled in at run time
  std::span<const NoticeKindKey> keys;
};

// Every kind that some linked code can emit, registered before main.
std::span<const NoticeKindShape* const> registered_notice_kinds() noexcept;
bool register_notice_kind(const NoticeKindShape& shape) noexcept;

// Why `notice` is not a notice of `shape`, or nothing when it is one.
std::optional<std::string> notice_kind_mismatch(const ValidationNotice& notice,
                                                const NoticeKindShape& shape);

namespace notice_detail {

template <class... M>
consteval std::size_t keyed_count(MemberList<M...>) {
  return (std::size_t{KeyedMember<M>} + ... + 0);
}

template <class M>
consteval NoticeKindKey key_of_member() {
  using V = typename M::value_type;
  return NoticeKindKey{M::key, value_class<V>(), IsOptional<V>::value, M::omittable,
                       M::location};
}

template <std::size_t N, class... Ms>
consteval std::array<NoticeKindKey, N> kind_keys(MemberList<Ms...>) {
  std::array<NoticeKindKey, N> keys{};
  std::size_t n = 0;
  // Unused for a kind without members.
  [[maybe_unused]] auto add = [&]<class M>() {
    if constexpr (KeyedMember<M>) {
      const NoticeKindKey k = key_of_member<M>();
      for (std::size_t j = 0; j < n; ++j) {
        if (keys[j].key == k.key) return;  // listed once, as in the notice
      }
      keys[n++] = k;
    }
  };
  (add.template operator()<Ms>(), ...);
  return keys;
}

template <class K>
struct KindShape {
  static constexpr std::size_t kKeyed = keyed_count(MembersOf<K>{});
  static constexpr std::array<NoticeKindKey, kKeyed> keys = kind_keys<kKeyed>(MembersOf<K>{});
  static constexpr std::size_t count() {
    std::size_t n = 0;
    for (const NoticeKindKey& k : keys) n += k.key.empty() ? 0 : 1;
    return n;
  }
  static constexpr NoticeKindShape shape{K::kind.code, K::kind.severity, K::kind.message,
                                         std::span<const NoticeKindKey>(keys.data(), count())};
  static inline const bool registered = register_notice_kind(shape);
};

}  // namespace notice_detail

// The notice a kind describes, exactly as the report and Python show it.
template <class K>
ValidationNotice make_notice(const K& k) {
  static_assert(notice_detail::code_known<K>(), "notice code not in the descriptor table");
  static_assert(notice_detail::severity_matches<K>(),
                "notice severity differs from the descriptor table");
  static_assert(notice_detail::fields_fit_schema<K>(),
                "a notice key is not in the descriptor table, or its type does not fit");
  static_assert(notice_detail::message_declared<K>(),
                "a notice kind has either a fixed message or a message() member, not both");
  (void)notice_detail::KindShape<K>::registered;
  ValidationNotice notice;
  notice.severity = K::kind.severity;
  NoticeBuilder b(notice);
  b.set_code_index(notice_table::entry_index(K::kind.code));
  if constexpr (notice_detail::RuntimeMessage<K>) {
    b.set_message(k.message());
  } else {
    notice.set_static_message(K::kind.message);
  }
  notice_detail::visit_members(k, [&b](const auto&... member) { (member.write(b), ...); });
  b.finish();
  return notice;
}

// Builds the kind's notice and pushes it into `container`; a notice that the
// container's cap would drop is only counted, never built.
template <class K>
void emit(NoticeContainer& container, const K& k) {
  if (!notice_would_be_kept(container, K::kind.code, K::kind.severity)) {
    count_dropped_notice(container, K::kind.code, K::kind.severity);
    return;
  }
  push_notice(container, make_notice(k));
}

// emit for a loop that may give millions of notices of one kind (a header of
// millions of columns): once the container's cap drops the kind, the rest are
// only counted here, with no lookup, and `flush` adds them to the container's
// totals in one step. A cap never empties, so the totals are those of emit.
template <class K>
class BatchedEmit {
 public:
  explicit BatchedEmit(NoticeContainer& container) noexcept : container_(container) {}

  void operator()(const K& k) {
    if (!full_ && !notice_would_be_kept(container_, K::kind.code, K::kind.severity)) full_ = true;
    if (full_) {
      ++dropped_;
      return;
    }
    push_notice(container_, make_notice(k));
  }

  void flush() {
    count_dropped_notice(container_, K::kind.code, K::kind.severity, dropped_);
    dropped_ = 0;
  }

 private:
  NoticeContainer& container_;
  bool full_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace orvel
