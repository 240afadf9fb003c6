// The rotating file writer: rotation by size and by local hour or day (across daylight-saving
// changes), the names and number of old files, gzip, the order put back by open() after a crash,
// a child made by fork(), and a process killed at chosen moments while it rotates.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hello/logging/rotating_file_writer.h>

#include "compress.h"
#include "process.h"
#include "rotation_line.h"
#include "scratch.h"
#include "zone.h"

namespace {

using hello::logging::RotatingFileWriter;
using hello::logging::RotationNaming;
using hello::logging::RotationPeriod;
using testing_support::utcSeconds;
using Files = std::map<std::string, std::string>;

// The gzip data `bytes` decompressed, or "(corrupt)".
std::string gunzip(const std::string& bytes) {
  // Zeroing the struct sets the allocator fields to null, which makes zlib use its own, and starts
  // with no input, as inflateInit2() requires.
  z_stream z{};
  // Window bits 15 is the largest window; the added 16 makes inflate accept a gzip header and
  // trailer only, so raw or zlib-wrapped data counts as corrupt.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(corrupt)";
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  // Z_OK means there may be more to come. Cut-off data ends the loop with Z_BUF_ERROR once the
  // input is used up, since inflate can then make no progress; empty input does so on the first
  // call.
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // Z_STREAM_END is reached only after the gzip trailer's checksum and length have matched. Bytes
  // left over after that, even a second gzip member, also give "(corrupt)".
  return status == Z_STREAM_END && z.avail_in == 0 ? out : "(corrupt)";
}

// Every file of `dir` with what it holds; a .gz file decompressed, under its own name.
Files filesIn(const std::string& dir) {
  Files files;
  // A directory that can't be opened gives an empty map, which differs from every non-empty set of
  // files a test expects.
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return files;
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir;
    path.append("/").append(name);
    const std::string bytes = testing_support::readFileAt(path);
    // The key keeps its .gz ending, so a comparison shows both that a file was compressed and what
    // its text was. Stray files are listed too and make an exact comparison fail.
    files[name] = name.ends_with(".gz") ? gunzip(bytes) : bytes;
  }
  closedir(d);
  return files;
}

// A line of ten bytes with its line feed: "a........\n".
std::string ten(char c) { return std::string(1, c) + std::string(8, '.') + "\n"; }

TEST(RotatingFileWriterTest, RotatesBySizeKeepingTheNewestFiles) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  RotatingFileWriter file(scratch.path() + "/app.log", {.max_bytes = 20, .keep = 2});
  // Before open() a write fails with an error and leaves nothing behind: no x turns up in the
  // files checked at the end.
  EXPECT_EQ(file.write(ten('x')).error, std::errc::bad_file_descriptor);
  ASSERT_FALSE(file.open());
  for (const char c : std::string("12345")) EXPECT_FALSE(file.write(ten(c)).error);
  // Several lines in one write are parted between files at a line's end.
  const hello::logging::WriteResult r = file.write(ten('6') + ten('7'));
  EXPECT_FALSE(r.error);
  // The count is of bytes over both files the write was parted between: ten in the old one and ten
  // in the new one.
  EXPECT_EQ(r.count, 20U);
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('7')},
                                            {"app.log.1", ten('5') + ten('6')},
                                            {"app.log.2", ten('3') + ten('4')}}));
}

// A line is never split, even when it alone passes the limit. Whatever follows the 50-byte line
// needs a new file, and so does that line itself unless the current file is empty. The six pieces
// written end up in six files, the current one and five old ones, so keep = 5 drops none of them.
TEST(RotatingFileWriterTest, LineLargerThanTheLimitGoesIntoAFileOfItsOwn) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  RotatingFileWriter file(scratch.path() + "/app.log", {.max_bytes = 20, .keep = 5});
  ASSERT_FALSE(file.open());
  const std::string big = std::string(49, 'b') + "\n";
  EXPECT_FALSE(file.write(big).error);  // The file is empty: it goes in whole.
  EXPECT_FALSE(file.write(ten('a')).error);
  EXPECT_FALSE(file.write(big).error);
  // One write causes three rotations: c leaves the full file before it, the big line can't join c,
  // and d can't join the big line.
  EXPECT_FALSE(file.write(ten('c') + big + ten('d')).error);
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('d')},
                                            {"app.log.1", big},
                                            {"app.log.2", ten('c')},
                                            {"app.log.3", big},
                                            {"app.log.4", ten('a')},
                                            {"app.log.5", big}}));
}

