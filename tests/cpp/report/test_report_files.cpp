#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "input/input.hpp"
#include "report/report_files.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A bound that only a save blocked for good reaches.
constexpr auto kEventually = 10s;

TEST(ReportHtml, PageFollowsTheTemplateAndEscapesTheJson) {
  const std::string json = "{\"v\": \"</pre><script>&amp;\"}";
  const std::string page = html_report_page(json, 2, 0, 5);
  EXPECT_EQ(page,
            "<!DOCTYPE html>\n"
            "<html>\n"
            "<head><meta charset=\"utf-8\"><title>GTFS Validation Report</title></head>\n"
            "<body>\n"
            "<h1>GTFS Validation Report</h1>\n"
            "<p>Errors: 2</p>\n"
            "<p>Warnings: 0</p>\n"
            "<p>Infos: 5</p>\n"
            "<pre>{\"v\": \"&lt;/pre&gt;&lt;script&gt;&amp;amp;\"}</pre>\n"
            "</body>\n"
            "</html>");
}

TEST(ReportHtml, EscapeLeavesEverythingElse) {
  EXPECT_EQ(escape_html_text("a'\"\xc3\xa9\n&<>"), "a'\"\xc3\xa9\n&amp;&lt;&gt;");
  EXPECT_EQ(escape_html_text(""), "");
  EXPECT_EQ(escape_html_text("&&"), "&amp;&amp;");
}

std::string file_content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Clears the immutable and append-only flags and gives the owner every
// permission on each directory under `root` (and on it), so that it can be
// removed.
void make_removable(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> dirs{root};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (fs::is_directory(it->symlink_status(ec))) dirs.push_back(it->path());
  }
  for (const fs::path& d : dirs) {
    const int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
      flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
    ::chmod(d.c_str(), 0700);
  }
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvel_report_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    make_removable(dir_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static std::string read(const fs::path& p) { return file_content(p); }

  // Names in the directory other than `keep`.
  std::vector<std::string> others(const std::string& keep) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() != keep) names.push_back(e.path().filename());
    }
    return names;
  }

  fs::path dir_;
};

TEST_F(ReportFileTest, WritesExactBytesOverAnEarlierFile) {
  const fs::path target = dir_ / "report.json";
  const std::string first(std::string("{\"a\": 1}\0tail", 13));
  ASSERT_EQ(write_report_file(target.string(), first), std::nullopt);
  EXPECT_EQ(read(target), first);
  ASSERT_EQ(write_report_file(target.string(), "{}"), std::nullopt);
  EXPECT_EQ(read(target), "{}");
  ASSERT_EQ(write_report_file(target.string(), ""), std::nullopt);
  EXPECT_EQ(read(target), "");
  EXPECT_TRUE(others("report.json").empty());
}

