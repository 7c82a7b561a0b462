// Pickup and drop-off windows of flexible service: the pickup and drop-off
// types a window allows, complete and ordered windows without fixed times,
// booking rules for windows served by phoning the agency, and no windows on
// routes with continuous stopping.
#pragma once

#include "rules/rule_list.hpp"
