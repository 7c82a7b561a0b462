// Small RAII helpers over Python's limited C API, and the barrier that keeps
// C++ exceptions out of the interpreter.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <atomic>
#include <exception>
#include <optional>
#include <string>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orvel::py {

// ---- the interpreter's exit -------------------------------------------------------------
//
// The module's exit hook (see process_setup.hpp) runs as the main interpreter
// begins to exit, on the thread that finalizes it, before the interpreter
// ends any other thread. From then on the interpreter ends every other thread
// that asks for its lock, by a forced unwind, and such a thread's C++ frames
// unwind without the lock, while the finalizing thread frees objects: a
// reference released there would touch an object beside it. So from the
// hook's run on, a reference is let go unreleased on every thread but the
// finalizing one (a thread that still holds the lock in the short while
// before the interpreter ends the others leaks its references too, which
// the process's end makes up for).

// Set once, by the exit hook, under the interpreter lock; read anywhere.
inline std::atomic<bool> g_exit_begun{false};

// Whether the calling thread is the one that ran the exit hook.
bool on_exit_thread() noexcept;

// Marks the exit as begun, on the calling thread: the exit hook's first step.
void begin_exit() noexcept;

// Whether the calling thread may release a reference (see above).
inline bool may_release_references() noexcept {
  return !g_exit_begun.load(std::memory_order_acquire) || on_exit_thread();
}

// Owns one strong reference. It is released when the Ref goes, unless the
// interpreter is exiting and the thread is not the one that finalizes it
// (see may_release_references): then it is let go unreleased.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) noexcept : obj_(owned) {}
  static Ref borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Ref(borrowed);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      drop();
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  ~Ref() { drop(); }

  PyObject* get() const noexcept { return obj_; }
  PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
  explicit operator bool() const noexcept { return obj_ != nullptr; }

 private:
  void drop() noexcept {
    if (obj_ != nullptr && may_release_references()) Py_DECREF(obj_);
  }

  PyObject* obj_ = nullptr;
};

// Thrown by binding code after a Python exception has been set: the barrier
// returns the error indicator as it is.
struct ErrorAlreadySet {};

// The exception type that stands for an internal failure escaping a call:
// gtfs_orvel.PanicException, a RuntimeError, created on first need and never
// added to the module. Falls back to RuntimeError if it cannot be created.
PyObject* panic_exception_type();

// Sets the panic exception with `message` (which may hold NUL bytes).
void raise_panic(std::string_view message);

// Runs `f` and converts whatever C++ exception escapes it into a Python
// exception, returning `fail` in that case. Every entry point from Python
// goes through this; no exception may unwind into the interpreter. The one
// exception let through is the forced unwind with which the C library ends a
// thread (a daemon thread asking for the interpreter lock during shutdown):
// swallowing it would abort the process. For the same reason neither this
// function nor the entry points are noexcept.
template <class R, class F>
R barrier(R fail, F&& f) {
  try {
    return f();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const ErrorAlreadySet&) {
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown internal failure");
  }
  return fail;
}

// The interpreter lock given up by the calling thread for a stretch of
// native work (see run_unlocked).
class Unlocked {
 public:
  Unlocked() noexcept : saved_(PyEval_SaveThread()) {}
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

  // Runs `g` holding the lock, then gives the lock up again, also when `g`
  // throws. The forced unwind that ends a thread taking the lock back during
  // shutdown passes through untouched.
  template <class G>
  void with_lock(G&& g) {
    PyEval_RestoreThread(saved_);
    try {
      g();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      saved_ = PyEval_SaveThread();
      throw;
    }
    saved_ = PyEval_SaveThread();
  }

  void relock() { PyEval_RestoreThread(saved_); }

 private:
  PyThreadState* saved_;
};

// Runs f(unlocked) without the interpreter lock, and takes the lock back on
// every way out, with explicit calls: never from a destructor, since taking
// it back while the interpreter shuts down may end the thread by a forced
// unwind.
template <class F>
auto run_unlocked(F&& f) {
  Unlocked unlocked;
  try {
    auto out = f(unlocked);
    unlocked.relock();
    return out;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    unlocked.relock();
    throw;
  }
}

// Returns a new str from UTF-8 bytes; throws ErrorAlreadySet on failure.
inline Ref str(std::string_view text) {
  Ref s(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!s) throw ErrorAlreadySet{};
  return s;
}

// A new str from text that came out of a feed: a malformed byte becomes
// U+FFFD instead of failing. When the interpreter cannot create the object,
// its error (a MemoryError, say) stays set and ErrorAlreadySet is thrown.
Ref feed_text(std::string_view text);

// Checks a constructor's result: NULL throws ErrorAlreadySet, so the call
// ends with the interpreter's own error.
Ref created(PyObject* object);

// Raises TypeError naming the parameter: "{function}() argument '{name}'
// must be str, not {type}" (or "must be str or None").
[[noreturn]] void argument_type_error(const char* function, const char* name, PyObject* given,
                                      bool none_allowed);

// The UTF-8 text of a str argument (NUL bytes kept). A str with lone
// surrogates lets UnicodeEncodeError propagate (ErrorAlreadySet).
std::string utf8_of(PyObject* text);

// A required str argument.
std::string str_argument(const char* function, const char* name, PyObject* given);

// An optional str argument: NULL (omitted) or None give none.
std::optional<std::string> optional_str_argument(const char* function, const char* name,
                                                 PyObject* given);

// Sets `type` with a str value built from `message` (which may hold NUL).
void raise_with_text(PyObject* type, std::string_view message);

}  // namespace orvel::py
