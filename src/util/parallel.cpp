#include "util/parallel.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>

namespace orvel {

namespace {

// Keeps the pool's library set up for the life of the process.
tbb::task_scheduler_handle* g_handle = nullptr;

}  // namespace

std::size_t pool_concurrency() {
  const int n = tbb::info::default_concurrency();
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

void prepare_pool() {
  if (g_handle != nullptr) return;
  g_handle = new tbb::task_scheduler_handle(tbb::attach{});
  // One trivial task takes the library through the rest of its one-time
  // setup (the profiling hooks', the task allocator's) on this thread.
  tbb::task_group group;
  group.run([] {});
  group.wait();
}

}  // namespace orvel
