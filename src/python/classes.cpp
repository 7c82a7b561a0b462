/*
 * Builds the three Python classes as heap types from specs, each instance a Python object header
 * followed by one C++ record. into_py placement-constructs the record in freshly allocated memory
 * and dealloc destroys it, so a record lives exactly as long as its object. Attribute getters
 * share one function per class and pick the field from the closure pointer stored in the getset
 * table. Every entry point runs its body inside barrier with nullptr as the value returned on
 * failure. Notice objects point into the notices of a ValidationResult they keep alive, and the
 * save methods write files with the interpreter lock released.
 */
#include "python/classes.hpp"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "notice/notice.hpp"
#include "python/json_to_py.hpp"
#include "report/report_files.hpp"
#include "util/json_value.hpp"

namespace orvel::py {

namespace {

// ---- instance layout and lifetime --------------------------------------------------

template <class Record>
struct Instance {
  // The header comes first so a PyObject* can be cast to the Instance and the record found right
  // after it.
  PyObject_HEAD
  Record rec;
};

// Valid only on objects whose type was made with sizeof(Instance<Record>) for this same Record.
template <class Record>
Record& record_of(PyObject* self) {
  return reinterpret_cast<Instance<Record>*>(self)->rec;
}

// The type is read before the memory is freed, and its reference dropped last, because an instance
// of a heap type holds a reference to its type.
template <class Record>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  record_of<Record>(self).~Record();
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(type);
}

// A null type means type creation failed with the Python error already set. The record is moved
// into the zeroed memory from PyType_GenericAlloc, and only after that may the object reach Python
// code.
template <class Record>
Ref into_py(PyObject* type, Record record) {
  if (type == nullptr) throw ErrorAlreadySet{};
  PyObject* object = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
  Ref owned = created(object);
  new (&record_of<Record>(owned.get())) Record(std::move(record));
  return owned;
}

// Instantiation is disallowed so Python code cannot make an instance whose record was never
// constructed; dealloc would otherwise destroy garbage.
PyObject* make_type(const char* name, const char* doc, int basicsize, destructor dealloc_fn,
                    reprfunc repr, PyMethodDef* methods, PyGetSetDef* getset) {
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(doc)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_fn)},
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
      {Py_tp_methods, methods},
      {Py_tp_getset, getset},
      {0, nullptr},
  };
  PyType_Spec spec = {name, basicsize, 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
  return PyType_FromSpec(&spec);
}

// ---- value helpers ------------------------------------------------------------------

Ref py_u64(std::uint64_t v) { return created(PyLong_FromUnsignedLongLong(v)); }

Ref py_none() { return Ref(Py_NewRef(Py_None)); }

Ref py_opt_text(std::optional<std::string_view> v) { return v ? feed_text(*v) : py_none(); }

// Accepts the one argument either positionally or by keyword `name`; the part of format after the
// colon names the method in argument errors.
PyObject* parse_one_argument(PyObject* args, PyObject* kwargs, const char* format,
                             const char* name) {
  static_cast<void>(name);
  char* kwlist[] = {const_cast<char*>(name), nullptr};
  PyObject* value = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, format, kwlist, &value)) throw ErrorAlreadySet{};
  return value;
}

// ---- pickling ---------------------------------------------------------------------------

// None of the classes can be pickled or copied: every protocol refuses at
// once, with the error the interpreter gives for protocols 2 and later.
// (Left to the interpreter, protocols 0 and 1 would write a pickle that
// holds nothing of the object and fail only when it is loaded.)
PyObject* refuse_pickling(PyObject* self, PyObject*) {
  return barrier<PyObject*>(nullptr, [&]() -> PyObject* {
    // Example: a type made from "gtfs_orvel.Notice" has module "gtfs_orvel" and qualified name
    // "Notice", giving "cannot pickle 'gtfs_orvel.Notice' object".
    Ref name(PyType_GetQualName(Py_TYPE(self)));
    Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__module__"));
    if (!name || !module) throw ErrorAlreadySet{};
    PyErr_Format(PyExc_TypeError, "cannot pickle '%U.%U' object", module.get(), name.get());
    throw ErrorAlreadySet{};
  });
}