TEST_F(ReportFileTest, NewFileGetsModeReducedByTheUmask) {
  const mode_t old = ::umask(022);
  const fs::path target = dir_ / "r.html";
  const auto result = write_report_file(target.string(), "x");
  ::umask(old);
  ASSERT_EQ(result, std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ReportFileTest, EarlierFileKeepsItsMode) {
  const mode_t old = ::umask(022);
  const std::pair<const char*, mode_t> cases[] = {
      {"r400.json", 0400}, {"r600.json", 0600}, {"r640.json", 0640}, {"r755.json", 0755}};
  for (const auto& [name, mode] : cases) {
    const fs::path target = dir_ / name;
    ASSERT_EQ(write_report_file(target.string(), "old"), std::nullopt);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_EQ(write_report_file(target.string(), "new"), std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
    EXPECT_EQ(read(target), "new");
  }
  ::umask(old);
}

TEST_F(ReportFileTest, MissingDirectoryGivesTheOsError) {
  const fs::path target = dir_ / "no_such_dir" / "report.json";
  EXPECT_EQ(write_report_file(target.string(), "{}"),
            std::optional<std::string>("No such file or directory (os error 2)"));
}

TEST_F(ReportFileTest, NulInPathFailsBeforeTouchingAnything) {
  const std::string path = (dir_ / "a").string() + std::string("\0b", 2);
  EXPECT_EQ(write_report_file(path, "{}"),
            std::optional<std::string>("file name contained an unexpected NUL byte"));
  EXPECT_TRUE(others("").empty());
}

ssize_t write_nothing(int, const void*, std::size_t) { return 0; }
ssize_t write_one_byte_then_nothing(int fd, const void* data, std::size_t) {
  static int calls = 0;
  if (calls++ % 2 == 1) return 0;
  return ::write(fd, data, 1);
}
ssize_t write_fails(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}
ssize_t write_interrupted_once(int fd, const void* data, std::size_t size) {
  static bool interrupted = false;
  if (!interrupted) {
    interrupted = true;
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, size > 2 ? 2 : size);
}

// The file is truncated by the open, so a write that fails leaves in it what
// went through before, and nothing is made beside it.
TEST_F(ReportFileTest, WriteFailuresLeaveWhatWentThrough) {
  const fs::path target = dir_ / "report.json";
  struct Case {
    ReportWriteCall call;
    const char* error;
    const char* left;  // in the file afterwards
  };
  const Case cases[] = {
      {&write_nothing, "failed to write whole buffer", ""},
      {&write_one_byte_then_nothing, "failed to write whole buffer", "n"},
      {&write_fails, "No space left on device (os error 28)", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(write_report_file(target.string(), "an earlier, longer content"), std::nullopt);
    EXPECT_EQ(write_report_file(target.string(), "new content", c.call),
              std::optional<std::string>(c.error));
    EXPECT_EQ(read(target), c.left);
    EXPECT_TRUE(others("report.json").empty());
  }
}

TEST_F(ReportFileTest, InterruptedAndShortWritesAreRetried) {
  const fs::path target = dir_ / "report.json";
  ASSERT_EQ(write_report_file(target.string(), "0123456789", &write_interrupted_once),
            std::nullopt);
  EXPECT_EQ(read(target), "0123456789");
}

ssize_t write_always_interrupted(int, const void*, std::size_t) {
  errno = EINTR;
  return -1;
}

TEST_F(ReportFileTest, AnInterruptedWriteAsksWhetherToGoOnAndGivesUp) {
  const fs::path target = dir_ / "report.json";
  ASSERT_EQ(write_report_file(target.string(), "old"), std::nullopt);
  int asked = 0;
  const ReportInterruptCheck go_on = [&] { return ++asked < 3; };
  EXPECT_EQ(write_report_file(target.string(), "new", &write_always_interrupted, go_on),
            std::optional<std::string>("Interrupted system call (os error 4)"));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(read(target), "");
  EXPECT_TRUE(others("report.json").empty());
  // A check that goes on lets the write complete.
  asked = 0;
  const ReportInterruptCheck always = [&] { return ++asked > 0; };
  EXPECT_EQ(write_report_file(target.string(), "0123456789", &write_interrupted_once, always),
            std::nullopt);
  EXPECT_EQ(read(target), "0123456789");
}

TEST_F(ReportFileTest, RelativePathWritesIntoTheCurrentDirectory) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  const auto result = write_report_file("rel.json", "{}");
  fs::current_path(old);
  ASSERT_EQ(result, std::nullopt);
  EXPECT_EQ(read(dir_ / "rel.json"), "{}");
  EXPECT_TRUE(others("rel.json").empty());
}

// ---- the write loop, through a scripted write(2) ------------------------------------

// One call of the scripted write: at most `bytes` of what it is given, or,
// when `error` is set, a failure with that error number.
struct WriteStep {
  std::size_t bytes = 0;
  int error = 0;
};

struct WriteScript {
  std::vector<WriteStep> steps;
  std::size_t next = 0;
  std::string written;  // what went through, in order
};
WriteScript g_script;

// Once the script has run out, writes whatever it is given.
ssize_t scripted_write(int fd, const void* data, std::size_t size) {
  std::size_t take = size;
  if (g_script.next < g_script.steps.size()) {
    const WriteStep step = g_script.steps[g_script.next++];
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    take = std::min(size, step.bytes);
  }
  const ssize_t n = ::write(fd, data, take);
  if (n > 0) g_script.written.append(static_cast<const char*>(data), static_cast<std::size_t>(n));
  return n;
}

// Runs the loop with a scripted write onto a regular file and onto /dev/null
// (a device; both opened non-blocking): short writes, a full device (EAGAIN)
// and interrupted writes go on while the check says so; a check that gives
// up, a reader gone away or a write that takes nothing end the save with
// their error, leaving in the regular file what went through before.
TEST_F(ReportFileTest, WriteLoopFollowsTheWriteResultsAndTheCheck) {
  const std::string bytes = "0123456789abcdef";
  const char* const interrupted = "Interrupted system call (os error 4)";
  struct Case {
    const char* name;
    std::vector<WriteStep> steps;
    std::vector<bool> answers;  // of the check, in order; then it goes on
    std::optional<std::string> error;
    std::size_t asked;  // at least
  };
  const Case cases[] = {
      {"short writes, the check goes on", {{4}, {1}, {2}}, {}, std::nullopt, 1},
      {"short write, the check gives up", {{4}}, {false}, interrupted, 1},
      {"full, then it takes bytes", {{0, EAGAIN}, {0, EAGAIN}}, {}, std::nullopt, 1},
      {"short write, full, then it takes bytes", {{5}, {0, EAGAIN}, {3}}, {}, std::nullopt, 1},
      {"full, the check gives up", {{0, EAGAIN}}, {false}, interrupted, 1},
      {"interrupted, the check goes on", {{0, EINTR}, {2}}, {}, std::nullopt, 1},
      {"interrupted, the check gives up", {{0, EINTR}}, {false}, interrupted, 1},
      {"reader gone", {{3}, {0, EPIPE}}, {}, "Broken pipe (os error 32)", 0},
      {"nothing taken", {{3}, {0}}, {}, "failed to write whole buffer", 0},
  };
  const fs::path regular = dir_ / "report.json";
  for (const fs::path& target : {regular, fs::path("/dev/null")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(target.string() + ": " + c.name);
      ASSERT_EQ(write_report_file(regular.string(), "old"), std::nullopt);
      g_script = WriteScript();
      g_script.steps = c.steps;
      std::size_t asked = 0;
      const ReportInterruptCheck go_on = [&] {
        const bool answer = asked < c.answers.size() ? c.answers[asked] : true;
        ++asked;
        return answer;
      };
      EXPECT_EQ(write_report_file(target.string(), bytes, &scripted_write, go_on), c.error);
      EXPECT_GE(asked, c.asked);
      if (!c.error) {
        EXPECT_EQ(g_script.written, bytes);
      }
      EXPECT_EQ(read(regular), target == regular ? g_script.written : "old");
      EXPECT_TRUE(others("report.json").empty());
    }
  }
}

// ---- pipes ---------------------------------------------------------------------------

// A report far larger than a pipe's buffer.
std::string large_report() {
  std::string bytes(1 << 20, 'r');
  for (std::size_t i = 0; i < bytes.size(); i += 97) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A reader of the pipe at `fifo` that reads `first` bytes, then waits until
// released (or, should the save never end, a bound has passed) and reads the
// rest.
class StallingReader {
 public:
  StallingReader(const fs::path& fifo, std::size_t first, std::function<void()> after_first)
      : thread_([this, fifo, first, after_first = std::move(after_first)] {
          const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0) return;
          read_up_to(fd, first);
          after_first();
          {
            std::unique_lock<std::mutex> lock(mutex_);
            released_early_ = released_cv_.wait_for(lock, kEventually, [&] { return released_; });
          }
          read_up_to(fd, std::string::npos);
          ::close(fd);
        }) {}
  StallingReader(const StallingReader&) = delete;
  StallingReader& operator=(const StallingReader&) = delete;
  ~StallingReader() {
    release();
    if (thread_.joinable()) thread_.join();
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }
  // Everything it read, and whether it was released before the bound; after
  // joining it.
  std::string finish(bool* released_early) {
    release();
    thread_.join();
    *released_early = released_early_;
    return received_;
  }

 private:
  void read_up_to(int fd, std::size_t limit) {
    char buf[4096];
    while (received_.size() < limit) {
      const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - received_.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      received_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  bool released_early_ = false;
  std::string received_;
  std::thread thread_;
};

// No signal interrupts the write here: the check turns false while the pipe
// is full (as when a signal's handler ran on another thread, or just before
// the write blocked), and the save still ends within a wait slice, before the
// reader resumes, with nothing but the pipe in the directory.
TEST_F(ReportFileTest, CheckThatGivesUpWhileAStalledReaderKeepsThePipeFullEndsTheSave) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  StallingReader reader(fifo, 1000, [&] { stop = true; });
  const ReportInterruptCheck go_on = [&] { return !stop.load(); };
  const auto result = write_report_file(fifo.string(), large_report(), nullptr, go_on);
  bool released_early = false;
  const std::string received = reader.finish(&released_early);
  EXPECT_EQ(result, std::optional<std::string>("Interrupted system call (os error 4)"));
  EXPECT_TRUE(released_early) << "the save ended only after the reader resumed";
  EXPECT_LT(received.size(), large_report().size());
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(others("pipe").empty());
}

TEST_F(ReportFileTest, StalledReaderThatResumesGetsTheWholeReport) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stalled{false};
  StallingReader reader(fifo, 1000, [&] { stalled = true; });
  // The check, asked while the reader stalls, resumes it.
  const ReportInterruptCheck go_on = [&] {
    if (stalled) reader.release();
    return true;
  };
  const std::string bytes = large_report();
  const auto result = write_report_file(fifo.string(), bytes, nullptr, go_on);
  bool released_early = false;
  const std::string received = reader.finish(&released_early);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_TRUE(released_early) << "the check was not asked while the reader stalled";
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

// Saves onto the pipe at `fifo` on another thread. Should the save still be
// blocked after the bound, the pipe is read to its end so that it ends, and
// the test fails.
std::optional<std::string> save_with_a_bound(const fs::path& fifo, const std::string& bytes,
                                             const ReportInterruptCheck& go_on) {
  auto saving = std::async(std::launch::async,
                           [&] { return write_report_file(fifo.string(), bytes, nullptr, go_on); });
  if (saving.wait_for(kEventually) != std::future_status::ready) {
    ADD_FAILURE() << "the save blocked";
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  return saving.get();
}

TEST_F(ReportFileTest, PipeWithoutAReaderIsWaitedForOnlyWhileTheCheckGoesOn) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int asked = 0;
  const ReportInterruptCheck go_on = [&] { return ++asked < 3; };
  EXPECT_EQ(save_with_a_bound(fifo, "{}", go_on),
            std::optional<std::string>("Interrupted system call (os error 4)"));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(others("pipe").empty());
}

// A file under a lease is written only once the lease's holder has let go,
// as a blocking open waits for that; the check is asked meanwhile, and one
// that gives up leaves the file as it was.
TEST_F(ReportFileTest, FileUnderALeaseIsWrittenOnceItsHolderLetsGo) {
  const fs::path target = dir_ / "report.json";
  // The signal that tells a holder to let go; it would end the test.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGIO, &ignore, &old), 0);
  for (const bool holder_lets_go : {true, false}) {
    SCOPED_TRACE(holder_lets_go ? "the holder lets go" : "the check gives up");
    std::ofstream(target, std::ios::binary) << "old";
    const int holder = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    if (::fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
      std::cout << "skipped, no lease here: " << std::strerror(errno) << "\n";
      ::close(holder);
      break;
    }
    std::atomic<bool> let_go{false};
    std::thread releasing;
    if (holder_lets_go) {
      releasing = std::thread([&] {
        std::this_thread::sleep_for(200ms);
        let_go = true;
        ::fcntl(holder, F_SETLEASE, F_UNLCK);
      });
    }
    int asked = 0;
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    const ReportInterruptCheck go_on = [&] {
      ++asked;
      return holder_lets_go ? std::chrono::steady_clock::now() < deadline : asked < 3;
    };
    const auto result = write_report_file(target.string(), "new", nullptr, go_on);
    if (releasing.joinable()) releasing.join();
    ::close(holder);
    if (holder_lets_go) {
      EXPECT_EQ(result, std::nullopt);
      EXPECT_TRUE(let_go) << "saved while the lease was held";
      EXPECT_EQ(read(target), "new");
    } else {
      EXPECT_EQ(result, std::optional<std::string>("Interrupted system call (os error 4)"));
      EXPECT_EQ(asked, 3);
      EXPECT_EQ(read(target), "old");
    }
  }
  ::sigaction(SIGIO, &old, nullptr);
}

// Binds a Unix socket at `path`; its descriptor, or -1.
int bind_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.string().size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.string().size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A socket cannot be opened, which fails with the error of a pipe without a
// reader; the save gives up at once instead of waiting, also when the pipe
// it waited for has become a socket.
TEST_F(ReportFileTest, SocketAtThePathIsNotWaitedFor) {
  const fs::path path = dir_ / "sock";
  for (const bool pipe_first : {false, true}) {
    SCOPED_TRACE(pipe_first ? "a pipe that turns into a socket" : "a socket");
    fs::remove(path);
    int socket_fd = -1;
    if (pipe_first) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      socket_fd = bind_socket(path);
      ASSERT_GE(socket_fd, 0) << std::strerror(errno);
    }
    int asked = 0;
    const ReportInterruptCheck go_on = [&] {
      if (asked++ == 0 && pipe_first) {
        fs::remove(path);
        socket_fd = bind_socket(path);
      }
      return asked < 10;
    };
    EXPECT_EQ(save_with_a_bound(path, "{}", go_on),
              std::optional<std::string>("No such device or address (os error 6)"));
    EXPECT_EQ(asked, pipe_first ? 1 : 0);
    EXPECT_TRUE(fs::is_socket(path));
    if (socket_fd >= 0) ::close(socket_fd);
  }
}

// With SIGPIPE ignored (as the Python interpreter has it), a reader that goes
// away in the middle of a save ends it with the error of the write.
TEST_F(ReportFileTest, ReaderThatGoesAwayEndsTheSaveWithBrokenPipe) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[1000];
    if (fd >= 0) {
      (void)::read(fd, buf, sizeof buf);
      ::close(fd);
    }
  });
  const auto result = write_report_file(fifo.string(), large_report());
  reader.join();
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(result, std::optional<std::string>("Broken pipe (os error 32)"));
  EXPECT_TRUE(others("pipe").empty());
}

