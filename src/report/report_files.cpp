#include "report/report_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void set_fd(int fd) noexcept { fd_ = fd; }
  // Closes the file; the error number of a failed close, else 0.
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  void release() noexcept { path_.clear(); }
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// Tries this many temporary names before giving up on EEXIST.
constexpr unsigned kMaxTempAttempts = 10000;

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

// Opens the pipe at `target` for writing without blocking in the kernel:
// while it has no reader, tries again after a short sleep (a signal ends it
// early), asking the check before each. -1 with errno set on failure (EINTR
// when the check gave up).
int open_pipe(const std::string& target, Interrupts& interrupts) {
  int sleep_ms = 1;
  for (;;) {
    const int fd = open_retrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0,
                                 interrupts.check());
    if (fd >= 0 || errno != ENXIO) return fd;
    // No reader, unless the path has become something else since it was
    // looked at (a socket fails the same way, and for good).
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      errno = ENXIO;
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

// A device, pipe or socket at the path (of type `type`; 0 when unknown) is
// written through, never replaced by a regular file; so is the file a link on
// procfs leads to, which the open truncates when it is a regular one.
std::optional<std::string> write_in_place(const std::string& target, mode_t type,
                                          std::string_view bytes, ReportWriteCall write_call,
                                          Interrupts& interrupts) {
  const int fd = S_ISFIFO(type) ? open_pipe(target, interrupts)
                                : open_retrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0,
                                                interrupts.check());
  if (fd < 0) return fmt_os_error(errno);
  // The open made a file description of our own, so no one else sees it turn
  // non-blocking: a full pipe or device is then waited out in poll, a slice at
  // a time, instead of in a write the check cannot look into. Should the flag
  // not take, the writes block as they would have.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) == 0) {
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  std::optional<std::string> failure = write_all(fd, bytes, write_call, interrupts);
  if (::close(fd) != 0 && !failure) failure = fmt_os_error(errno);
  return failure;
}

// Where a save through a path lands: the name at the end of the links the
// path ends in, or the path itself where the save writes in place.
struct SaveTarget {
  int error = 0;          // the error number opening the path would fail with, else 0
  bool in_place = false;  // the file reached is opened through the path and written
  std::string name;       // else the name the temporary file is renamed onto
  mode_t mode = 0;        // of the file there (or reached in place); 0 when there is none
};

// As many links as path resolution follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// The directory part of `name`, with its last slash; empty for a bare name.
std::string_view directory_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

// Whether the directory `dir` (as directory_of gives it) is on procfs.
bool on_procfs(std::string_view dir) {
  struct statfs fs {};
  const std::string d = dir.empty() ? std::string(".") : std::string(dir);
  return ::statfs(d.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Follows the links at the end of `path` one at a time, as opening it would
// (a link's relative text is taken from the link's own directory), to the
// name where the save lands. A regular file, a directory or no file at all
// there is replaced or made by renaming onto that name, so the links stay
// links. A device, pipe or socket is written in place. So is anything a
// link on procfs leads to: /proc/self/fd/1 (/dev/stdout links there) names
// whatever file is open as standard output, which its text need not name at
// all (a pipe, a removed file); renaming onto that text would replace the
// wrong file, or the link.
SaveTarget find_save_target(const std::string& path) {
  SaveTarget t;
  t.name = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(t.name.c_str(), &st) != 0) {
      if (errno != ENOENT) t.error = errno;
      return t;
    }
    if (!S_ISLNK(st.st_mode)) {
      t.mode = st.st_mode;
      t.in_place = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
      return t;
    }
    if (hops == kMaxLinkHops) {
      t.error = ELOOP;
      return t;
    }
    const std::string_view dir = directory_of(t.name);
    if (on_procfs(dir)) {
      t.in_place = true;
      if (::stat(path.c_str(), &st) == 0) t.mode = st.st_mode;
      return t;
    }
    char text[PATH_MAX];
    const ssize_t n = ::readlink(t.name.c_str(), text, sizeof text);
    if (n < 0 || n == static_cast<ssize_t>(sizeof text)) {
      t.error = n < 0 ? errno : ENAMETOOLONG;
      return t;
    }
    std::string next(n > 0 && text[0] == '/' ? std::string_view() : dir);
    next.append(text, static_cast<std::size_t>(n));
    t.name = std::move(next);
  }
}

}  // namespace

std::optional<std::string> write_report_file(std::string_view path, std::string_view bytes,
                                             ReportWriteCall write_call,
                                             const ReportInterruptCheck& go_on) {
  if (path.find('\0') != std::string_view::npos) {
    return std::string("file name contained an unexpected NUL byte");
  }
  if (write_call == nullptr) write_call = &system_write;
  const std::string given(path);
  const SaveTarget to = find_save_target(given);
  if (to.error != 0) return fmt_os_error(to.error);
  Interrupts interrupts(go_on);
  // In place, the path itself is opened, as anyone writing to it would.
  if (to.in_place) return write_in_place(given, to.mode, bytes, write_call, interrupts);
  const std::string& target = to.name;
  // A report written over an existing file keeps that file's permissions.
  const bool keep_mode = S_ISREG(to.mode);
  const mode_t kept_mode = keep_mode ? (to.mode & 0777) : 0;

  // The temporary file lives beside the target, so the rename stays inside
  // one file system.
  const std::string_view dir_prefix = directory_of(target);
  const long pid = static_cast<long>(::getpid());

  int fd = -1;
  std::string temp;
  for (unsigned counter = 0;; ++counter) {
    temp = fmt::format("{}.gtfs_orvel-{}-{}.tmp", dir_prefix, pid, counter);
    fd = open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666, go_on);
    if (fd >= 0) break;
    const int e = errno;
    if (e != EEXIST || counter + 1 >= kMaxTempAttempts) return fmt_os_error(e);
  }
  TempFileGuard guard(temp);
  guard.set_fd(fd);
  if (keep_mode && ::fchmod(fd, kept_mode) != 0) return fmt_os_error(errno);

  if (auto failure = write_all(fd, bytes, write_call, interrupts)) return failure;
  if (const int e = guard.close(); e != 0) return fmt_os_error(e);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fmt_os_error(errno);
  guard.release();
  return std::nullopt;
}

}  // namespace orvel