// __reduce_ex__ receives the protocol as its one argument and __reduce__ none; refuse_pickling
// ignores the second parameter in both cases.
constexpr PyMethodDef kReduceEx = {"__reduce_ex__", refuse_pickling, METH_O, nullptr};
constexpr PyMethodDef kReduce = {"__reduce__", refuse_pickling, METH_NOARGS, nullptr};

// ---- Notice ---------------------------------------------------------------------------

// What a Notice object holds: one notice stored in a ValidationResult object,
// and a strong reference to that object. A result never changes after it is
// made, so the notice stays in place for as long as the reference is held,
// also after the caller has dropped the result. Nothing is copied when the
// object is made; the getters and methods read the stored notice.
//
// A result holds no Python object, so no reference cycle can pass through a
// Notice, and neither class needs the cyclic garbage collector.
struct NoticeView {
  Ref result;
  // Points into the notices vector of the RunResult held by result; valid only while that
  // reference is held.
  const ValidationNotice* notice = nullptr;
};

const ValidationNotice& notice_of(PyObject* self) { return *record_of<NoticeView>(self).notice; }

// A new list of new Notice objects, one for each notice stored in `result`
// that `select` takes, in stored order. A first pass counts them, so the list
// is made at its final size and filled in place.
template <class Pred>
Ref notice_list(PyObject* result, Pred&& select) {
  const std::vector<ValidationNotice>& notices = record_of<RunResult>(result).notices;
  Py_ssize_t count = 0;
  for (const ValidationNotice& n : notices) count += select(n) ? 1 : 0;
  // select runs twice over the same notices and must give the same answer both times, or the
  // second pass would fill more or fewer slots than the list has.
  Ref list = created(PyList_New(count));
  PyObject* type = notice_type();
  Py_ssize_t i = 0;
  for (const ValidationNotice& n : notices) {
    if (!select(n)) continue;
    // Steals the item; setting a slot of a new list within its size cannot fail.
    PyList_SetItem(list.get(), i++, into_py(type, NoticeView{Ref::borrow(result), &n}).release());
  }
  return list;
}

// The enumerators travel as the closure pointer of each getset entry and are cast back in the
// getter.
enum NoticeField : std::intptr_t { kCode, kSeverity, kMessage, kFile, kRow, kField };

PyObject* notice_get_field(PyObject* self, void* closure) {
  return barrier<PyObject*>(nullptr, [&] {
    const ValidationNotice& n = notice_of(self);
    switch (reinterpret_cast<std::intptr_t>(closure)) {
      case kCode: return feed_text(n.code()).release();
      case kSeverity: return feed_text(severity_text(n.severity)).release();
      case kMessage: return feed_text(n.message()).release();
      case kFile: return py_opt_text(n.file()).release();
      case kRow: {
        // A notice with no row number gives None.
        const std::optional<std::uint64_t> row = n.csv_row_number();
        return (row ? py_u64(*row) : py_none()).release();
      }
      default: return py_opt_text(n.field()).release();
    }
  });
}

PyObject* notice_get(PyObject* self, PyObject* args, PyObject* kwargs) {
  return barrier<PyObject*>(nullptr, [&] {
    PyObject* key = parse_one_argument(args, kwargs, "O:get", "key");
    const std::string k = str_argument("get", "key", key);
    // A key missing from the context gives None, not KeyError.
    const std::optional<JsonValue> value = notice_of(self).context_value(k);
    if (!value) return py_none().release();
    return json_to_py(*value).release();
  });
}

PyObject* notice_context(PyObject* self, PyObject*) {
  return barrier<PyObject*>(nullptr, [&] {
    // The context is taken as a whole and converted member by member; a failed insert stops the
    // method with the interpreter's error.
    const JsonObject context = notice_of(self).context();
    Ref dict = created(PyDict_New());
    for (const auto& [key, value] : context) {
      Ref k = feed_text(key);
      Ref v = json_to_py(value);
      if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) throw ErrorAlreadySet{};
    }
    return dict.release();
  });
}

