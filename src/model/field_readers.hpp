#pragma once

// Field readers: turn the text of one CSV field into a typed value, or into a
// FieldReadError. The readers never trim; only an exactly empty field is
// absent in an optional column.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/codes.hpp"
#include "model/inline_text.hpp"
#include "model/result.hpp"
#include "model/string_id.hpp"
#include "model/value_types.hpp"
#include "util/integer_text.hpp"

namespace orvel {

// The failures of the integer grammars: Empty, InvalidDigit, PosOverflow,
// NegOverflow.
using ParseIntErrorKind = IntegerTextError;
enum class ParseFloatErrorKind : std::uint8_t { Empty, Invalid };

// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in
// target type".
std::string_view parse_int_error_text(ParseIntErrorKind kind) noexcept;
// "cannot parse float from empty string", "invalid float literal".
std::string_view parse_float_error_text(ParseFloatErrorKind kind) noexcept;

enum class FieldReadErrorKind : std::uint8_t { Message, UnexpectedEndOfRow, ParseInt, ParseFloat };

// The error of a field reader (and of a record reader's own checks).
struct FieldReadError {
  // 0-based position of the field in the row; only for integer and float
  // reader errors.
  std::optional<std::uint64_t> field_index;
  FieldReadErrorKind kind = FieldReadErrorKind::Message;
  ParseIntErrorKind int_error = ParseIntErrorKind::Empty;      // kind ParseInt
  ParseFloatErrorKind float_error = ParseFloatErrorKind::Empty;  // kind ParseFloat
  std::string message;                                          // kind Message

  static FieldReadError make_message(std::string text);
  static FieldReadError end_of_row();
  static FieldReadError parse_int(ParseIntErrorKind e, std::uint64_t index);
  static FieldReadError parse_float(ParseFloatErrorKind e, std::uint64_t index);

  // The kind's text alone.
  std::string kind_text() const;
  // "field {}: {}" with an index, else the kind's text.
  std::string text() const;

  friend bool operator==(const FieldReadError&, const FieldReadError&) = default;
};

// The row's fields as seen by the readers: each reader consumes one field.
struct FieldCursor {
  std::span<const std::string_view> fields;
  std::size_t pos = 0;

  bool at_end() const noexcept { return pos >= fields.size(); }
  // The next field; only when !at_end().
  std::string_view peek() const noexcept { return fields[pos]; }
  std::string_view next() noexcept { return fields[pos++]; }
};

// ---- number grammars (hand-written, locale-independent) ------------------

// Decimal: optional "+", digits. Or "0x" followed by the same in base 16.
Result<std::uint32_t, ParseIntErrorKind> parse_int_u32(std::string_view text) noexcept;
// Decimal: optional "+" or "-", digits. Or "0x" followed by the same in base 16.
Result<std::int32_t, ParseIntErrorKind> parse_int_i32(std::string_view text) noexcept;
// Signed 32-bit decimal only (no "0x").
Result<std::int32_t, ParseIntErrorKind> parse_int_i32_decimal(std::string_view text) noexcept;
// Decimal float with optional sign, point and exponent; inf, infinity, nan in
// any case. Out-of-range values give +-infinity or +-0.
Result<double, ParseFloatErrorKind> parse_float_f64(std::string_view text) noexcept;

// The route_type cascade; the error is the message text.
Result<RouteType, std::string> parse_route_type(std::string_view text);

// Shortest round-trip digits of `value` in positional notation (never an
// exponent), e.g. "100000000000000000000000" for 1e23, "0.0001" for 1e-4.
std::string fmt_f64_positional(double value);

// ---- field readers -----------------------------------------------------

template <class T>
using FieldRead = Result<T, FieldReadError>;

FieldRead<StringId> read_field_string_id(FieldCursor& c);
FieldRead<std::optional<StringId>> read_field_opt_string_id(FieldCursor& c);
FieldRead<InlineText> read_field_text(FieldCursor& c);
FieldRead<std::optional<InlineText>> read_field_opt_text(FieldCursor& c);
FieldRead<std::uint32_t> read_field_u32(FieldCursor& c);
FieldRead<std::optional<std::uint32_t>> read_field_opt_u32(FieldCursor& c);
FieldRead<std::optional<std::int32_t>> read_field_opt_i32(FieldCursor& c);
FieldRead<double> read_field_f64(FieldCursor& c);
FieldRead<std::optional<double>> read_field_opt_f64(FieldCursor& c);
FieldRead<GtfsDate> read_field_date(FieldCursor& c);
FieldRead<std::optional<GtfsDate>> read_field_opt_date(FieldCursor& c);
FieldRead<GtfsTime> read_field_time(FieldCursor& c);
FieldRead<std::optional<GtfsTime>> read_field_opt_time(FieldCursor& c);
FieldRead<std::optional<GtfsColor>> read_field_opt_color(FieldCursor& c);
FieldRead<RouteType> read_field_route_type(FieldCursor& c);
FieldRead<std::optional<RouteType>> read_field_opt_route_type(FieldCursor& c);

// Coded enumerations: the optional form reads empty as absent, the required
// form reads empty as Other; only the end of the row fails the required form.
template <class E>
FieldRead<std::optional<E>> read_field_opt_code(FieldCursor& c) {
  if (c.at_end()) return std::optional<E>();
  const std::string_view t = c.next();
  if (t.empty()) return std::optional<E>();
  return std::optional<E>(decode_code<E>(t));
}

template <class E>
FieldRead<E> read_field_code(FieldCursor& c) {
  if (c.at_end()) return err(FieldReadError::end_of_row());
  return decode_code<E>(c.next());
}

// Named forms of the enumeration readers.
inline FieldRead<std::optional<BinaryFlag>> read_field_binary_flag(FieldCursor& c) {
  return read_field_opt_code<BinaryFlag>(c);
}
inline FieldRead<std::optional<Availability>> read_field_availability(FieldCursor& c) {
  return read_field_opt_code<Availability>(c);
}
inline FieldRead<std::optional<LocationType>> read_field_location_type(FieldCursor& c) {
  return read_field_opt_code<LocationType>(c);
}
inline FieldRead<std::optional<TransferType>> read_field_transfer_type(FieldCursor& c) {
  return read_field_opt_code<TransferType>(c);
}
inline FieldRead<std::optional<PickupDropOffType>> read_field_pickup_drop_off_type(
    FieldCursor& c) {
  return read_field_opt_code<PickupDropOffType>(c);
}
inline FieldRead<BookingType> read_field_booking_type(FieldCursor& c) {
  return read_field_code<BookingType>(c);
}
inline FieldRead<PathwayMode> read_field_pathway_mode(FieldCursor& c) {
  return read_field_code<PathwayMode>(c);
}
inline FieldRead<FareMediaType> read_field_fare_media_type(FieldCursor& c) {
  return read_field_code<FareMediaType>(c);
}

}  // namespace orvel
