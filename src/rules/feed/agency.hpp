// Agency rules: the agency_id requirement, time zones and languages that
// agree, agencies no route names, and phone numbers with too few digits.
#pragma once

#include "engine/validator.hpp"

namespace orvel {

ORVEL_DECLARE_RULE(AgencyConsistencyValidator, "agency_consistency")
// Thorough mode only.
ORVEL_DECLARE_RULE(UnusedAgencyValidator, "unused_agency")
// Google rules only.
ORVEL_DECLARE_RULE(AgencyPhoneFormatValidator, "agency_phone_format")

}  // namespace orvel
