// Helpers shared by the CSV check tests: a compact text form of a notice's
// context so that expectations read as one line.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>

#include "notice/notice.hpp"

namespace orvel_test {

inline std::string render(const orvel::JsonValue& v) {
  if (v.is_null()) return "null";
  if (const auto* u = v.if_unsigned()) return fmt::format("{}", *u);
  if (const auto* i = v.if_signed()) return fmt::format("i{}", *i);
  if (const auto* d = v.if_float()) return fmt::format("f{}", *d);
  if (const auto* s = v.if_string()) return "'" + *s + "'";
  if (const auto* b = v.if_bool()) return *b ? "true" : "false";
  return "?";
}

// "key=value,key=value" over the notice's context in `field_order`, skipping
// keys the context lacks (the location keys of a located notice).
inline std::string context_text(const orvel::ValidationNotice& n) {
  std::string out;
  const orvel::JsonObject context = n.context();
  for (const std::string& key : n.field_order()) {
    const auto it = context.find(key);
    if (it == context.end()) continue;
    if (!out.empty()) out += ",";
    out += key + "=" + render(it->second);
  }
  return out;
}

inline std::string order_text(const orvel::ValidationNotice& n) {
  std::string out;
  for (const std::string& key : n.field_order()) {
    if (!out.empty()) out += ",";
    out += key;
  }
  return out;
}

inline std::string location_text(const orvel::ValidationNotice& n) {
  return fmt::format("{}:{}:{}", n.file().value_or("-"),
                     n.csv_row_number() ? fmt::format("{}", *n.csv_row_number()) : "-",
                     n.field().value_or("-"));
}

inline std::vector<std::string> codes(const std::vector<orvel::ValidationNotice>& notices) {
  std::vector<std::string> out;
  for (const auto& n : notices) out.emplace_back(n.code());
  return out;
}

}  // namespace orvel_test
