// Fare media rules: a name for transit cards and mobile apps, and no two
// fare media with the same name and type.
#pragma once

#include "rules/rule_list.hpp"
