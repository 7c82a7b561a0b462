/*
 * Holds the network rules for routes.txt and the fare leg tables. known_network_ids gathers the
 * network ids that routes.txt and networks.txt define into one set. Both foreign-key rules then
 * probe that set for each row of fare_leg_rules.txt or fare_leg_join_rules.txt. The conflict rule
 * reads only headers and whether tables are present, not values. The notice builders fix the file
 * names and wording, so every row of a rule yields notices of the same shape.
 */
#include "rules/fares/fare_leg_networks.hpp"

#include <string>

#include <boost/unordered/unordered_flat_set.hpp>

#include "notice/notice_kind.hpp"
#include "rules/feed/referential_integrity.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

struct RouteNetworksConflict {
  static constexpr NoticeKindInfo kind{"route_networks_specified_in_more_than_one_file",
                                       NoticeSeverity::Error,
                                       "route networks specified in more than one file"};
  Field<"fieldName", std::string_view> field_name;
  Field<"fileNameA", std::string_view> file_name_a;
  Field<"fileNameB", std::string_view> file_name_b;
};

// Named as the parent file in each network foreign-key notice, because a network id may be defined
// in either file.
constexpr std::string_view kKnownNetworkFiles = "routes.txt or networks.txt";

// The network ids routes.txt and networks.txt define; the empty id is none.
boost::unordered_flat_set<StringId> known_network_ids(const RuleContext& ctx) {
  const TableView<Route> routes = ctx.table<Route>();
  const TableView<Network> networks = ctx.table<Network>();
  boost::unordered_flat_set<StringId> ids;
  // Each table row adds at most one id, so reserving this size avoids rehashing.
  ids.reserve(routes.size() + networks.size());
  for (const Route& route : routes.records()) {
    // A route's network_id counts only when takes_part holds for it; ids repeated across routes
    // collapse into one entry in the set.
    if (rules::takes_part(route.network_id)) ids.insert(*route.network_id);
  }
  for (const Network& network : networks.records()) {
    if (network.network_id != 0) ids.insert(network.network_id);
  }
  return ids;
}

}  // namespace

// file_name_a is always routes.txt, the file whose network_id column causes the conflict.
ValidationNotice route_networks_conflict_notice(std::string_view file_name_b) {
  return make_notice(RouteNetworksConflict{
      .field_name = "network_id", .file_name_a = "routes.txt", .file_name_b = file_name_b});
}

ValidationNotice fare_leg_join_foreign_key_notice(std::string_view child_field_name,
                                                  std::string_view field_value,
                                                  std::uint64_t csv_row_number) {
  // The message names the missing id itself; for example, a from_network_id of n1 gives "missing
  // referenced id n1".
  return notice_unlocated_foreign_key_violation(
      std::string("missing referenced id ").append(field_value), "fare_leg_join_rules.txt",
      child_field_name, kKnownNetworkFiles, "network_id", field_value, csv_row_number);
}

ValidationNotice fare_leg_join_missing_field_notice(std::string_view field_name,
                                                    std::uint64_t csv_row_number) {
  // Fixes fare_leg_join_rules.txt as the file; the caller names the missing field.
  return rules::notice_unlocated_missing_required_field("fare_leg_join_rules.txt", field_name,
                                                        csv_row_number);
}

void NetworkIdConsistencyValidator::validate(RuleContext& ctx) const {
  // Headers only: a network_id column counts even without a value in it, and
  // in any letter case.
  if (!rules::header_has_column_ci(ctx.table<Route>().headers(), "network_id")) return;
  // Each existing file yields its own notice, so a feed with both route_networks.txt and
  // networks.txt gets two notices.
  if (ctx.table<RouteNetwork>().present()) {
    ctx.push(route_networks_conflict_notice("route_networks.txt"));
  }
  if (ctx.table<Network>().present()) ctx.push(route_networks_conflict_notice("networks.txt"));
}

void FareLegRuleNetworkIdForeignKeyValidator::validate(RuleContext& ctx) const {
  const TableView<FareLegRule> leg_rules = ctx.table<FareLegRule>();
  // Errors in the leg rules, routes or networks stop the check, because the known set is built
  // from those tables.
  if (!leg_rules.present() || ctx.file_has_errors(FeedFile::FareLegRules) ||
      ctx.file_has_errors(FeedFile::Routes) || ctx.file_has_errors(FeedFile::Networks)) {
    return;
  }
  const boost::unordered_flat_set<StringId> known = known_network_ids(ctx);
  for (const auto& [i, rule, row] : leg_rules) {
    // Rows whose network_id fails takes_part are skipped, as are ids the set contains.
    if (!rules::takes_part(rule.network_id) || known.contains(*rule.network_id)) continue;
    ctx.push(notice_unlocated_foreign_key_violation(
        "missing referenced network_id", "fare_leg_rules.txt", "network_id", kKnownNetworkFiles,
        "network_id", ctx.text(rule.network_id), row));
  }
}

void FareLegJoinRuleValidator::validate(RuleContext& ctx) const {
  const TableView<FareLegJoinRule> join_rules = ctx.table<FareLegJoinRule>();
  if (!join_rules.present()) return;
  // The set is built even when routes.txt and networks.txt are absent; in that case every
  // non-empty network id of a join rule is reported.
  const boost::unordered_flat_set<StringId> known = known_network_ids(ctx);
  for (const auto& [i, rule, row] : join_rules) {
    // The from and to ids are checked separately, so a row with two unknown ids gives two notices.
    // Id 0, the empty id, is skipped.
    if (rule.from_network_id != 0 && !known.contains(rule.from_network_id)) {
      ctx.push(fare_leg_join_foreign_key_notice("from_network_id", ctx.text(rule.from_network_id),
                                                row));
    }
    if (rule.to_network_id != 0 && !known.contains(rule.to_network_id)) {
      ctx.push(
          fare_leg_join_foreign_key_notice("to_network_id", ctx.text(rule.to_network_id), row));
    }
    // The stop pair comes whole or not at all; the stops themselves are the
    // reference check's.
    const bool from_stop = rules::takes_part(rule.from_stop_id);
    const bool to_stop = rules::takes_part(rule.to_stop_id);
    // Worked case: a row with from_stop_id set and no to_stop_id gets a notice naming to_stop_id.
    // A row with both or neither set gets none.
    if (from_stop && !to_stop) {
      ctx.push(fare_leg_join_missing_field_notice("to_stop_id", row));
    } else if (to_stop && !from_stop) {
      ctx.push(fare_leg_join_missing_field_notice("from_stop_id", row));
    }
  }
}

}  // namespace orvel
