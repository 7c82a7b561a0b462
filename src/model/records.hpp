#pragma once

// All 31 record types and their readers.

#include "model/records_core.hpp"
#include "model/records_fares.hpp"
#include "model/records_flex.hpp"
#include "model/records_meta.hpp"
#include "model/records_schedule.hpp"
