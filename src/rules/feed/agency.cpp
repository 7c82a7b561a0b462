/*
 * Checks agency.txt against itself and routes.txt. Each notice is built by hand with context
 * fields and an explicit field order, then pushed into the context's notice container. The
 * consistency check switches on the agency count: with none it does nothing, with one it only
 * recommends agency_id, and with several it requires agency_id on every row and compares time
 * zones and languages with a reference row. The unused-agency check runs only in thorough mode and
 * the phone check only under the Google rules flag; both read process-wide flags rather than the
 * context.
 */
#include "rules/feed/agency.hpp"

#include <string>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

void AgencyConsistencyValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  const auto& agencies = feed.agency;
  const std::size_t n = agencies.records.size();
  // An empty agency table yields no notice here.
  if (n == 0) return;
  if (n == 1) {
    // With a single agency, an absent agency_id is only a warning. The time zone and language
    // checks are skipped, since there is nothing to disagree with.
    if (rules::takes_part(agencies.records[0].agency_id)) return;
    ValidationNotice notice = new_notice("missing_recommended_field", NoticeSeverity::Warning,
                                         "agency_id is recommended when only one agency exists");
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(0));
    insert_context_str(notice, "fieldName", "agency_id");
    insert_context_str(notice, "filename", "agency.txt");
    set_notice_field_order(notice, {"csvRowNumber", "fieldName", "filename"});
    push_notice(notices, std::move(notice));
    return;
  }

  // Every row lacking agency_id gets its own error, so three rows without ids give three notices.
  for (std::size_t i = 0; i < n; ++i) {
    const Agency& agency = agencies.records[i];
    if (rules::takes_part(agency.agency_id)) continue;
    ValidationNotice notice = new_notice("missing_required_agency_id", NoticeSeverity::Error,
                                         "agency_id is required when multiple agencies exist");
    insert_context_str(notice, "filename", "agency.txt");
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(i));
    insert_context_agency_name(notice, agency.agency_name.str());
    set_notice_field_order(notice, {"filename", "csvRowNumber", "agencyName"});
    push_notice(notices, std::move(notice));
  }

  // The first row's time zone is the reference. Each later row whose id differs is reported
  // against it, with both ids resolved to text for actual and expected.
  const StringId reference_zone = agencies.records[0].agency_timezone;
  for (std::size_t i = 1; i < n; ++i) {
    const StringId zone = agencies.records[i].agency_timezone;
    if (zone == reference_zone) continue;
    ValidationNotice notice = new_notice("inconsistent_agency_timezone", NoticeSeverity::Error,
                                         "agencies have inconsistent timezones");
    insert_context_string(notice, "actual", rules::resolve(feed, zone));
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(i));
    insert_context_string(notice, "expected", rules::resolve(feed, reference_zone));
    set_notice_field_order(notice, {"actual", "csvRowNumber", "expected"});
    push_notice(notices, std::move(notice));
  }

  // The reference language is the first one given, lowercased. Rows without agency_lang are
  // skipped, so a later row can set the reference. The comparison ignores ASCII case, so "EN" and
  // "en" agree, and the notice shows the lowercased value.
  std::optional<std::string> reference_lang;
  for (std::size_t i = 0; i < n; ++i) {
    const Agency& agency = agencies.records[i];
    if (!rules::takes_part(agency.agency_lang)) continue;
    std::string lang = rules::ascii_lower(rules::resolve(feed, agency.agency_lang));
    if (!reference_lang) {
      reference_lang = std::move(lang);
      continue;
    }
    if (lang == *reference_lang) continue;
    ValidationNotice notice = new_notice("inconsistent_agency_lang", NoticeSeverity::Warning,
                                         "agencies have inconsistent languages");
    insert_context_string(notice, "actual", std::move(lang));
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(i));
    insert_context_str(notice, "expected", *reference_lang);
    set_notice_field_order(notice, {"actual", "csvRowNumber", "expected"});
    push_notice(notices, std::move(notice));
  }
}

void UnusedAgencyValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Runs only in thorough mode, read from the process-wide flag.
  if (!current_thorough_mode()) return;
  const auto& agencies = feed.agency;
  // With fewer than two agencies this rule emits nothing.
  if (agencies.records.size() < 2) return;
  boost::unordered_flat_set<StringId> used;
  // Collects every agency_id that any route names. Agencies without an id of their own are never
  // reported as unused.
  for (const Route& route : feed.routes.records) {
    if (rules::takes_part(route.agency_id)) used.insert(*route.agency_id);
  }
  for (std::size_t i = 0; i < agencies.records.size(); ++i) {
    const Agency& agency = agencies.records[i];
    if (!rules::takes_part(agency.agency_id) || used.contains(*agency.agency_id)) continue;
    ValidationNotice notice = new_notice("unused_agency", NoticeSeverity::Warning,
                                         "agency is not referenced by any route");
    notice.file = "agency.txt";
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(i));
    insert_context_string(notice, "agencyId", rules::resolve(feed, agency.agency_id));
    insert_context_agency_name(notice, agency.agency_name.str());
    set_notice_field_order(notice, {"csvRowNumber", "agencyId", "agencyName"});
    push_notice(notices, std::move(notice));
  }
}

void AgencyPhoneFormatValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Runs only when the Google rules flag is on.
  if (!current_google_rules()) return;
  const auto& agencies = feed.agency;
  for (std::size_t i = 0; i < agencies.records.size(); ++i) {
    const Agency& agency = agencies.records[i];
    if (!agency.agency_phone) continue;
    const std::string_view phone = agency.agency_phone->view();
    std::size_t digits = 0;
    for (const char c : phone) {
      // Bytes of multi-byte characters are never ASCII digits, so counting
      // bytes counts the ASCII digit characters.
      if (is_ascii_digit(c)) ++digits;
    }
    // Fewer than five ASCII digits is flagged: "911" counts 3 and gets a warning, while "555-1234"
    // counts 7 and passes. The message carries the phone text as read, and the location is set
    // through set_notice_location rather than through context fields.
    if (digits >= 5) continue;
    ValidationNotice notice =
        new_notice("agency_phone_invalid", NoticeSeverity::Warning,
                   std::string("Agency phone seems invalid: ").append(phone));
    set_notice_location(notice, "agency.txt", "agency_phone", agencies.row_number(i));
    push_notice(notices, std::move(notice));
  }
}

}  // namespace orvel
