// The core validation as the run driver sees it in production: the default
// rule registry and the core entry, without a progress sink.
#pragma once

#include <memory>

#include "python/run_driver.hpp"

namespace orvel::py {

std::unique_ptr<CoreEntry> make_default_core();

}  // namespace orvel::py
