// Frequency rules: each frequencies.txt range is ordered and not empty, the
// ranges of one trip do not overlap, and a headway above an hour is flagged.
#pragma once

#include "rules/rule_list.hpp"
