#include "util/parallel.hpp"

#include <tbb/info.h>

namespace orvel {

std::size_t pool_concurrency() {
  const int n = tbb::info::default_concurrency();
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace orvel
