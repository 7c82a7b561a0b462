// Small RAII helpers over Python's limited C API, and the barrier that keeps
// C++ exceptions out of the interpreter.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace orvel::py {

// Owns one strong reference.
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
      Py_XDECREF(obj_);
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(obj_); }

  PyObject* get() const noexcept { return obj_; }
  PyObject* release() noexcept { return std::exchange(obj_, nullptr); }
  explicit operator bool() const noexcept { return obj_ != nullptr; }

 private:
  PyObject* obj_ = nullptr;
};

// Releases the interpreter lock for its lifetime.
class GilRelease {
 public:
  GilRelease() noexcept : state_(PyEval_SaveThread()) {}
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;
  ~GilRelease() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

// Takes the interpreter lock for its lifetime, from any thread.
class GilAcquire {
 public:
  GilAcquire() noexcept : state_(PyGILState_Ensure()) {}
  GilAcquire(const GilAcquire&) = delete;
  GilAcquire& operator=(const GilAcquire&) = delete;
  ~GilAcquire() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

// Thrown by binding code after a Python exception has been set: the barrier
// returns the error indicator as it is.
struct ErrorAlreadySet {};

// The exception type that stands for an internal failure escaping a call.
PyObject* panic_exception_type();

// Runs `f` and converts whatever C++ exception escapes it into a Python
// exception, returning `fail` in that case. Every entry point from Python
// goes through this; no exception may unwind into the interpreter.
template <class R, class F>
R barrier(R fail, F&& f) noexcept {
  try {
    return f();
  } catch (const ErrorAlreadySet&) {
  } catch (const std::bad_alloc&) {
    // An allocation failure is an internal failure like any other; it never
    // aborts the host.
    PyErr_SetString(panic_exception_type(), "memory allocation failed");
  } catch (const std::exception& e) {
    PyErr_SetString(panic_exception_type(), e.what());
  } catch (...) {
    PyErr_SetString(panic_exception_type(), "unknown internal failure");
  }
  return fail;
}

// Returns a new str from UTF-8 bytes; throws ErrorAlreadySet on failure.
inline Ref str(std::string_view text) {
  Ref s(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!s) throw ErrorAlreadySet{};
  return s;
}

}  // namespace orvel::py