// One step of a dated case: the clock is set to `time`, in seconds since the epoch, and `line` is
// then written. It may hold several lines, as in the case with counters.
struct Write {
  std::int64_t time;
  std::string line;
};

// A zone, a rotation period, a size limit and the writes made under them, with the complete
// contents expected of the directory afterwards. A max_bytes of 0 leaves rotation to the clock
// alone.
struct DatedCase {
  const char* name;
  const char* zone;
  RotationPeriod period;
  std::uint64_t max_bytes;
  std::vector<Write> writes;
  Files expected;
};

// A POSIX zone rule, so no zone database is needed. The sign is reversed: -1 means one hour ahead
// of UTC. Summer time runs from the last Sunday of March at 02:00, the default hour, to the last
// Sunday of October at 03:00 local time; in 2026 these are 29 March and 25 October.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// An old file is named after the period its lines belong to, not the moment of rotation: the file
// closed at 15:00 gets hour 14. When a name is taken, a counter goes before the extension, and a
// higher counter means a newer file, the reverse of numbered naming. In autumn 00:30 and 01:30 UTC
// are both 02:30 local time, yet they are separate hours, so the second file becomes 02.1.
TEST(RotatingFileWriterTest, DatedNamesFollowTheLocalHourAndDay) {
  const std::vector<DatedCase> cases = {
      {"an hour ends",
       "UTC0",
       RotationPeriod::kHourly,
       0,
       {{utcSeconds(2026, 12, 21, 14, 0, 0), ten('a')},
        {utcSeconds(2026, 12, 21, 14, 59, 59), ten('b')},
        {utcSeconds(2026, 12, 21, 15, 0, 0), ten('c')}},
       {{"app-2026-12-21-14.log", ten('a') + ten('b')}, {"app.log", ten('c')}}},
      {"a local day ends, an hour before midnight UTC",
       kCentralEurope,
       RotationPeriod::kDaily,
       0,
       {{utcSeconds(2026, 12, 20, 23, 0, 0), ten('a')},
        {utcSeconds(2026, 12, 21, 22, 59, 59), ten('b')},
        {utcSeconds(2026, 12, 21, 23, 0, 0), ten('c')}},
       {{"app-2026-12-21.log", ten('a') + ten('b')}, {"app.log", ten('c')}}},
      {"the day the clocks go forward has 23 hours",
       kCentralEurope,
       RotationPeriod::kDaily,
       0,
       {{utcSeconds(2026, 3, 28, 23, 0, 0), ten('a')},  // 00:00 CET
        {utcSeconds(2026, 3, 29, 21, 59, 59), ten('b')},
        {utcSeconds(2026, 3, 29, 22, 0, 0), ten('c')}},  // 00:00 CEST
       {{"app-2026-03-29.log", ten('a') + ten('b')}, {"app.log", ten('c')}}},
      {"the day the clocks go back has 25 hours",
       kCentralEurope,
       RotationPeriod::kDaily,
       0,
       {{utcSeconds(2026, 10, 24, 22, 0, 0), ten('a')},  // 00:00 CEST
        {utcSeconds(2026, 10, 25, 22, 59, 59), ten('b')},
        {utcSeconds(2026, 10, 25, 23, 0, 0), ten('c')}},  // 00:00 CET
       {{"app-2026-10-25.log", ten('a') + ten('b')}, {"app.log", ten('c')}}},
      {"the hour the clocks go back to comes twice",
       kCentralEurope,
       RotationPeriod::kHourly,
       0,
       {{utcSeconds(2026, 10, 25, 0, 30, 0), ten('a')},  // 02:30 CEST
        {utcSeconds(2026, 10, 25, 1, 30, 0), ten('b')},  // 02:30 CET
        {utcSeconds(2026, 10, 25, 2, 0, 0), ten('c')}},
       {{"app-2026-10-25-02.log", ten('a')},
        {"app-2026-10-25-02.1.log", ten('b')},
        {"app.log", ten('c')}}},
      {"size rotations within a day get counters",
       "UTC0",
       RotationPeriod::kDaily,
       20,
       {{utcSeconds(2026, 12, 21, 9, 0, 0), ten('a') + ten('b') + ten('c') + ten('d') + ten('e')},
        {utcSeconds(2026, 12, 22, 0, 0, 0), ten('f')}},
       {{"app-2026-12-21.log", ten('a') + ten('b')},
        {"app-2026-12-21.1.log", ten('c') + ten('d')},
        {"app-2026-12-21.2.log", ten('e')},
        {"app.log", ten('f')}}},
  };
  for (const DatedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::ScopedTimeZone zone(c.zone);
    const testing_support::ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    // The clock starts at the first write's time, so open() and that write fall in the same
    // period. The writer's clock reads this variable by reference, so it is declared before the
    // writer and outlives it.
    std::int64_t now = c.writes.front().time;
    RotatingFileWriter file(scratch.path() + "/app.log", {.max_bytes = c.max_bytes,
                                                          .period = c.period,
                                                          .naming = RotationNaming::kDated,
                                                          .clock = [&now] { return now; }});
    ASSERT_FALSE(file.open());
    for (const Write& w : c.writes) {
      // Time moves before the write, so a line stamped exactly at a boundary already belongs to
      // the new period and goes into the new file, while one a second earlier still joins the old.
      now = w.time;
      EXPECT_FALSE(file.write(w.line).error);
    }
    EXPECT_EQ(filesIn(scratch.path()), c.expected);
  }
}