// ---- a save against open(path, O_WRONLY | O_CREAT | O_TRUNC) -------------------------------

// The uid and gid an unprivileged saver takes in a forked child of a test run
// as root, and those of another user's files.
constexpr uid_t kUserUid = 54321;
constexpr gid_t kUserGid = 54321;
constexpr uid_t kOtherUid = 1000;
constexpr gid_t kOtherGid = 2000;
// In a chown step: whoever saves (kUserUid as root, the caller otherwise).
constexpr uid_t kSaver = static_cast<uid_t>(-2);

// What Python's open(path, "w"), a write of all of `bytes` and a close give.
std::optional<std::string> open_and_write(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fmt_os_error(errno);
  std::optional<std::string> failure;
  for (std::size_t done = 0; done < bytes.size() && !failure;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = fmt_os_error(errno);
    }
  }
  if (::close(fd) != 0 && !failure) failure = fmt_os_error(errno);
  return failure;
}

// One step of building a layout; names are relative to the layout's root.
struct Step {
  enum Kind { kDir, kFile, kLink, kHardLink, kFifo, kSocket, kChown, kChmod, kInodeFlags };
  Kind kind;
  std::string name;
  std::string text = {};  // a file's content, a link's text, a hard link's existing name
  unsigned number = 0;    // the mode of kDir, kFile and kChmod; the flags of kInodeFlags; a uid
  gid_t gid = 0;
};
Step dir(std::string name, unsigned mode = 0755) { return {Step::kDir, std::move(name), "", mode}; }
Step file(std::string name, std::string content = "an earlier, longer content",
          unsigned mode = 0644) {
  return {Step::kFile, std::move(name), std::move(content), mode};
}
Step link(std::string name, std::string text) {
  return {Step::kLink, std::move(name), std::move(text)};
}
Step hard_link(std::string name, std::string existing) {
  return {Step::kHardLink, std::move(name), std::move(existing)};
}
Step fifo(std::string name) { return {Step::kFifo, std::move(name)}; }
Step unix_socket(std::string name) { return {Step::kSocket, std::move(name)}; }
Step chown(std::string name, uid_t uid, gid_t gid) {
  return {Step::kChown, std::move(name), "", uid, gid};
}
Step chmod(std::string name, unsigned mode) { return {Step::kChmod, std::move(name), "", mode}; }
Step inode_flags(std::string name, unsigned flags) {
  return {Step::kInodeFlags, std::move(name), "", flags};
}

