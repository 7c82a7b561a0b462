#include "rules/feed/agency.hpp"

#include <array>
#include <string>

#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct InconsistentAgencyTimezone {
  static constexpr NoticeKindInfo kind{"inconsistent_agency_timezone", NoticeSeverity::Error,
                                       "agencies have inconsistent timezones"};
  Field<"actual", std::string_view> actual;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"expected", std::string_view> expected;
};

struct InconsistentAgencyLang {
  static constexpr NoticeKindInfo kind{"inconsistent_agency_lang", NoticeSeverity::Warning,
                                       "agencies have inconsistent languages"};
  Field<"actual", std::string_view> actual;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"expected", std::string_view> expected;
};

struct UnusedAgency {
  static constexpr NoticeKindInfo kind{"unused_agency", NoticeSeverity::Warning,
                                       "agency is not referenced by any route"};
  // The report shows the file; the schema does not list it.
  static constexpr std::array keys_not_in_schema{std::string_view{"filename"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"agencyId", std::string_view> agency_id;
  Field<"agencyName", std::string_view> agency_name;
  LocFile file;
};

struct AgencyPhoneInvalid {
  static constexpr NoticeKindInfo kind{"agency_phone_invalid", NoticeSeverity::Warning};
  LocFile file;
  LocRow row;
  LocField field;
  MessageArg<std::string_view> phone;
  std::string message() const {
    return std::string("Agency phone seems invalid: ").append(phone.value);
  }
};

}  // namespace

void AgencyConsistencyValidator::validate(RuleContext& ctx) const {
  const TableView<Agency> agencies = ctx.table<Agency>();
  if (agencies.empty()) return;
  const auto [first, reference, first_row] = *agencies.begin();
  if (agencies.size() == 1) {
    if (rules::takes_part(reference.agency_id)) return;
    ctx.emit(MissingRecommendedAgencyId{
        .csv_row_number = first_row, .field_name = "agency_id", .filename = "agency.txt"});
    return;
  }

  for (const auto& [i, agency, row] : agencies) {
    if (rules::takes_part(agency.agency_id)) continue;
    ctx.emit(MissingRequiredAgencyId{
        .filename = "agency.txt", .csv_row_number = row, .agency_name = agency.agency_name.view()});
  }

  const StringId reference_zone = reference.agency_timezone;
  for (const auto& [i, agency, row] : agencies) {
    if (agency.agency_timezone == reference_zone) continue;
    ctx.emit(InconsistentAgencyTimezone{.actual = ctx.text(agency.agency_timezone),
                                        .csv_row_number = row,
                                        .expected = ctx.text(reference_zone)});
  }

  std::optional<std::string> reference_lang;
  for (const auto& [i, agency, row] : agencies) {
    if (!rules::takes_part(agency.agency_lang)) continue;
    std::string lang = rules::ascii_lower(ctx.text(agency.agency_lang));
    if (!reference_lang) {
      reference_lang = std::move(lang);
      continue;
    }
    if (lang == *reference_lang) continue;
    ctx.emit(
        InconsistentAgencyLang{.actual = lang, .csv_row_number = row, .expected = *reference_lang});
  }
}

void UnusedAgencyValidator::validate(RuleContext& ctx) const {
  if (!ctx.thorough_mode()) return;
  const TableView<Agency> agencies = ctx.table<Agency>();
  if (agencies.size() < 2) return;
  const GroupIndex& routes_by_agency = ctx.index().groups<&Route::agency_id>();
  for (const auto& [i, agency, row] : agencies) {
    if (!rules::takes_part(agency.agency_id) || routes_by_agency.contains(*agency.agency_id)) {
      continue;
    }
    ctx.emit(UnusedAgency{.csv_row_number = row,
                          .agency_id = ctx.text(agency.agency_id),
                          .agency_name = agency.agency_name.view(),
                          .file = "agency.txt"});
  }
}

void AgencyPhoneFormatValidator::validate(RuleContext& ctx) const {
  if (!ctx.google_rules()) return;
  for (const auto& [i, agency, row] : ctx.table<Agency>()) {
    if (!agency.agency_phone) continue;
    const std::string_view phone = agency.agency_phone->view();
    std::size_t digits = 0;
    for (const char c : phone) {
      // Bytes of multi-byte characters are never ASCII digits, so counting
      // bytes counts the ASCII digit characters.
      if (is_ascii_digit(c)) ++digits;
    }
    if (digits >= 5) continue;
    ctx.emit(AgencyPhoneInvalid{
        .file = "agency.txt", .row = row, .field = "agency_phone", .phone = phone});
  }
}

}  // namespace orvel