// Four lines on four days make three rotations. The last one, on the 24th, leaves files for the
// 21st, 22nd and 23rd, and the oldest goes because keep is 2. The date is put between the stem and
// whatever extension the path has, here .jsonl.
TEST(RotatingFileWriterTest, DatedFilesBeyondKeepAreRemoved) {
  const testing_support::ScopedTimeZone zone("UTC0");
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  std::int64_t now = utcSeconds(2026, 12, 21, 9, 0, 0);
  RotatingFileWriter file(scratch.path() + "/app.jsonl", {.period = RotationPeriod::kDaily,
                                                          .naming = RotationNaming::kDated,
                                                          .keep = 2,
                                                          .clock = [&now] { return now; }});
  ASSERT_FALSE(file.open());
  for (const char c : std::string("abcd")) {
    EXPECT_FALSE(file.write(ten(c)).error);
    // A day is exactly 86400 seconds here because the zone is UTC0, with no clock changes. The
    // step after d has no effect, as no write follows it.
    now += 86400;
  }
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app-2026-12-22.jsonl", ten('b')},
                                            {"app-2026-12-23.jsonl", ten('c')},
                                            {"app.jsonl", ten('d')}}));
}

TEST(RotatingFileWriterTest, GzipsOldFilesOnItsOwnThread) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  RotatingFileWriter file(scratch.path() + "/app.log",
                          {.max_bytes = 20, .keep = 2, .compress = true});
  ASSERT_FALSE(file.open());
  for (const char c : std::string("123456")) EXPECT_FALSE(file.write(ten(c)).error);
  // Compression runs on another thread, so the directory may still be changing when write()
  // returns. The listing is only predictable after this wait, which is repeated after the next
  // rotation.
  file.awaitCompression();
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('5') + ten('6')},
                                            {"app.log.1.gz", ten('3') + ten('4')},
                                            {"app.log.2.gz", ten('1') + ten('2')}}));
  EXPECT_FALSE(file.write(ten('7')).error);  // Old .gz files are renumbered too.
  file.awaitCompression();
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('7')},
                                            {"app.log.1.gz", ten('5') + ten('6')},
                                            {"app.log.2.gz", ten('3') + ten('4')}}));
}

