#include "rules/feed/feed_info.hpp"

#include <array>
#include <string>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct FeedInfoLangAndAgencyLangMismatch {
  static constexpr NoticeKindInfo kind{"feed_info_lang_and_agency_lang_mismatch",
                                       NoticeSeverity::Warning,
                                       "agency_lang does not match feed_lang"};
  Field<"agencyId", std::string_view> agency_id;
  Field<"agencyLang", std::string_view> agency_lang;
  Field<"agencyName", std::string_view> agency_name;
  // The row of the agency that disagrees.
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"feedLang", std::string_view> feed_lang;
};

struct MoreThanOneFeedInfo {
  static constexpr NoticeKindInfo kind{"more_than_one_entity", NoticeSeverity::Warning,
                                       "more than one entity in file"};
  Field<"entityCount", std::uint64_t> entity_count;
  Field<"filename", std::string_view> filename;
};

struct MissingRecommendedFeedInfoField {
  static constexpr NoticeKindInfo kind{"missing_recommended_field", NoticeSeverity::Warning,
                                       "recommended field is missing"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  Field<"filename", std::string_view> filename;
};

// The message names the missing date.
struct MissingFeedInfoDate {
  static constexpr NoticeKindInfo kind{"missing_feed_info_date", NoticeSeverity::Warning};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"fieldName", std::string_view> field_name;
  std::string message() const { return std::string("missing ").append(field_name.value); }
};

// The feed ends within 7 or 30 days of the validation date; the row is the
// notice's own. The schema lists no fields for these codes.
template <const NoticeKindInfo& Info>
struct FeedExpirationDate {
  static constexpr NoticeKindInfo kind = Info;
  static constexpr bool schema_lists_no_fields = true;
  LocRow row;
  Field<"currentDate", std::string> current_date;
  Field<"feedEndDate", std::string> feed_end_date;
  Field<"suggestedExpirationDate", std::string> suggested_expiration_date;
};

constexpr NoticeKindInfo kExpiresWithin7Days{"feed_expiration_date7_days",
                                             NoticeSeverity::Warning,
                                             "feed_end_date is within 7 days of current date"};
constexpr NoticeKindInfo kExpiresWithin30Days{"feed_expiration_date30_days",
                                              NoticeSeverity::Warning,
                                              "feed_end_date is within 30 days of current date"};

struct MissingFeedContactEmailAndUrl {
  static constexpr NoticeKindInfo kind{"missing_feed_contact_email_and_url",
                                       NoticeSeverity::Warning,
                                       "missing feed_contact_email and feed_contact_url"};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

struct AttributionWithoutRole {
  static constexpr NoticeKindInfo kind{"attribution_without_role", NoticeSeverity::Warning,
                                       "attribution has no role set"};
  Field<"attributionId", std::string_view> attribution_id;
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
};

template <const NoticeKindInfo& Info>
void emit_expiration(RuleContext& ctx, std::uint64_t row, GtfsDate today, GtfsDate end,
                     GtfsDate limit) {
  ctx.emit(FeedExpirationDate<Info>{.row = row,
                                    .current_date = rules::fmt_compact_date(today),
                                    .feed_end_date = rules::fmt_compact_date(end),
                                    .suggested_expiration_date = rules::fmt_compact_date(limit)});
}

}  // namespace

void MatchingFeedAndAgencyLangValidator::validate(RuleContext& ctx) const {
  const TableView<FeedInfo> feed_info = ctx.table<FeedInfo>();
  if (feed_info.empty()) return;
  const std::string_view feed_lang = ctx.text(feed_info.records().front().feed_lang);
  if (feed_lang.empty()) return;
  const std::string feed_lang_lower = rules::ascii_lower(feed_lang);
  if (feed_lang_lower == "mul") return;
  for (const auto& [i, agency, row] : ctx.table<Agency>()) {
    const std::string_view agency_lang = ctx.text(agency.agency_lang);
    if (agency_lang.empty() || rules::ascii_lower(agency_lang) == feed_lang_lower) continue;
    ctx.emit(FeedInfoLangAndAgencyLangMismatch{.agency_id = ctx.text(agency.agency_id),
                                               .agency_lang = agency_lang,
                                               .agency_name = agency.agency_name.view(),
                                               .csv_row_number = row,
                                               .feed_lang = feed_lang});
  }
}

void FeedInfoBasicValidator::validate(RuleContext& ctx) const {
  const TableView<FeedInfo> table = ctx.table<FeedInfo>();
  if (!table.present()) return;
  boost::unordered_flat_set<std::string> columns;
  for (const std::string& header : table.headers()) {
    columns.insert(rules::ascii_lower(unicode_trim(header)));
  }
  std::vector<std::string_view> missing;
  for (const std::string_view column : {"feed_start_date", "feed_end_date", "feed_version"}) {
    if (!columns.contains(std::string(column))) missing.push_back(column);
  }

  if (table.size() >= 2) {
    ctx.emit(MoreThanOneFeedInfo{.entity_count = table.size(), .filename = "feed_info.txt"});
  }
  for (const auto& [i, info, row] : table) {
    for (const std::string_view column : missing) {
      ctx.emit(MissingRecommendedFeedInfoField{
          .csv_row_number = row, .field_name = column, .filename = "feed_info.txt"});
    }
    if (info.feed_start_date && info.feed_end_date && *info.feed_start_date > *info.feed_end_date) {
      const std::string start = rules::fmt_compact_date(*info.feed_start_date);
      const std::string end = rules::fmt_compact_date(*info.feed_end_date);
      ctx.push(notice_start_and_end_range_out_of_order(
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

ValidationNotice notice_missing_feed_info_date(std::string_view field_name, std::uint64_t row) {
  return make_notice(MissingFeedInfoDate{.csv_row_number = row, .field_name = field_name});
}

void FeedServiceDateValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, info, row] : ctx.table<FeedInfo>()) {
    if (!info.feed_start_date && info.feed_end_date) {
      ctx.emit(MissingFeedInfoDate{.csv_row_number = row, .field_name = "feed_start_date"});
    } else if (info.feed_start_date && !info.feed_end_date) {
      ctx.emit(MissingFeedInfoDate{.csv_row_number = row, .field_name = "feed_end_date"});
    }
  }
}

void FeedExpirationDateValidator::validate(RuleContext& ctx) const {
  const TableView<FeedInfo> table = ctx.table<FeedInfo>();
  if (!table.present()) return;
  const GtfsDate today = ctx.validation_date();
  const std::optional<GtfsDate> limit7 = rules::add_days(today, 7);
  const std::optional<GtfsDate> limit30 = rules::add_days(today, 30);
  // A validation date at the very end of the date range: no limit can be
  // formed, so the rule has nothing to compare against.
  if (!limit7 || !limit30) return;
  for (const auto& [i, info, row] : table) {
    if (!info.feed_end_date) continue;
    const GtfsDate end = *info.feed_end_date;
    if (end <= *limit7) {
      emit_expiration<kExpiresWithin7Days>(ctx, row, today, end, *limit7);
    } else if (end <= *limit30) {
      emit_expiration<kExpiresWithin30Days>(ctx, row, today, end, *limit30);
    }
  }
}

void FeedContactValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, info, row] : ctx.table<FeedInfo>()) {
    const bool has_email =
        info.feed_contact_email && !unicode_trim(info.feed_contact_email->view()).empty();
    if (has_email || rules::takes_part(info.feed_contact_url)) continue;
    ctx.emit(MissingFeedContactEmailAndUrl{.csv_row_number = row});
  }
}

void AttributionWithoutRoleValidator::validate(RuleContext& ctx) const {
  const TableView<Attribution> table = ctx.table<Attribution>();
  if (table.headers().empty()) return;
  if (!rules::header_has_column_ci(table.headers(), "is_producer") &&
      !rules::header_has_column_ci(table.headers(), "is_operator") &&
      !rules::header_has_column_ci(table.headers(), "is_authority")) {
    return;
  }
  const auto is_set = [](const std::optional<BinaryFlag>& flag) {
    return flag == BinaryFlag::One;
  };
  for (const auto& [i, a, row] : table) {
    if (is_set(a.is_producer) || is_set(a.is_operator) || is_set(a.is_authority)) continue;
    ctx.emit(AttributionWithoutRole{.attribution_id = ctx.text(a.attribution_id),
                                    .csv_row_number = row});
  }
}

}  // namespace orvel
