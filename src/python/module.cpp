// The `gtfs_orvel` extension module: module creation, its five functions and
// the registration of its three classes.
#include <functional>
#include <utility>

#include "input/zip_library_version.hpp"
#include "notice/notice_schema.hpp"
#include "python/async_bridge.hpp"
#include "python/classes.hpp"
#include "python/core_entry.hpp"
#include "python/process_setup.hpp"
#include "python/json_to_py.hpp"
#include "python/py_util.hpp"
#include "python/run_driver.hpp"
#include "util/parallel.hpp"

namespace orvel::py {

namespace {

// ---- validate ----------------------------------------------------------------------

// The synchronous road: the interpreter lock is given up from the moment
// the input is opened until the result record is made, and re-taken with
// explicit calls (never from a destructor, since re-taking it during
// shutdown may end the thread by a forced unwind). Meanwhile the caller
// waits for a thread of the module's own, held for the call, which hands
// work to the worker pool: the caller's thread, one of the program's, is
// never registered with the pool's library (see util/parallel.hpp). The
// host is made before the run is prepared, so that the thread wakes up
// meanwhile.
class SyncHost final : public RunHost {
 public:
  void report_progress(ProgressRecord) noexcept override {}
  void release_lock() override { saved_ = PyEval_SaveThread(); }
  void reacquire_lock() override { PyEval_RestoreThread(saved_); }
  void run_stretch(const std::function<void()>& stretch) override { thread_.run(stretch); }

 private:
  PyThreadState* saved_ = nullptr;
  OwnThread thread_;
};

PyObject* fn_validate(PyObject*, PyObject* args, PyObject* kwargs) {
  return barrier<PyObject*>(nullptr, [&]() -> PyObject* {
    static const char* kwlist[] = {"path", "country_code", "date", nullptr};
    PyObject* path = nullptr;
    PyObject* country_code = nullptr;
    PyObject* date = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:validate", const_cast<char**>(kwlist),
                                     &path, &country_code, &date)) {
      throw ErrorAlreadySet{};
    }
    // Every argument is checked before any is converted or any file examined.
    if (!PyUnicode_Check(path)) argument_type_error("validate", "path", path, false);
    if (country_code != nullptr && country_code != Py_None && !PyUnicode_Check(country_code)) {
      argument_type_error("validate", "country_code", country_code, true);
    }
    if (date != nullptr && date != Py_None && !PyUnicode_Check(date)) {
      argument_type_error("validate", "date", date, true);
    }
    RunRequest request;
    request.path = utf8_of(path);
    request.country_code = optional_str_argument("validate", "country_code", country_code);
    request.date = optional_str_argument("validate", "date", date);
    prepare_process();
    SyncHost host;
    read_run_environment(request);

    auto core = make_default_core();
    auto result = run_validation(request, *core, host);
    if (!result) {
      raise_with_text(PyExc_ValueError, result.error());
      throw ErrorAlreadySet{};
    }
    return validation_result_into_py(std::move(result).value()).release();
  });
}

// ---- version, notice_codes, notice_schema ---------------------------------------------------

PyObject* fn_version(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] { return str(ORVEL_VERSION).release(); });
}

// A new list of the notice codes of the schema, in ascending byte order.
PyObject* fn_notice_codes(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    register_exit_hook();
    const NoticeSchemaMap map = build_notice_schema_map();
    Ref list = created(PyList_New(0));
    for (const auto& entry : map) {
      Ref code = created(
          PyUnicode_FromStringAndSize(entry.first.data(), static_cast<Py_ssize_t>(entry.first.size())));
      if (PyList_Append(list.get(), code.get()) < 0) throw ErrorAlreadySet{};
    }
    return list.release();
  });
}

// A new dict from each notice code to its schema object.
PyObject* fn_notice_schema(PyObject*, PyObject*) {
  return barrier<PyObject*>(nullptr, [] {
    register_exit_hook();
    const JsonValue schema = notice_schema_map_to_json(build_notice_schema_map());
    return json_to_py(schema).release();
  });
}

