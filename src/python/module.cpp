// The `gtfs_orvel` extension module: module creation and its functions.
#include "core/notice_schema.hpp"
#include "python/json_to_py.hpp"
#include "python/py_util.hpp"

namespace orvel::py {

namespace {

PyObject* g_panic_exception = nullptr;

PyObject* fn_version(PyObject*, PyObject*) noexcept {
  return barrier<PyObject*>(nullptr, [] { return str(ORVEL_VERSION).release(); });
}

// A new list of the notice codes of the schema, in ascending byte order.
PyObject* fn_notice_codes(PyObject*, PyObject*) noexcept {
  return barrier<PyObject*>(nullptr, [] {
    const NoticeSchemaMap map = build_notice_schema_map();
    Ref list(PyList_New(static_cast<Py_ssize_t>(map.size())));
    if (!list) throw ErrorAlreadySet{};
    Py_ssize_t i = 0;
    for (const auto& entry : map) {
      // PyList_SetItem takes over the reference, even when it fails.
      if (PyList_SetItem(list.get(), i++, str(entry.first).release()) < 0) throw ErrorAlreadySet{};
    }
    return list.release();
  });
}

// A new dict from each notice code to its schema object.
PyObject* fn_notice_schema(PyObject*, PyObject*) noexcept {
  return barrier<PyObject*>(nullptr, [] {
    const JsonValue schema = notice_schema_map_to_json(build_notice_schema_map());
    return json_to_py(schema).release();
  });
}

PyMethodDef g_methods[] = {
    {"version", fn_version, METH_NOARGS, "Return the version of gtfs_orvel."},
    {"notice_codes", fn_notice_codes, METH_NOARGS,
     "notice_codes()\n--\n\nGet list of all available notice codes."},
    {"notice_schema", fn_notice_schema, METH_NOARGS,
     "notice_schema()\n--\n\nGet schema for all notice types."},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject* module) noexcept {
  return barrier<int>(-1, [module] {
    if (g_panic_exception == nullptr) {
      g_panic_exception = PyErr_NewExceptionWithDoc(
          "gtfs_orvel.PanicException",
          "An unexpected internal failure inside the validator.",
          PyExc_RuntimeError, nullptr);
      if (g_panic_exception == nullptr) throw ErrorAlreadySet{};
    }
    Py_INCREF(g_panic_exception);
    if (PyModule_AddObject(module, "PanicException", g_panic_exception) < 0) {
      Py_DECREF(g_panic_exception);
      throw ErrorAlreadySet{};
    }
    return 0;
  });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "gtfs_orvel",
    "Validator for static transit feeds (GTFS Schedule).",
    0,
    g_methods,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyObject* panic_exception_type() {
  return g_panic_exception != nullptr ? g_panic_exception : PyExc_RuntimeError;
}

}  // namespace orvel::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_gtfs_orvel() {
  return PyModuleDef_Init(&orvel::py::g_module);
}
