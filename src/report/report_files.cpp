#include "report/report_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/input.hpp"

namespace orvel {

std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* rep = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    if (rep == nullptr) continue;
    out.append(text.data() + start, i - start);
    out.append(rep);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
  return out;
}

std::string html_report_page(std::string_view json, std::uint64_t error_count,
                             std::uint64_t warning_count, std::uint64_t info_count) {
  std::string page;
  page.reserve(json.size() + 256);
  page.append(
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head><meta charset=\"utf-8\"><title>GTFS Validation Report</title></head>\n"
      "<body>\n"
      "<h1>GTFS Validation Report</h1>\n");
  page.append(fmt::format("<p>Errors: {}</p>\n", error_count));
  page.append(fmt::format("<p>Warnings: {}</p>\n", warning_count));
  page.append(fmt::format("<p>Infos: {}</p>\n", info_count));
  page.append("<pre>");
  page.append(escape_html_text(json));
  page.append(
      "</pre>\n"
      "</body>\n"
      "</html>");
  return page;
}

namespace {

ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

// The longest a save waits in the kernel (for a reader of a pipe, or for room
// in it) before it asks the interrupt check again.
constexpr int kWaitSliceMs = 100;

// Asks the interrupt check: at once after a signal cut a call short, and
// otherwise whenever a wait slice has passed since the last time. A signal
// that interrupted no call of ours (it came just before one blocked, or went
// to another thread) is so seen within a slice, and a busy pipe that takes a
// report in many short writes does not take the check's lock for each.
class Interrupts {
 public:
  explicit Interrupts(const ReportInterruptCheck& go_on) : go_on_(go_on) {}

  // True to go on.
  bool ask() {
    asked_ = true;
    last_ = std::chrono::steady_clock::now();
    return !go_on_ || go_on_();
  }
  // Asks only when a slice has passed since the last time (or it never was).
  bool ask_when_due() {
    if (asked_ &&
        std::chrono::steady_clock::now() - last_ < std::chrono::milliseconds(kWaitSliceMs)) {
      return true;
    }
    return ask();
  }
  const ReportInterruptCheck& check() const noexcept { return go_on_; }

 private:
  const ReportInterruptCheck& go_on_;
  bool asked_ = false;
  std::chrono::steady_clock::time_point last_;
};

// Waits until `fd` may take more bytes (or has an error for the next write to
// report), a slice at a time. 0 when it may, else the error number: poll's,
// or EINTR when the check gave up.
int wait_writable(int fd, Interrupts& interrupts) {
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kWaitSliceMs);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
    if (!interrupts.ask()) return EINTR;
  }
}

// Writes all of `bytes` to `fd`, which may be non-blocking: short writes are
// continued, an interrupted write is made again and a full one waited out,
// each while the check says so.
std::optional<std::string> write_all(int fd, std::string_view bytes, ReportWriteCall write_call,
                                     Interrupts& interrupts) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write_call(fd, data, left);
    if (n < 0) {
      const int e = errno;
      if (e == EINTR) {
        if (interrupts.ask()) continue;
        return fmt_os_error(e);
      }
      if (e == EAGAIN || e == EWOULDBLOCK) {
        if (!interrupts.ask_when_due()) return fmt_os_error(EINTR);
        if (const int w = wait_writable(fd, interrupts); w != 0) return fmt_os_error(w);
        continue;
      }
      return fmt_os_error(e);
    }
    if (n == 0) return std::string("failed to write whole buffer");
    data += n;
    left -= static_cast<std::size_t>(n);
    // A signal that lands in a write after part of it went through cuts it
    // short instead of failing it with EINTR.
    if (left > 0 && !interrupts.ask_when_due()) return fmt_os_error(EINTR);
  }
  return std::nullopt;
}

// The flags of the one open of a save: those of open(path, "w"), and
// O_NONBLOCK, so that neither the open nor a write waits in the kernel where
// the check cannot look in (the description is the save's own, so no one
// else sees the flag; a regular file ignores it).
constexpr int kSaveOpenFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;

// Whether an open that failed with `error` is one a blocking open would have
// waited out: a pipe without a reader (ENXIO; a socket fails so too, and for
// good, so the path is looked at again), or a file whose lease the open has
// asked its holder to give up (EAGAIN).
bool open_would_wait(const std::string& path, int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return true;
  struct stat st {};
  return error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opens `path` for the save. Where a blocking open would wait, tries again
// after a short sleep (a signal ends it early), asking the check before each
// try. -1 with errno set on failure (EINTR when the check gave up).
int open_for_save(const std::string& path, Interrupts& interrupts) {
  int sleep_ms = 1;
  for (;;) {
    const int fd = open_retrying(path.c_str(), kSaveOpenFlags, 0666, interrupts.check());
    if (fd >= 0) return fd;
    const int e = errno;
    if (!open_would_wait(path, e)) {
      errno = e;
      return -1;
    }
    if (!interrupts.ask()) {
      errno = EINTR;
      return -1;
    }
    ::poll(nullptr, 0, sleep_ms);
    sleep_ms = std::min(sleep_ms * 2, kWaitSliceMs);
  }
}

// The descriptor of a save, closed on every way out (a thread ended while
// the check waits for the interpreter lock unwinds through here).
class SaveDescriptor {
 public:
  explicit SaveDescriptor(int fd) noexcept : fd_(fd) {}
  SaveDescriptor(const SaveDescriptor&) = delete;
  SaveDescriptor& operator=(const SaveDescriptor&) = delete;
  ~SaveDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Closes it; the error number of a failed close, else 0.
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> write_report_file(std::string_view path, std::string_view bytes,
                                             ReportWriteCall write_call,
                                             const ReportInterruptCheck& go_on) {
  if (path.find('\0') != std::string_view::npos) {
    return std::string("file name contained an unexpected NUL byte");
  }
  if (write_call == nullptr) write_call = &system_write;
  Interrupts interrupts(go_on);
  const int fd = open_for_save(std::string(path), interrupts);
  if (fd < 0) return fmt_os_error(errno);
  SaveDescriptor file(fd);
  std::optional<std::string> failure = write_all(file.get(), bytes, write_call, interrupts);
  if (const int e = file.close(); e != 0 && !failure) failure = fmt_os_error(e);
  return failure;
}

}  // namespace orvel
