#include "python/async_bridge.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "python/blocking_pool.hpp"
#include "python/classes.hpp"
#include "python/core_entry.hpp"
#include "python/process_setup.hpp"
#include "python/run_driver.hpp"
#include "util/process_identity.hpp"

namespace orvel::py {

namespace {

// ---- the threads ------------------------------------------------------------------------

// Process-lifetime objects: allocated once and never destroyed, so nothing
// is pulled away from a running thread by static destructors at exit. The
// pool is created by the first asynchronous run.
BlockingPool* g_blocking_pool = nullptr;

// ---- the process the threads belong to ----------------------------------------------------
//
// A forked child has none of the parent's threads: the blocking pool it
// copied is not the child's. The child drops its copy (never touching it:
// its lock may be held for good) the first time the module is used there
// under the interpreter lock, whichever of the fork hooks of Python's
// libraries runs first: a validation started by an earlier hook finds a
// fresh pool. The process is told by its identity (this_process()), which a
// descendant that got this process's id back does not share.
std::uint64_t g_owner = this_process();

void adopt_process() {
  const std::uint64_t now = this_process();
  if (now == g_owner) return;
  g_owner = now;
  g_blocking_pool = nullptr;
}

// The pool of this process, made when first needed; under the interpreter
// lock.
BlockingPool* blocking_pool() {
  adopt_process();
  if (g_blocking_pool == nullptr) {
    g_blocking_pool = new BlockingPool(default_blocking_thread_bound(), kBlockingIdleTimeout);
  }
  return g_blocking_pool;
}

std::atomic<std::uint64_t>* task_counter() {
  static auto* counter = new std::atomic<std::uint64_t>(1);
  return counter;
}

// ---- interpreter shutdown -------------------------------------------------------------
//
// The asynchronous road is offered in the main interpreter only, which
// outlives every call made in it up to its exit. When it exits, calls may
// still be running (a call whose awaiting task timed out or was cancelled
// goes on in its native thread). The module's exit hook (process_setup.hpp)
// then ends the asynchronous road (async_at_exit):
// - the road is closed: a call made from then on by a later exit handler
//   raises RuntimeError, one made on another thread (in the short while
//   before the interpreter ends it) is left pending and never runs, and a
//   blocking thread never touches Python again (it looks before it takes the
//   interpreter lock, and again once it holds it, since the hook runs under
//   that lock: the second look is the one that counts);
// - every reference the module holds to the Python objects of the calls
//   still pending is dropped (the program's objects are finalized as without
//   the module); a call made inside a progress callback, which the callback
//   may be waiting for on a loop of its own, first completes with the
//   cancellation text through that loop, so that the callback can return;
//   the others are left to whoever awaits them, as the exit leaves them;
// - nothing is waited for: a validation still running finishes its native
//   work, or ends with the process.
// A thread that is inside a progress callback when the interpreter finalizes
// is one of the interpreter's daemon threads: the interpreter ends it when
// it asks for the lock, by a forced unwind, through which its references go
// unreleased (see Ref).

// ---- the blocking threads' thread states ------------------------------------------------
//
// A blocking thread needs an interpreter thread state to take the lock. It
// makes one when its job first needs the interpreter and drops it when the
// job ends. Making and deleting a thread state take the interpreter's own
// lock on its list of states; a fork while another thread holds that lock
// leaves the child waiting for it for ever, inside the interpreter's own
// code that runs after the fork. A fork is made under the interpreter lock,
// so a thread that takes the list lock only while it holds the interpreter
// lock is never inside it at a fork, and nothing needs to be held across a
// fork (a fork hook of any library may wait for work of these threads):
// - the caller of validate_async makes a `bootstrap` state for the call's
//   job, under its interpreter lock;
// - the job's thread takes the interpreter lock with it the first time,
//   makes its own state while it holds the lock (the interpreter then knows
//   that state as this thread's, which PyGILState_Ensure in a progress
//   callback relies on), swaps to it and deletes the bootstrap state;
// - at the job's end PyGILState_Release, holding the lock, clears and
//   deletes the thread's own state and gives the lock up (a state made by
//   PyThreadState_New counts one PyGILState_Ensure).

// This thread's state while its job has one.
thread_local PyThreadState* t_thread_state = nullptr;

// Takes the interpreter lock on a blocking thread, making the thread's
// state first when it has none, with the job's bootstrap state (consumed
// then). Only through enter_python (below), or in a forked child.
void lock_interpreter(PyThreadState*& bootstrap) {
  if (t_thread_state != nullptr) {
    PyEval_RestoreThread(t_thread_state);
    return;
  }
  if (bootstrap == nullptr) throw std::bad_alloc();
  PyEval_RestoreThread(bootstrap);
  PyThreadState* own = PyThreadState_New(PyThreadState_GetInterpreter(bootstrap));
  if (own == nullptr) {
    PyEval_SaveThread();  // the bootstrap state stays for another try
    throw std::bad_alloc();
  }
  PyThreadState_Swap(own);
  PyThreadState_Clear(bootstrap);
  PyThreadState_Delete(bootstrap);
  bootstrap = nullptr;
  t_thread_state = own;
}

void unlock_interpreter() { PyEval_SaveThread(); }

// Ends the job's use of the interpreter, holding the lock: the thread's
// state is cleared and deleted, and the lock given up.
void drop_thread_state() {
  t_thread_state = nullptr;
  PyGILState_Release(PyGILState_UNLOCKED);
}

// A bootstrap state that no job took: deleted by the caller, which holds the
// interpreter lock.
void delete_unused_state(PyThreadState*& state) {
  if (state == nullptr) return;
  PyThreadState_Clear(state);
  PyThreadState_Delete(state);
  state = nullptr;
}

// ---- interned names ---------------------------------------------------------------------

PyObject* interned(PyObject*& slot, const char* text) {
  if (slot == nullptr) {
    slot = PyUnicode_InternFromString(text);
    if (slot == nullptr) throw ErrorAlreadySet{};
  }
  return slot;
}

PyObject* g_name_cancelled = nullptr;
PyObject* g_name_done = nullptr;
PyObject* g_name_set_result = nullptr;
PyObject* g_name_set_exception = nullptr;
PyObject* g_name_call_soon_threadsafe = nullptr;
PyObject* g_name_create_future = nullptr;
PyObject* g_name_add_done_callback = nullptr;
PyObject* g_name_context = nullptr;

// ---- the shared state of one call --------------------------------------------------------

struct AsyncCall {
  std::atomic<bool> cancelled{false};
  // Strong references, dropped under the interpreter lock by the completion
  // or by the exit hook. The destructor never touches Python.
  PyObject* loop = nullptr;
  PyObject* future = nullptr;
  PyObject* context = nullptr;
  PyObject* callback = nullptr;
  std::uint64_t task_id = 0;
  RunRequest request;
  // A thread state of the caller's interpreter, made by the caller, with
  // which the blocking thread first takes the interpreter lock (see above);
  // consumed then. In a forked child it belongs to the interpreter's list no
  // more: a call pending at the fork never runs there.
  PyThreadState* bootstrap = nullptr;
  // The process that made the call: a call of another process is one that
  // was pending when this process was forked from it (this_process()).
  std::uint64_t process = 0;
  // Made inside a progress callback, on its thread: the callback may wait
  // for it (see BlockingPool).
  bool nested = false;
};

// Takes the interpreter lock for the call's blocking thread, unless the
// interpreter is shutting down: false then, with nothing of Python touched
// after the exit hook has run and the lock not held.
bool enter_python(AsyncCall& call) {
  if (g_exit_begun.load()) return false;
  lock_interpreter(call.bootstrap);
  if (!g_exit_begun.load()) return true;
  unlock_interpreter();
  return false;
}

// The calls whose future is still to be completed, in the order they were
// made. Changed only under the interpreter lock, so a forked child (whose
// forking thread held the lock) finds it whole.
std::vector<std::shared_ptr<AsyncCall>>* g_pending_calls =
    new std::vector<std::shared_ptr<AsyncCall>>();

void forget_pending(const AsyncCall& call) {
  auto& pending = *g_pending_calls;
  const auto it =
      std::find_if(pending.begin(), pending.end(),
                   [&call](const std::shared_ptr<AsyncCall>& p) { return p.get() == &call; });
  if (it != pending.end()) pending.erase(it);
}

void capsule_destructor(PyObject* capsule) {
  delete static_cast<std::shared_ptr<AsyncCall>*>(PyCapsule_GetPointer(capsule, "gtfs_orvel.call"));
}

// The future's done callback: notes a cancellation.
PyObject* on_done(PyObject* capsule, PyObject* future) {
  return barrier<PyObject*>(nullptr, [&] {
    auto* call =
        static_cast<std::shared_ptr<AsyncCall>*>(PyCapsule_GetPointer(capsule, "gtfs_orvel.call"));
    if (call == nullptr) throw ErrorAlreadySet{};
    Ref cancelled(
        PyObject_CallMethodObjArgs(future, interned(g_name_cancelled, "cancelled"), nullptr));
    if (!cancelled) throw ErrorAlreadySet{};
    const int truth = PyObject_IsTrue(cancelled.get());
    if (truth < 0) throw ErrorAlreadySet{};
    if (truth == 1) (*call)->cancelled.store(true);
    return Py_NewRef(Py_None);
  });
}

PyMethodDef g_on_done_def = {"_on_done", on_done, METH_O, nullptr};

// Runs on the loop's thread: completes the future unless it is done already
// (a cancellation may land between scheduling and running this).
PyObject* set_unless_cancelled(PyObject*, PyObject* args) {
  return barrier<PyObject*>(nullptr, [&] {
    PyObject* future = nullptr;
    PyObject* value = nullptr;
    PyObject* is_error = nullptr;
    if (!PyArg_ParseTuple(args, "OOO", &future, &value, &is_error)) throw ErrorAlreadySet{};
    Ref done(PyObject_CallMethodObjArgs(future, interned(g_name_done, "done"), nullptr));
    if (!done) throw ErrorAlreadySet{};
    const int finished = PyObject_IsTrue(done.get());
    if (finished < 0) throw ErrorAlreadySet{};
    if (finished == 1) return Py_NewRef(Py_None);
    PyObject* method = PyObject_IsTrue(is_error) == 1
                           ? interned(g_name_set_exception, "set_exception")
                           : interned(g_name_set_result, "set_result");
    Ref r(PyObject_CallMethodObjArgs(future, method, value, nullptr));
    if (!r) throw ErrorAlreadySet{};
    return Py_NewRef(Py_None);
  });
}

PyMethodDef g_set_def = {"_set_unless_cancelled", set_unless_cancelled, METH_VARARGS, nullptr};

PyObject* g_set_function = nullptr;

PyObject* set_function() {
  if (g_set_function == nullptr) {
    g_set_function = PyCFunction_NewEx(&g_set_def, nullptr, nullptr);
    if (g_set_function == nullptr) throw ErrorAlreadySet{};
  }
  return g_set_function;
}

// The pending Python error as an exception instance (the error is cleared).
Ref fetch_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref(value);
}

// A new exception instance of `type` with a text argument.
Ref exception_instance(PyObject* type, std::string_view message) {
  Ref text = feed_text(message);
  Ref args(PyTuple_Pack(1, text.get()));
  if (!args) throw ErrorAlreadySet{};
  Ref instance(PyObject_Call(type, args.get(), nullptr));
  if (!instance) throw ErrorAlreadySet{};
  return instance;
}

// ---- a fork inside a progress callback ----------------------------------------------------
//
// A progress callback runs on a blocking thread, and it may fork. The child
// then has that thread alone: the callback returns into the run, which goes
// on in the child, and the thread is the child's only one. Two things keep
// such a child sound. Its thread state is kept for the rest of the child's
// life (the interpreter cannot make a fresh one for it there: the state it
// would reuse still counts as taken by the parent's main thread). And once
// the run is over the thread does not return to the pool it came from (a
// copy whose lock may be held for good by a thread that stayed behind): it
// ends the child as a program ends, with its exit handlers run and its
// output flushed.

// Whether this thread is inside a progress callback.
thread_local bool t_in_callback = false;

// The progress callback of the job this thread runs (borrowed from its
// call), for the fork hook of a child forked inside it.
thread_local PyObject* t_callback = nullptr;

// Set in a child forked inside a progress callback, by the fork hook that
// runs there.
bool g_forked_in_callback = false;

// Marks the thread as inside a progress callback: a validate_async call
// made here is nested in the run (see BlockingPool), and a fork made here is
// a fork inside a callback (see above).
class CallbackScope {
 public:
  CallbackScope() noexcept { t_in_callback = true; }
  ~CallbackScope() { t_in_callback = false; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

// Calls `name` of the module `module` without arguments; false when that
// fails (the error is cleared).
bool call_module_function(const char* module, const char* name) {
  Ref m(PyImport_ImportModule(module));
  Ref done = m ? Ref(PyObject_CallMethod(m.get(), name, nullptr)) : Ref();
  PyErr_Clear();
  return static_cast<bool>(done);
}

// Flushes sys.<name>, if it is there; false when flushing fails.
bool flush_stream(const char* name) {
  PyObject* stream = PySys_GetObject(name);  // borrowed
  if (stream == nullptr || stream == Py_None) return true;
  Ref done(PyObject_CallMethod(stream, "flush", nullptr));
  PyErr_Clear();
  return static_cast<bool>(done);
}

// Ends a child forked inside a progress callback, on its one thread, once
// its run is over: the exit handlers run, the standard streams are flushed
// (status 120 when that fails, as the interpreter exits then) and the
// process exits.
[[noreturn]] void end_callback_child(PyThreadState*& bootstrap) {
  lock_interpreter(bootstrap);
  call_module_function("atexit", "_run_exitfuncs");
  const bool flushed = flush_stream("stdout") && flush_stream("stderr");
  std::fflush(nullptr);
  ::_exit(flushed ? 0 : 120);
}

// ---- the blocking side ----------------------------------------------------------------------

class AsyncHost final : public RunHost {
 public:
  explicit AsyncHost(AsyncCall& call) : call_(&call), callback_(call.callback) {}

  void report_progress(ProgressRecord record) override {
    if (callback_ == nullptr) return;
    try {
      if (!enter_python(*call_)) return;
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      return;  // no thread state could be made: the stage goes unreported
    }
    try {
      // The callback is held for the call: the exit hook may drop the
      // call's own reference while the callback runs.
      Ref callback = Ref::borrow(callback_);
      Ref info = progress_info_into_py(std::move(record));
      Ref args(PyTuple_Pack(1, info.get()));
      if (args) {
        const CallbackScope scope;
        Ref ignored(PyObject_Call(callback.get(), args.get(), nullptr));
      }
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
    PyErr_Clear();
    unlock_interpreter();
  }

  void release_lock() override {}
  void reacquire_lock() override {}

  // This thread runs without the interpreter lock: it takes the lock for the
  // step. Once the interpreter is shutting down the run goes no further.
  void run_holding_lock(const std::function<void()>& step) override {
    if (!enter_python(*call_)) throw std::runtime_error("the interpreter is shutting down");
    try {
      step();
    } catch (...) {
      unlock_interpreter();
      throw;
    }
    unlock_interpreter();
  }

 private:
  AsyncCall* call_;
  // Borrowed from the call at the start: in a child forked inside the
  // callback, the call ends (letting go of its reference) while this run
  // goes on with the callback, which the fork hook keeps alive there.
  // Elsewhere the call holds it for as long as enter_python lets this run
  // use it.
  PyObject* callback_;
};

// Drops the call's Python references, under the interpreter lock: the call
// is over for Python.
void drop_references(AsyncCall& call) {
  Py_CLEAR(call.callback);
  Py_CLEAR(call.future);
  Py_CLEAR(call.loop);
  Py_CLEAR(call.context);
  forget_pending(call);
}

// Hands the outcome to the loop and drops the call's Python references.
// The caller holds the interpreter lock.
void deliver(AsyncCall& call, TaskOutcome outcome) {
  // Delivered already: in a child forked while its progress callback ran,
  // the fork hook ended the call, and the run goes on on the forking thread.
  if (call.future == nullptr) return;
  try {
    bool wanted = !call.cancelled.load();
    if (wanted) {
      Ref cancelled(PyObject_CallMethodObjArgs(call.future, interned(g_name_cancelled, "cancelled"),
                                               nullptr));
      wanted = cancelled && PyObject_IsTrue(cancelled.get()) == 0;
      PyErr_Clear();
    }
    if (wanted) {
      Ref value;
      bool is_error = false;
      try {
        if (outcome.result) {
          value = validation_result_into_py(std::move(*outcome.result));
        } else {
          value = exception_instance(PyExc_ValueError, outcome.error);
          is_error = true;
        }
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (const ErrorAlreadySet&) {
        value = fetch_exception();
        is_error = true;
      } catch (const std::exception& e) {
        PyErr_Clear();
        value = exception_instance(panic_exception_type(), e.what());
        is_error = true;
      }
      if (!value) value = Ref::borrow(PyExc_MemoryError);
      Ref args(PyTuple_Pack(4, set_function(), call.future, value.get(),
                            is_error ? Py_True : Py_False));
      Ref kwargs(PyDict_New());
      if (args && kwargs &&
          PyDict_SetItem(kwargs.get(), interned(g_name_context, "context"), call.context) == 0) {
        Ref method(PyObject_GetAttr(call.loop,
                                    interned(g_name_call_soon_threadsafe, "call_soon_threadsafe")));
        if (method) {
          // Fails when the loop is closed; nobody can await the future then.
          Ref handle(PyObject_Call(method.get(), args.get(), kwargs.get()));
        }
      }
    }
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
  PyErr_Clear();
  drop_references(call);
}

// Hands the outcome to the loop, under the interpreter lock, and ends the
// job's use of the interpreter. Once the interpreter is shutting down the
// exit hook has completed the call already, and nothing is touched.
void complete(AsyncCall& call, TaskOutcome outcome) {
  try {
    if (!enter_python(call)) return;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return;  // no thread state could be made: nothing can be delivered
  }
  deliver(call, std::move(outcome));
  // In a child forked inside a progress callback the state stays: the
  // thread ends the child with it.
  if (g_forked_in_callback) {
    unlock_interpreter();
  } else {
    drop_thread_state();
  }
}

void run_blocking(const std::shared_ptr<AsyncCall>& call) {
  // A call that the exit hook completed before its job started: its run
  // would go unseen.
  if (g_exit_begun.load()) return;
  TaskOutcome outcome;
  {
    AsyncHost host(*call);
    t_callback = call->callback;
    try {
      auto core = make_default_core();
      outcome = run_validation_task(call->task_id, call->request, *core, host);
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      // Only creating the core can fail here (memory); the run's own
      // failures are already in the outcome.
      outcome.error =
          join_failure_text(JoinFailure::Panicked, call->task_id, std::string(e.what()));
    } catch (...) {
      outcome.error = join_failure_text(JoinFailure::Panicked, call->task_id, std::nullopt);
    }
    t_callback = nullptr;
  }
  complete(*call, std::move(outcome));
  if (g_forked_in_callback) end_callback_child(call->bootstrap);
}

}  // namespace

void async_at_exit() {
  std::vector<std::shared_ptr<AsyncCall>> pending;
  pending.swap(*g_pending_calls);
  for (const std::shared_ptr<AsyncCall>& call : pending) {
    if (!call->nested) {
      // Whoever awaits it is left as the exit leaves it, as a daemon
      // thread would be.
      drop_references(*call);
      continue;
    }
    TaskOutcome outcome;
    outcome.error = join_failure_text(JoinFailure::Cancelled, call->task_id, std::nullopt);
    deliver(*call, std::move(outcome));
  }
}

void submit_blocking(std::function<void()> job, bool nested) {
  blocking_pool()->submit(std::move(job),
                          nested ? BlockingPool::Kind::Nested : BlockingPool::Kind::Bounded);
}

void async_after_fork_in_child() {
  // Forked inside a progress callback: the run goes on here (see above),
  // and calls its callback again, which the call's end below lets go of.
  if (t_in_callback) {
    g_forked_in_callback = true;
    Py_XINCREF(t_callback);
  }
  // The threads of the copied pool and of the runs in flight did not come
  // along (see adopt_process).
  adopt_process();
  // The calls whose validation did not come along end as cancelled tasks;
  // a call made here already, by a fork hook that ran before this one, is
  // this process's own.
  std::vector<std::shared_ptr<AsyncCall>> orphans;
  auto& pending = *g_pending_calls;
  for (auto it = pending.begin(); it != pending.end();) {
    if ((*it)->process != g_owner) {
      orphans.push_back(std::move(*it));
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::shared_ptr<AsyncCall>& call : orphans) {
    TaskOutcome outcome;
    outcome.error = join_failure_text(JoinFailure::Cancelled, call->task_id, std::nullopt);
    deliver(*call, std::move(outcome));
  }
}

PyObject* fn_validate_async(PyObject*, PyObject* args, PyObject* kwargs) {
  return barrier<PyObject*>(nullptr, [&]() -> PyObject* {
    static const char* kwlist[] = {"path", "country_code", "date", "on_progress", nullptr};
    PyObject* path = nullptr;
    PyObject* country_code = nullptr;
    PyObject* date = nullptr;
    PyObject* on_progress = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OOO:validate_async",
                                     const_cast<char**>(kwlist), &path, &country_code, &date,
                                     &on_progress)) {
      throw ErrorAlreadySet{};
    }
    if (!PyUnicode_Check(path)) argument_type_error("validate_async", "path", path, false);
    if (country_code != nullptr && country_code != Py_None && !PyUnicode_Check(country_code)) {
      argument_type_error("validate_async", "country_code", country_code, true);
    }
    if (date != nullptr && date != Py_None && !PyUnicode_Check(date)) {
      argument_type_error("validate_async", "date", date, true);
    }
    if (on_progress == Py_None) on_progress = nullptr;
    if (on_progress != nullptr && !PyCallable_Check(on_progress)) {
      Ref type_name(PyType_GetName(Py_TYPE(on_progress)));
      if (!type_name) throw ErrorAlreadySet{};
      PyErr_Format(PyExc_TypeError,
                   "validate_async() argument 'on_progress' must be callable or None, not %U",
                   type_name.get());
      throw ErrorAlreadySet{};
    }

    if (!in_main_interpreter()) {
      PyErr_SetString(PyExc_RuntimeError,
                      "validate_async() runs in the main interpreter only; "
                      "call validate() in a sub-interpreter");
      throw ErrorAlreadySet{};
    }
    // An exit handler that runs after the module's own, on the thread that
    // finalizes the interpreter, is told so at once.
    if (g_exit_begun.load() && on_exit_thread()) {
      PyErr_SetString(PyExc_RuntimeError,
                      "validate_async() cannot start a validation once the interpreter is "
                      "shutting down; call validate()");
      throw ErrorAlreadySet{};
    }

    RunRequest request;
    request.path = utf8_of(path);
    request.country_code = optional_str_argument("validate_async", "country_code", country_code);
    request.date = optional_str_argument("validate_async", "date", date);
    prepare_process();
    read_run_environment(request);

    Ref asyncio(PyImport_ImportModule("asyncio"));
    if (!asyncio) throw ErrorAlreadySet{};
    Ref loop(PyObject_CallMethod(asyncio.get(), "get_running_loop", nullptr));
    if (!loop) throw ErrorAlreadySet{};
    Ref contextvars(PyImport_ImportModule("contextvars"));
    if (!contextvars) throw ErrorAlreadySet{};
    Ref context(PyObject_CallMethod(contextvars.get(), "copy_context", nullptr));
    if (!context) throw ErrorAlreadySet{};
    Ref future(PyObject_CallMethodObjArgs(loop.get(), interned(g_name_create_future, "create_future"),
                                          nullptr));
    if (!future) throw ErrorAlreadySet{};

    auto call = std::make_shared<AsyncCall>();
    call->task_id = task_counter()->fetch_add(1);
    call->request = std::move(request);

    auto* holder = new std::shared_ptr<AsyncCall>(call);
    Ref capsule(PyCapsule_New(holder, "gtfs_orvel.call", capsule_destructor));
    if (!capsule) {
      delete holder;
      throw ErrorAlreadySet{};
    }
    Ref done_callback(PyCFunction_NewEx(&g_on_done_def, capsule.get(), nullptr));
    if (!done_callback) throw ErrorAlreadySet{};
    Ref added(PyObject_CallMethodObjArgs(
        future.get(), interned(g_name_add_done_callback, "add_done_callback"), done_callback.get(),
        nullptr));
    if (!added) throw ErrorAlreadySet{};
    set_function();
    // Another thread calls in the short while between the exit hook's run
    // and the interpreter ending it (the calls above run Python code, during
    // which the hook may run, too): the call is left to whatever awaits it,
    // as the calls still pending at the exit are, and its validation never
    // starts.
    if (g_exit_begun.load()) return future.release();

    adopt_process();
    call->process = g_owner;
    call->nested = t_in_callback;
    call->bootstrap = PyThreadState_New(PyThreadState_GetInterpreter(PyThreadState_Get()));
    if (call->bootstrap == nullptr) throw std::bad_alloc();

    call->loop = Py_NewRef(loop.get());
    call->future = Py_NewRef(future.get());
    call->context = Py_NewRef(context.get());
    call->callback = on_progress != nullptr ? Py_NewRef(on_progress) : nullptr;
    g_pending_calls->push_back(call);
    try {
      // A call made inside a progress callback, on its thread, is one that
      // the callback may wait for while its run holds its place.
      submit_blocking([call] { run_blocking(call); }, call->nested);
    } catch (...) {
      // Nothing will run: give the references and the state back before
      // raising.
      delete_unused_state(call->bootstrap);
      forget_pending(*call);
      Py_CLEAR(call->callback);
      Py_CLEAR(call->future);
      Py_CLEAR(call->loop);
      Py_CLEAR(call->context);
      throw;
    }
    return future.release();
  });
}

}  // namespace orvel::py
