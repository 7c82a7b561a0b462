#include "util/process_identity.hpp"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

namespace orvel {

namespace {

// The forks through the C library between the module's load and this
// process. Only the child's one thread writes it, in the handler, before it
// runs anything else; 2^32 forks, one inside the other, never happen.
constinit std::atomic<std::uint32_t> g_forks{0};

void count_fork_in_child() noexcept {
  g_forks.store(g_forks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Installed at load. Should the C library have no room for the handler, the
// process id still tells every child whose ancestors are alive.
[[maybe_unused]] const bool g_fork_counted =
    ::pthread_atfork(nullptr, nullptr, count_fork_in_child) == 0;

}  // namespace

std::uint64_t this_process() noexcept {
  // A process id is positive and below 2^22 on Linux: the identity is never 0.
  return static_cast<std::uint64_t>(g_forks.load(std::memory_order_relaxed)) << 32 |
         static_cast<std::uint32_t>(::getpid());
}

}  // namespace orvel
