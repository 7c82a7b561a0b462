// Service windows: long gaps in a service and ends far in the future;
// services that all start in the future; service windows against the
// validity period of feed_info.txt.
#pragma once

#include "rules/rule_list.hpp"
