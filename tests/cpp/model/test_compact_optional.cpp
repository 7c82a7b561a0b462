#include "model/compact_optional.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace orvel;

// The storage each kind of field gets: as large as the value where a marker
// is free, the value's bytes and a flag (unaligned) for floats, one pointer
// for texts.
static_assert(sizeof(CompactOptional<StringId>) == 4);
static_assert(sizeof(CompactOptional<GtfsTime>) == 4);
static_assert(sizeof(CompactOptional<GtfsColor>) == 4);
static_assert(sizeof(CompactOptional<RouteType>) == 4);
static_assert(sizeof(CompactOptional<PickupDropOffType>) == 1);
static_assert(sizeof(CompactOptional<double>) == 9 && alignof(CompactOptional<double>) == 1);
static_assert(sizeof(CompactOptional<std::int32_t>) == 5);
static_assert(sizeof(CompactOptional<InlineText>) == sizeof(void*) &&
              alignof(CompactOptional<InlineText>) == 1);

// Every operation on one present value `v` and on absence, against
// std::optional as the model.
template <class T>
void expect_behaves_like_std_optional(const T& v, const T& other) {
  SCOPED_TRACE(::testing::Message() << "sizeof " << sizeof(CompactOptional<T>));
  const CompactOptional<T> absent;
  const CompactOptional<T> none = std::nullopt;
  const CompactOptional<T> present = v;
  const CompactOptional<T> different = other;

  EXPECT_FALSE(absent.has_value());
  EXPECT_FALSE(static_cast<bool>(none));
  EXPECT_TRUE(present.has_value());
  EXPECT_TRUE(static_cast<bool>(present));
  EXPECT_TRUE(*present == v);
  EXPECT_TRUE(present.value() == v);
  EXPECT_THROW((void)absent.value(), std::bad_optional_access);
  EXPECT_TRUE(absent.value_or(other) == other);
  EXPECT_TRUE(present.value_or(other) == v);

  // == : two absent values are equal; absent never equals a value.
  EXPECT_TRUE(absent == none);
  EXPECT_TRUE(absent == std::nullopt);
  EXPECT_FALSE(present == std::nullopt);
  EXPECT_FALSE(absent == present);
  EXPECT_TRUE(present == CompactOptional<T>(v));
  EXPECT_FALSE(present == different);
  EXPECT_TRUE(present != different);
  EXPECT_TRUE(present == v);
  EXPECT_FALSE(absent == v);
  EXPECT_TRUE(present == std::optional<T>(v));
  EXPECT_TRUE(absent == std::optional<T>());
  EXPECT_FALSE(absent == std::optional<T>(v));

  // To and from std::optional.
  const std::optional<T> back(present);
  EXPECT_TRUE(back.has_value() && *back == v);
  EXPECT_FALSE(std::optional<T>(absent).has_value());
  const CompactOptional<T> from_std = std::optional<T>(v);
  EXPECT_TRUE(from_std == v);

  // Assignment, reset, emplace, copy and move.
  CompactOptional<T> x;
  x = v;
  EXPECT_TRUE(x == v);
  x = std::optional<T>();
  EXPECT_FALSE(x.has_value());
  x = std::optional<T>(other);
  EXPECT_TRUE(x == other);
  x = std::nullopt;
  EXPECT_FALSE(x.has_value());
  x.emplace(v);
  EXPECT_TRUE(x == v);
  CompactOptional<T> copy = x;
  x.reset();
  EXPECT_FALSE(x.has_value());
  EXPECT_TRUE(copy == v);
  CompactOptional<T> moved = std::move(copy);
  EXPECT_TRUE(moved == v);
  copy = moved;
  EXPECT_TRUE(copy == v && moved == v);
  copy = CompactOptional<T>();
  EXPECT_FALSE(copy.has_value());
}

TEST(CompactOptional, EveryKindBehavesLikeStdOptional) {
  expect_behaves_like_std_optional<StringId>(7, 8);
  expect_behaves_like_std_optional<GtfsTime>(GtfsTime{3600}, GtfsTime{0});
  expect_behaves_like_std_optional<GtfsColor>(GtfsColor{0xFFFFFF}, GtfsColor{0});
  expect_behaves_like_std_optional<RouteType>(classify_route_type(3), classify_route_type(1702));
  expect_behaves_like_std_optional<PickupDropOffType>(PickupDropOffType::Other,
                                                      PickupDropOffType::Regular);
  expect_behaves_like_std_optional<LocationType>(LocationType::BoardingArea,
                                                 LocationType::StopOrPlatform);
  expect_behaves_like_std_optional<double>(-0.0 + 1.5, 2.5);
  expect_behaves_like_std_optional<std::int32_t>(std::numeric_limits<std::int32_t>::min(), 0);
  expect_behaves_like_std_optional<InlineText>(InlineText("Centre"),
                                               InlineText(std::string(40, 'x')));
}

