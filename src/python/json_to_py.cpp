/*
 * Converts a JsonValue tree into new Python objects by recursion: null and booleans become new
 * references to the interpreter's singletons, numbers become int or float, strings str, arrays
 * list and objects dict. A failed Python call throws ErrorAlreadySet with the error set, and the
 * partly built containers are released by their Ref owners.
 */
#include "python/json_to_py.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

namespace orvel::py {

namespace {

Ref new_str(std::string_view text) {
  // The length is passed explicitly, so embedded NUL bytes are kept.
  return created(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace

Ref json_to_py(const JsonValue& value) {
  switch (value.kind()) {
    case JsonKind::Null:
      Py_INCREF(Py_None);
      return Ref(Py_None);
    case JsonKind::Bool: {
      PyObject* b = *value.if_bool() ? Py_True : Py_False;
      Py_INCREF(b);
      return Ref(b);
    }
    case JsonKind::Unsigned: {
      const std::uint64_t u = *value.if_unsigned();
      // An unsigned value above the int64 maximum becomes a float and may lose precision: 2^64-1
      // turns into 1.8446744073709552e19.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return created(PyLong_FromLongLong(static_cast<long long>(u)));
      }
      return created(PyFloat_FromDouble(static_cast<double>(u)));
    }
    case JsonKind::Signed:
      return created(PyLong_FromLongLong(static_cast<long long>(*value.if_signed())));
    case JsonKind::Float:
      return created(PyFloat_FromDouble(*value.if_float()));
    case JsonKind::String:
      return new_str(*value.if_string());
    case JsonKind::Array: {
      Ref list = created(PyList_New(0));
      for (const JsonValue& element : *value.if_array()) {
        Ref item = json_to_py(element);
        // Recursion depth follows the nesting depth of the JSON value.
        if (PyList_Append(list.get(), item.get()) < 0) throw ErrorAlreadySet{};
      }
      return list;
    }
    case JsonKind::Object: {
      Ref dict = created(PyDict_New());
      for (const auto& [key, member] : *value.if_object()) {
        Ref k = new_str(key);
        Ref v = json_to_py(member);
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) throw ErrorAlreadySet{};
      }
      return dict;
    }
  }
  // Reached only for a kind the switch does not list; such a value gives None.
  Py_INCREF(Py_None);
  return Ref(Py_None);
}

}  // namespace orvel::py
