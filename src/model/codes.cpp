/*
 * Gives transfer types their notice names and sorts route type numbers into kinds, keeping the low
 * 16 bits as the code.
 */
#include "model/codes.hpp"

namespace orvel {

std::string_view fmt_transfer_type(TransferType type) noexcept {
  switch (type) {
    case TransferType::Recommended:
      return "Recommended";
    case TransferType::Timed:
      return "Timed";
    case TransferType::MinTime:
      return "MinTime";
    case TransferType::NoTransfer:
      return "NoTransfer";
    case TransferType::InSeat:
      return "InSeat";
    case TransferType::InSeatNotAllowed:
      return "InSeatNotAllowed";
    case TransferType::Other:
      // Other, and any value outside the listed cases, falls through to "Other".
      break;
  }
  return "Other";
}

RouteType classify_route_type(std::int64_t number) noexcept {
  const auto bits = static_cast<std::uint64_t>(number);
  // Only the low 32 bits count: 4294967299 (2^32 + 3) gives v = 3 and so Bus, while -1 gives
  // Other.
  const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  RouteTypeKind kind;
  if (v >= 0 && v <= 7) {
    kind = static_cast<RouteTypeKind>(v);
  } else if (v == 11) {
    kind = RouteTypeKind::Trolleybus;
  } else if (v == 12) {
    kind = RouteTypeKind::Monorail;
  } else if (v >= 100 && v <= 1702) {
    kind = RouteTypeKind::Extended;
  } else {
    kind = RouteTypeKind::Other;
  }
  // The code tells numbers of the same kind apart, for example 1700 is Extended with code 1700.
  return RouteType{kind, static_cast<std::uint16_t>(bits & 0xFFFF)};
}

}  // namespace orvel
