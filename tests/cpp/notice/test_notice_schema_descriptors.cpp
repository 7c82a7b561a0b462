/*
 * Checks that descriptor lookup matches codes byte for byte, so case changes, trailing spaces, the
 * empty string and a metadata-only code all miss.
 */
#include "notice/notice_descriptors.hpp"

#include <gtest/gtest.h>

namespace {

using orvel::find_notice_descriptor;

TEST(NoticeDescriptors, LookupIsByteExact) {
  EXPECT_NE(find_notice_descriptor("unknown_file"), nullptr);
  EXPECT_EQ(find_notice_descriptor("Unknown_file"), nullptr);
  EXPECT_EQ(find_notice_descriptor("unknown_file "), nullptr);
  EXPECT_EQ(find_notice_descriptor(""), nullptr);
  EXPECT_EQ(find_notice_descriptor("fare_transfer_rule_missing_transfer_count"), nullptr);
}

}  // namespace
