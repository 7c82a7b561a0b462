#include "notice/notice_kind.hpp"

#include <algorithm>

namespace orvel::notice_detail {

JsonValue to_json(std::string_view v) { return JsonValue(std::string(v)); }
JsonValue to_json(const std::string& v) { return JsonValue(v); }
JsonValue to_json(GtfsTime v) { return JsonValue(fmt_gtfs_time(v)); }

JsonValue to_json(NoticeLatLon v) {
  JsonArray pair;
  pair.reserve(2);
  pair.emplace_back(v.first);
  pair.emplace_back(v.second);
  return JsonValue(std::move(pair));
}

void list_key(ValidationNotice& notice, std::string_view key) {
  const auto& order = notice.field_order;
  if (std::find(order.begin(), order.end(), key) == order.end()) {
    notice.field_order.emplace_back(key);
  }
}

void put_context(ValidationNotice& notice, std::string_view key, JsonValue value) {
  insert_context_value(notice, key, std::move(value));
}

}  // namespace orvel::notice_detail

namespace orvel {

void LocFile::write(ValidationNotice& n) const {
  n.file.emplace(value);
  notice_detail::list_key(n, key);
}

void LocRow::write(ValidationNotice& n) const {
  n.csv_row_number = value;
  notice_detail::list_key(n, key);
}

void LocField::write(ValidationNotice& n) const {
  n.field.emplace(value);
  notice_detail::list_key(n, key);
}

}  // namespace orvel
