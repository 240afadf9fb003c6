// The file writer: appending, reopening after a rotation, and the disk filling up, where a line cut
// short by the failure is ended before the next line, so no line of the file ever holds parts of
// two events. Each full-disk case runs in a child process of its own, which may lower its file
// size limit or mount a small file system privately.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/file_writer.h>

#include "process.h"
#include "scratch.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::string text = testing_support::readWholeFile(fd);
  close(fd);
  return text;
}

TEST(FileWriterTest, AppendsAndReopensAfterARename) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path dir = scratch.path();
  const std::filesystem::path path = dir / "app.jsonl";
  { std::ofstream(path) << "old\n"; }
  hello::logging::FileWriter file(path.string());
  EXPECT_EQ(file.write("x\n").error, std::errc::bad_file_descriptor);
  ASSERT_FALSE(file.open());
  EXPECT_FALSE(file.write("a\n").error);
  std::filesystem::rename(path, dir / "app.jsonl.1");
  EXPECT_FALSE(file.write("b\n").error);  // Still the renamed file, until reopen().
  file.reopen();
  EXPECT_FALSE(file.write("c\n").error);
  EXPECT_EQ(readFile(dir / "app.jsonl.1"), "old\na\nb\n");
  EXPECT_EQ(readFile(path), "c\n");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // A reopen that fails keeps the old file and says why.
  std::filesystem::remove_all(dir);
  file.reopen();
  EXPECT_EQ(file.write("d\n").error, std::errc::no_such_file_or_directory);
  hello::logging::FileWriter missing((dir / "none" / "x").string());
  EXPECT_EQ(missing.open(), std::errc::no_such_file_or_directory);
}

// Line `i`, 100 bytes with its line feed.
std::string line(int i) {
  std::string text = R"({"level":"info","i":)" + std::to_string(i) + R"(,"message":")";
  text += std::string(100 - text.size() - 3, 'm');
  return text + "\"}\n";
}

// Runs `body` in a child process; its exit status comes back (-1 when a signal ended it).
template <typename Body>
int inChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Child exit statuses other than a line number.
constexpr int kUnexpected = 251;
constexpr int kCannotMount = 250;

// Writes lines 0, 1, ... until one fails with `full`; `make_room` then gives space back, and the
// next two lines must go through. Returns the number of the line that failed, as the exit status.
template <typename MakeRoom>
int fillAndRecover(const std::string& path, int full, MakeRoom make_room) {
  hello::logging::FileWriter file(path);
  if (file.open()) return kUnexpected;
  int i = 0;
  for (;; ++i) {
    const hello::logging::WriteResult r = file.write(line(i));
    if (r.error.value() == full) break;
    if (r.error || i > 100000) return kUnexpected;
  }
  // While the disk stays full, not even the fragment's end fits: nothing is written.
  if (const hello::logging::WriteResult r = file.write(line(i + 1)); r.error.value() != full) {
    return kUnexpected;
  }
  make_room();
  if (file.write(line(i + 2)).error || file.write(line(i + 3)).error) return kUnexpected;
  return i;
}

// The file holds whole lines 0 to cut-1, the first part of line `cut` ended by a line feed, and
// whole lines cut+2 and cut+3.
void expectFragmentEndedOnce(const std::string& content, int cut) {
  std::string whole;
  for (int i = 0; i < cut; ++i) whole += line(i);
  ASSERT_GT(content.size(), whole.size());
  ASSERT_EQ(content.substr(0, whole.size()), whole);
  const std::string rest = content.substr(whole.size());
  const std::string tail = "\n" + line(cut + 2) + line(cut + 3);
  ASSERT_GT(rest.size(), tail.size());
  const std::string fragment = rest.substr(0, rest.size() - tail.size());
  EXPECT_EQ(rest.substr(fragment.size()), tail);
  EXPECT_LT(fragment.size(), line(cut).size() - 1);
  EXPECT_EQ(fragment, line(cut).substr(0, fragment.size()));
}

// A file size limit gives the short write and then EFBIG, as a full disk gives ENOSPC.
TEST(FileWriterTest, LineCutByTheFileSizeLimitIsEndedBeforeTheNext) {
  const testing_support::ScratchDirectory dir;
  const std::string path = dir.path() + "/app.jsonl";
  constexpr rlim_t kLimit = 1050;  // Ten lines and half of the eleventh.
  const int cut = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = kLimit;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return kUnexpected;
    return fillAndRecover(path, EFBIG, [&] {
      limit.rlim_cur = hard;
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  });
  ASSERT_EQ(cut, 10);
  const std::string content = testing_support::readFileAt(path);
  expectFragmentEndedOnce(content, cut);
  EXPECT_EQ(content.size(), kLimit + 1 + std::size_t{2} * 100);
}

// A real full disk: a small file system of its own, mounted in a private mount namespace where
// the test may do so (as root); otherwise the case is skipped with a line saying why.
TEST(FileWriterTest, LineCutByAFullDiskIsEndedBeforeTheNext) {
  const testing_support::ScratchDirectory dir;
  const std::string& mount_point = dir.path();
  const std::string saved = dir.path() + ".jsonl";  // Outside the small file system.
  const int cut = inChild([&] {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("hello-test", mount_point.c_str(), "tmpfs", 0, "size=16k") != 0) {
      return kCannotMount;
    }
    // Half the room goes to a file that is removed to make room again.
    std::FILE* filler = std::fopen((mount_point + "/filler").c_str(), "w");
    if (filler == nullptr) return kUnexpected;
    const std::string page(8192, 'f');
    if (std::fwrite(page.data(), 1, page.size(), filler) != page.size()) return kUnexpected;
    if (std::fclose(filler) != 0) return kUnexpected;
    const std::string path = mount_point + "/app.jsonl";
    const int failed =
        fillAndRecover(path, ENOSPC, [&] { std::remove((mount_point + "/filler").c_str()); });
    // The file goes with the mount: keep a copy for the test to read.
    const std::string content = testing_support::readFileAt(path);
    std::FILE* copy = std::fopen(saved.c_str(), "w");
    if (copy == nullptr || std::fwrite(content.data(), 1, content.size(), copy) != content.size()) {
      return kUnexpected;
    }
    std::fclose(copy);
    return failed;
  });
  const std::string content = testing_support::readFileAt(saved);
  std::remove(saved.c_str());
  if (cut == kCannotMount) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
  ASSERT_GT(cut, 0);
  ASSERT_LT(cut, kCannotMount);
  expectFragmentEndedOnce(content, cut);
}

}  // namespace
