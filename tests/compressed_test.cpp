// logview reads compressed logs: gzip, zstd, xz and bzip2, known by their first bytes, whole or
// concatenated, from files and standard input, cut short or corrupt, and in bounded memory.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress.h"
#include "logview/input.h"
#include "logview_run.h"
#include "process.h"

namespace {

using logview::Format;
using testing_support::Codec;
using testing_support::compressed;
using testing_support::Compressor;
using testing_support::Files;
using testing_support::kJson;
using testing_support::kPlain;
using testing_support::logLine;
using testing_support::runLogview;
using testing_support::RunOptions;

const Codec kCodecs[] = {Codec::kGzip, Codec::kZstd, Codec::kXz, Codec::kBzip2};

// Two parts of a log, and what logview shows for each.
const std::string kFirst = kJson + "\nplain line\n";
const std::string kFirstShown = kPlain + "plain line\n";
const std::string kSecond = "second part\n" + kJson + "\nno line feed";
const std::string kSecondShown = "second part\n" + kPlain + "no line feed\n";

std::string name(Codec codec) { return std::string(testing_support::codecName(codec)); }

TEST(CompressedTest, FormatIsKnownByTheFirstBytesOnly) {
  using std::string_view_literals::operator""sv;
  const std::vector<std::pair<std::string_view, Format>> cases = {
      {"\x1f\x8b\x08\x00"sv, Format::kGzip},
      {"\x28\xb5\x2f\xfd\x24"sv, Format::kZstd},
      {"\xfd"
       "7zXZ\0"sv,
       Format::kXz},
      {"BZh9"sv, Format::kBzip2},
      {"BZh11"sv, Format::kBzip2},
      {"BZh0"sv, Format::kPlain},  // Block sizes are 1 to 9.
      {"BZh"sv, Format::kPlain},   // A three-byte file.
      {"\x1f"sv, Format::kPlain},  // One byte of gzip's two.
      {"\x28\xb5\x2f"sv, Format::kPlain},
      {"\xfd"
       "7zXZ\x01"sv,
       Format::kPlain},
      {"\xfd"
       "7zXZ"sv,
       Format::kPlain},
      {""sv, Format::kPlain},
      {R"({"level")"sv, Format::kPlain},
  };
  for (const auto& [head, format] : cases) {
    EXPECT_EQ(logview::formatOf(head), format) << testing::PrintToString(std::string(head));
  }
}

TEST(CompressedTest, EachFormatReadWholeWhateverTheName) {
  Files files;
  for (const Codec codec : kCodecs) {
    const std::string path = files.add(name(codec) + ".log", compressed(codec, kFirst + kSecond));
    const auto r = runLogview({path});
    EXPECT_EQ(r.exit_status, 0) << name(codec);
    EXPECT_EQ(r.out, kFirstShown + kSecondShown) << name(codec);
    EXPECT_EQ(r.err, "") << name(codec);
  }
  // A name is no mark: a plain file called .gz is plain text.
  const auto plain = runLogview({files.add("plain.gz", kJson + "\n")});
  EXPECT_EQ(plain.out, kPlain);
}

// gzip members, zstd frames, xz streams and bzip2 streams one after another, as `cat a.gz b.gz`
// makes them, read as one input; and each format on standard input, after a plain file.
TEST(CompressedTest, ConcatenatedStreamsAndStandardInput) {
  Files files;
  const std::string plain = files.add("plain.log", "before\n");
  const std::string both = kFirstShown + kSecondShown;
  for (const Codec codec : kCodecs) {
    const std::string two = compressed(codec, kFirst) + compressed(codec, kSecond);
    const auto file = runLogview({files.add(name(codec), two)});
    EXPECT_EQ(file.out, both) << name(codec);
    EXPECT_EQ(file.exit_status, 0) << name(codec);
    const auto input = runLogview({plain, "-"}, {.input = two});
    EXPECT_EQ(input.out, "before\n" + both) << name(codec);
    EXPECT_EQ(input.err, "") << name(codec);
    EXPECT_EQ(input.exit_status, 0) << name(codec);
  }
}

// A cut-off or corrupt file: what was decompressed is shown, then the reason, and the next FILE is
// still read. Each cut is where every byte before it can be decompressed (at a block flushed by
// the encoder, or before any), and each corruption where no byte of it is shown first.
TEST(CompressedTest, CutShortOrCorruptShowsWhatCameBeforeAndSaysWhy) {
  Files files;
  const std::string next = files.add("next.log", "next file\n");
  struct Case {
    std::string label;
    std::string bytes;
    std::string shown;
    std::string reason;
  };
  std::vector<Case> cases;
  for (const Codec codec : kCodecs) {
    Compressor flushed(codec);
    flushed.add(kFirst);
    flushed.flush();
    flushed.add(kSecond);
    flushed.finish();
    const std::string whole = flushed.bytes();
    // bzip2's blocks end inside a byte, so a flushed one cannot be read before what follows.
    if (codec != Codec::kBzip2) {
      Compressor cut(codec);
      cut.add(kFirst);
      cut.flush();
      cases.push_back({name(codec) + " cut after a block", cut.bytes(), kFirstShown,
                       "unexpected end of compressed data"});
    }
    cases.push_back(
        {name(codec) + " cut in the second stream",
         compressed(codec, kFirst) + compressed(codec, kSecond).substr(0, logview::kMagicBytes + 1),
         kFirstShown, "unexpected end of compressed data"});
    cases.push_back({name(codec) + " cut in its header", whole.substr(0, logview::kMagicBytes + 1),
                     "", "unexpected end of compressed data"});
    // The second stream's mark is broken: not a stream that may follow the first.
    std::string broken = compressed(codec, kSecond);
    broken[0] = static_cast<char>(~broken[0]);
    cases.push_back({name(codec) + " corrupt second stream", compressed(codec, kFirst) + broken,
                     kFirstShown, "corrupt " + name(codec) + " data"});
  }
  // The gzip trailer's CRC of the data does not match it: all of the data has been shown by then.
  std::string bad_check = compressed(Codec::kGzip, kFirst);
  bad_check[bad_check.size() - 8] = static_cast<char>(~bad_check[bad_check.size() - 8]);
  cases.push_back({"gzip check", bad_check + compressed(Codec::kGzip, kSecond), kFirstShown,
                   "corrupt gzip data"});
  // A frame that declares a window larger than logview decodes: refused before any output.
  Compressor wide(Codec::kZstd, 28);
  wide.add(kFirst);  // Not at the end: the frame's size is not known, so the window stays.
  wide.finish();
  cases.push_back({"zstd window", wide.bytes(), "",
                   "zstd data needs a window over 128 MiB, more than logview allows"});
  for (const Case& c : cases) {
    const std::string path = files.add("broken", c.bytes);
    const auto r = runLogview({path, next});
    EXPECT_EQ(r.exit_status, 1) << c.label;
    EXPECT_EQ(r.out, c.shown + "next file\n") << c.label;
    EXPECT_EQ(r.err, "logview: " + path + ": " + c.reason + "\n") << c.label;
    const auto input = runLogview({}, {.input = c.bytes});
    EXPECT_EQ(input.exit_status, 1) << c.label;
    EXPECT_EQ(input.out, c.shown) << c.label;
    EXPECT_EQ(input.err, "logview: standard input: " + c.reason + "\n") << c.label;
  }
}

// -n keeps the last N lines, however long they are: a line over -max-line passes through, and a
// cut-off file gives the last lines before its cut; -n +K starts at line K.
TEST(CompressedTest, LastLinesOfACompressedFile) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string long_line(200000, 'x');
  text += long_line + "\n" + kJson + "\nlast";
  std::string expected = "line 29999\n" + long_line;
  expected += "\n" + kPlain + "last\n";
  Files files;
  for (const Codec codec : kCodecs) {
    const std::string path = files.add(name(codec), compressed(codec, text));
    const auto r = runLogview({"-n", "4", "-max-line=1000", path});
    EXPECT_EQ(r.exit_status, 0) << name(codec);
    EXPECT_TRUE(r.out == expected) << name(codec);
    EXPECT_EQ(r.err, "") << name(codec);
    EXPECT_EQ(runLogview({"-n=0", path}).out, "") << name(codec);
    const std::string short_path = files.add("short", compressed(codec, "a\nb\n"));
    EXPECT_EQ(runLogview({"-n=2", short_path}).out, "a\nb\n") << name(codec);
    EXPECT_EQ(runLogview({"-n=+2", short_path}).out, "b\n") << name(codec);  // From line 2.
    EXPECT_EQ(runLogview({"-n=all", short_path}).out, "a\nb\n") << name(codec);
    // Cut after the first part: its last line is the last one.
    const std::string cut = compressed(codec, kFirst) + compressed(codec, kSecond).substr(0, 8);
    const std::string cut_path = files.add("cut", cut);
    const auto broken = runLogview({"-n=1", cut_path});
    EXPECT_EQ(broken.exit_status, 1) << name(codec);
    EXPECT_EQ(broken.out, "plain line\n") << name(codec);
    EXPECT_EQ(broken.err, "logview: " + cut_path + ": unexpected end of compressed data\n");
  }
}

