// Notice builders that several rule families share.
#include <gtest/gtest.h>

#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"
#include "rule_test_support.hpp"

namespace orvel {
namespace {

using namespace orvel::testing;

// The first notice passes entity_id as the empty string and still gets an entityId key in its
// context, while the second leaves entity_id out and gets no key. So the builder goes by whether
// the id was given, not by its value.
TEST(SharedNotices, RangeOutOfOrderWithAndWithoutEntity) {
  const ValidationNotice with_entity = notice_start_and_end_range_out_of_order(
      {.message = "calendar start_date must be <= end_date",
       .filename = "calendar.txt",
       .entity_id = "",
       .start_field_name = "start_date",
       .start_value = "20240502",
       .end_field_name = "end_date",
       .end_value = "20240501",
       .csv_row_number = 7});
  // The expected context has seven keys. Six of them come straight from the designated fields, and
  // csvRowNumber is the unsigned number 7 rather than text.
  expect_notice(with_entity,
                {"start_and_end_range_out_of_order", kError,
                 "calendar start_date must be <= end_date",
                 {{"csvRowNumber", 7u}, {"endFieldName", "end_date"}, {"endValue", "20240501"},
                  {"entityId", ""}, {"filename", "calendar.txt"},
                  {"startFieldName", "start_date"}, {"startValue", "20240502"}}});
  // Both notices, with and without the entity, must also pass fits_a_declared_kind.
  EXPECT_TRUE(fits_a_declared_kind(with_entity));

  // Without an entity the key is in neither the context nor the key order.
  const ValidationNotice without_entity = notice_start_and_end_range_out_of_order(
      {.message = "arrival_time must be <= departure_time",
       .filename = "stop_times.txt",
       .start_field_name = "arrival_time",
       .start_value = "10:00:01",
       .end_field_name = "departure_time",
       .end_value = "10:00:00",
       .csv_row_number = 3});
  expect_notice(without_entity,
                {"start_and_end_range_out_of_order", kError,
                 "arrival_time must be <= departure_time",
                 {{"csvRowNumber", 3u}, {"endFieldName", "departure_time"},
                  {"endValue", "10:00:00"}, {"filename", "stop_times.txt"},
                  {"startFieldName", "arrival_time"}, {"startValue", "10:00:01"}}});
  // Six is the first notice's seven keys minus entityId. This shows the key is left out of
  // field_order as well as the context.
  EXPECT_EQ(without_entity.field_order().size(), 6u);
  EXPECT_FALSE(without_entity.context().contains("entityId"));
  EXPECT_TRUE(fits_a_declared_kind(without_entity));
}

// The arguments go in this order: message, child filename, child field, parent filename, parent
// field, the value, then the row. The expected context shows how each one lands under its key.
TEST(SharedNotices, UnlocatedForeignKeyViolationCarriesTheRowInItsContext) {
  const ValidationNotice n = notice_unlocated_foreign_key_violation(
      "missing referenced service_id", "timeframes.txt", "service_id",
      "calendar.txt or calendar_dates.txt", "service_id", "WK", 12);
  expect_notice(n, {"foreign_key_violation", kError, "missing referenced service_id",
                    {{"childFieldName", "service_id"}, {"childFilename", "timeframes.txt"},
                     {"csvRowNumber", 12u}, {"fieldValue", "WK"}, {"parentFieldName", "service_id"},
                     {"parentFilename", "calendar.txt or calendar_dates.txt"}}});
  // The row is checked once more by direct lookup. It must be the unsigned JSON number 12, not
  // just a key that expect_notice happened to match.
  EXPECT_EQ(n.context().at("csvRowNumber"), JsonValue(12u));
  EXPECT_TRUE(fits_a_declared_kind(n));
}

}  // namespace
}  // namespace orvel