// Creates or replaces a file with exactly these bytes. It returns void because the ASSERT macros
// need that; a failed one leaves this function only, not the test that called it.
void put(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

std::string gzipped(const std::string& text) {
  return testing_support::compressed(testing_support::Codec::kGzip, text);
}

// What a crash may leave behind, put in order by open(): a half-written temporary .gz, an old file
// whose .gz was cut short, one whose complete .gz was made but which was not yet removed, a gap in
// the numbers, and more files than kept.
TEST(RotatingFileWriterTest, OpenFinishesWhatACrashInterrupted) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string base = scratch.path() + "/app.log";
  put(base, ten('n'));
  // Ten bytes is just the fixed gzip header, with no compressed data after it.
  put(base + ".gz.tmp", gzipped(ten('x')).substr(0, 10));
  put(base + ".1", ten('a'));
  // The cut leaves two bytes after the header and no trailer, so the plain .1 is the only usable
  // copy and has to be compressed again.
  put(base + ".1.gz", gzipped(ten('a')).substr(0, 12));  // Cut short.
  put(base + ".3", ten('b'));                            // .2 is missing.
  put(base + ".4", ten('c'));
  put(base + ".4.gz", gzipped(ten('c')));  // Complete: the plain file goes.
  // Numbers are judged after the gaps are closed. Old files 1, 3, 4, 6 and 7 become 1 to 5, so
  // this one survives as .4.gz although 6 is above keep, and only the former .7 is dropped.
  put(base + ".6.gz", gzipped(ten('d')));
  put(base + ".7", ten('e'));  // Beyond keep.
  RotatingFileWriter file(base, {.keep = 4, .compress = true});
  ASSERT_FALSE(file.open());
  file.awaitCompression();
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('n')},
                                            {"app.log.1.gz", ten('a')},
                                            {"app.log.2.gz", ten('b')},
                                            {"app.log.3.gz", ten('c')},
                                            {"app.log.4.gz", ten('d')}}));
  // Without compression an old file whose .gz is not its copy stays as it is.
  put(base + ".1", ten('a'));
  // This .gz is complete but holds other text than the plain .1, so it can't stand in for it. The
  // plain file is kept and the .gz goes; the other .gz files stay compressed even though this
  // writer does not compress.
  put(base + ".1.gz", gzipped(ten('z')));
  RotatingFileWriter plain(base, {.keep = 4});
  ASSERT_FALSE(plain.open());
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('n')},
                                            {"app.log.1", ten('a')},
                                            {"app.log.2.gz", ten('b')},
                                            {"app.log.3.gz", ten('c')},
                                            {"app.log.4.gz", ten('d')}}));
}

// A child made by fork() does not rotate; when the parent rotates, the child's next line goes to
// the new file.
TEST(RotatingFileWriterTest, ChildFollowsTheParentsRotationAndNeverRotates) {
  const testing_support::ScratchDirectory scratch;
  ASSERT_FALSE(scratch.path().empty());
  RotatingFileWriter file(scratch.path() + "/app.log", {.max_bytes = 20, .keep = 5});
  ASSERT_FALSE(file.open());
  // This fills the file to its limit of 20, so the next line, from whichever process, calls for a
  // rotation.
  EXPECT_FALSE(file.write(ten('1') + ten('2')).error);
  // The pipe fixes the order: the child waits for a byte that the parent sends only after it has
  // rotated.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(1);
    // The file already holds the parent's 3, so these lines bring it to 40 bytes, twice the limit.
    // All of them staying in app.log shows that the child did not rotate, and none landing in
    // app.log.1 shows that it left the file it had open at the fork.
    const bool ok =
        !file.write(ten('a')).error && !file.write(ten('b')).error && !file.write(ten('c')).error;
    // _exit() ends the child without running the destructors of its copies of the writer and the
    // scratch directory, or the rest of the test. The exit status carries the result, since a
    // failed expectation in the child would not reach the parent.
    _exit(ok ? 0 : 1);
  }
  EXPECT_FALSE(file.write(ten('3')).error);  // The parent rotates.
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = 0;
  // Waiting for the child also makes sure its lines are in the file before the directory is read.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(go[0]);
  close(go[1]);
  EXPECT_EQ(filesIn(scratch.path()), (Files{{"app.log", ten('3') + ten('a') + ten('b') + ten('c')},
                                            {"app.log.1", ten('1') + ten('2')}}));
}