// Who saves.
enum class Caller {
  kSelf,     // the test itself
  kUser,     // a forked child, as kUserUid when the test runs as root
  kMounted,  // a forked child in a mount namespace of its own, with `bind` bound
};

struct Layout {
  std::string name;
  std::vector<Step> steps = {};
  // Saved onto: relative to the root, or absolute; "{pipe}" stands for the
  // writing end of a pipe made for the save.
  std::string path;
  Caller caller = Caller::kSelf;
  // A FIFO under the root whose reader opens it only after the save began;
  // "{pipe}" for the pipe.
  std::string reader = {};
  std::pair<std::string, std::string> bind = {};  // bound from first onto second
};

// Whether building or saving in `layout` takes root.
bool needs_root(const Layout& layout) {
  if (layout.caller == Caller::kMounted) return true;
  return std::any_of(layout.steps.begin(), layout.steps.end(), [](const Step& s) {
    return s.kind == Step::kInodeFlags || (s.kind == Step::kChown && s.number != kSaver);
  });
}

// Builds the layout's steps under `root`: empty, else why it cannot be built
// here (a file system without inode flags). A step that fails otherwise fails
// the test.
std::string build(const fs::path& root, const std::vector<Step>& steps) {
  const bool root_user = ::geteuid() == 0;
  for (const Step& s : steps) {
    const fs::path p = root / s.name;
    int rc = 0;
    switch (s.kind) {
      case Step::kDir:
        rc = ::mkdir(p.c_str(), 0700) == 0 ? ::chmod(p.c_str(), s.number) : -1;
        break;
      case Step::kFile: {
        std::ofstream(p, std::ios::binary) << s.text;
        rc = ::chmod(p.c_str(), s.number);
        break;
      }
      case Step::kLink:
        rc = ::symlink(s.text.c_str(), p.c_str());
        break;
      case Step::kHardLink:
        rc = ::link((root / s.text).c_str(), p.c_str());
        break;
      case Step::kFifo:
        rc = ::mkfifo(p.c_str(), 0644);
        break;
      case Step::kSocket: {
        const int fd = bind_socket(p);
        rc = fd < 0 ? -1 : ::close(fd);
        break;
      }
      case Step::kChown: {
        const bool saver = s.number == kSaver;
        if (saver && !root_user) break;
        rc = ::lchown(p.c_str(), saver ? kUserUid : s.number, saver ? kUserGid : s.gid);
        break;
      }
      case Step::kChmod:
        rc = ::chmod(p.c_str(), s.number);
        break;
      case Step::kInodeFlags: {
        const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        rc = fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ? -1 : 0;
        flags |= static_cast<int>(s.number);
        if (rc == 0) rc = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        const int error = errno;
        if (fd >= 0) ::close(fd);
        if (rc != 0) return "inode flags not settable here: " + std::string(std::strerror(error));
        break;
      }
    }
    if (rc != 0) {
      ADD_FAILURE() << "building " << s.name << ": " << std::strerror(errno);
      return "not built";
    }
  }
  return {};
}