PyObject* notice_repr(PyObject* self) {
  return barrier<PyObject*>(nullptr, [&] {
    const ValidationNotice& n = notice_of(self);
    // Only code, severity and message appear; file, row, field and context are left out.
    std::string text = "Notice(code=";
    text += quote_text(n.code());
    text += ", severity=";
    text += quote_text(severity_text(n.severity));
    text += ", message=";
    text += quote_text(n.message());
    text += ")";
    return feed_text(text).release();
  });
}

// No setter is given, so every attribute is read-only; the all-null entry ends the table.
PyGetSetDef g_notice_getset[] = {
    {"code", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kCode)},
    {"severity", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kSeverity)},
    {"message", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kMessage)},
    {"file", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kFile)},
    {"row", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kRow)},
    {"field", notice_get_field, nullptr, nullptr, reinterpret_cast<void*>(kField)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef g_notice_methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(notice_get)),
     METH_VARARGS | METH_KEYWORDS, "get($self, key)\n--\n\nGet context field by name."},
    {"context", notice_context, METH_NOARGS,
     "context($self)\n--\n\nGet all context as a dictionary."},
    kReduceEx,
    kReduce,
    {nullptr, nullptr, 0, nullptr},
};

// ---- ProgressInfo -----------------------------------------------------------------------

enum ProgressField : std::intptr_t { kStage, kCurrent, kTotal, kProgressMessage };

PyObject* progress_get_field(PyObject* self, void* closure) {
  return barrier<PyObject*>(nullptr, [&] {
    const ProgressRecord& r = record_of<ProgressRecord>(self);
    switch (reinterpret_cast<std::intptr_t>(closure)) {
      case kStage: return feed_text(r.stage).release();
      case kCurrent: return py_u64(r.current).release();
      case kTotal: return py_u64(r.total).release();
      // The default branch serves kProgressMessage.
      default: return feed_text(r.message).release();
    }
  });
}

PyObject* progress_repr(PyObject* self) {
  return barrier<PyObject*>(nullptr, [&] {
    const ProgressRecord& r = record_of<ProgressRecord>(self);
    const std::string text =
        fmt::format("ProgressInfo(stage={}, current={}, total={}, message={})",
                    quote_text(r.stage), r.current, r.total, quote_text(r.message));
    return feed_text(text).release();
  });
}