TEST(CompactOptional, ValuesNextToTheMarkerArePresentValues) {
  // The highest id a pool hands out, and id 0 (the empty text): present.
  EXPECT_TRUE(CompactOptional<StringId>(0).has_value());
  EXPECT_EQ(*CompactOptional<StringId>(0), 0u);
  EXPECT_EQ(*CompactOptional<StringId>(kAbsentStringId - 1), kAbsentStringId - 1);
  EXPECT_FALSE(CompactOptional<StringId>() == CompactOptional<StringId>(0));
  // Times: the largest and the most negative value but one, and zero.
  for (std::int32_t s : {0, -1, std::numeric_limits<std::int32_t>::max(),
                         std::numeric_limits<std::int32_t>::min() + 1}) {
    EXPECT_EQ(CompactOptional<GtfsTime>(GtfsTime{s})->seconds, s);
  }
  EXPECT_EQ(CompactOptional<GtfsColor>(GtfsColor{0xFFFFFFFEu})->rgb, 0xFFFFFFFEu);
  // Every code an enumeration reader produces, Other included.
  for (int c = 0; c <= static_cast<int>(PickupDropOffType::Other); ++c) {
    const auto code = static_cast<PickupDropOffType>(c);
    EXPECT_EQ(*CompactOptional<PickupDropOffType>(code), code);
  }
  EXPECT_EQ(*CompactOptional<BinaryFlag>(static_cast<BinaryFlag>(0xFE)),
            static_cast<BinaryFlag>(0xFE));
  // Route types: Other keeps the low 16 bits of the number read, up to 0xFFFF.
  const RouteType odd = classify_route_type(0xFFFF);
  EXPECT_EQ(*CompactOptional<RouteType>(odd), odd);
  EXPECT_EQ(*CompactOptional<RouteType>(classify_route_type(-1)), classify_route_type(-1));
  // An empty text is a present value.
  EXPECT_TRUE(CompactOptional<InlineText>(InlineText()).has_value());
}

TEST(CompactOptional, FloatsKeepTheirBitPatterns) {
  const std::vector<double> values = {
      0.0,
      -0.0,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),  // signalling NaN payload
      std::bit_cast<double>(std::uint64_t{0xFFFFFFFFFFFFFFFF}),
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::max(),
  };
  for (double v : values) {
    const CompactOptional<double> o = v;
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*o), std::bit_cast<std::uint64_t>(v));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(o.value_or(1.0)), std::bit_cast<std::uint64_t>(v));
    const std::optional<double> back = o;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(v));
  }
  // A present NaN compares as NaN does: unequal even to itself, but present.
  const CompactOptional<double> nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan == std::nullopt);
}

TEST(CompactOptional, OrdersAbsentFirstAsStdOptionalDoes) {
  const CompactOptional<GtfsTime> none;
  const CompactOptional<GtfsTime> early = GtfsTime{60};
  const CompactOptional<GtfsTime> late = GtfsTime{120};
  EXPECT_TRUE(none < early);
  EXPECT_TRUE(early < late);
  EXPECT_FALSE(late < early);
  EXPECT_FALSE(none < none);
  EXPECT_TRUE(CompactOptional<double>(1.0) > CompactOptional<double>());
  EXPECT_TRUE(CompactOptional<InlineText>(InlineText("a")) < CompactOptional<InlineText>(InlineText("b")));
}

TEST(CompactOptional, BoxedTextsOwnTheirCopies) {
  CompactOptional<InlineText> a = InlineText(std::string(100, 'a'));
  CompactOptional<InlineText> b = a;
  a = InlineText("short");
  EXPECT_EQ(a->view(), "short");
  EXPECT_EQ(b->size(), 100u);
  const std::string_view view = *b;
  EXPECT_EQ(view, std::string(100, 'a'));
  b = std::move(a);
  EXPECT_EQ(b->view(), "short");
  b = b;  // self-assignment keeps the value
  EXPECT_EQ(*b, "short");
  // A boxed value changed in place changes this optional only.
  CompactOptional<InlineText> c = b;
  const InlineText* box = &*c;
  c.mutable_value() = InlineText(std::string(50, 'c'));
  EXPECT_EQ(&*c, box);
  EXPECT_EQ(c->size(), 50u);
  EXPECT_EQ(*b, "short");
}

// Only a boxed value can be changed in place: writing through a reference
// could store a marker as a present value.
template <class T>
concept ChangesInPlace = requires(CompactOptional<T> o) { o.mutable_value(); };
static_assert(ChangesInPlace<InlineText>);
static_assert(!ChangesInPlace<StringId> && !ChangesInPlace<double>);

// A function taking `const std::optional<InlineText>&` would bind a converted
// copy of a boxed text, and a view it returned would dangle once the copy
// dies; a boxed text therefore converts only when asked to. Values held in
// place still convert implicitly.
static_assert(!std::is_convertible_v<const CompactOptional<InlineText>&, std::optional<InlineText>>);
static_assert(std::is_constructible_v<std::optional<InlineText>, const CompactOptional<InlineText>&>);
static_assert(std::is_convertible_v<const CompactOptional<StringId>&, std::optional<StringId>>);
static_assert(std::is_convertible_v<const CompactOptional<double>&, std::optional<double>>);

}  // namespace
