// Fare transfer rule rules: duration_limit and duration_limit_type given
// together, and transfer_count given, and valid, exactly when a transfer
// stays within one leg group.
#pragma once

#include "rules/rule_list.hpp"
