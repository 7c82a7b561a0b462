/*
 * Runs per-record checks on transfers.txt and provides the helpers the other transfer rules share:
 * the stop lookup, turning a side's stop id into a stops.txt record, and builders for the
 * location-type and missing-field notices. Each validator walks the transfer table row by row. The
 * stop-type and stop-id rules take both sides in kTransferSides order, so a row's from-side notice
 * comes before its to-side notice. The minimum-time check runs only in thorough mode, and the
 * in-seat type warning runs only under Google rules.
 */
#include "rules/transfers/transfers.hpp"

#include <string>

#include "model/unicode_trim.hpp"
#include "notice/notice_kind.hpp"
#include "rules/rule_support.hpp"

namespace orvel {

namespace {

// Located by file, row and field rather than by named notice fields; only TransfersBasicValidator
// emits it.
struct MissingMinTransferTime {
  static constexpr NoticeKindInfo kind{"missing_required_field", NoticeSeverity::Error,
                                       "transfer_type=2 requires min_transfer_time"};
  LocRow row;
  LocField field;
  LocFile file;
};

// The stop rules of ordinary and of in-seat transfers each say why the stop
// does not fit.
struct InvalidTransferStop {
  static constexpr NoticeKindInfo kind{"transfer_with_invalid_stop_location_type",
                                       NoticeSeverity::Error};
  // The schema types the value as text; the notice carries the number.
  static constexpr std::array keys_typed_otherwise_in_schema{std::string_view{"locationTypeValue"}};
  Field<"csvRowNumber", std::uint64_t> csv_row_number;
  Field<"locationTypeName", std::string_view> location_type_name;
  Field<"locationTypeValue", std::int32_t> location_type_value;
  Field<"stopId", std::string_view> stop_id;
  Field<"stopIdFieldName", std::string_view> stop_id_field_name;
  // The caller supplies the text, and message() returns it unchanged as the notice message.
  MessageArg<std::string_view> text;
  std::string message() const { return std::string(text.value); }
};

struct InSeatTransferTypeIgnored {
  static constexpr NoticeKindInfo kind{"google_transfer_type_check", NoticeSeverity::Warning};
  LocFile file;
  LocRow row;
  LocField field;
  MessageArg<std::string_view> type_name;
  // With a type_name of X the message reads "Google Transit ignores transfer_type X (values 4 and
  // 5)".
  std::string message() const {
    return std::string("Google Transit ignores transfer_type ")
        .append(type_name.value)
        .append(" (values 4 and 5)");
  }
};

// The name a transfer reports for a stop that is not a stop, platform or
// station; none for those three.
std::optional<std::string_view> invalid_location_type_name(const Stop& stop) noexcept {
  // Switches on the effective type from rules, not the raw column; Other breaks out to the final
  // return, which names it "UNRECOGNIZED".
  switch (rules::effective_location_type(stop)) {
    case LocationType::StopOrPlatform:
    case LocationType::Station: return std::nullopt;
    case LocationType::EntranceExit: return "ENTRANCE";
    case LocationType::GenericNode: return "GENERIC_NODE";
    case LocationType::BoardingArea: return "BOARDING_AREA";
    case LocationType::Other: break;
  }
  return "UNRECOGNIZED";
}

}  // namespace

const IdIndex& transfer_stop_lookup(const RuleContext& ctx) {
  return ctx.index().last<&Stop::stop_id>();
}

const Stop* transfer_stop(const RuleContext& ctx, const IdIndex& stops,
                          const std::optional<StringId>& stop_id) {
  // An id that does not take part gives null without touching the index.
  if (!rules::takes_part(stop_id)) return nullptr;
  const std::optional<RowIndex> i = stops.find(*stop_id);
  // The index gives a row position, which is then used to read the Stop table.
  return i ? &ctx.table<Stop>()[*i] : nullptr;
}

void transfer_stop_location_type_notice(RuleContext& ctx, const std::optional<StringId>& stop_id,
                                        std::string_view stop_field, const IdIndex& stops,
                                        std::uint64_t csv_row_number) {
  const Stop* stop = transfer_stop(ctx, stops, stop_id);
  if (stop == nullptr) return;  // a dangling stop id is the reference check's
  const std::optional<std::string_view> name = invalid_location_type_name(*stop);
  // Stops, platforms and stations give no name, so they raise nothing.
  if (!name) return;
  // The notice carries both the type's name and its number, and the stop id as text.
  ctx.push(invalid_transfer_stop_notice("transfer references stop with invalid location_type",
                                        csv_row_number, *name, rules::location_type_number(*stop),
                                        ctx.text(stop_id), stop_field));
}

ValidationNotice invalid_transfer_stop_notice(std::string_view message,
                                              std::uint64_t csv_row_number,
                                              std::string_view location_type_name,
                                              std::int32_t location_type_value,
                                              std::string_view stop_id,
                                              std::string_view stop_field) {
  return make_notice(InvalidTransferStop{.csv_row_number = csv_row_number,
                                         .location_type_name = location_type_name,
                                         .location_type_value = location_type_value,
                                         .stop_id = stop_id,
                                         .stop_id_field_name = stop_field,
                                         .text = message});
}

ValidationNotice transfer_missing_stop_id_notice(std::string_view field_name,
                                                 std::uint64_t csv_row_number) {
  // Carries no row or field location fields, only the file name, the field name and the CSV row
  // number.
  return rules::notice_unlocated_missing_required_field("transfers.txt", field_name,
                                                        csv_row_number);
}

void TransfersBasicValidator::validate(RuleContext& ctx) const {
  // Outside thorough mode this rule emits nothing at all.
  if (!ctx.thorough_mode()) return;
  for (const auto& [i, transfer, row] : ctx.table<Transfer>()) {
    // A min_transfer_time of 0 is given.
    if (transfer.transfer_type != TransferType::MinTime || transfer.min_transfer_time.has_value()) {
      continue;
    }
    ctx.emit(MissingMinTransferTime{
        .row = row, .field = "min_transfer_time", .file = "transfers.txt"});
  }
}

void TransfersStopTypeValidator::validate(RuleContext& ctx) const {
  const TableView<Transfer> transfers = ctx.table<Transfer>();
  // With no transfers table, the stop index is never fetched.
  if (!transfers.present()) return;
  // Fetched once and shared by every row and both sides.
  const IdIndex& stops = transfer_stop_lookup(ctx);
  for (const auto& [i, transfer, row] : transfers) {
    for (const TransferSide& side : kTransferSides) {
      // Each side is judged on its own, so one row can yield two notices.
      transfer_stop_location_type_notice(ctx, transfer.*side.stop_id, side.stop_field, stops, row);
    }
  }
}

void TransferStopIdsConditionalValidator::validate(RuleContext& ctx) const {
  for (const auto& [i, transfer, row] : ctx.table<Transfer>()) {
    // In-seat transfers name trips rather than stops; a record without a
    // type is not checked.
    if (!transfer.transfer_type.has_value() || is_in_seat_transfer(transfer.transfer_type)) {
      continue;
    }
    for (const TransferSide& side : kTransferSides) {
      const std::optional<StringId>& stop_id = transfer.*side.stop_id;
      // An id made only of whitespace trims to empty and counts as missing, just like an absent
      // one.
      if (stop_id.has_value() && !unicode_trim(ctx.text(*stop_id)).empty()) continue;
      ctx.push(transfer_missing_stop_id_notice(side.stop_field, row));
    }
  }
}

void GoogleTransferTypeValidator::validate(RuleContext& ctx) const {
  // Without Google rules this rule is silent.
  if (!ctx.google_rules()) return;
  for (const auto& [i, transfer, row] : ctx.table<Transfer>()) {
    // is_in_seat_transfer holds only for a present type, so dereferencing transfer_type below
    // never meets an empty optional.
    if (!is_in_seat_transfer(transfer.transfer_type)) continue;
    ctx.emit(InSeatTransferTypeIgnored{.file = "transfers.txt",
                                       .row = row,
                                       .field = "transfer_type",
                                       .type_name = fmt_transfer_type(*transfer.transfer_type)});
  }
}

}  // namespace orvel