// A compressed file is not followed: it is shown to its end, and logview says so and stops.
TEST(CompressedTest, FollowingACompressedFileShowsItAndStops) {
  Files files;
  const std::string path = files.add("app.log.1", compressed(Codec::kZstd, kFirst));
  const auto r = runLogview({"-n=1", "-f", path});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "plain line\n");
  EXPECT_EQ(r.err, "logview: " + path + ": cannot follow a compressed file\n");
}

// -sort merges compressed inputs by time like plain ones: a gzip file, a plain one and xz on
// standard input, whose first bytes were taken to learn its format; -n keeps each one's last
// lines; -f shows a compressed FILE merged, then follows the others.
TEST(CompressedTest, SortMergesCompressedInputs) {
  Files files;
  const std::string a =
      files.add("a", compressed(Codec::kGzip, logLine("info", "2026-01-01T10:00:00Z", "a0") +
                                                  logLine("info", "2026-01-01T10:00:02Z", "a2") +
                                                  logLine("info", "2026-01-01T10:00:04Z", "a4")));
  const std::string b = files.add("b", logLine("info", "2026-01-01T10:00:01Z", "b1") +
                                           logLine("info", "2026-01-01T10:00:05Z", "b5"));
  const std::string input = compressed(Codec::kXz, logLine("info", "2026-01-01T10:00:03Z", "s3"));
  const RunOptions in_utc{.input = input, .env = {{"TZ", "UTC"}}};
  const std::vector<std::string> sort = {"-sort", "-utc", "-time=seconds"};
  auto args = sort;
  args.insert(args.end(), {a, b, "-"});
  const auto r = runLogview(args, in_utc);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "10:00:00 INF a0\n10:00:01 INF b1\n10:00:02 INF a2\n10:00:03 INF s3\n"
            "10:00:04 INF a4\n10:00:05 INF b5\n");
  args = sort;
  args.insert(args.end(), {"-n=1", a, b});
  const auto last = runLogview(args, in_utc);
  EXPECT_EQ(last.out, "10:00:04 INF a4\n10:00:05 INF b5\n");
  // Followed: b is followed (and ended by its standard input's end being refused there).
  args = sort;
  args.insert(args.end(), {"-f", "-names=false", a, "-"});
  const auto followed = runLogview(args, {.input = "", .env = {{"TZ", "UTC"}}});
  EXPECT_EQ(followed.exit_status, 1);
  EXPECT_EQ(followed.out, "10:00:00 INF a0\n10:00:02 INF a2\n10:00:04 INF a4\n");
  EXPECT_EQ(followed.err, "logview: " + a +
                              ": cannot follow a compressed file\n"
                              "logview: -f: cannot follow standard input\n");
}

