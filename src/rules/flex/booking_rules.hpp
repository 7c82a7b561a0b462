// Booking rule fields: which prior-notice fields a booking type forbids or
// needs, and how the prior-notice fields constrain one another.
#pragma once

#include "rules/rule_list.hpp"
