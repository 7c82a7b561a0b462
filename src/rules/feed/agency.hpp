// Agency rules: the agency_id requirement, time zones and languages that
// agree, agencies no route names, and phone numbers with too few digits.
#pragma once

#include "rules/rule_list.hpp"

namespace orvel {


}  // namespace orvel
