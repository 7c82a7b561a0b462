// validate_async: the run driver on a native thread, bridged to a future of
// the caller's running asyncio loop.
#pragma once

#include <functional>

#include "python/py_util.hpp"

namespace orvel::py {

// The module function (positional and keyword arguments).
PyObject* fn_validate_async(PyObject* module, PyObject* args, PyObject* kwargs);

// Runs a job on the process-wide blocking pool (see blocking_pool.hpp):
// created on first use and never destroyed; at most one validation per
// hardware thread runs at once, the rest wait in order, and idle threads end
// after a few seconds.
void submit_blocking(std::function<void()> job);

// The asynchronous side around fork(), called from the module's fork hooks
// under the interpreter lock. Before: the pool's idle threads end (so that
// nothing they hold keeps the worker pool from stopping). In the child: a
// fresh pool and shutdown state (also when a fork hook of another library
// uses the module first), and every call still pending at the fork
// completes with ValueError "Task join error: task {id} was cancelled",
// since its validation stayed in the parent. A child forked inside a
// progress callback goes on with that run on its one thread, and exits once
// the run is over, with its exit handlers run and its output flushed.
// Nothing is held across the fork.
void async_before_fork();
void async_after_fork_in_child();

}  // namespace orvel::py
