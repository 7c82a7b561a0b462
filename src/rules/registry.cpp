/*
 * Builds the default registry by expanding the rule list once, pushing one newly made instance of
 * each rule type in list order.
 */
#include "rules/registry.hpp"

#include <memory>

#include "rules/rule_list.hpp"

namespace orvel {

ValidatorRegistry build_default_validators() {
  ValidatorRegistry registry;
  auto& v = registry.validators;
  v.reserve(kDefaultValidatorCount);
#define ORVEL_REGISTRY_ADD(POSITION, TYPE, ID) v.push_back(std::make_unique<TYPE>());
  ORVEL_RULE_LIST(ORVEL_REGISTRY_ADD)
#undef ORVEL_REGISTRY_ADD
  return registry;
}

}  // namespace orvel
