/*
 * Provides the out-of-line JSON conversions and stores for notice values, the write methods of the
 * three location members, and the registry that kinds add their shapes to before main.
 * notice_kind_mismatch checks an emitted ValidationNotice against one registered shape, in this
 * order: code, severity, fixed message, then keys in report order. It then checks each key's
 * presence and value class. Last, it rejects any context key the shape does not list. It returns
 * the first difference as short text.
 */
#include "notice/notice_kind.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "util/no_destructor.hpp"

namespace orvel::notice_detail {

JsonValue to_json(std::string_view v) { return JsonValue(std::string(v)); }
JsonValue to_json(const std::string& v) { return JsonValue(v); }
JsonValue to_json(GtfsTime v) { return JsonValue(fmt_gtfs_time(v)); }

// Written as a two-element array; value_fits later checks only that the array has two elements.
JsonValue to_json(NoticeLatLon v) {
  JsonArray pair;
  pair.reserve(2);
  pair.emplace_back(v.first);
  pair.emplace_back(v.second);
  return JsonValue(std::move(pair));
}

void put(NoticeBuilder& b, std::string_view key, GtfsTime v) {
  // The formatted time is a temporary string, so it goes through the owned-text store rather than
  // put_text.
  b.put_owned_text(key, fmt_gtfs_time(v));
}

}  // namespace orvel::notice_detail

namespace orvel {

void LocFile::write(NoticeBuilder& b) const {
  // The location value lives on the notice, not in the context; list records the key so the field
  // order still shows it in member order.
  b.set_file(value);
  b.list(key);
}

void LocRow::write(NoticeBuilder& b) const {
  b.notice().set_csv_row_number(value);
  b.list(key);
}

void LocField::write(NoticeBuilder& b) const {
  b.set_field(value);
  b.list(key);
}

}  // namespace orvel

namespace orvel {

namespace {

// Filled before main by the kinds' static registration, read afterwards;
// never destroyed, as validations still running at exit may read it.
std::vector<const NoticeKindShape*>& kind_registry() {
  static NoDestructor<std::vector<const NoticeKindShape*>> kinds;
  return *kinds;
}

bool value_fits(const JsonValue& value, const NoticeKindKey& key) {
  if (value.is_null()) return key.nullable || key.value_class == NoticeValueClass::Any ||
                              key.value_class == NoticeValueClass::Number;  // NaN is null
  switch (key.value_class) {
    case NoticeValueClass::Integer: return value.is_unsigned() || value.is_signed();
    case NoticeValueClass::Number: return value.is_number();
    case NoticeValueClass::String: return value.is_string();
    case NoticeValueClass::Boolean: return value.is_bool();
    // The elements are not checked, so a pair holding null for a non-finite coordinate still fits.
    case NoticeValueClass::LatLonPair: {
      const JsonArray* pair = value.if_array();
      return pair != nullptr && pair->size() == 2;
    }
    case NoticeValueClass::Any: return true;
  }
  return false;
}

}  // namespace

std::span<const NoticeKindShape* const> registered_notice_kinds() noexcept {
  return kind_registry();
}

bool register_notice_kind(const NoticeKindShape& shape) noexcept {
  try {
    kind_registry().push_back(&shape);
  } catch (...) {
    return false;  // out of memory before main: the checks see one kind less
  }
  return true;
}

std::optional<std::string> notice_kind_mismatch(const ValidationNotice& notice,
                                                const NoticeKindShape& shape) {
  if (notice.code() != shape.code) return "code " + std::string(notice.code());
  if (notice.severity != shape.severity) return std::string("severity");
  if (!shape.message.empty() && notice.message() != shape.message) {
    return "message \"" + std::string(notice.message()) + "\"";
  }
  // Listed keys count here even without a context value, so an omitted key still takes its place
  // in the order.
  const std::vector<std::string> order = notice.field_order();
  const JsonObject context = notice.context();
  if (order.size() != shape.keys.size()) return std::string("number of keys");
  for (std::size_t i = 0; i < shape.keys.size(); ++i) {
    const NoticeKindKey& key = shape.keys[i];
    if (order[i] != key.key) return "key " + order[i];
    const auto it = context.find(key.key);
    if (key.location) {
      // Any location key other than "filename" or "csvRowNumber" is taken to be the field name.
      const bool set = key.key == "filename"       ? notice.file().has_value()
                       : key.key == "csvRowNumber" ? notice.csv_row_number().has_value()
                                                   : notice.field().has_value();
      if (!set) return "location " + std::string(key.key) + " unset";
      // A location key may have no context value; its class is only checked when one is present.
      if (it != context.end() && !value_fits(it->second, key)) {
        return "value of " + std::string(key.key);
      }
      continue;
    }
    // An absent key passes only if the shape marks it omittable; a nullable key must still carry a
    // null.
    if (it == context.end()) {
      if (!key.omittable) return "no value for " + std::string(key.key);
      continue;
    }
    if (!value_fits(it->second, key)) return "value of " + std::string(key.key);
  }
  // Catches context values put under a key the shape does not list; for example, a stray "routeId"
  // gives "unlisted key routeId".
  for (const auto& [k, v] : context) {
    bool listed = false;
    for (const NoticeKindKey& key : shape.keys) listed = listed || key.key == k;
    if (!listed) return "unlisted key " + k;
  }
  return std::nullopt;
}

}  // namespace orvel
