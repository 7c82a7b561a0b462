#include "python/process_setup.hpp"

#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "checks/column_specs.hpp"
#include "checks/idna.hpp"
#include "checks/known_codes.hpp"
#include "notice/notice_metadata.hpp"
#include "notice/spec_compliance.hpp"
#include "python/async_bridge.hpp"
#include "python/py_util.hpp"
#include "util/parallel.hpp"

namespace orvel::py {

namespace {

bool g_prepared = false;

// The interpreters whose os.register_at_fork holds the module's hook, by
// number (never reused in a process). Python keeps fork hooks per
// interpreter and runs those of the interpreter that forks, so each
// interpreter that validates registers them in its own list. Read and
// changed under the interpreter lock; never destroyed.
std::vector<std::int64_t>* g_hooked_interpreters = new std::vector<std::int64_t>();

// Whether the exit hook is registered; under the interpreter lock.
bool g_exit_hook_registered = false;

PyObject* exit_hook(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    begin_exit();
    async_at_exit();
    return Py_NewRef(Py_None);
  });
}

PyMethodDef g_exit_def = {"_gtfs_orvel_shutdown", exit_hook, METH_NOARGS, nullptr};

PyObject* after_fork_in_child(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    adopt_pool_after_fork();
    async_after_fork_in_child();
    return Py_NewRef(Py_None);
  });
}

PyMethodDef g_child_def = {"_gtfs_orvel_after_fork_in_child", after_fork_in_child, METH_NOARGS,
                           nullptr};

// Registers the hook with the calling thread's interpreter, once.
void register_fork_hook() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) throw ErrorAlreadySet{};
  for (const std::int64_t hooked : *g_hooked_interpreters) {
    if (hooked == interpreter) return;
  }
  g_hooked_interpreters->reserve(g_hooked_interpreters->size() + 1);
  Ref os(PyImport_ImportModule("os"));
  if (!os) throw ErrorAlreadySet{};
  Ref register_at_fork(PyObject_GetAttrString(os.get(), "register_at_fork"));
  if (!register_at_fork) throw ErrorAlreadySet{};
  Ref kwargs(PyDict_New());
  if (!kwargs) throw ErrorAlreadySet{};
  Ref hook(PyCFunction_NewEx(&g_child_def, nullptr, nullptr));
  if (!hook || PyDict_SetItemString(kwargs.get(), "after_in_child", hook.get()) < 0) {
    throw ErrorAlreadySet{};
  }
  Ref no_args(PyTuple_New(0));
  if (!no_args) throw ErrorAlreadySet{};
  Ref done(PyObject_Call(register_at_fork.get(), no_args.get(), kwargs.get()));
  if (!done) throw ErrorAlreadySet{};
  g_hooked_interpreters->push_back(interpreter);
}

}  // namespace

void register_exit_hook() {
  if (g_exit_hook_registered || !in_main_interpreter()) return;
  // Until the hook is registered, a thread that the interpreter ends here
  // would still release what it holds: the references are given back by
  // hand on the way out, and a forced unwind lets them go unreleased.
  PyObject* atexit = PyImport_ImportModule("atexit");
  if (atexit == nullptr) throw ErrorAlreadySet{};
  PyObject* hook = PyCFunction_NewEx(&g_exit_def, nullptr, nullptr);
  PyObject* done = hook != nullptr ? PyObject_CallMethod(atexit, "register", "O", hook) : nullptr;
  const bool registered = done != nullptr;
  Py_XDECREF(done);
  Py_XDECREF(hook);
  Py_DECREF(atexit);
  if (!registered) throw ErrorAlreadySet{};
  g_exit_hook_registered = true;
}

bool in_main_interpreter() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) throw ErrorAlreadySet{};
  return interpreter == 0;
}

void prepare_process() {
  register_exit_hook();
  // A forked child takes its worker pool over as the fork left it, also when
  // the fork ran none of the module's hooks (made by an interpreter that
  // never validated, while another one did) or when a fork hook of another
  // library validates before the module's own ran.
  adopt_pool_after_fork();
  if (!g_prepared) {
    prepare_pool();
    // The converter, the header vocabulary, the process-wide sets and the
    // parsed notice documents are built here as well: on first use they
    // would be built on a worker thread, and a fork at that moment would
    // leave the child waiting for ever on an initialisation whose thread it
    // does not have. A failure here is left to the rules that use them,
    // which fail the same way and report it.
    try {
      prepare_uts46();
    } catch (const std::exception&) {
    }
    try {
      (void)all_column_specs();
      (void)valid_timezone_set();
      (void)currency_code_set();
      (void)notice_metadata();
      (void)spec_revision_label();
      (void)canonical_baseline_label();
    } catch (const std::exception&) {
    }
    g_prepared = true;
  }
  register_fork_hook();
}

}  // namespace orvel::py
