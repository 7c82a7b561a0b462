#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "report/report_files.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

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

TEST_F(ReportFileTest, SymbolicLinkAtThePathIsReplaced) {
  const fs::path real = dir_ / "real.json";
  ASSERT_EQ(write_report_file(real.string(), "old"), std::nullopt);
  const fs::path link = dir_ / "link.json";
  fs::create_symlink(real, link);
  ASSERT_EQ(write_report_file(link.string(), "new"), std::nullopt);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read(link), "new");
  EXPECT_EQ(read(real), "old");
}

TEST_F(ReportFileTest, ReadOnlyDirectoryGivesPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(write_report_file((dir_ / "r.json").string(), "{}"),
            std::optional<std::string>("Permission denied (os error 13)"));
}

}  // namespace
}  // namespace orvel
