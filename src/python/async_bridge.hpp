// validate_async: the run driver on a native thread, bridged to a future of
// the caller's running asyncio loop.
#pragma once

#include <functional>

#include "python/py_util.hpp"

namespace orvel::py {

// The module function (positional and keyword arguments).
PyObject* fn_validate_async(PyObject* module, PyObject* args, PyObject* kwargs);

// A small pool of detached native threads, created on first use and never
// destroyed. A job starts at once: on a waiting idle thread, else on a new
// one, so concurrent calls never queue behind each other.
void submit_blocking(std::function<void()> job);

}  // namespace orvel::py
