/*
 * Holds the rules over fare_attributes.txt and fare_rules.txt. They cover prices below zero, fare
 * rows whose agency_id fails takes_part, and fare and route ids of fare_rules.txt that name no
 * record. Under Google's rules they also cover an ic_price below zero other than -1. Reference
 * notices of fare_rules.txt go through a helper that fixes the child file name. Each rule walks
 * its table once in row order and reports per row.
 */
#include "rules/fares/fare_attributes.hpp"

#include <cstddef>

#include "notice/notice_kind.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// A negative price, located at the field. The schema also lists entityId,
// which this notice does not carry.
struct NegativePrice {
  // The Loc fields give the location of the bad value; the other fields describe it.
  static constexpr NoticeKindInfo kind{"number_out_of_range", NoticeSeverity::Error,
                                       "value out of range"};
  LocRow row;
  LocField field;
  Field<"fieldType", std::string_view> field_type;
  Field<"fieldValue", double> field_value;  // a non-finite price is written as null
  LocFile file;
};

struct IcPriceNegative {
  static constexpr NoticeKindInfo kind{"google_ic_price_check", NoticeSeverity::Error,
                                       "ic_price must be -1 or a positive discounted value"};
  LocFile file;
  LocRow row;
  LocField field;
};

}  // namespace

// Fixes fare_rules.txt as the child file and passes the other arguments to
// notice_foreign_key_violation.
ValidationNotice fare_rules_foreign_key_notice(std::string_view child_field_name,
                                               std::string_view parent_filename,
                                               std::string_view parent_field_name,
                                               std::string_view field_value,
                                               std::uint64_t csv_row_number) {
  return notice_foreign_key_violation("fare_rules.txt", child_field_name, parent_filename,
                                      parent_field_name, field_value, csv_row_number);
}

void FareAttributesBasicValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, fare, row] : ctx.table<FareAttribute>()) {
    // An ordered comparison: NaN and -0.0 pass, -inf does not.
    if (!(fare.price < 0.0)) continue;
    // Worked case: a price of -2.5 gives one notice with field_value -2.5; a price of 0.0 passes.
    ctx.emit(NegativePrice{.row = row,
                           .field = "price",
                           .field_type = "float",
                           .field_value = fare.price,
                           .file = "fare_attributes.txt"});
  }
}

void FareAttributeAgencyIdValidator::validate(RuleContext& ctx) const {
  // Errors in either file stop the rule before any table is read.
  if (ctx.file_has_errors(FeedFile::Agency) || ctx.file_has_errors(FeedFile::FareAttributes)) {
    return;
  }
  const TableView<FareAttribute> fares = ctx.table<FareAttribute>();
  const std::size_t agencies = ctx.table<Agency>().size();
  // With no agency rows or no fare rows, the rule reports nothing. The agency count is passed into
  // each notice.
  if (!fares.present() || agencies == 0 || fares.empty()) return;
  // Whether a given agency_id names an agency is the reference check's
  // business, not this rule's.
  for (const auto& [i, fare, row] : fares) {
    // Only rows whose agency_id fails takes_part are reported; the id's value is not checked here.
    if (rules::takes_part(fare.agency_id)) continue;
    ctx.push(rules::missing_agency_id_notice("fare_attributes.txt", row, agencies));
  }
}

void FareRulesBasicValidator::validate(RuleContext& ctx) const {
  if (ctx.file_has_errors(FeedFile::Routes) || ctx.file_has_errors(FeedFile::FareRules)) return;
  const TableView<FareAttribute> fares = ctx.table<FareAttribute>();
  const TableView<FareRule> fare_rules = ctx.table<FareRule>();
  if (!fare_rules.present()) return;
  const IdIndex& fare_ids = ctx.index().first<&FareAttribute::fare_id>();
  const IdIndex& route_ids = ctx.index().first<&Route::route_id>();
  // Without fare_attributes.txt the fare ids cannot be checked; the missing
  // file is reported once instead.
  if (!fares.present()) ctx.push(missing_required_file_notice("fare_attributes.txt"));
  for (const auto& [i, rule, row] : fare_rules) {
    // fare_id 0 is the empty id and is skipped. The fare check runs only when fare_attributes.txt
    // exists, so a missing file yields the single file notice and no per-row notices.
    if (fares.present() && rule.fare_id != 0 && !fare_ids.contains(rule.fare_id)) {
      ctx.push(fare_rules_foreign_key_notice("fare_id", "fare_attributes.txt", "fare_id",
                                             ctx.text(rule.fare_id), row));
    }
    // The route check runs whether or not fare_attributes.txt exists, and uses the first-row index
    // of routes.txt.
    if (rules::takes_part(rule.route_id) && !route_ids.contains(*rule.route_id)) {
      ctx.push(fare_rules_foreign_key_notice("route_id", "routes.txt", "route_id",
                                             ctx.text(rule.route_id), row));
    }
  }
}

void GoogleFareAttributesValidator::validate(RuleContext& ctx) const {
  if (!ctx.google_rules()) return;
  for (const auto& [i, fare, row] : ctx.table<FareAttribute>()) {
    if (!fare.ic_price.has_value()) continue;
    // Rows without an ic_price were skipped above. A present value goes through the same ordered
    // comparison as the price rule.
    const double ic_price = *fare.ic_price;
    // -1 marks a fare without a discounted price; NaN and -0.0 pass too.
    if (ic_price == -1.0 || !(ic_price < 0.0)) continue;
    // Worked case: -1.0 passes, while -0.5 or -2.0 gives a notice.
    ctx.emit(IcPriceNegative{.file = "fare_attributes.txt", .row = row, .field = "ic_price"});
  }
}

}  // namespace orvel
