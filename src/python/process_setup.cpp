#include "python/process_setup.hpp"

#include <exception>
#include <utility>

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
// What stop_pool_before_fork said, for the child's hook.
bool g_pool_stopped = false;

PyObject* before_fork(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    // The idle threads end first: a thread that ran a validation stays
    // attached to the worker pool until it ends, which keeps the pool from
    // stopping.
    async_before_fork();
    g_pool_stopped = stop_pool_before_fork();
    return Py_NewRef(Py_None);
  });
}

PyObject* after_fork_in_parent(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    pool_after_fork_in_parent();
    return Py_NewRef(Py_None);
  });
}

PyObject* after_fork_in_child(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    pool_after_fork_in_child(g_pool_stopped);
    async_after_fork_in_child();
    return Py_NewRef(Py_None);
  });
}

PyMethodDef g_before_def = {"_gtfs_orvel_before_fork", before_fork, METH_NOARGS, nullptr};
PyMethodDef g_parent_def = {"_gtfs_orvel_after_fork_in_parent", after_fork_in_parent,
                            METH_NOARGS, nullptr};
PyMethodDef g_child_def = {"_gtfs_orvel_after_fork_in_child", after_fork_in_child, METH_NOARGS,
                           nullptr};

void register_fork_hooks() {
  Ref os(PyImport_ImportModule("os"));
  if (!os) throw ErrorAlreadySet{};
  Ref register_at_fork(PyObject_GetAttrString(os.get(), "register_at_fork"));
  if (!register_at_fork) throw ErrorAlreadySet{};
  Ref kwargs(PyDict_New());
  if (!kwargs) throw ErrorAlreadySet{};
  const std::pair<const char*, PyMethodDef*> hooks[] = {
      {"before", &g_before_def},
      {"after_in_parent", &g_parent_def},
      {"after_in_child", &g_child_def},
  };
  for (const auto& [name, def] : hooks) {
    Ref hook(PyCFunction_NewEx(def, nullptr, nullptr));
    if (!hook || PyDict_SetItemString(kwargs.get(), name, hook.get()) < 0) {
      throw ErrorAlreadySet{};
    }
  }
  Ref no_args(PyTuple_New(0));
  if (!no_args) throw ErrorAlreadySet{};
  Ref done(PyObject_Call(register_at_fork.get(), no_args.get(), kwargs.get()));
  if (!done) throw ErrorAlreadySet{};
}

}  // namespace

void prepare_process() {
  if (g_prepared) return;
  prepare_pool();
  // The converter, the header vocabulary, the process-wide sets and the
  // parsed notice documents are built here as well: on first use they would be built on a worker
  // thread, and a fork at that moment would leave the child waiting for ever
  // on an initialisation whose thread it does not have. A failure here is
  // left to the rules that use them, which fail the same way and report it.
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
  register_fork_hooks();
  g_prepared = true;
}

}  // namespace orvel::py
