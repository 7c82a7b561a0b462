#include "notice/notice.hpp"

#include <algorithm>
#include <utility>

#include "notice/notice_kind.hpp"

namespace orvel {

ValidationNotice new_notice(std::string_view code, NoticeSeverity severity,
                            std::string_view message) {
  ValidationNotice notice;
  notice.code.assign(code);
  notice.severity = severity;
  notice.message.assign(message);
  return notice;
}

namespace {

// Both located at the file and naming it in the context too.
struct EmptyFile {
  static constexpr NoticeKindInfo kind{"empty_file", NoticeSeverity::Error,
                                       "GTFS table has no rows"};
  LocFile file;
  Field<"filename", std::string_view> filename;
};

struct MissingRequiredFile {
  static constexpr NoticeKindInfo kind{"missing_required_file", NoticeSeverity::Error,
                                       "missing required GTFS file"};
  LocFile file;
  Field<"filename", std::string_view> filename;
};

}  // namespace

ValidationNotice empty_file_notice(std::string_view filename) {
  return make_notice(EmptyFile{.file = filename, .filename = filename});
}

ValidationNotice missing_required_file_notice(std::string_view filename) {
  return make_notice(MissingRequiredFile{.file = filename, .filename = filename});
}

void set_notice_location(ValidationNotice& notice, std::string_view file, std::string_view field,
                         std::uint64_t csv_row_number) {
  notice.file.emplace(file);
  notice.field.emplace(field);
  notice.csv_row_number = csv_row_number;
  notice.field_order.clear();
  notice.field_order.emplace_back("filename");
  notice.field_order.emplace_back("csvRowNumber");
  notice.field_order.emplace_back("fieldName");
}

void set_notice_field_order(ValidationNotice& notice, std::vector<std::string> order) {
  notice.field_order = std::move(order);
}

void insert_context_value(ValidationNotice& notice, std::string_view key, JsonValue value) {
  const auto listed = std::find_if(notice.field_order.begin(), notice.field_order.end(),
                                   [key](const std::string& k) { return k == key; });
  if (listed == notice.field_order.end()) notice.field_order.emplace_back(key);
  auto it = notice.context.find(key);
  if (it != notice.context.end()) {
    it->second = std::move(value);  // the stored key text stays as it was
  } else {
    notice.context.emplace(std::string(key), std::move(value));
  }
}

void insert_context_str(ValidationNotice& notice, std::string_view key, std::string_view value) {
  insert_context_value(notice, key, JsonValue(std::string(value)));
}

void insert_context_string(ValidationNotice& notice, std::string_view key, std::string value) {
  insert_context_value(notice, key, JsonValue(std::move(value)));
}

void insert_context_bool(ValidationNotice& notice, std::string_view key, bool value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_u64(ValidationNotice& notice, std::string_view key, std::uint64_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_u32(ValidationNotice& notice, std::string_view key, std::uint32_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_i64(ValidationNotice& notice, std::string_view key, std::int64_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_i32(ValidationNotice& notice, std::string_view key, std::int32_t value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_opt_i32(ValidationNotice& notice, std::string_view key,
                            std::optional<std::int32_t> value) {
  insert_context_value(notice, key, value ? JsonValue(*value) : JsonValue());
}

void insert_context_f64(ValidationNotice& notice, std::string_view key, double value) {
  insert_context_value(notice, key, JsonValue(value));
}

void insert_context_lat_lon(ValidationNotice& notice, std::string_view key, double a, double b) {
  JsonArray pair;
  pair.reserve(2);
  pair.emplace_back(a);
  pair.emplace_back(b);
  insert_context_value(notice, key, JsonValue(std::move(pair)));
}

void insert_context_time(ValidationNotice& notice, std::string_view key, GtfsTime time) {
  insert_context_value(notice, key, JsonValue(fmt_gtfs_time(time)));
}

void insert_context_agency_name(ValidationNotice& notice, std::optional<std::string> name) {
  insert_context_value(notice, "agencyName",
                       name ? JsonValue(std::move(*name)) : JsonValue());
}

void insert_context_feature_id(ValidationNotice& notice, std::optional<std::string_view> id) {
  insert_context_value(notice, "featureId", id ? JsonValue(std::string(*id)) : JsonValue());
}

}  // namespace orvel
