#pragma once

// Coded enumerations of GTFS and RouteType.
//
// A field is a code only when it is exactly one character and that character
// is one of the enumeration's code characters; any other text becomes the
// enumeration's Other member (never an error).

#include <cstdint>
#include <string_view>

namespace orvel {

enum class BinaryFlag : std::uint8_t { Zero = 0, One = 1, Other = 2 };

enum class Availability : std::uint8_t { NoInformation = 0, Available = 1, NotAvailable = 2, Other = 3 };

// fare_attributes.transfers: number of transfers allowed (absent: unlimited).
enum class FareTransfers : std::uint8_t { NoTransfers = 0, Once = 1, Twice = 2, Other = 3 };

enum class LocationType : std::uint8_t {
  StopOrPlatform = 0,
  Station = 1,
  EntranceExit = 2,
  GenericNode = 3,
  BoardingArea = 4,
  Other = 5,
};

enum class TransferType : std::uint8_t {
  Recommended = 0,
  Timed = 1,
  MinTime = 2,
  NoTransfer = 3,
  InSeat = 4,
  InSeatNotAllowed = 5,
  Other = 6,
};

enum class PickupDropOffType : std::uint8_t {
  Regular = 0,
  NoPickupDropOff = 1,
  PhoneAgency = 2,
  CoordinateWithDriver = 3,
  Other = 4,
};

enum class DurationLimitType : std::uint8_t {
  DepartureToArrival = 0,
  DepartureToDeparture = 1,
  ArrivalToDeparture = 2,
  ArrivalToArrival = 3,
  Other = 4,
};

enum class BookingType : std::uint8_t { RealTime = 0, SameDay = 1, PriorDay = 2, Other = 3 };

enum class FareTransferType : std::uint8_t {
  FromLegPlusTransfer = 0,
  FromLegPlusTransferPlusToLeg = 1,
  TransferOnly = 2,
  Other = 3,
};

enum class FareMediaType : std::uint8_t {
  NoMedia = 0,
  PaperTicket = 1,
  TransitCard = 2,
  ContactlessEmv = 3,
  MobileApp = 4,
  Other = 5,
};

// Stores the GTFS code less one ("1" is Walkway = 0).
enum class PathwayMode : std::uint8_t {
  Walkway = 0,
  Stairs = 1,
  MovingSidewalk = 2,
  Escalator = 3,
  Elevator = 4,
  FareGate = 5,
  ExitGate = 6,
  Other = 7,
};

// Stores the GTFS code less one ("1" is Added = 0).
enum class ExceptionType : std::uint8_t { Added = 0, Removed = 1, Other = 2 };

// The code characters of each enumeration: `first`..`last` map to 0..n-1,
// anything else to Other (= n).
template <class E>
struct CodeTraits;

#define ORVEL_CODE_TRAITS(E, FIRST, LAST) \
  template <>                             \
  struct CodeTraits<E> {                  \
    static constexpr char first = FIRST;  \
    static constexpr char last = LAST;    \
  };
ORVEL_CODE_TRAITS(BinaryFlag, '0', '1')
ORVEL_CODE_TRAITS(Availability, '0', '2')
ORVEL_CODE_TRAITS(FareTransfers, '0', '2')
ORVEL_CODE_TRAITS(LocationType, '0', '4')
ORVEL_CODE_TRAITS(TransferType, '0', '5')
ORVEL_CODE_TRAITS(PickupDropOffType, '0', '3')
ORVEL_CODE_TRAITS(DurationLimitType, '0', '3')
ORVEL_CODE_TRAITS(BookingType, '0', '2')
ORVEL_CODE_TRAITS(FareTransferType, '0', '2')
ORVEL_CODE_TRAITS(FareMediaType, '0', '4')
ORVEL_CODE_TRAITS(PathwayMode, '1', '7')
ORVEL_CODE_TRAITS(ExceptionType, '1', '2')
#undef ORVEL_CODE_TRAITS

template <class E>
constexpr E decode_code(std::string_view text) noexcept {
  using T = CodeTraits<E>;
  if (text.size() == 1 && text[0] >= T::first && text[0] <= T::last) {
    return static_cast<E>(text[0] - T::first);
  }
  return static_cast<E>(T::last - T::first + 1);
}

// The name of a transfer type, for notices: "Recommended", ..., "Other".
std::string_view fmt_transfer_type(TransferType type) noexcept;

enum class RouteTypeKind : std::uint16_t {
  Tram = 0,
  Subway = 1,
  Rail = 2,
  Bus = 3,
  Ferry = 4,
  CableTram = 5,
  AerialLift = 6,
  Funicular = 7,
  Trolleybus = 8,  // route type 11
  Monorail = 9,    // route type 12
  Extended = 10,   // route types 100..1702
  Other = 11,
};

struct RouteType {
  RouteTypeKind kind = RouteTypeKind::Other;
  // The low 16 bits of the number read; tells Extended and Other apart.
  std::uint16_t code = 0;

  friend constexpr bool operator==(const RouteType&, const RouteType&) = default;
};

// Classifies a route type number by its low 32 bits taken as a signed value.
RouteType classify_route_type(std::int64_t number) noexcept;

}  // namespace orvel
