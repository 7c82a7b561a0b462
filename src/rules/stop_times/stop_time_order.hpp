// Stop-time order rules: a stop_sequence must not repeat within a trip, and
// a trip's stop times must be stored together and in stop_sequence order.
#pragma once

#include "rules/rule_list.hpp"