// Every name under `root`, relative to it, and "." for the root; sorted.
std::vector<std::string> names_under(const fs::path& root) {
  std::vector<std::string> names{"."};
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(e.path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The inodes under `root` (and its own), each by the first name (in sorted
// order) that has it.
std::map<ino_t, std::string> inode_names(const fs::path& root) {
  std::map<ino_t, std::string> inodes;
  for (const std::string& name : names_under(root)) {
    struct stat st {};
    if (::lstat((root / name).c_str(), &st) == 0) inodes.emplace(st.st_ino, name);
  }
  return inodes;
}

// Every name under `root`, and the root as ".", one line each, sorted: its
// type, permission bits, owner and group, link count, whose inode it is by
// `before` (or "new"), and a file's content or a link's text.
std::vector<std::string> tree_state(const fs::path& root,
                                    const std::map<ino_t, std::string>& before) {
  std::vector<std::string> lines;
  for (const std::string& name : names_under(root)) {
    const fs::path p = root / name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      lines.push_back(name + ": gone");
      continue;
    }
    const auto known = before.find(st.st_ino);
    std::string line = fmt::format("{}: {} {:o} {}:{} links {} inode of {}", name,
                                   S_ISDIR(st.st_mode)    ? "dir"
                                   : S_ISREG(st.st_mode)  ? "file"
                                   : S_ISLNK(st.st_mode)  ? "link"
                                   : S_ISFIFO(st.st_mode) ? "fifo"
                                   : S_ISSOCK(st.st_mode) ? "socket"
                                                          : "other",
                                   st.st_mode & 07777, st.st_uid, st.st_gid, st.st_nlink,
                                   known == before.end() ? std::string("none") : known->second);
    if (S_ISREG(st.st_mode)) {
      line += " = " + file_content(p);
    } else if (S_ISLNK(st.st_mode)) {
      line += " -> " + fs::read_symlink(p).string();
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Reads the non-blocking `fd` until the writers it had are gone (or, for a
// FIFO that no writer ever opened, until `saved` is set and nothing came
// within a poll), or until the bound has passed.
std::string read_until_writers_leave(int fd, const std::atomic<bool>& saved) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + kEventually;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const bool was_saved = saved.load();
    const int ready = ::poll(&p, 1, 20);
    if (ready == 0 && was_saved) break;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
    if (n == 0 && (p.revents & POLLHUP) != 0) break;
  }
  return received;
}

// What a road did: its error, what a reader of a pipe received, and the tree
// it left (as tree_state gives it).
struct Outcome {
  std::optional<std::string> error;
  std::string received;
  std::vector<std::string> tree;
  bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.error ? *o.error : "saved") << ", received \"" << o.received << "\"";
  for (const std::string& line : o.tree) *os << "\n  " << line;
}

using SaveRoad = std::function<std::optional<std::string>(const std::string& path)>;

// Runs `save` on `path` in a forked child as `caller` says; its outcome, or
// (as `*skipped`) why the child could not take that part.
std::optional<std::string> save_in_child(const Layout& layout, const fs::path& root,
                                         const SaveRoad& save, const std::string& path,
                                         std::string* skipped) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    *skipped = "no pipe";
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    std::string message;
    if (layout.caller == Caller::kUser && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kUserGid, kUserGid, kUserGid) != 0 ||
         ::setresuid(kUserUid, kUserUid, kUserUid) != 0)) {
      message = std::string("Sno unprivileged user: ") + std::strerror(errno);
    } else if (layout.caller == Caller::kMounted &&
               (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount((root / layout.bind.first).c_str(), (root / layout.bind.second).c_str(),
                        nullptr, MS_BIND, nullptr) != 0)) {
      message = std::string("Sno bind mount: ") + std::strerror(errno);
    } else if (::access(root.c_str(), X_OK) != 0) {
      message = "Sthe saver cannot reach " + root.string();
    } else {
      const std::optional<std::string> error = save(path);
      message = error ? "E" + *error : "O";
    }
    (void)!::write(channel[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string message;
  const auto deadline = std::chrono::steady_clock::now() + kEventually;
  while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{channel[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(channel[0], buf, sizeof buf);
    if (n <= 0) break;
    message.append(buf, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (message.empty()) {
    ADD_FAILURE() << "the child gave no outcome";
    return std::nullopt;
  }
  if (message[0] == 'S') *skipped = message.substr(1);
  if (message[0] == 'E') return message.substr(1);
  return std::nullopt;
}

// Builds `layout` under `root` and saves there by `save`; the outcome, or
// (as `*skipped`) why the layout cannot be made here.
Outcome save_in_layout(const Layout& layout, const fs::path& root, const SaveRoad& save,
                       std::string* skipped) {
  fs::create_directories(root);
  *skipped = build(root, layout.steps);
  if (!skipped->empty()) return {};
  const std::map<ino_t, std::string> before = inode_names(root);
  int pipe_ends[2] = {-1, -1};
  std::string path = layout.path;
  const bool uses_pipe = path.find("{pipe}") != std::string::npos;
  if (uses_pipe) {
    EXPECT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
    path.replace(path.find("{pipe}"), 6, std::to_string(pipe_ends[1]));
  } else if (!path.empty() && path[0] != '/') {
    path = (root / path).string();
  }
  std::atomic<bool> saved{false};
  std::string received;
  std::thread reader;
  if (layout.reader == "{pipe}") {
    reader = std::thread([&] { received = read_until_writers_leave(pipe_ends[0], saved); });
  } else if (!layout.reader.empty()) {
    reader = std::thread([&, fifo = root / layout.reader] {
      std::this_thread::sleep_for(50ms);
      const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return;
      received = read_until_writers_leave(fd, saved);
      ::close(fd);
    });
  }
  Outcome outcome;
  outcome.error = layout.caller == Caller::kSelf ? save(path)
                                                 : save_in_child(layout, root, save, path, skipped);
  if (uses_pipe) ::close(pipe_ends[1]);
  saved = true;
  if (reader.joinable()) reader.join();
  if (uses_pipe) ::close(pipe_ends[0]);
  outcome.received = std::move(received);
  outcome.tree = tree_state(root, before);
  return outcome;
}

// A relative name of `length` characters under which directories nest:
// components of 200 "d"s, the last shorter.
std::string deep_name(std::size_t length) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '/';
    name.append(std::min<std::size_t>(200, length - name.size()), 'd');
  }
  return name;
}

// The steps that make every directory of the relative `name`.
std::vector<Step> directories_of(const std::string& name) {
  std::vector<Step> steps;
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    steps.push_back(dir(name.substr(0, slash)));
  }
  steps.push_back(dir(name));
  return steps;
}

// Each layout is built twice, in fresh directories; the save goes into one,
// Python's open(path, "w") with a write of the same bytes into the other. Both
// must end alike: the same error (or none), the same bytes through a pipe, and
// the same trees, names, types, contents, modes, owners, link counts and
// inodes alike, with nothing more. A layout that needs root, or a file system
// or kernel that allows it, is skipped where it cannot be made.
TEST_F(ReportFileTest, SaveLeavesWhatOpeningThePathForWritingLeaves) {
  const std::string bytes = "{\"report\": true}\n";
  // A save that would wait for good gives up after the bound.
  const SaveRoad save_road = [&](const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    return write_report_file(path, bytes, nullptr,
                             [&] { return std::chrono::steady_clock::now() < deadline; });
  };
  const SaveRoad open_road = [&](const std::string& path) { return open_and_write(path, bytes); };
  // The roots are dir_/1NN/save and dir_/1NN/open, of one length.
  const std::size_t root_length = (dir_ / "100" / "save").string().size();
  // A directory whose path, with "/" and "r.json", is PATH_MAX - 1 long.
  const std::string deepest = deep_name(PATH_MAX - 1 - root_length - 1 - 1 - 6);
  // Two trees about 2000 characters deep, a link in one to a file in the
  // other: the link's directory and its text together are longer than
  // PATH_MAX.
  const std::string deep_a = "a/" + deep_name(2000);
  const std::string deep_b = "b/" + deep_name(2000);
  std::string up;
  for (std::size_t i = 0;
       i <= static_cast<std::size_t>(std::count(deep_a.begin(), deep_a.end(), '/')); ++i) {
    up += "../";
  }
  std::vector<Step> deep_link_steps = directories_of(deep_a);
  for (Step& s : directories_of(deep_b)) deep_link_steps.push_back(std::move(s));
  deep_link_steps.push_back(file(deep_b + "/r.json"));
  deep_link_steps.push_back(link(deep_a + "/link", up + deep_b + "/r.json"));
  std::vector<Step> deepest_steps = directories_of(deepest);
  deepest_steps.push_back(file(deepest + "/r.json"));

  const std::vector<Layout> layouts = {
      {"absent name", {}, "r.json"},
      {"own file", {file("r.json", "old", 0640)}, "r.json"},
      {"hard link", {file("r.json"), hard_link("other.json", "r.json")}, "r.json"},
      {"file of 1000:2000, 0660, saved by root",
       {file("r.json", "old", 0660), chown("r.json", kOtherUid, kOtherGid)},
       "r.json"},
      {"setuid and setgid file of 1000:2000, saved by root",
       {file("r.json", "old", 06775), chown("r.json", kOtherUid, kOtherGid),
        chmod("r.json", 06775)},
       "r.json"},
      {.name = "own setgid file in another group",
       .steps = {file("r.json", "old", 02770), chown("r.json", kSaver, kOtherGid),
                 chmod("r.json", 02770)},
       .path = "r.json",
       .caller = Caller::kUser},
      {.name = "own read-only file",
       .steps = {dir("d", 0777), file("d/r.json", "old", 0444), chown("d/r.json", kSaver, 0)},
       .path = "d/r.json",
       .caller = Caller::kUser},
      {.name = "another user's 0644 file in a directory all may write",
       .steps = {dir("d", 0777), file("d/r.json", "old", 0644),
                 chown("d/r.json", kOtherUid, kOtherGid)},
       .path = "d/r.json",
       .caller = Caller::kUser},
      {.name = "writable file in a directory the saver may not write",
       .steps = {dir("d"), file("d/r.json", "old", 0666), chmod("d", 0555)},
       .path = "d/r.json",
       .caller = Caller::kUser},
      {.name = "new file in a directory the saver may not write",
       .steps = {dir("d", 0555)},
       .path = "d/r.json",
       .caller = Caller::kUser},
      {.name = "another user's 0666 file in a sticky directory",
       .steps = {dir("d", 01777), file("d/r.json", "old", 0666),
                 chown("d/r.json", kOtherUid, kOtherGid)},
       .path = "d/r.json",
       .caller = Caller::kUser},
      {"file in an immutable directory",
       {dir("d"), file("d/r.json"), inode_flags("d", FS_IMMUTABLE_FL)},
       "d/r.json"},
      {"file in an append-only directory",
       {dir("d"), file("d/r.json"), inode_flags("d", FS_APPEND_FL)},
       "d/r.json"},
      {.name = "file with another bound over its name",
       .steps = {file("r.json", "under"), file("over.json", "over")},
       .path = "r.json",
       .caller = Caller::kMounted,
       .bind = {"over.json", "r.json"}},
      {"directory", {dir("d")}, "d"},
      {"directory with a slash", {dir("d")}, "d/"},
      {"the root itself", {}, "."},
      {"absent name with a slash", {}, "missing/"},
      {"file with a slash", {file("file")}, "file/"},
      {"link to a file, with a slash", {file("file"), link("link", "file")}, "link/"},
      {"file in a missing directory", {}, "missing/r.json"},
      {"directory part near PATH_MAX", deepest_steps, deepest + "/r.json"},
      {"link between two deep trees", deep_link_steps, deep_a + "/link"},
      {"link to a file", {file("r.json", "old", 0640), link("link", "r.json")}, "link"},
      {"relative link in another directory",
       {dir("a"), dir("b"), file("b/r.json"), link("a/link", "../b/r.json")},
       "a/link"},
      {"chain of links",
       {dir("a"), file("r.json"), link("first", "a/second"), link("a/second", "../r.json")},
       "first"},
      {"dangling link", {dir("sub"), link("link", "sub/new.json")}, "link"},
      {"link into a missing directory", {link("link", "missing/new.json")}, "link"},
      {"link to a directory", {dir("sub"), link("link", "sub")}, "link"},
      {"link loop", {link("a", "b"), link("b", "a")}, "a"},
      {.name = "pipe whose reader comes late",
       .steps = {fifo("pipe")},
       .path = "pipe",
       .reader = "pipe"},
      {.name = "link to a pipe whose reader comes late",
       .steps = {dir("sub"), fifo("sub/pipe"), link("link", "sub/pipe")},
       .path = "link",
       .reader = "sub/pipe"},
      {"unix socket", {unix_socket("sock")}, "sock"},
      {.name = "/proc/self/fd/N of a pipe", .path = "/proc/self/fd/{pipe}", .reader = "{pipe}"},
      {"/dev/null", {}, "/dev/null"},
  };
  // One that takes no bit that 0644 keeps, so that a new file shows the mode
  // it was created with.
  const mode_t old_umask = ::umask(002);
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    const Layout& layout = layouts[i];
    SCOPED_TRACE(layout.name);
    if (needs_root(layout) && ::geteuid() != 0) {
      std::cout << "skipped, needs root: " << layout.name << "\n";
      continue;
    }
    const fs::path root = dir_ / std::to_string(100 + i);
    std::string skipped;
    const Outcome opened = save_in_layout(layout, root / "open", open_road, &skipped);
    if (skipped.empty()) {
      const Outcome saved = save_in_layout(layout, root / "save", save_road, &skipped);
      if (skipped.empty()) {
        EXPECT_EQ(saved, opened);
      }
    }
    if (!skipped.empty()) std::cout << "skipped, " << skipped << ": " << layout.name << "\n";
  }
  ::umask(old_umask);
}

// Saves through a link to a directory while another thread keeps switching it
// between two directories (a new link renamed over it, as a deployment
// switches "current"): each save opens the path once, so each lands whole in
// one of them, and nothing else is made anywhere.
TEST_F(ReportFileTest, SavesThroughADirectoryLinkSwitchedMeanwhileAllLand) {
  const std::string bytes = "{\"report\": true}\n";
  for (const char* d : {"a", "b"}) {
    fs::create_directories(dir_ / d);
    std::ofstream(dir_ / d / "report.json", std::ios::binary) << "old";
  }
  fs::create_directory_symlink("a", dir_ / "current");
  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (int i = 0; !stop; ++i) {
      const fs::path next = dir_ / "next";
      if (::symlink(i % 2 == 0 ? "b" : "a", next.c_str()) != 0 ||
          ::rename(next.c_str(), (dir_ / "current").c_str()) != 0) {
        return;
      }
    }
  });
  std::vector<std::string> failures;
  for (int i = 0; i < 300; ++i) {
    if (auto failure = write_report_file((dir_ / "current" / "report.json").string(), bytes)) {
      failures.push_back(std::move(*failure));
    }
  }
  stop = true;
  switcher.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(names_under(dir_),
            (std::vector<std::string>{".", "a", "a/report.json", "b", "b/report.json", "current"}));
  for (const char* d : {"a", "b"}) {
    const std::string content = read(dir_ / d / "report.json");
    EXPECT_TRUE(content == "old" || content == bytes) << d << ": " << content;
  }
}

