#include "rules/rule_support.hpp"

#include "model/string_pool.hpp"

namespace orvel::rules {

std::string resolve(const GtfsFeed& feed, StringId id) {
  if (id == 0 || feed.string_pool == nullptr) return {};
  return string_pool_resolve(*feed.string_pool, id);
}

std::string resolve(const GtfsFeed& feed, const std::optional<StringId>& id) {
  return id ? resolve(feed, *id) : std::string();
}

}  // namespace orvel::rules
