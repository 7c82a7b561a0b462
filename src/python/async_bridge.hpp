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
// after a few seconds. A nested job (a call made inside a progress callback)
// starts at once.
void submit_blocking(std::function<void()> job, bool nested);

// The asynchronous side of the interpreter's exit, called by the module's
// exit hook under the interpreter lock, once the exit has begun: the road is
// closed (later calls raise RuntimeError, blocking threads touch Python no
// more), the module lets go of the Python objects of every pending call, and
// a call made inside a progress callback first completes with ValueError
// "Task join error: task {id} was cancelled", so that a callback waiting for
// it returns. Nothing is waited for.
void async_at_exit();

// The asynchronous side of a forked child, called from the module's fork
// hook under the interpreter lock: a fresh pool (also when a fork hook of
// another library uses the module first), and every call still pending at
// the fork completes with ValueError "Task join error: task {id} was
// cancelled", since its validation stayed in the parent. A child forked
// inside a progress callback goes on with that run on its one thread, and
// exits once the run is over, with its exit handlers run and its output
// flushed. Nothing is done before a fork, and nothing is held across one.
void async_after_fork_in_child();

}  // namespace orvel::py
