// Telling this process from the processes it was forked from, and from those
// it forks.
//
// State that belongs to one process (threads it started, a pool they serve,
// calls they run) is copied by fork() into a child that has none of those
// threads, and the child must never use it. A process id alone does not tell
// the child: once the owner has ended, a descendant may be given its id
// back (the ids wrap around, or are set on purpose in a pid namespace). So
// the identity below also counts the forks made through the C library since
// the module was loaded: a handler the C library runs in every child of
// fork(), whatever program or library forks, adds one there before anything
// else of ours runs. Two processes of one lineage never share both the count
// and the id.
//
// The handler is installed when the module is loaded, before any of its
// threads exist. It does nothing in the parent and nothing before a fork.
#pragma once

#include <cstdint>

namespace orvel {

// This process's identity: never 0, the same on every thread, different in
// every process forked from it (and in its descendants), also one that has
// the same process id.
std::uint64_t this_process() noexcept;

}  // namespace orvel