// A small file that decompresses to hundreds of MiB streams through: logview's peak memory stays
// far below what holding it would take, with log lines as with one line that never ends.
TEST(CompressedTest, DecompressionBombStreamsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are not logview's memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory and quarantine are not logview's memory";
#endif
#endif
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kTotal = 256 * kMiB;
  constexpr long kBoundKib = 64L * 1024;
  std::string repeated;
  while (repeated.size() < kMiB) repeated += kJson + "\n";
  const std::string lines = repeated;
  const std::string one_line(kMiB, 'x');  // Never ended.
  Files files;
  // (xz's and bzip2's encoders take a minute for this much; their decoders' memory is their own.)
  for (const Codec codec : {Codec::kGzip, Codec::kZstd}) {
    for (const std::string* piece : {&lines, &one_line}) {
      Compressor bomb(codec);
      bomb.add(*piece, kTotal / piece->size());
      bomb.finish();
      ASSERT_LT(bomb.bytes().size(), kTotal / 100);
      const std::string path = files.add("bomb", bomb.bytes());
      const auto r = runLogview({path}, {.out = testing_support::Stream::kDevNull});
      EXPECT_EQ(r.exit_status, 0) << name(codec);
      EXPECT_EQ(r.err, "") << name(codec);
      EXPECT_GT(r.max_rss_kib, 0) << name(codec);
      EXPECT_LT(r.max_rss_kib, kBoundKib) << name(codec) << (piece == &one_line ? " one line" : "");
    }
  }
}