// Runs the crash program, kills it once it has reported `count` lines as written, and returns the
// numbers it reported.
std::vector<int> runAndKill(const std::string& mode, const std::string& dir, int count) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // The program's standard output becomes the pipe. The original descriptors are closed so that
    // they are not carried through execl().
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(HELLO_ROTATION_PROGRAM, HELLO_ROTATION_PROGRAM, mode.c_str(), dir.c_str(), nullptr);
    _exit(127);
  }
  // The parent's copy of the write end must be closed, or read() would never see the end of the
  // pipe after the child dies.
  close(out[1]);
  std::vector<int> reported;
  std::string pending;
  bool killed = false;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // A read may stop in the middle of a number, so the rest waits in `pending` for the next one:
    // "12" and then "3\n" give 123. A number without its line feed at the end is not counted as
    // reported.
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
      reported.push_back(std::stoi(pending.substr(0, end)));
      pending.erase(0, end + 1);
    }
    // The kill comes after a whole read has been parsed, and reading goes on until the pipe is
    // empty, so more than `count` numbers may be returned. All of them were reported before the
    // process died.
    if (!killed && static_cast<int>(reported.size()) >= count) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program that could not be started, or that finished by itself before the kill, fails here,
  // so a run without a real kill does not pass.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  return reported;
}

// Killed at chosen moments, the writer has every line whose write returned in exactly one file,
// whole. The numbered run is checked as the kill left it: rotation only renames. The dated run
// gzips too, and is checked after open() has put the files in order.
TEST(RotatingFileWriterTest, KilledWhileRotatingLosesNoLineAndRepeatsNone) {
  for (const std::string mode : {"numbered", "dated"}) {
    for (const int count : {1, 12, 13, 14, 150, 487, 1000, 1200}) {
      SCOPED_TRACE(mode + " killed after " + std::to_string(count) + " lines");
      const testing_support::ScratchDirectory scratch;
      ASSERT_FALSE(scratch.path().empty());
      const std::vector<int> reported = runAndKill(mode, scratch.path(), count);
      ASSERT_GE(static_cast<int>(reported.size()), count);
      // A kill during compression can leave a plain file beside its .gz, which would show the same
      // lines twice. open() and the wait settle that first. The numbered run is not reopened, so
      // nothing is put in order before its check.
      if (mode == "dated") {
        const testing_support::ScopedTimeZone zone("UTC0");
        RotatingFileWriter file(scratch.path() + "/app.log", {.max_bytes = 512,
                                                              .period = RotationPeriod::kHourly,
                                                              .naming = RotationNaming::kDated,
                                                              .keep = 200,
                                                              .compress = true});
        ASSERT_FALSE(file.open());
        file.awaitCompression();
      }
      std::map<int, int> seen;
      for (const auto& [name, text] : filesIn(scratch.path())) {
        ASSERT_FALSE(name.ends_with(".tmp")) << name;
        for (const std::string& line : testing_support::splitLines(text)) {
          const std::size_t comma = line.find(',');
          // The prefix is five characters long, so the number runs from index 5 to the comma: with
          // the comma at 7, two digits are taken. Any other line, such as "(corrupt)" from a bad
          // .gz, gets -1.
          const int i = line.starts_with(R"({"i":)") && comma != std::string::npos
                            ? std::atoi(line.substr(5, comma - 5).c_str())
                            : -1;
          // The full line is rebuilt from its number and compared, so one that was cut short or
          // mixed with another fails even if its number can be read.
          ASSERT_EQ(line + "\n", testing_support::rotationLine(i)) << "in " << name;
          ++seen[i];
        }
      }
      for (const auto& [i, times] : seen) EXPECT_EQ(times, 1) << "line " << i;
      // The check goes one way only: a line found in a file but not reported is allowed, because
      // the kill may fall between the write and its report.
      for (const int i : reported) EXPECT_EQ(seen.count(i), 1U) << "line " << i << " lost";
    }
  }
}

}  // namespace
