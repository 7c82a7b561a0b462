/*
 * Implements the exit-time release flag, the lazily created panic exception, and the helpers that
 * set Python errors and turn str arguments into UTF-8. Each failing step leaves the interpreter's
 * error set and throws ErrorAlreadySet, which the barrier turns into the call's failure return.
 */
#include "python/py_util.hpp"

#include <string>

namespace orvel::py {

namespace {

// Created under the interpreter lock on first need and kept for the life of
// the process (never released, so no static destructor runs at exit).
PyObject* g_panic_type = nullptr;

// Set on the thread that ran the exit hook.
thread_local bool t_exit_thread = false;

}  // namespace

bool on_exit_thread() noexcept { return t_exit_thread; }

void begin_exit() noexcept {
  // The thread-local mark is set before the shared flag, so may_release_references never answers
  // false on the finalizing thread.
  t_exit_thread = true;
  g_exit_begun.store(true, std::memory_order_release);
}

PyObject* panic_exception_type() {
  if (g_panic_type == nullptr) {
    PyObject* type = PyErr_NewExceptionWithDoc(
        "gtfs_orvel.PanicException", "An unexpected internal failure inside the validator.",
        PyExc_RuntimeError, nullptr);
    // On failure the error is cleared and RuntimeError used for this call only: g_panic_type stays
    // null, so the next call tries again.
    if (type == nullptr) {
      PyErr_Clear();
      return PyExc_RuntimeError;
    }
    g_panic_type = type;
  }
  return g_panic_type;
}

void raise_with_text(PyObject* type, std::string_view message) {
  PyObject* text =
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;  // the interpreter's own error stays set
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

void raise_panic(std::string_view message) { raise_with_text(panic_exception_type(), message); }

Ref created(PyObject* object) {
  if (object == nullptr) throw ErrorAlreadySet{};
  return Ref(object);
}

Ref feed_text(std::string_view text) {
  return created(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

void argument_type_error(const char* function, const char* name, PyObject* given,
                         bool none_allowed) {
  // A failing name lookup leaves its own error set; the TypeError is then not raised.
  Ref type_name(PyType_GetName(Py_TYPE(given)));
  if (!type_name) throw ErrorAlreadySet{};
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %U", function, name,
               none_allowed ? "str or None" : "str", type_name.get());
  throw ErrorAlreadySet{};
}

std::string utf8_of(PyObject* text) {
  Py_ssize_t size = 0;
  // The buffer belongs to `text` and is copied out with the returned size, so embedded NULs
  // survive, e.g. "a\0b" gives three bytes.
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) throw ErrorAlreadySet{};
  return std::string(data, static_cast<std::size_t>(size));
}

std::string str_argument(const char* function, const char* name, PyObject* given) {
  if (!PyUnicode_Check(given)) argument_type_error(function, name, given, false);
  return utf8_of(given);
}

std::optional<std::string> optional_str_argument(const char* function, const char* name,
                                                 PyObject* given) {
  // NULL is what argument parsing leaves for an omitted optional argument.
  if (given == nullptr || given == Py_None) return std::nullopt;
  if (!PyUnicode_Check(given)) argument_type_error(function, name, given, true);
  return utf8_of(given);
}

}  // namespace orvel::py
