#pragma once

// Reading a CSV row into a record by column name.
//
// Each table has one static column table: the recognised column names, the
// field type (and so the field reader) of each, whether the header must hold
// it, and the record member it fills. One generic walk serves all tables:
// header names are matched byte for byte (case-sensitive, untrimmed), the k-th
// header name pairs with the k-th field, unknown columns consume their field,
// a recognised column seen twice fails at its second occurrence, and the
// required columns are checked after the walk in the record's field order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/compact_optional.hpp"
#include "model/field_readers.hpp"
#include "model/result.hpp"
#include "util/narrow_index.hpp"

namespace orvel {

// Where the CSV reader found a record: record index (the header is record 0),
// 1-based line of its first byte, byte offset of its first byte.
struct RecordPosition {
  std::uint64_t record = 0;
  std::uint64_t line = 0;
  std::uint64_t byte = 0;

  friend bool operator==(const RecordPosition&, const RecordPosition&) = default;
};

// One data row as handed to a record reader: its fields (valid UTF-8) and,
// when the CSV reader recorded it, its position.
struct RowView {
  std::span<const std::string_view> fields;
  std::optional<RecordPosition> position;
};

// The names of a header, each distinct name stored once (in order of first
// appearance, back to back in one buffer) and each column's entry among them
// in a NarrowIndex: a header of millions of repeated or empty names costs
// about a byte a column, with no allocation per name.
class HeaderTexts {
 public:
  HeaderTexts() = default;

  // The header of `count` columns whose name `i` is `name_of(i)`. Each name
  // is asked for once, in order, and used before the next is asked for, so
  // `name_of` may hand out views of a buffer it reuses. Throws
  // std::length_error once the distinct names pass 4 GiB together.
  template <class NameOf>
  static HeaderTexts build(std::size_t count, const NameOf& name_of) {
    return build_from(
        count,
        [](const void* fn, std::size_t i) -> std::string_view {
          return (*static_cast<const NameOf*>(fn))(i);
        },
        &name_of);
  }

  // Number of columns.
  std::size_t size() const noexcept { return entry_of_.size(); }
  bool empty() const noexcept { return entry_of_.empty(); }
  // The name of column `i`.
  std::string_view operator[](std::size_t i) const noexcept { return distinct(entry_of_[i]); }

  // The distinct names, in order of first appearance.
  std::size_t distinct_size() const noexcept { return ends_.size(); }
  std::string_view distinct(std::size_t e) const noexcept {
    const std::size_t begin = e == 0 ? 0 : ends_[e - 1];
    return std::string_view(bytes_).substr(begin, ends_[e] - begin);
  }

 private:
  static HeaderTexts build_from(std::size_t count,
                                std::string_view (*name_of)(const void*, std::size_t),
                                const void* fn);

  std::string bytes_;
  std::vector<std::uint32_t> ends_;
  NarrowIndex entry_of_;
};

// The header a record reader matches its columns against: a list of views,
// or the names of a HeaderTexts.
class HeaderView {
 public:
  HeaderView() = default;
  HeaderView(std::span<const std::string_view> views) noexcept : views_(views) {}
  HeaderView(const std::vector<std::string_view>& views) noexcept : views_(views) {}
  HeaderView(const HeaderTexts& texts) noexcept : texts_(&texts) {}

  std::size_t size() const noexcept { return texts_ ? texts_->size() : views_.size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view operator[](std::size_t i) const noexcept {
    return texts_ ? (*texts_)[i] : views_[i];
  }

 private:
  std::span<const std::string_view> views_{};
  const HeaderTexts* texts_ = nullptr;
};

// The error of a record reader.
struct RecordReadError {
  std::optional<RecordPosition> position;
  FieldReadError error;

  // "CSV deserialize error: record {} (line: {}, byte: {}): {}" with a
  // position, else "CSV deserialize error: {}".
  std::string text() const;

