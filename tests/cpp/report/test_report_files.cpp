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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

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

TEST_F(ReportFileTest, WritesExactBytesAndReplacesAnEarlierFile) {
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

TEST_F(ReportFileTest, ReplacedFileKeepsItsMode) {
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

TEST_F(ReportFileTest, TargetThatIsADirectoryLeavesNoTemporaryFile) {
  fs::create_directories(dir_ / "sub");
  const auto result = write_report_file((dir_ / "sub").string(), "{}");
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(result->find("(os error "), std::string::npos) << *result;
  EXPECT_EQ(others("sub"), std::vector<std::string>{});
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

TEST_F(ReportFileTest, WriteFailuresKeepTheEarlierFileAndLeaveNoTemporary) {
  const fs::path target = dir_ / "report.json";
  ASSERT_EQ(write_report_file(target.string(), "old"), std::nullopt);

  struct Case {
    ReportWriteCall call;
    const char* error;
  };
  const Case cases[] = {
      {&write_nothing, "failed to write whole buffer"},
      {&write_one_byte_then_nothing, "failed to write whole buffer"},
      {&write_fails, "No space left on device (os error 28)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_report_file(target.string(), "new content", c.call),
              std::optional<std::string>(c.error));
    EXPECT_EQ(read(target), "old");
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

TEST_F(ReportFileTest, AnInterruptedWriteAsksWhetherToGoOnAndGivesUpCleanly) {
  const fs::path target = dir_ / "report.json";
  ASSERT_EQ(write_report_file(target.string(), "old"), std::nullopt);
  int asked = 0;
  const ReportInterruptCheck go_on = [&] { return ++asked < 3; };
  EXPECT_EQ(write_report_file(target.string(), "new", &write_always_interrupted, go_on),
            std::optional<std::string>("Interrupted system call (os error 4)"));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(read(target), "old");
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

TEST_F(ReportFileTest, PipeAtThePathIsWrittenThroughNotReplaced) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read(fifo); });
  const auto result = write_report_file(fifo.string(), "through the pipe");
  reader.join();
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(others("pipe").empty());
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

// Runs the loop with a scripted write onto a regular file (the temporary
// file) and onto /dev/null (a device, written through and made non-blocking):
// short writes, a full device (EAGAIN) and interrupted writes go on while the
// check says so; a check that gives up, a reader gone away or a write that
// takes nothing end the save with their error, leaving an earlier regular
// file as it was and no temporary file behind.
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
      if (c.error) {
        EXPECT_EQ(read(regular), "old");
      } else {
        EXPECT_EQ(g_script.written, bytes);
        if (target == regular) {
          EXPECT_EQ(read(regular), bytes);
        }
      }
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

// ---- symbolic links --------------------------------------------------------------------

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
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      names.push_back(name + " = " + s.str());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A save goes where opening the path for writing would: through links
// (relative ones taken from the link's own directory) to the regular file
// or absent name at the end, which is replaced or created beside itself
// while the links stay as they were. A chain that ends nowhere gives the
// error open would; nothing else is made anywhere.
TEST_F(ReportFileTest, SaveThroughLinksLandsOnTheirTarget) {
  struct Entry {
    const char* name;
    const char* link;     // the text of a link, or none
    const char* content;  // of a regular file, or none for a directory
  };
  struct Case {
    const char* name;
    std::vector<Entry> before;
    const char* path;  // saved onto, relative to the case's directory
    std::optional<std::string> error;
    std::vector<std::string> after;  // as tree_of gives it
    mode_t mode;                     // of the file saved into, on success
  };
  const Case cases[] = {
      {"link to a file",
       {{"real.json", nullptr, "old content"}, {"link.json", "real.json", nullptr}},
       "link.json",
       std::nullopt,
       {"link.json -> real.json", "real.json = new"},
       0640},
      {"relative link in another directory",
       {{"a", nullptr, nullptr},
        {"b", nullptr, nullptr},
        {"b/real.json", nullptr, "old"},
        {"a/link.json", "../b/real.json", nullptr}},
       "a/link.json",
       std::nullopt,
       {"a/", "a/link.json -> ../b/real.json", "b/", "b/real.json = new"},
       0640},
      {"chain of two links",
       {{"a", nullptr, nullptr},
        {"real.json", nullptr, "old"},
        {"first", "a/second", nullptr},
        {"a/second", "../real.json", nullptr}},
       "first",
       std::nullopt,
       {"a/", "a/second -> ../real.json", "first -> a/second", "real.json = new"},
       0640},
      {"dangling link creates its target",
       {{"sub", nullptr, nullptr}, {"link.json", "sub/new.json", nullptr}},
       "link.json",
       std::nullopt,
       {"link.json -> sub/new.json", "sub/", "sub/new.json = new"},
       0644},
      {"link into a directory that does not exist",
       {{"link.json", "missing/new.json", nullptr}},
       "link.json",
       "No such file or directory (os error 2)",
       {"link.json -> missing/new.json"},
       0},
      {"link to a directory",
       {{"sub", nullptr, nullptr}, {"link", "sub", nullptr}},
       "link",
       "Is a directory (os error 21)",
       {"link -> sub", "sub/"},
       0},
      {"link loop",
       {{"a", "b", nullptr}, {"b", "a", nullptr}},
       "a",
       "Too many levels of symbolic links (os error 40)",
       {"a -> b", "b -> a"},
       0},
      {"plain file",
       {{"report.json", nullptr, "old"}},
       "report.json",
       std::nullopt,
       {"report.json = new"},
       0640},
      {"absent name", {}, "report.json", std::nullopt, {"report.json = new"}, 0644},
  };
  const mode_t old_umask = ::umask(022);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path root = dir_ / std::to_string(i);
    fs::create_directories(root);
    for (const Entry& e : c.before) {
      const fs::path p = root / e.name;
      if (e.link != nullptr) {
        fs::create_symlink(e.link, p);
      } else if (e.content == nullptr) {
        fs::create_directories(p);
      } else {
        std::ofstream(p, std::ios::binary) << e.content;
        fs::permissions(p, fs::perms(0640));
      }
    }
    EXPECT_EQ(write_report_file((root / c.path).string(), "new"), c.error);
    EXPECT_EQ(tree_of(root), c.after);
    if (!c.error) {
      struct stat st {};
      ASSERT_EQ(::stat((root / c.path).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
  }
  ::umask(old_umask);
  EXPECT_EQ(others("").size(), std::size(cases));
}

// A link to a pipe is written through, onto the pipe's reader; the link and
// the pipe stay. The reader is there before the save and the report fits in
// the pipe, so nothing waits.
TEST_F(ReportFileTest, LinkToAPipeIsWrittenThroughOntoThePipe) {
  fs::create_directories(dir_ / "sub");
  const fs::path fifo = dir_ / "sub" / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("sub/pipe", dir_ / "link");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const auto result = write_report_file((dir_ / "link").string(), "through the link");
  char buf[256];
  const ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the link");
  EXPECT_EQ(tree_of(dir_), (std::vector<std::string>{"link -> sub/pipe", "sub/", "sub/pipe|"}));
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
