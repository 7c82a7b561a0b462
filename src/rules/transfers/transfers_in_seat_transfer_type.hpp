// In-seat transfers: the two routes share a mode, and each side names its
// trip, names no station, and sits where the from trip ends and the to trip
// starts.
#pragma once

#include "rules/transfers/transfers.hpp"