PyGetSetDef g_progress_getset[] = {
    {"stage", progress_get_field, nullptr, nullptr, reinterpret_cast<void*>(kStage)},
    {"current", progress_get_field, nullptr, nullptr, reinterpret_cast<void*>(kCurrent)},
    {"total", progress_get_field, nullptr, nullptr, reinterpret_cast<void*>(kTotal)},
    {"message", progress_get_field, nullptr, nullptr, reinterpret_cast<void*>(kProgressMessage)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef g_progress_methods[] = {
    kReduceEx,
    kReduce,
    {nullptr, nullptr, 0, nullptr},
};

// ---- ValidationResult ---------------------------------------------------------------------

enum ResultField : std::intptr_t {
  kIsValid,
  kErrorCount,
  kWarningCount,
  kInfoCount,
  kTime,
  kNotices,
};

PyObject* result_get_field(PyObject* self, void* closure) {
  return barrier<PyObject*>(nullptr, [&] {
    const RunResult& r = record_of<RunResult>(self);
    switch (reinterpret_cast<std::intptr_t>(closure)) {
      case kIsValid: return created(PyBool_FromLong(r.is_valid ? 1 : 0)).release();
      case kErrorCount: return py_u64(r.error_count).release();
      case kWarningCount: return py_u64(r.warning_count).release();
      case kInfoCount: return py_u64(r.info_count).release();
      case kTime: return created(PyFloat_FromDouble(r.validation_time_seconds)).release();
      // The default branch serves kNotices: each access builds a new list of new Notice objects.
      default: return notice_list(self, [](const ValidationNotice&) { return true; }).release();
    }
  });
}

// One C function per severity, each passing a predicate that compares against the template
// argument.
template <NoticeSeverity S>
PyObject* result_by_severity(PyObject* self, PyObject*) {
  return barrier<PyObject*>(nullptr, [&] {
    return notice_list(self, [](const ValidationNotice& n) { return n.severity == S; }).release();
  });
}

PyObject* result_by_code(PyObject* self, PyObject* args, PyObject* kwargs) {
  return barrier<PyObject*>(nullptr, [&] {
    PyObject* code = parse_one_argument(args, kwargs, "O:by_code", "code");
    const std::string c = str_argument("by_code", "code", code);
    // The code must match exactly; c is captured by reference and outlives both passes of
    // notice_list.
    return notice_list(self, [&c](const ValidationNotice& n) { return n.code() == c; }).release();
  });
}

PyObject* result_to_json(PyObject* self, PyObject*) {
  return barrier<PyObject*>(nullptr, [&] {
    // Returns the stored report text as is, without parsing it.
    return feed_text(record_of<RunResult>(self).json).release();
  });
}

PyObject* result_to_dict(PyObject* self, PyObject*) {
  return barrier<PyObject*>(nullptr, [&] {
    // The stored JSON is parsed again on every call; a parse failure becomes ValueError with the
    // parser's text.
    auto parsed = parse_report_json(record_of<RunResult>(self).json);
    if (!parsed) {
      raise_with_text(PyExc_ValueError, parsed.error());
      throw ErrorAlreadySet{};
    }
    return json_to_py(parsed.value()).release();
  });
}

template <bool Html>
PyObject* result_save(PyObject* self, PyObject* args, PyObject* kwargs) {
  return barrier<PyObject*>(nullptr, [&] {
    PyObject* path =
        parse_one_argument(args, kwargs, Html ? "O:save_html" : "O:save_json", "path");
    const std::string p = str_argument(Html ? "save_html" : "save_json", "path", path);
    const RunResult& r = record_of<RunResult>(self);
    // The page is made and the file written without the interpreter lock
    // (a pipe keeps the save waiting for as long as it has no reader, or a
    // reader that stalls); the check the writing asks while it waits lets
    // the interpreter run the handlers of the signals that came meanwhile,
    // and one that raises (Ctrl-C) ends the save.
    bool signalled = false;
    const std::optional<std::string> failure = run_unlocked([&](Unlocked& unlocked) {
      const ReportInterruptCheck go_on = [&] {
        // The lock is retaken only for the signal check; signalled records that a handler raised,
        // with its exception left set.
        unlocked.with_lock([&] { signalled = PyErr_CheckSignals() != 0; });
        return !signalled;
      };
      if constexpr (Html) {
        return write_report_file(
            p, html_report_page(r.json, r.error_count, r.warning_count, r.info_count), nullptr,
            go_on);
      } else {
        return write_report_file(p, r.json, nullptr, go_on);
      }
    });
    // A raising signal handler takes precedence over any failure reported by the write.
    if (signalled) throw ErrorAlreadySet{};
    if (failure) {
      raise_with_text(PyExc_ValueError, *failure);
      throw ErrorAlreadySet{};
    }
    // The file is written and no signal raised, so the method returns None.
    return py_none().release();
  });
}

PyObject* result_repr(PyObject* self) {
  return barrier<PyObject*>(nullptr, [&] {
    const RunResult& r = record_of<RunResult>(self);
    const std::string text =
        fmt::format("ValidationResult(is_valid={}, errors={}, warnings={}, infos={})",
                    r.is_valid ? "true" : "false", r.error_count, r.warning_count, r.info_count);
    return feed_text(text).release();
  });
}

PyGetSetDef g_result_getset[] = {
    {"is_valid", result_get_field, nullptr, nullptr, reinterpret_cast<void*>(kIsValid)},
    {"error_count", result_get_field, nullptr, nullptr, reinterpret_cast<void*>(kErrorCount)},
    {"warning_count", result_get_field, nullptr, nullptr, reinterpret_cast<void*>(kWarningCount)},
    {"info_count", result_get_field, nullptr, nullptr, reinterpret_cast<void*>(kInfoCount)},
    {"validation_time_seconds", result_get_field, nullptr, nullptr,
     reinterpret_cast<void*>(kTime)},
    {"notices", result_get_field, nullptr, "Get all notices.", reinterpret_cast<void*>(kNotices)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <class F>
PyCFunction with_keywords(F f) {
  // Stores a three-argument function in a PyMethodDef slot; the entry must carry METH_KEYWORDS for
  // the interpreter to call it with its real signature.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef g_result_methods[] = {
    {"errors", result_by_severity<NoticeSeverity::Error>, METH_NOARGS,
     "errors($self)\n--\n\nGet only error notices."},
    {"warnings", result_by_severity<NoticeSeverity::Warning>, METH_NOARGS,
     "warnings($self)\n--\n\nGet only warning notices."},
    {"infos", result_by_severity<NoticeSeverity::Info>, METH_NOARGS,
     "infos($self)\n--\n\nGet only info notices."},
    {"by_code", with_keywords(result_by_code), METH_VARARGS | METH_KEYWORDS,
     "by_code($self, code)\n--\n\nGet notices by code."},
    {"to_json", result_to_json, METH_NOARGS, "to_json($self)\n--\n\nGet full report as JSON string."},
    {"to_dict", result_to_dict, METH_NOARGS, "to_dict($self)\n--\n\nGet full report as Python dict."},
    {"save_html", with_keywords(result_save<true>), METH_VARARGS | METH_KEYWORDS,
     "save_html($self, path)\n--\n\nSave HTML report to file."},
    {"save_json", with_keywords(result_save<false>), METH_VARARGS | METH_KEYWORDS,
     "save_json($self, path)\n--\n\nSave JSON report to file."},
    kReduceEx,
    kReduce,
    {nullptr, nullptr, 0, nullptr},
};

// Type objects: created once under the interpreter lock, never released.
PyObject* g_notice_type = nullptr;
// Made on first use by the getters below; the interpreter lock serializes the check and the
// assignment.
PyObject* g_progress_type = nullptr;
PyObject* g_result_type = nullptr;

}  // namespace

PyObject* notice_type() {
  // A failed creation leaves the global null and returns null with the error set, so a later call
  // tries again.
  if (g_notice_type == nullptr) {
    g_notice_type = make_type("gtfs_orvel.Notice",
                              "A single validation notice (error, warning, or info).",
                              sizeof(Instance<NoticeView>), dealloc<NoticeView>, notice_repr,
                              g_notice_methods, g_notice_getset);
  }
  return g_notice_type;
}

PyObject* progress_info_type() {
  if (g_progress_type == nullptr) {
    g_progress_type = make_type("gtfs_orvel.ProgressInfo", "Progress information during validation.",
                                sizeof(Instance<ProgressRecord>), dealloc<ProgressRecord>,
                                progress_repr, g_progress_methods, g_progress_getset);
  }
  return g_progress_type;
}

PyObject* validation_result_type() {
  if (g_result_type == nullptr) {
    g_result_type = make_type("gtfs_orvel.ValidationResult", "Result of GTFS validation.",
                              sizeof(Instance<RunResult>), dealloc<RunResult>, result_repr,
                              g_result_methods, g_result_getset);
  }
  return g_result_type;
}

Ref progress_info_into_py(ProgressRecord record) {
  // into_py throws when progress_info_type returned null.
  return into_py(progress_info_type(), std::move(record));
}

// The result record is moved into the new object; Notice objects made later refer into it.
Ref validation_result_into_py(RunResult record) {
  return into_py(validation_result_type(), std::move(record));
}

}  // namespace orvel::py
