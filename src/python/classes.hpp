// The module's three read-only classes: ValidationResult, Notice and
// ProgressInfo. Each instance holds one native record, moved in when the
// object is created and dropped with it. A Notice's record is a reference to
// one notice stored in a ValidationResult, with a strong reference to that
// result object; the notice's texts and context are read from it on demand.
#pragma once

#include "python/py_util.hpp"
#include "python/run_driver.hpp"

namespace orvel::py {

// The type objects, created once on first use and kept for the process.
// NULL with the error set when creation fails.
PyObject* notice_type();
PyObject* progress_info_type();
PyObject* validation_result_type();

// New objects taking over the record. When the interpreter cannot allocate,
// the record is dropped and the call throws (panic exception). Notice objects
// are made only by a ValidationResult's getters and methods: each refers to
// one of the result's stored notices.
Ref progress_info_into_py(ProgressRecord record);
Ref validation_result_into_py(RunResult record);

}  // namespace orvel::py
