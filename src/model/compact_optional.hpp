#pragma once

// CompactOptional<T>: an optional value that takes less room than
// std::optional<T>, for the record fields of the large tables.
//
// It reads like std::optional (has_value, *, ->, value, value_or, bool, ==
// with two absent values equal, ordering with absent first) and converts to
// and from std::optional<T>. How absence is stored depends on T:
//
// - a marker value, where T's range leaves one free (CompactMarker<T>): the
//   optional is exactly as large as T. String ids use UINT32_MAX (the pool
//   never hands it out, so "present with id 0" stays a state of its own),
//   times INT32_MIN (never parsed: times are not negative), colors
//   0xFFFFFFFF (colors hold 24 bits), coded enumerations and route types a
//   code no reader produces;
// - a presence byte, for arithmetic values whose every bit pattern is a
//   value (doubles, NaN and the infinities included, keep their bits): the
//   value's bytes and one flag, unaligned, so a record packs them without
//   padding;
// - a box, for texts: one pointer (unaligned), null when absent, to a text
//   of its own on the heap; most such fields are absent in most rows.
//
// Storing the marker value itself as a present value is a bug; the
// constructors and assignments check it in debug builds. StringId is
// std::uint32_t, so CompactOptional<std::uint32_t> is the optional id: an
// optional count, whose every value is valid, keeps std::optional.

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "model/codes.hpp"
#include "model/inline_text.hpp"
#include "model/string_id.hpp"
#include "model/value_types.hpp"
#include "util/assert.hpp"

namespace orvel {

// The free value of T that marks absence; not defined for T without one.
template <class T>
struct CompactMarker;

template <>
struct CompactMarker<StringId> {
  static constexpr StringId value() noexcept { return kAbsentStringId; }
  static constexpr bool is(StringId v) noexcept { return v == kAbsentStringId; }
};

template <>
struct CompactMarker<GtfsTime> {
  static constexpr GtfsTime value() noexcept {
    return GtfsTime{std::numeric_limits<std::int32_t>::min()};
  }
  static constexpr bool is(GtfsTime v) noexcept {
    return v.seconds == std::numeric_limits<std::int32_t>::min();
  }
};

template <>
struct CompactMarker<GtfsColor> {
  static constexpr GtfsColor value() noexcept { return GtfsColor{0xFFFFFFFFu}; }
  static constexpr bool is(GtfsColor v) noexcept { return v.rgb == 0xFFFFFFFFu; }
};

template <>
struct CompactMarker<RouteType> {
  static constexpr RouteType value() noexcept {
    return RouteType{static_cast<RouteTypeKind>(0xFFFF), 0};
  }
  static constexpr bool is(RouteType v) noexcept {
    return static_cast<std::uint16_t>(v.kind) == 0xFFFF;
  }
};

// Coded enumerations use their highest underlying value; their codes stop
// well below it.
template <class E>
  requires std::is_enum_v<E>
struct CompactMarker<E> {
  using U = std::underlying_type_t<E>;
  static constexpr E value() noexcept { return static_cast<E>(std::numeric_limits<U>::max()); }
  static constexpr bool is(E v) noexcept {
    return static_cast<U>(v) == std::numeric_limits<U>::max();
  }
};

namespace detail {

template <class T>
concept HasCompactMarker = requires(T v) {
  { CompactMarker<T>::value() } -> std::same_as<T>;
  { CompactMarker<T>::is(v) } -> std::same_as<bool>;
};

enum class CompactStorage { Marker, Flag, Box };

template <class T>
constexpr CompactStorage compact_storage_of() {
  if constexpr (HasCompactMarker<T>) {
    return CompactStorage::Marker;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return CompactStorage::Flag;
  } else {
    return CompactStorage::Box;
  }
}

// The three storages; each has has_value(), get(), set(T), reset().
template <class T, CompactStorage S = compact_storage_of<T>()>
class CompactStore;

template <class T>
class CompactStore<T, CompactStorage::Marker> {
 public:
  constexpr bool has_value() const noexcept { return !CompactMarker<T>::is(value_); }
  constexpr const T& get() const noexcept { return value_; }
  constexpr const T* ptr() const noexcept { return &value_; }
  constexpr void set(const T& v) noexcept {
    ORVEL_ASSERT(!CompactMarker<T>::is(v));
    value_ = v;
  }
  constexpr void reset() noexcept { value_ = CompactMarker<T>::value(); }

 private:
  T value_ = CompactMarker<T>::value();
};

template <class T>
class CompactStore<T, CompactStorage::Flag> {
 public:
  bool has_value() const noexcept { return present_; }
  T get() const noexcept {
    T v;
    std::memcpy(&v, bytes_, sizeof(T));
    return v;
  }
  void set(T v) noexcept {
    std::memcpy(bytes_, &v, sizeof(T));
    present_ = true;
  }
  void reset() noexcept {
    std::memset(bytes_, 0, sizeof(T));
    present_ = false;
  }