template <class F>
PyCFunction with_keywords(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// The five functions, in registration order.
PyMethodDef g_functions[] = {
    {"validate", with_keywords(fn_validate), METH_VARARGS | METH_KEYWORDS,
     "validate(path, country_code=None, date=None)\n--\n\nValidate a GTFS feed from a file path "
     "or URL.\n\nArgs:\n    path: Path to GTFS zip file or directory\n    country_code: Optional "
     "ISO country code (e.g., \"US\", \"RU\")\n    date: Optional validation date in YYYY-MM-DD "
     "format\n\nReturns:\n    ValidationResult with all notices and summary\n\nExample:\n    >>> "
     "import gtfs_orvel\n    >>> result = gtfs_orvel.validate(\"/path/to/gtfs.zip\")\n    >>> "
     "print(f\"Valid: {result.is_valid}\")\n    >>> for error in result.errors():\n    ...     "
     "print(f\"{error.code}: {error.message}\")"},
    {"validate_async", with_keywords(fn_validate_async), METH_VARARGS | METH_KEYWORDS,
     "validate_async(path, country_code=None, date=None, on_progress=None)\n--\n\nValidate a GTFS "
     "feed asynchronously.\n\nArgs:\n    path: Path to GTFS zip file or directory\n    "
     "country_code: Optional ISO country code (e.g., \"US\", \"RU\")\n    date: Optional "
     "validation date in YYYY-MM-DD format\n    on_progress: Optional callback function for "
     "progress updates\n\nReturns:\n    Coroutine that resolves to ValidationResult\n\nExample:\n "
     "   >>> import asyncio\n    >>> import gtfs_orvel\n    >>> async def main():\n    ...     def "
     "on_progress(info):\n    ...         print(f\"{info.stage}: {info.current}/{info.total}\")\n "
     "   ...     result = await gtfs_orvel.validate_async(\"/path/to/gtfs.zip\", "
     "on_progress=on_progress)\n    ...     print(f\"Valid: {result.is_valid}\")\n    >>> "
     "asyncio.run(main())"},
    {"version", fn_version, METH_NOARGS, "version()\n--\n\nGet the version of the validator."},
    {"notice_codes", fn_notice_codes, METH_NOARGS,
     "notice_codes()\n--\n\nGet list of all available notice codes."},
    {"notice_schema", fn_notice_schema, METH_NOARGS,
     "notice_schema()\n--\n\nGet schema for all notice types."},
};

// ---- registration ---------------------------------------------------------------------------

// Appends `name` to the module's __all__ (created when missing), then sets
// the attribute.
void add_public(PyObject* module, PyObject* name, PyObject* value) {
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    all = Ref(PyList_New(0));
    if (!all) throw ErrorAlreadySet{};
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw ErrorAlreadySet{};
  }
  if (PyList_Append(all.get(), name) < 0) throw ErrorAlreadySet{};
  if (PyObject_SetAttr(module, name, value) < 0) throw ErrorAlreadySet{};
}

int init_module(PyObject* module) {
  return barrier<int>(-1, [module] {
    // Which reader reads zip entries is settled once, as the module loads:
    // our own only under the libzip it reproduces, which the process now
    // has loaded.
    (void)own_zip_reader_usable();
    if (!PyModule_Check(module)) {
      PyErr_SetString(PyExc_TypeError, "gtfs_orvel: the exec slot needs a module object");
      throw ErrorAlreadySet{};
    }
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) throw ErrorAlreadySet{};
    for (PyMethodDef& def : g_functions) {
      Ref function(PyCFunction_NewEx(&def, module, module_name.get()));
      if (!function) throw ErrorAlreadySet{};
      Ref name(PyObject_GetAttrString(function.get(), "__name__"));
      if (!name) throw ErrorAlreadySet{};
      add_public(module, name.get(), function.get());
    }
    const std::pair<const char*, PyObject* (*)()> classes[] = {
        {"Notice", notice_type},
        {"ProgressInfo", progress_info_type},
        {"ValidationResult", validation_result_type},
    };
    for (const auto& [name, type_of] : classes) {
      PyObject* type = type_of();
      if (type == nullptr) throw ErrorAlreadySet{};
      Ref text = str(name);
      add_public(module, text.get(), type);
    }
    return 0;
  });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(init_module)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "gtfs_orvel",
    "GTFS Validator Python bindings.\n\nExample:\n    >>> import gtfs_orvel\n    >>> result = "
    "gtfs_orvel.validate(\"/path/to/gtfs.zip\")\n    >>> print(f\"Valid: {result.is_valid}, "
    "Errors: {result.error_count}\")",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace orvel::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_gtfs_orvel() {
  return PyModuleDef_Init(&orvel::py::g_module);
}
