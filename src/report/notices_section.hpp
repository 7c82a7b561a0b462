// The "notices" section of the report: the run's notices grouped by code and
// severity, each group with its total and up to 1000 sample notices.
//
// Groups stand in ascending byte order of the code, and within one code by
// level (0 INFO, 1 WARNING, 2 ERROR). A sample is an ordered list of
// key/value entries; its order is the order the report writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "notice/notice.hpp"
#include "notice/notice_container.hpp"
#include "util/json_value.hpp"

namespace orvel {

// The most samples a group carries.
inline constexpr std::size_t kMaxSamplesPerGroup = 1000;

// One rendered notice: its entries in the order written. Keys are unique.
using SampleNotice = std::vector<std::pair<std::string, JsonValue>>;

struct NoticeGroup {
  std::string code;
  // The level: 0 INFO, 1 WARNING, 2 ERROR (2 minus the notice's severity code).
  std::uint8_t severity = 0;
  std::uint64_t total_notices = 0;
  std::vector<SampleNotice> sample_notices;

  friend bool operator==(const NoticeGroup&, const NoticeGroup&) = default;
};

// One group with its samples not rendered yet: the sampled notices,
// referenced in the container, which must outlive it. The report writer
// renders each sample only while writing it, so that the values of a
// thousand samples are never copied all at once.
struct NoticeGroupRefs {
  std::string_view code;
  std::uint8_t severity = 0;  // the level
  std::uint64_t total_notices = 0;
  std::vector<const ValidationNotice*> samples;
};

// The groups of the container's notices, in report order.
std::vector<NoticeGroupRefs> group_notices(const NoticeContainer& container);

// Groups the container's notices and renders every sample.
std::vector<NoticeGroup> build_notices_section(const NoticeContainer& container);

// The sample of one notice: its location parts and context fields in the
// order the report writes them, then its geometry.
SampleNotice build_sample_notice(const ValidationNotice& notice);

// The "geometry" object of a notice geometry (members in ascending key order).
JsonValue notice_geometry_json(const NoticeGeometry& geometry);

}  // namespace orvel
