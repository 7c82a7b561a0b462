// The stop-time record: its side fields (zones, booking rules, windows,
// per-stop texts) are read from the record, owned by it, and copied and moved
// with it.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "model/records_core.hpp"

namespace {

using namespace orvel;

StopTime with_side_fields() {
  StopTime st;
  st.trip_id = 3;
  st.stop_sequence = 7;
  StopTimeExtra& extra = st.mutable_extra();
  extra.location_id = StringId{0};  // present, with the id 0
  extra.pickup_booking_rule_id = StringId{11};
  extra.start_pickup_drop_off_window = GtfsTime{600};
  extra.stop_headsign = InlineText("A headsign longer than the inline capacity of a text");
  return st;
}

TEST(StopTimeSideFields, AbsentUntilSetAndSharedWhileAbsent) {
  const StopTime a;
  const StopTime b;
  EXPECT_EQ(&a.extra(), &kNoStopTimeExtra);
  EXPECT_EQ(&a.location_id(), &b.location_id());
  for (const auto* field : {&a.location_group_id(), &a.location_id(), &a.pickup_booking_rule_id(),
                            &a.drop_off_booking_rule_id()}) {
    EXPECT_FALSE(field->has_value());
  }
  EXPECT_FALSE(a.start_pickup_drop_off_window().has_value());
  EXPECT_FALSE(a.end_pickup_drop_off_window().has_value());
  EXPECT_FALSE(a.stop_headsign().has_value());
  EXPECT_FALSE(a.stop_direction_name().has_value());

  const StopTime st = with_side_fields();
  // The id 0 is a present value, not absence.
  ASSERT_TRUE(st.location_id().has_value());
  EXPECT_EQ(*st.location_id(), 0u);
  EXPECT_EQ(st.pickup_booking_rule_id(), StringId{11});
  EXPECT_EQ(st.start_pickup_drop_off_window()->seconds, 600);
  EXPECT_FALSE(st.location_group_id().has_value());
  EXPECT_FALSE(st.end_pickup_drop_off_window().has_value());
  EXPECT_FALSE(kNoStopTimeExtra.location_id.has_value());  // the shared one is untouched
}

TEST(StopTimeSideFields, CopiesAreDeepAndMovesTakeTheSideFields) {
  StopTime original = with_side_fields();
  StopTime copy = original;
  EXPECT_NE(&copy.extra(), &original.extra());
  copy.mutable_extra().pickup_booking_rule_id = StringId{12};
  copy.mutable_extra().stop_headsign = InlineText("Other");
  EXPECT_EQ(original.pickup_booking_rule_id(), StringId{11});
  EXPECT_EQ(original.stop_headsign()->view(),
            "A headsign longer than the inline capacity of a text");

  StopTime assigned;
  assigned = original;
  EXPECT_EQ(assigned.stop_headsign()->view(), original.stop_headsign()->view());
  assigned = StopTime{};  // dropping the side fields frees them
  EXPECT_EQ(&assigned.extra(), &kNoStopTimeExtra);

  const StopTimeExtra* side = &original.extra();
  StopTime moved = std::move(original);
  EXPECT_EQ(&moved.extra(), side);
  EXPECT_EQ(moved.trip_id, 3u);
  EXPECT_EQ(*moved.location_id(), 0u);

  // A table of rows keeps every row's own side fields as it grows.
  std::vector<StopTime> rows;
  for (int i = 0; i < 100; ++i) {
    rows.push_back(i % 3 == 0 ? with_side_fields() : StopTime{});
    if (i % 3 == 0) rows.back().mutable_extra().end_pickup_drop_off_window = GtfsTime{i};
  }
  for (int i = 0; i < 100; ++i) {
    if (i % 3 == 0) {
      EXPECT_EQ(rows[i].end_pickup_drop_off_window()->seconds, i);
    } else {
      EXPECT_EQ(&rows[i].extra(), &kNoStopTimeExtra);
    }
  }
}

}  // namespace
