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

}  // namespace orvel::py