// ---- /proc/self/fd ---------------------------------------------------------------------

// Every name under `root`, as "relative/path", "dir/", "link -> text", "pipe|" or
// "file = content", sorted.
std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (e.is_symlink()) {
      names.push_back(name + " -> " + fs::read_symlink(e.path()).string());
    } else if (e.is_directory()) {
      names.push_back(name + "/");
    } else if (e.is_fifo()) {
      names.push_back(name + "|");
    } else {
      names.push_back(name + " = " + file_content(e.path()));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// /proc/self/fd/N names the file open as N, whatever the text of that link
// says (the file may have been removed, or have no name at all): the save
// writes through it in place, truncating, as opening it would, also through
// a link to it; nothing is made beside any of the links.
TEST_F(ReportFileTest, OpenFileLinksOnProcAreWrittenThroughInPlace) {
  struct Case {
    const char* name;
    bool removed;       // the file's name is gone before the save
    bool through_link;  // saved through a link of our own to the /proc link
  };
  const Case cases[] = {
      {"/proc/self/fd/N", false, false},
      {"a link to it", false, true},
      {"a removed file", true, false},
      {"a link to a removed file's", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / "out";
    std::ofstream(out, std::ios::binary) << "an earlier, longer content";
    const int fd = ::open(out.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    if (c.removed) fs::remove(out);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string path = proc;
    if (c.through_link) {
      fs::create_symlink(proc, dir_ / "link");
      path = (dir_ / "link").string();
    }
    const auto result = write_report_file(path, "report");
    char buf[64];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "report");
    std::vector<std::string> after;
    if (c.through_link) after.push_back("link -> " + proc);
    if (!c.removed) after.push_back("out = report");
    EXPECT_EQ(tree_of(dir_), after);
    fs::remove(dir_ / "link");
    fs::remove(out);
  }
}

TEST_F(ReportFileTest, ReadOnlyDirectoryGivesPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(write_report_file((dir_ / "r.json").string(), "{}"),
            std::optional<std::string>("Permission denied (os error 13)"));
}

}  // namespace
}  // namespace orvel
