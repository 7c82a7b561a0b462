// The HTML page of a report and the writing of report files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace orvel {

// The page: the three severity counts and the JSON text inside <pre>, with
// "&", "<" and ">" escaped there. No line feed after "</html>".
std::string html_report_page(std::string_view json, std::uint64_t error_count,
                             std::uint64_t warning_count, std::uint64_t info_count);

// `text` with "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;"; everything else
// unchanged.
std::string escape_html_text(std::string_view text);

// The write(2) call used by write_report_file; replaceable for tests.
using ReportWriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Asked by write_report_file while a pipe or device may keep it waiting
// (a pipe that has no reader, or one that is full): at once when a signal
// interrupts one of its calls, and otherwise at least every 100 ms of a wait
// or of a write that goes through in pieces, so that a signal that comes at
// any point is seen. True to go on, false to give up. An empty one always
// goes on.
using ReportInterruptCheck = std::function<bool()>;

// Writes exactly `bytes` where opening `path` for writing would. Links at
// the end of `path` are followed (at most 40, as path resolution does) to
// the name they lead to; a regular file there, or none, is replaced: the
// bytes go to a new temporary file in that name's directory, which is closed
// and renamed onto that name, so the links stay as they were. On failure no
// temporary file is left behind and an earlier file there is untouched. A
// device, pipe or socket there, or whatever a link on procfs leads to
// (/proc/self/fd/1, and /dev/stdout through it), is opened through `path`
// and written in place instead. Returns none on success, else the error
// text:
//   "{description} (os error {code})" ("Interrupted system call (os error
//   4)" when `go_on` gave up)
//   "file name contained an unexpected NUL byte"
//   "failed to write whole buffer"
std::optional<std::string> write_report_file(std::string_view path, std::string_view bytes,
                                             ReportWriteCall write_call = nullptr,
                                             const ReportInterruptCheck& go_on = {});

}  // namespace orvel
