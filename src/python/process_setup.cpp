#include "python/process_setup.hpp"

#include <exception>

#include "checks/idna.hpp"
#include "util/parallel.hpp"

namespace orvel::py {

namespace {

bool g_prepared = false;

}  // namespace

void prepare_process() {
  if (g_prepared) return;
  prepare_pool();
  try {
    prepare_uts46();
  } catch (const std::exception&) {
    // The rules that need the converter fail the same way and report it.
  }
  g_prepared = true;
}

}  // namespace orvel::py
