// Agency rules: the agency_id requirement, time zones and languages that
// agree, agencies no route names, and phone numbers with too few digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "notice/notice_kind.hpp"
#include "rules/rule_list.hpp"

namespace orvel {

// The agency_id a table leaves out while the feed has one agency (agency.txt
// and routes.txt both report it).
struct MissingRecommendedAgencyId {
  static constexpr NoticeKindInfo kind{"missing_recommended_field", NoticeSeverity::Warning,
                                       "agency_id is recommended when only one agency exists"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

// The agency_id a table leaves out while the feed has several agencies; the
// agency's name where the row is an agency, null for a route.
struct MissingRequiredAgencyId {
  static constexpr NoticeKindInfo kind{"missing_required_agency_id", NoticeSeverity::Error,
                                       "agency_id is required when multiple agencies exist"};
  Field<"filename", std::string_view> filename;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"agencyName", std::optional<std::string_view>> agency_name;
};

}  // namespace orvel
