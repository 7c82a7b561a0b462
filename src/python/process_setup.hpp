// What the module sets up once per process.
#pragma once

namespace orvel::py {

// Called by both entry points at the start of every run, on the calling
// thread, holding the interpreter lock; the first call does the work.
//
// Libraries that set themselves up on first use read the environment then.
// Left to themselves they would do so on a worker thread, where getenv is
// not safe against a setenv of another thread (Python's os.environ writes
// run under the interpreter lock, so reading it here is safe): the worker
// pool and ICU's UTS-46 data are set up here instead.
void prepare_process();

}  // namespace orvel::py