  friend bool operator==(const RecordReadError&, const RecordReadError&) = default;
};

// What the JSON reader names when a GeoJSON value has the wrong kind.
inline constexpr std::string_view kExpectingGeoJsonFeatureCollection =
    "struct GeoJsonFeatureCollection";
inline constexpr std::string_view kExpectingGeoJsonGeometry = "struct GeoJsonGeometry";
inline constexpr std::string_view kExpectingGeoJsonFeature = "struct GeoJsonFeature";

// ---- column descriptors ------------------------------------------------------

// The field type of a column; it names the field reader that reads it.
enum class FieldType : std::uint8_t {
  StringId,
  OptStringId,
  Text,
  OptText,
  U32,
  OptU32,
  OptI32,
  F64,
  OptF64,
  Date,
  OptDate,
  Time,
  OptTime,
  OptColor,
  RouteType,
  OptRouteType,
  Code,     // coded enumeration, required form (empty is Other)
  OptCode,  // coded enumeration, optional form (empty is absent)
};

// Integer storage of a column's field, for range checks of the field values.
enum class IntStorage : std::uint8_t { None, U32, I32 };

IntStorage int_storage_of(FieldType type) noexcept;

// How the header checks treat a column where they differ from its reader.
enum class HeaderRole : std::uint8_t {
  // A known column, required by the header checks exactly when the reader
  // requires it.
  AsRead,
  // A known column the header checks require although its reader reads a
  // row without it.
  Required,
  // Read when present, but not a column of the table's vocabulary: the
  // header checks report it as unknown.
  Unknown,
};

// A recognised column of one table, independent of the record type.
struct ColumnInfo {
  std::string_view name;
  // A second header name of the same column (translations.txt only). The
  // reader accepts it; the header checks know only `name`.
  std::string_view alt_name;
  FieldType type;
  // The header must hold the column ("missing field" otherwise).
  bool required;
  // A value its reader rejects reads as absent instead of failing the row.
  bool lenient;
  HeaderRole header = HeaderRole::AsRead;
  // 0 for a column that is not recommended; otherwise the column's 1-based
  // place among the table's recommended columns, the order in which a
  // thorough header check reports the missing ones.
  std::uint8_t recommended = 0;
};

// The recognised columns of a table in record field order, by file name
// ("stops.txt"); empty for an unknown file.
std::span<const ColumnInfo> table_columns(std::string_view file_name) noexcept;

// The column `column_name` of `file_name` (main or second name), or null.
const ColumnInfo* find_column(std::string_view file_name, std::string_view column_name) noexcept;

// The 31 table file names, in the order of the feed's file list.
std::span<const std::string_view> table_file_names() noexcept;

// Per record type: `file_name` ("stops.txt") and `read`, the table's
// record reader, for code that is generic over the record type.
template <class R>
struct RecordTraits;

// ---- the generic engine -----------------------------------------------------

namespace detail {

template <class M>
struct MemberPointerTraits;
template <class R, class T>
struct MemberPointerTraits<T R::*> {
  using record = R;
  using field = T;
};

// A field of the side struct of record R (a member of the struct that
// R::mutable_extra() returns), as a column's target: see side_column below.
template <class R, auto M>
struct SideMember {
  static constexpr auto member = M;
};

// (A column's target of class type is named through a const object.)
template <class R, auto M>
struct MemberPointerTraits<const SideMember<R, M>> {
  using record = R;
  using field = typename MemberPointerTraits<decltype(M)>::field;
};

template <class M>
inline constexpr bool kIsSideMember = false;
template <class R, auto M>
inline constexpr bool kIsSideMember<const SideMember<R, M>> = true;

// Stores `value` into field M of `rec`. A side field is stored only when
// present: a row whose side fields are all absent never makes the side
// struct.
template <auto M, class Rec, class V>
void store_field(Rec& rec, V&& value) {
  if constexpr (kIsSideMember<decltype(M)>) {
    if (value.has_value()) rec.mutable_extra().*(decltype(M)::member) = std::forward<V>(value);
  } else {
    rec.*M = std::forward<V>(value);
  }
}

template <class T>
struct OptionalValue {
  using type = void;
};
template <class T>
struct OptionalValue<std::optional<T>> {
  using type = T;
};
template <class T>
struct OptionalValue<CompactOptional<T>> {
  using type = T;
};

// Whether a record field of type Field holds an optional T (either form).
template <class Field, class T>
inline constexpr bool kOptionalOf =
    std::is_same_v<Field, std::optional<T>> || std::is_same_v<Field, CompactOptional<T>>;

// Reads the column's field into `M` of `rec`; an error ends the row.
template <FieldType Type, auto M, bool Lenient>
bool read_column(typename MemberPointerTraits<decltype(M)>::record& rec, FieldCursor& c,
                 FieldReadError& error) {
  using Field = typename MemberPointerTraits<decltype(M)>::field;
  auto store = [&](auto&& r) {
    if (r.ok()) {
      store_field<M>(rec, std::move(r).value());
      return true;
    }
    if constexpr (Lenient) {
      return true;  // a rejected value reads as absent; the field stays unset
    } else {
      error = std::move(r).error();
      return false;
    }
  };
  if constexpr (Type == FieldType::StringId) {
    static_assert(std::is_same_v<Field, StringId>);
    return store(read_field_string_id(c));
  } else if constexpr (Type == FieldType::OptStringId) {
    static_assert(kOptionalOf<Field, StringId>);
    return store(read_field_opt_string_id(c));
  } else if constexpr (Type == FieldType::Text) {
    static_assert(std::is_same_v<Field, InlineText>);
    return store(read_field_text(c));
  } else if constexpr (Type == FieldType::OptText) {
    static_assert(kOptionalOf<Field, InlineText>);
    return store(read_field_opt_text(c));
  } else if constexpr (Type == FieldType::U32) {
    static_assert(std::is_same_v<Field, std::uint32_t>);
    return store(read_field_u32(c));
  } else if constexpr (Type == FieldType::OptU32) {
    // Never CompactOptional<std::uint32_t>: that is the optional string id.
    static_assert(std::is_same_v<Field, std::optional<std::uint32_t>>);
    return store(read_field_opt_u32(c));
  } else if constexpr (Type == FieldType::OptI32) {
    static_assert(kOptionalOf<Field, std::int32_t>);
    return store(read_field_opt_i32(c));
  } else if constexpr (Type == FieldType::F64) {
    static_assert(std::is_same_v<Field, double>);
    return store(read_field_f64(c));
  } else if constexpr (Type == FieldType::OptF64) {
    static_assert(kOptionalOf<Field, double>);
    return store(read_field_opt_f64(c));
  } else if constexpr (Type == FieldType::Date) {
    static_assert(std::is_same_v<Field, GtfsDate>);
    return store(read_field_date(c));
  } else if constexpr (Type == FieldType::OptDate) {
    static_assert(kOptionalOf<Field, GtfsDate>);
    return store(read_field_opt_date(c));
  } else if constexpr (Type == FieldType::Time) {
    static_assert(std::is_same_v<Field, GtfsTime>);
    return store(read_field_time(c));
  } else if constexpr (Type == FieldType::OptTime) {
    static_assert(kOptionalOf<Field, GtfsTime>);
    return store(read_field_opt_time(c));
  } else if constexpr (Type == FieldType::OptColor) {
    static_assert(kOptionalOf<Field, GtfsColor>);
    return store(read_field_opt_color(c));
  } else if constexpr (Type == FieldType::RouteType) {
    static_assert(std::is_same_v<Field, RouteType>);
    return store(read_field_route_type(c));
  } else if constexpr (Type == FieldType::OptRouteType) {
    static_assert(kOptionalOf<Field, RouteType>);
    return store(read_field_opt_route_type(c));
  } else if constexpr (Type == FieldType::Code) {
    static_assert(std::is_enum_v<Field>);
    return store(read_field_code<Field>(c));
  } else {
    static_assert(Type == FieldType::OptCode);
    using E = typename OptionalValue<Field>::type;
    static_assert(std::is_enum_v<E>);
    return store(read_field_opt_code<E>(c));
  }
}

}  // namespace detail

// One recognised column of record type R.
template <class R>
struct ColumnDef {
  ColumnInfo info;
  bool (*read)(R& rec, FieldCursor& c, FieldReadError& error);

