// Conversion of a JsonValue into new Python objects (interpreter lock held).
#pragma once

#include "python/py_util.hpp"
#include "util/json_value.hpp"

namespace orvel::py {

// null -> None, bool -> bool, Unsigned up to 2^63 - 1 -> int and above it ->
// float (the nearest double), Signed -> int, Float -> float, string -> str,
// array -> list, object -> dict with keys inserted in ascending byte order.
// A list append or dict insertion that fails is cleared and that element left
// out. When the interpreter cannot create an object, its error is reported as
// unraisable and the call throws, which the barrier turns into the panic
// exception.
Ref json_to_py(const JsonValue& value);

}  // namespace orvel::py