 private:
  unsigned char bytes_[sizeof(T)] = {};
  bool present_ = false;
};

// The box pointer is kept as bytes, so that a record packs it without
// padding.
template <class T>
class CompactStore<T, CompactStorage::Box> {
 public:
  CompactStore() noexcept = default;
  CompactStore(const CompactStore& other) { put(other.box() ? new T(*other.box()) : nullptr); }
  CompactStore(CompactStore&& other) noexcept {
    put(other.box());
    other.put(nullptr);
  }
  CompactStore& operator=(const CompactStore& other) {
    if (this != &other) {
      T* copy = other.box() ? new T(*other.box()) : nullptr;
      delete box();
      put(copy);
    }
    return *this;
  }
  CompactStore& operator=(CompactStore&& other) noexcept {
    if (this != &other) {
      delete box();
      put(other.box());
      other.put(nullptr);
    }
    return *this;
  }
  ~CompactStore() { delete box(); }

  bool has_value() const noexcept { return box() != nullptr; }
  const T& get() const noexcept { return *box(); }
  const T* ptr() const noexcept { return box(); }
  T* mutable_ptr() noexcept { return box(); }
  void set(T v) {
    if (T* b = box()) {
      *b = std::move(v);
    } else {
      put(new T(std::move(v)));
    }
  }
  void reset() noexcept {
    delete box();
    put(nullptr);
  }

 private:
  T* box() const noexcept {
    T* p;
    std::memcpy(&p, bytes_, sizeof(p));
    return p;
  }
  void put(T* p) noexcept { std::memcpy(bytes_, &p, sizeof(p)); }

  unsigned char bytes_[sizeof(T*)] = {};
};

}  // namespace detail

template <class T>
class CompactOptional {
  using Store = detail::CompactStore<T>;
  static constexpr bool kByValue = detail::compact_storage_of<T>() == detail::CompactStorage::Flag;
  // What * returns: the value itself for the presence-byte storage (its bytes
  // are unaligned), a reference otherwise.
  using Ref = std::conditional_t<kByValue, T, const T&>;
  static constexpr bool kBoxed = detail::compact_storage_of<T>() == detail::CompactStorage::Box;

 public:
  using value_type = T;

  constexpr CompactOptional() noexcept = default;
  constexpr CompactOptional(std::nullopt_t) noexcept {}
  constexpr CompactOptional(const T& v) { store_.set(v); }
  constexpr CompactOptional(T&& v) { store_.set(std::move(v)); }
  constexpr CompactOptional(const std::optional<T>& v) {
    if (v) store_.set(*v);
  }
  constexpr CompactOptional(std::optional<T>&& v) {
    if (v) store_.set(std::move(*v));
  }

  constexpr CompactOptional& operator=(std::nullopt_t) noexcept {
    store_.reset();
    return *this;
  }
  constexpr CompactOptional& operator=(const T& v) {
    store_.set(v);
    return *this;
  }
  constexpr CompactOptional& operator=(T&& v) {
    store_.set(std::move(v));
    return *this;
  }
  constexpr CompactOptional& operator=(const std::optional<T>& v) {
    if (v) {
      store_.set(*v);
    } else {
      store_.reset();
    }
    return *this;
  }
  constexpr CompactOptional& operator=(std::optional<T>&& v) {
    if (v) {
      store_.set(std::move(*v));
    } else {
      store_.reset();
    }
    return *this;
  }

  constexpr bool has_value() const noexcept { return store_.has_value(); }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // The value; only when present (as with std::optional).
  constexpr Ref operator*() const noexcept { return store_.get(); }
  constexpr const T* operator->() const noexcept
    requires(!kByValue)
  {
    return store_.ptr();
  }
  constexpr Ref value() const {
    if (!has_value()) throw std::bad_optional_access();
    return store_.get();
  }
  // A boxed value, to change in place; only when present.
  T& mutable_value() noexcept
    requires(kBoxed)
  {
    return *store_.mutable_ptr();
  }
  template <class U>
  constexpr T value_or(U&& fallback) const {
    return has_value() ? T(store_.get()) : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  constexpr Ref emplace(Args&&... args) {
    store_.set(T(std::forward<Args>(args)...));
    return store_.get();
  }
  constexpr void reset() noexcept { store_.reset(); }

  constexpr std::optional<T> to_std() const {
    return has_value() ? std::optional<T>(store_.get()) : std::nullopt;
  }
  // Implicit only for values held in place: a boxed value (a text) converts
  // to a copy, and a view taken from that copy would dangle.
  constexpr explicit(kBoxed) operator std::optional<T>() const { return to_std(); }

  friend constexpr bool operator==(const CompactOptional& a, const CompactOptional& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }
  friend constexpr bool operator==(const CompactOptional& a, std::nullopt_t) noexcept {
    return !a.has_value();
  }
  friend constexpr bool operator==(const CompactOptional& a, const T& b) {
    return a.has_value() && *a == b;
  }
  friend constexpr bool operator==(const CompactOptional& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
  }

  // Absent before present, as std::optional orders.
  friend constexpr auto operator<=>(const CompactOptional& a, const CompactOptional& b)
    requires std::three_way_comparable<T>
  {
    using Order = std::compare_three_way_result_t<T>;
    if (a.has_value() && b.has_value()) return Order(std::compare_three_way{}(*a, *b));
    return Order(a.has_value() <=> b.has_value());
  }

 private:
  Store store_;
};

}  // namespace orvel