  // The same column, recommended at place `place` (1-based) of its table.
  constexpr ColumnDef recommended(std::uint8_t place) const {
    ColumnDef c = *this;
    c.info.recommended = place;
    return c;
  }
  // The same column, with the header checks treating it as `role`.
  constexpr ColumnDef in_header(HeaderRole role) const {
    ColumnDef c = *this;
    c.info.header = role;
    return c;
  }
};

enum class Presence : std::uint8_t { Optional, Required };

// A column of field type `Type` stored in member `M`. `Lenient` columns read a
// rejected value as absent.
template <FieldType Type, auto M, bool Lenient = false>
constexpr auto column(std::string_view name, Presence presence = Presence::Optional,
                      std::string_view alt_name = {}) {
  using R = typename detail::MemberPointerTraits<decltype(M)>::record;
  return ColumnDef<R>{ColumnInfo{name, alt_name, Type, presence == Presence::Required, Lenient},
                      &detail::read_column<Type, M, Lenient>};
}

// A column stored in field `M` of the side struct of record R (see
// SideMember); the field must be optional.
template <FieldType Type, class R, auto M, bool Lenient = false>
constexpr auto side_column(std::string_view name, Presence presence = Presence::Optional) {
  return column<Type, detail::SideMember<R, M>{}, Lenient>(name, presence);
}

template <class R, std::size_t N>
constexpr std::array<ColumnInfo, N> column_infos(const std::array<ColumnDef<R>, N>& defs) {
  std::array<ColumnInfo, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = defs[i].info;
  return out;
}

namespace detail {

// Index of the column named `name` (main or second name), or N.
template <class R, std::size_t N>
std::size_t match_column(const std::array<ColumnDef<R>, N>& cols, std::string_view name) noexcept {
  for (std::size_t j = 0; j < N; ++j) {
    if (cols[j].info.name == name) return j;
    if (!cols[j].info.alt_name.empty() && cols[j].info.alt_name == name) return j;
  }
  return N;
}

RecordReadError missing_field(const RowView& row, std::string_view name);
RecordReadError duplicate_field(const RowView& row, std::string_view name);

}  // namespace detail

// Reads one row with the column table `cols`.
template <class R, std::size_t N>
Result<R, RecordReadError> read_record_with(const std::array<ColumnDef<R>, N>& cols,
                                            const RowView& row, HeaderView header) {
  static_assert(N <= 64);
  R rec{};
  std::uint64_t seen = 0;
  FieldCursor cursor{row.fields, 0};
  FieldReadError error;
  for (std::size_t k = 0; k < header.size(); ++k) {
    cursor.pos = k;
    const std::size_t j = detail::match_column(cols, header[k]);
    if (j == N) {
      if (cursor.at_end()) return err(RecordReadError{row.position, FieldReadError::end_of_row()});
      continue;  // unknown column: its field is passed over
    }
    const std::uint64_t bit = std::uint64_t{1} << j;
    if (seen & bit) return err(detail::duplicate_field(row, cols[j].info.name));
    if (!cols[j].read(rec, cursor, error)) {
      return err(RecordReadError{row.position, std::move(error)});
    }
    seen |= bit;
  }
  for (std::size_t j = 0; j < N; ++j) {
    if (cols[j].info.required && !(seen & (std::uint64_t{1} << j))) {
      return err(detail::missing_field(row, cols[j].info.name));
    }
  }
  return rec;
}

}  // namespace orvel
