// The module's three read-only classes: ValidationResult, Notice and
// ProgressInfo. Each instance holds one native record, moved in when the
// object is created and dropped with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "notice/notice.hpp"
#include "python/py_util.hpp"
#include "python/run_driver.hpp"
#include "util/json_value.hpp"

namespace orvel::py {

// What a Notice object holds.
struct NoticeRecord {
  std::string code;
  NoticeSeverity severity = NoticeSeverity::Error;
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint64_t> row;
  std::optional<std::string> field;
  JsonObject context;
};

NoticeRecord to_py_notice(const ValidationNotice& notice);

// The type objects, created once on first use and kept for the process.
// NULL with the error set when creation fails.
PyObject* notice_type();
PyObject* progress_info_type();
PyObject* validation_result_type();

// New objects taking over the record. When the interpreter cannot allocate,
// the record is dropped and the call throws (panic exception).
Ref notice_into_py(NoticeRecord record);
Ref progress_info_into_py(ProgressRecord record);
Ref validation_result_into_py(RunResult record);

}  // namespace orvel::py