// A socket of packets gives one write per read, so these reads are short for certain.
class ShortReads {
 public:
  ShortReads() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0); }
  ~ShortReads() {
    close(ends_[0]);
    close(ends_[1]);
  }
  ShortReads(const ShortReads&) = delete;
  ShortReads& operator=(const ShortReads&) = delete;
  // Sends the first `singles` bytes of `bytes` one per packet, then the rest in one, then the end.
  void send(const std::string& bytes, std::size_t singles) {
    for (std::size_t i = 0; i < singles && i < bytes.size(); ++i) {
      ASSERT_EQ(write(ends_[1], bytes.data() + i, 1), 1);
    }
    if (bytes.size() > singles) {
      const std::size_t rest = bytes.size() - singles;
      ASSERT_EQ(write(ends_[1], bytes.data() + singles, rest), static_cast<ssize_t>(rest));
    }
    shutdown(ends_[1], SHUT_WR);
  }
  [[nodiscard]] int reader() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

TEST(CompressedTest, MarkReadInShortReadsStillTellsTheFormat) {
  struct Case {
    Codec codec;
    Format format;
    std::size_t mark;  // The bytes of its mark, which are read.
  };
  for (const Case& c : {Case{Codec::kGzip, Format::kGzip, 2}, Case{Codec::kZstd, Format::kZstd, 4},
                        Case{Codec::kXz, Format::kXz, 6}, Case{Codec::kBzip2, Format::kBzip2, 4}}) {
    ShortReads input;
    const std::string bytes = compressed(c.codec, kFirst + kSecond);
    input.send(bytes, logview::kMagicBytes);
    logview::Head head = logview::readHead(input.reader());
    EXPECT_EQ(head.error, 0);
    EXPECT_TRUE(head.taken);
    ASSERT_EQ(head.bytes, bytes.substr(0, c.mark)) << name(c.codec);
    ASSERT_EQ(logview::formatOf(head.bytes), c.format) << name(c.codec);
    logview::Decompressed source(input.reader(), c.format, head.bytes);
    std::string text;
    std::string_view data;
    while (source.next(data) == logview::Decompressed::Pull::kData) text.append(data);
    EXPECT_EQ(source.reason(), "") << name(c.codec);
    EXPECT_EQ(text, kFirst + kSecond) << name(c.codec);
  }
  // A shorter input: all of it, plain.
  ShortReads tiny;
  tiny.send("BZh", 3);
  const logview::Head head = logview::readHead(tiny.reader());
  EXPECT_EQ(head.bytes, "BZh");
  EXPECT_EQ(logview::formatOf(head.bytes), Format::kPlain);
}

TEST(CompressedTest, RegularFileMarkIsReadInPlace) {
  Files files;
  const std::string path = files.add("a.gz", "x" + compressed(Codec::kGzip, kFirst));
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 1, SEEK_SET), 1);
  const logview::Head head = logview::readHead(fd);
  EXPECT_FALSE(head.taken);
  EXPECT_EQ(logview::formatOf(head.bytes), Format::kGzip);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1);
  close(fd);
}

// A plain line shorter than a mark shows at once: no more bytes are awaited once none can come.
TEST(CompressedTest, ShortPlainLinesAreNotHeldBack) {
  const testing_support::Conversation child = testing_support::startLogview();
  for (const std::string line : {"BZ\n", "ab\n"}) {
    ASSERT_EQ(write(child.to_child, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    EXPECT_EQ(testing_support::readAtLeast(child.from_child, line.size(), 10000), line);
  }
  const int status = testing_support::closeAndWait(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
