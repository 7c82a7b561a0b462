// Presence and required-content rules: the files a feed needs are there, and
// required tables and identifier columns are not empty.
#pragma once

#include "rules/rule_list.hpp"

namespace orvel {


}  // namespace orvel
