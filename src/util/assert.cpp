/*
 * Reports a broken internal invariant on stderr, with its file, line and condition text, then
 * aborts the process.
 */
#include "util/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace orvel {

void assertion_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "gtfs_orvel: internal invariant broken at %s:%d: %s\n", file, line,
               condition);
  std::abort();
}

}  // namespace orvel
