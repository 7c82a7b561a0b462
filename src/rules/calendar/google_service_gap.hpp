// Service gaps (Google rules): runs of 13 or more days on which no service of
// the feed runs.
#pragma once

#include "rules/rule_list.hpp"
