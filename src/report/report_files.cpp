#include "report/report_files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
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

// Writes all of `bytes` to `fd`, retrying short writes, and interrupted ones
// while `go_on` says so.
std::optional<std::string> write_all(int fd, std::string_view bytes, ReportWriteCall write_call,
                                     const ReportInterruptCheck& go_on) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write_call(fd, data, left);
    if (n < 0) {
      const int e = errno;
      if (e == EINTR && (!go_on || go_on())) continue;
      return fmt_os_error(e);
    }
    if (n == 0) return std::string("failed to write whole buffer");
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// A device, pipe or socket at the path is written through, never replaced
// by a regular file.
std::optional<std::string> write_in_place(const std::string& target, std::string_view bytes,
                                          ReportWriteCall write_call,
                                          const ReportInterruptCheck& go_on) {
  const int fd = open_retrying(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0, go_on);
  if (fd < 0) return fmt_os_error(errno);
  std::optional<std::string> failure = write_all(fd, bytes, write_call, go_on);
  if (::close(fd) != 0 && !failure) failure = fmt_os_error(errno);
  return failure;
}

}  // namespace

std::optional<std::string> write_report_file(std::string_view path, std::string_view bytes,
                                             ReportWriteCall write_call,
                                             const ReportInterruptCheck& go_on) {
  if (path.find('\0') != std::string_view::npos) {
    return std::string("file name contained an unexpected NUL byte");
  }
  if (write_call == nullptr) write_call = &system_write;
  const std::string target(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return write_in_place(target, bytes, write_call, go_on);
  }
  // A report written over an existing file keeps that file's permissions.
  const bool keep_mode = exists && S_ISREG(st.st_mode);
  const mode_t kept_mode = keep_mode ? (st.st_mode & 0777) : 0;

  // The temporary file lives beside the target, so the rename stays inside
  // one file system.
  const std::size_t slash = path.rfind('/');
  const std::string_view dir_prefix =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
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

  if (auto failure = write_all(fd, bytes, write_call, go_on)) return failure;
  if (const int e = guard.close(); e != 0) return fmt_os_error(e);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fmt_os_error(errno);
  guard.release();
  return std::nullopt;
}

}  // namespace orvel
