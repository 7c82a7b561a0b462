/*
 * Checks feed_info.txt and attributions.txt, building each warning by hand with context fields and
 * an explicit field order before pushing it into the context's notice container. The language
 * check compares agencies only against the first feed_info record. The basic, service-date,
 * expiration and contact checks run over every feed_info record. Header-level facts, such as which
 * recommended columns exist or whether any role column is present, are worked out once before the
 * per-record loops. Each validator returns at once when its optional table is absent.
 */
#include "rules/feed/feed_info.hpp"

#include <array>
#include <string>

#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/validation_context.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

void MatchingFeedAndAgencyLangValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Only the first record's feed_lang is used.
  if (!feed.feed_info || feed.feed_info->records.empty()) return;
  const std::string feed_lang = rules::resolve(feed, feed.feed_info->records[0].feed_lang);
  if (feed_lang.empty()) return;
  const std::string feed_lang_lower = rules::ascii_lower(feed_lang);
  // A feed_lang of "mul", in any ASCII case, turns the check off.
  if (feed_lang_lower == "mul") return;
  const auto& agencies = feed.agency;
  for (std::size_t i = 0; i < agencies.records.size(); ++i) {
    const Agency& agency = agencies.records[i];
    std::string agency_lang = rules::resolve(feed, agency.agency_lang);
    // Agencies without a language are skipped. The comparison ignores ASCII case, so "EN" and "en"
    // match, while the notice shows both languages as written.
    if (agency_lang.empty() || rules::ascii_lower(agency_lang) == feed_lang_lower) continue;
    ValidationNotice notice = new_notice("feed_info_lang_and_agency_lang_mismatch",
                                         NoticeSeverity::Warning,
                                         "agency_lang does not match feed_lang");
    insert_context_string(notice, "agencyId", rules::resolve(feed, agency.agency_id));
    insert_context_string(notice, "agencyLang", std::move(agency_lang));
    insert_context_str(notice, "agencyName", agency.agency_name.view());
    // The row of the agency that disagrees.
    insert_context_u64(notice, "csvRowNumber", agencies.row_number(i));
    insert_context_str(notice, "feedLang", feed_lang);
    set_notice_field_order(notice,
                           {"agencyId", "agencyLang", "agencyName", "csvRowNumber", "feedLang"});
    push_notice(notices, std::move(notice));
  }
}

void FeedInfoBasicValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!feed.feed_info) return;
  const auto& table = *feed.feed_info;
  // Header names are trimmed and lowercased before lookup, so " Feed_Version" counts as
  // feed_version.
  boost::unordered_flat_set<std::string> columns;
  for (const std::string& header : table.headers) {
    columns.insert(rules::ascii_lower(unicode_trim(header)));
  }
  std::vector<std::string_view> missing;
  // Missing columns are found once from the header and then reported for every record: two records
  // and one missing column give two notices.
  for (const std::string_view column : {"feed_start_date", "feed_end_date", "feed_version"}) {
    if (!columns.contains(std::string(column))) missing.push_back(column);
  }

  const std::size_t n = table.records.size();
  // Reported once for the whole file, with the record count, before any per-record notice.
  if (n >= 2) {
    ValidationNotice notice = new_notice("more_than_one_entity", NoticeSeverity::Warning,
                                         "more than one entity in file");
    insert_context_u64(notice, "entityCount", n);
    insert_context_str(notice, "filename", "feed_info.txt");
    set_notice_field_order(notice, {"entityCount", "filename"});
    push_notice(notices, std::move(notice));
  }
  for (std::size_t i = 0; i < n; ++i) {
    const FeedInfo& info = table.records[i];
    const std::uint64_t row = table.row_number(i);
    for (const std::string_view column : missing) {
      ValidationNotice notice = new_notice("missing_recommended_field", NoticeSeverity::Warning,
                                           "recommended field is missing");
      insert_context_u64(notice, "csvRowNumber", row);
      insert_context_str(notice, "fieldName", column);
      insert_context_str(notice, "filename", "feed_info.txt");
      set_notice_field_order(notice, {"csvRowNumber", "fieldName", "filename"});
      push_notice(notices, std::move(notice));
    }
    // Checked only when both dates are present. A start date after the end date is reported with
    // both dates in compact form and the trimmed publisher name as the entity id.
    if (info.feed_start_date && info.feed_end_date && *info.feed_start_date > *info.feed_end_date) {
      const std::string start = rules::fmt_compact_date(*info.feed_start_date);
      const std::string end = rules::fmt_compact_date(*info.feed_end_date);
      push_notice(notices, notice_start_and_end_range_out_of_order(
                               {.message = "feed_start_date must be <= feed_end_date",
                                .filename = "feed_info.txt",
                                .entity_id = unicode_trim(info.feed_publisher_name.view()),
                                .start_field_name = "feed_start_date",
                                .start_value = start,
                                .end_field_name = "feed_end_date",
                                .end_value = end,
                                .csv_row_number = row}));
    }
  }
}

// Builds the warning for a feed_info row that has one service date but not the other. The message
// reads "missing " followed by the absent field's name.
ValidationNotice notice_missing_feed_info_date(std::string_view field_name, std::uint64_t row) {
  ValidationNotice notice = new_notice("missing_feed_info_date", NoticeSeverity::Warning,
                                       std::string("missing ").append(field_name));
  insert_context_u64(notice, "csvRowNumber", row);
  insert_context_str(notice, "fieldName", field_name);
  set_notice_field_order(notice, {"csvRowNumber", "fieldName"});
  return notice;
}

void FeedServiceDateValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!feed.feed_info) return;
  const auto& table = *feed.feed_info;
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const FeedInfo& info = table.records[i];
    // A notice is emitted only when exactly one date is present, and it names the absent date;
    // rows with both dates or with neither pass.
    if (!info.feed_start_date && info.feed_end_date) {
      push_notice(notices, notice_missing_feed_info_date("feed_start_date", table.row_number(i)));
    } else if (info.feed_start_date && !info.feed_end_date) {
      push_notice(notices, notice_missing_feed_info_date("feed_end_date", table.row_number(i)));
    }
  }
}

// Fills the context shared by both expiration notices. Besides the three dates, it sets the row as
// the notice's own row field. The suggested date is the limit that was crossed.
void add_feed_expiration_context(ValidationNotice& notice, std::uint64_t row,
                                 GtfsDate validation_date, GtfsDate end_date,
                                 GtfsDate suggested_date) {
  notice.csv_row_number = row;
  insert_context_string(notice, "currentDate", rules::fmt_compact_date(validation_date));
  insert_context_string(notice, "feedEndDate", rules::fmt_compact_date(end_date));
  insert_context_string(notice, "suggestedExpirationDate",
                        rules::fmt_compact_date(suggested_date));
  set_notice_field_order(notice,
                         {"csvRowNumber", "currentDate", "feedEndDate", "suggestedExpirationDate"});
}

void FeedExpirationDateValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!feed.feed_info) return;
  // The limits are 7 and 30 days after the validation date that the run resolves.
  const GtfsDate today = resolved_validation_date();
  const std::optional<GtfsDate> limit7 = rules::add_days(today, 7);
  const std::optional<GtfsDate> limit30 = rules::add_days(today, 30);
  // A validation date at the very end of the date range: no limit can be
  // formed, so the rule has nothing to compare against.
  if (!limit7 || !limit30) return;
  const auto& table = *feed.feed_info;
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const FeedInfo& info = table.records[i];
    if (!info.feed_end_date) continue;
    const GtfsDate end = *info.feed_end_date;
    // The 7-day check comes first, so a record gets at most one notice. An end date 10 days ahead
    // gets the 30-day warning; one 5 days ahead, or already past, gets the 7-day warning; one 40
    // days ahead gets none.
    if (end <= *limit7) {
      ValidationNotice notice = new_notice("feed_expiration_date7_days", NoticeSeverity::Warning,
                                           "feed_end_date is within 7 days of current date");
      add_feed_expiration_context(notice, table.row_number(i), today, end, *limit7);
      push_notice(notices, std::move(notice));
    } else if (end <= *limit30) {
      ValidationNotice notice = new_notice("feed_expiration_date30_days", NoticeSeverity::Warning,
                                           "feed_end_date is within 30 days of current date");
      add_feed_expiration_context(notice, table.row_number(i), today, end, *limit30);
      push_notice(notices, std::move(notice));
    }
  }
}

void FeedContactValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  if (!feed.feed_info || feed.feed_info->records.empty()) return;
  const auto& table = *feed.feed_info;
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const FeedInfo& info = table.records[i];
    // An email made only of whitespace counts as absent, while the URL only has to take part.
    const bool has_email =
        info.feed_contact_email && !unicode_trim(info.feed_contact_email->view()).empty();
    if (has_email || rules::takes_part(info.feed_contact_url)) continue;
    ValidationNotice notice = new_notice("missing_feed_contact_email_and_url",
                                         NoticeSeverity::Warning,
                                         "missing feed_contact_email and feed_contact_url");
    insert_context_u64(notice, "csvRowNumber", table.row_number(i));
    set_notice_field_order(notice, {"csvRowNumber"});
    push_notice(notices, std::move(notice));
  }
}

void AttributionWithoutRoleValidator::validate(RuleContext& ctx) const {
  [[maybe_unused]] const GtfsFeed& feed = ctx.feed();
  [[maybe_unused]] NoticeContainer& notices = ctx.notices();
  // Without attributions.txt, or with an empty header, nothing is checked.
  if (!feed.attributions || feed.attributions->headers.empty()) return;
  const auto& table = *feed.attributions;
  // The header is matched ignoring case. When none of the three role columns appears in it, the
  // rule stays silent; otherwise each row needs at least one role.
  if (!rules::header_has_column_ci(table.headers, "is_producer") &&
      !rules::header_has_column_ci(table.headers, "is_operator") &&
      !rules::header_has_column_ci(table.headers, "is_authority")) {
    return;
  }
  // A role counts only when the flag is present and equals One; an absent or zero value leaves the
  // role unset.
  const auto is_set = [](const std::optional<BinaryFlag>& flag) {
    return flag == BinaryFlag::One;
  };
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const Attribution& a = table.records[i];
    if (is_set(a.is_producer) || is_set(a.is_operator) || is_set(a.is_authority)) continue;
    ValidationNotice notice = new_notice("attribution_without_role", NoticeSeverity::Warning,
                                         "attribution has no role set");
    insert_context_string(notice, "attributionId", rules::resolve(feed, a.attribution_id));
    insert_context_u64(notice, "csvRowNumber", table.row_number(i));
    set_notice_field_order(notice, {"attributionId", "csvRowNumber"});
    push_notice(notices, std::move(notice));
  }
}

}  // namespace orvel
