// What the module sets up once per process, and how it keeps its threads'
// state sound across fork().
#pragma once

namespace orvel::py {

// Called by both entry points at the start of every run, on the calling
// thread, holding the interpreter lock; the first call does the work.
//
// Libraries that set themselves up on first use read the environment then.
// Left to themselves they would do so on a worker thread, where getenv is
// not safe against a setenv of another thread (Python's os.environ writes
// run under the interpreter lock, so reading it here is safe): the worker
// pool and ICU's UTS-46 data are set up here instead, and so are the sets of
// time-zone names and currency codes.
//
// It also registers the module's fork hook with os.register_at_fork of the
// calling thread's interpreter, once per interpreter (Python keeps fork
// hooks per interpreter and runs those of the interpreter that forks; a fork
// made in C, typically followed by an exec, costs nothing). It runs in the
// child only: the child's asynchronous road starts afresh, and its worker
// pool starts afresh if the parent never used its own, else the child
// validates on its calling thread alone (see util/parallel.hpp). A child
// whose fork ran no hook (an interpreter that never validated forked while
// another one had validated) finds out when it first validates. Nothing is
// done before a fork, nothing is held across one, and a validation never
// waits for one: so the fork hooks of other libraries may run before or
// after the module's, validate, or wait for a validation of another thread.
//
// Registers the module's exit hook first (see register_exit_hook).
//
// Throws ErrorAlreadySet when registering a hook fails.
void prepare_process();

// Registers the module's exit hook with the main interpreter's atexit, once
// per process; nothing in another interpreter. Every function of the module
// that makes Python objects calls it before anything else that may run
// Python code (validate and validate_async through prepare_process), so an
// exit handler registered before the module's first call runs after the
// hook. The hook marks the interpreter's exit as begun (see Ref in
// py_util.hpp: from then on a thread the interpreter ends releases no
// reference), then ends the asynchronous road (async_at_exit). A forked
// child keeps the hook as its interpreter's atexit list does.
//
// Throws ErrorAlreadySet when registering the hook fails.
void register_exit_hook();

// Whether the calling thread runs in the main interpreter, the one that
// Python numbers 0.
bool in_main_interpreter();

}  // namespace orvel::py
