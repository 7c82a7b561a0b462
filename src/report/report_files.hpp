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

// Writes exactly `bytes` to `path` as open(path, O_WRONLY | O_CREAT | O_TRUNC,
// 0666), a write of all of them and a close would. The path is opened once, as
// given (a relative one from the current directory), and the kernel does the
// rest: it follows the links, checks the permissions, creates a missing file
// (mode 0666 less the umask; no directory is made) or truncates the file
// there, which stays the same file, with its owner, group, mode, other names
// and mount. Nothing is written anywhere else first, so a failed write leaves
// the file truncated or partly written. Pipes, devices and /proc/self/fd/N are
// written in place like any other file. Where a blocking open would wait (a
// pipe without a reader yet, a file whose lease its holder is asked to give
// up), the open is tried again after a short sleep while `go_on` says so; the
// descriptor is non-blocking, and a full pipe or device is waited out in
// poll. Returns none on success, else the error text:
//   "{description} (os error {code})" ("Interrupted system call (os error
//   4)" when `go_on` gave up)
//   "file name contained an unexpected NUL byte"
//   "failed to write whole buffer"
std::optional<std::string> write_report_file(std::string_view path, std::string_view bytes,
                                             ReportWriteCall write_call = nullptr,
                                             const ReportInterruptCheck& go_on = {});

}  // namespace orvel
