#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <hello/logging/rotating_file_writer.h>

#include "internal/clock.h"
#include "internal/descriptor.h"
#include "internal/fork.h"

namespace hello::logging {
namespace {

constexpr std::size_t kChunk = std::size_t{64} << 10;

std::error_code lastError() { return {errno, std::system_category()}; }

int openWithRetry(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openForAppending(const std::string& path, mode_t mode) {
  return openWithRetry(path, O_WRONLY | O_APPEND | O_CREAT, mode);
}

// Removes `path`; one that is not there is no error.
std::error_code removeIfThere(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return lastError();
  return {};
}

// Renames `from` to `to`; a `from` that is not there is no error.
std::error_code renameIfThere(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return lastError();
  return {};
}

void appendNumber(std::string& out, std::uint64_t value, int width = 0) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = static_cast<int>(end - digits); n < width; ++n) out.push_back('0');
  out.append(digits, end);
}

// Reads a number of up to nine digits, without a leading zero, at the start of `text`.
bool readNumber(std::string_view& text, std::uint64_t& value) {
  std::size_t n = 0;
  while (n < text.size() && n < 9 && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0 || (n > 1 && text[0] == '0')) return false;
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return true;
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes all of `bytes` to `fd`.
bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t readSome(int fd, unsigned char* buffer, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Gzips what `in` holds, from its start, into a new file at `out_path`, synced to the disk.
std::error_code gzipFile(int in, const std::string& out_path, mode_t mode) {
  const int out = openWithRetry(out_path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (out < 0) return lastError();
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    ::close(out);
    return std::make_error_code(std::errc::not_enough_memory);
  }
  std::vector<unsigned char> input(kChunk);
  std::vector<unsigned char> output(kChunk);
  std::error_code error;
  int flush = Z_NO_FLUSH;
  while (!error && flush != Z_FINISH) {
    const ssize_t n = readSome(in, input.data(), input.size());
    if (n < 0) {
      error = lastError();
      break;
    }
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = input.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = output.data();
      z.avail_out = static_cast<uInt>(output.size());
      deflate(&z, flush);
      if (!writeAll(out, output.data(), output.size() - z.avail_out)) {
        error = lastError();
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  if (!error && ::fsync(out) != 0) error = lastError();
  if (::close(out) != 0 && !error) error = lastError();
  return error;
}

// Whether the gzip file at `gz_path` is the whole and exact copy of the file at `plain_path`.
bool gzipHolds(const std::string& gz_path, const std::string& plain_path) {
  const int gz = openWithRetry(gz_path, O_RDONLY, 0);
  const int plain = openWithRetry(plain_path, O_RDONLY, 0);
  bool same = false;
  z_stream z{};
  if (gz >= 0 && plain >= 0 && inflateInit2(&z, 15 + 16) == Z_OK) {
    std::vector<unsigned char> input(kChunk);
    std::vector<unsigned char> output(kChunk);
    std::vector<unsigned char> expected(kChunk);
    int status = Z_OK;
    bool differ = false;
    while (status == Z_OK && !differ) {
      const ssize_t n = readSome(gz, input.data(), input.size());
      if (n <= 0) break;  // Cut short, or unreadable.
      z.next_in = input.data();
      z.avail_in = static_cast<uInt>(n);
      while (status == Z_OK && z.avail_in > 0 && !differ) {
        z.next_out = output.data();
        z.avail_out = static_cast<uInt>(output.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t got = output.size() - z.avail_out;
        std::size_t have = 0;
        while (have < got) {
          const ssize_t m = readSome(plain, expected.data() + have, got - have);
          if (m <= 0) break;
          have += static_cast<std::size_t>(m);
        }
        differ = have != got || !std::equal(output.begin(), output.begin() + static_cast<long>(got),
                                            expected.begin());
      }
    }
    unsigned char extra = 0;
    same = status == Z_STREAM_END && !differ && readSome(plain, &extra, 1) == 0;
    inflateEnd(&z);
  }
  if (gz >= 0) ::close(gz);
  if (plain >= 0) ::close(plain);
  return same;
}

// The local period that `t` falls in: its first second, the first second after it, and its name
// (2026-12-21, or 2026-12-21-14 for an hour).
struct Period {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string name;
};

Period periodAt(std::int64_t t, bool hourly) {
  Period period;
  std::tm local{};
  const auto seconds = static_cast<std::time_t>(t);
  const internal::ZoneLock lock;
  localtime_r(&seconds, &local);
  appendNumber(period.name, static_cast<std::uint64_t>(local.tm_year) + 1900, 4);
  period.name.push_back('-');
  appendNumber(period.name, static_cast<std::uint64_t>(local.tm_mon) + 1, 2);
  period.name.push_back('-');
  appendNumber(period.name, static_cast<std::uint64_t>(local.tm_mday), 2);
  if (hourly) {
    period.name.push_back('-');
    appendNumber(period.name, static_cast<std::uint64_t>(local.tm_hour), 2);
    period.start = t - std::int64_t{local.tm_min} * 60 - local.tm_sec;
    period.end = period.start + 3600;
  } else {
    // Midnight as the zone gives it: mktime decides whether daylight-saving time is in force.
    std::tm day = local;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    period.start = static_cast<std::int64_t>(mktime(&day));
    std::tm next = local;
    next.tm_mday += 1;
    next.tm_hour = next.tm_min = next.tm_sec = 0;
    next.tm_isdst = -1;
    period.end = static_cast<std::int64_t>(mktime(&next));
  }
  if (period.end <= t) period.end = t + 1;  // A zone without that midnight: at least move on.
  return period;
}

// An old file, by its name without ".gz": whether that name and the .gz are there, and its place
// (the number, or the period and the counter).
struct OldFile {
  std::string name;
  std::string period;
  std::uint64_t number = 0;
  bool plain = false;
  bool gz = false;
};

}  // namespace

// The writer's state: its file, its old files and the thread that compresses them.
class RotatingFileWriter::State final : public SinkState {
 public:
  State(std::string path, RotatingFileOptions options)
      : path_(std::move(path)),
        options_(std::move(options)),
        generation_(internal::forkGeneration()) {
    const std::size_t slash = path_.rfind('/');
    directory_ = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
    prefix_ = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
    const std::string file = path_.substr(prefix_.size());
    base_ = file;
    const std::size_t dot = file.rfind('.');
    if (dot != std::string::npos && dot > 0) {
      stem_ = file.substr(0, dot);
      extension_ = file.substr(dot);
    } else {
      stem_ = file;
    }
  }
  ~State() override {
    stopCompressing();
    if (fd_ >= 0) ::close(fd_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::error_code open() {
    return locked([this] { return openLocked(); });
  }
  WriteResult write(const LogBatch& batch) override;
  // Open, for whatever logs later in the exit; a child leaves the parent's thread alone.
  void retire() override { stopCompressing(); }
  void awaitCompression();
  void stopCompressing();
  [[nodiscard]] bool inForkChild() const { return internal::forkGeneration() != generation_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  [[nodiscard]] std::int64_t now() const {
    return options_.clock ? options_.clock() : internal::wallClockSeconds();
  }
  void startPeriod(std::int64_t t);
  [[nodiscard]] std::string numbered(std::uint64_t n) const {
    std::string name = path_ + ".";
    appendNumber(name, n);
    return name;
  }
  [[nodiscard]] std::string dated(const std::string& period, std::uint64_t counter) const {
    std::string name = prefix_ + stem_ + "-" + period;
    if (counter != 0) {
      name.push_back('.');
      appendNumber(name, counter);
    }
    return name + extension_;
  }
  std::error_code openLocked();
  [[nodiscard]] bool parse(std::string_view entry, OldFile& file) const;
  [[nodiscard]] std::vector<OldFile> oldFiles() const;
  std::error_code removeBeyondKeep();
  std::error_code rotate();
  void followParent();
  void compress(int fd);
  void runCompressor();
  void compressOne(int fd);
  void reportCompressionError(const std::error_code& error);

  std::string path_;
  RotatingFileOptions options_;
  std::string directory_;  // Where the old files are.
  std::string prefix_;     // The path up to its file name.
  std::string base_;       // The file name: app.log
  std::string stem_;       // app
  std::string extension_;  // .log
  unsigned generation_;
  // Guarded by the writer's lock.
  int fd_ = -1;
  bool mid_line_ = false;
  std::uint64_t size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  Period period_;

  // The compressing thread's work: descriptors of old files, open for reading.
  std::mutex jobs_mutex_;
  std::condition_variable jobs_changed_;
  std::deque<int> jobs_;
  bool busy_ = false;
  bool stopped_ = false;
  bool reported_ = false;
  std::thread thread_;
};

bool RotatingFileWriter::State::parse(std::string_view entry, OldFile& file) const {
  file.gz = entry.ends_with(".gz");
  if (file.gz) entry.remove_suffix(3);
  file.name = prefix_;
  file.name.append(entry);
  if (options_.naming == RotationNaming::kNumbered) {
    if (!entry.starts_with(base_) || entry.size() <= base_.size() + 1 ||
        entry[base_.size()] != '.') {
      return false;
    }
    entry.remove_prefix(base_.size() + 1);
    return readNumber(entry, file.number) && entry.empty() && file.number != 0;
  }
  if (!entry.starts_with(stem_) || !entry.ends_with(extension_)) return false;
  entry.remove_prefix(stem_.size());
  entry.remove_suffix(extension_.size());
  // -YYYY-MM-DD, perhaps -HH, perhaps .counter
  if (entry.size() < 11 || entry[0] != '-' || !allDigits(entry.substr(1, 4)) || entry[5] != '-' ||
      !allDigits(entry.substr(6, 2)) || entry[8] != '-' || !allDigits(entry.substr(9, 2))) {
    return false;
  }
  std::size_t end = 11;
  if (entry.size() >= 14 && entry[11] == '-' && allDigits(entry.substr(12, 2))) end = 14;
  file.period = entry.substr(1, end - 1);
  entry.remove_prefix(end);
  file.number = 0;
  if (entry.empty()) return true;
  if (entry[0] != '.') return false;
  entry.remove_prefix(1);
  return readNumber(entry, file.number) && entry.empty();
}

// The old files, the newest first.
std::vector<OldFile> RotatingFileWriter::State::oldFiles() const {
  std::vector<OldFile> files;
  DIR* dir = opendir(directory_.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    OldFile file;
    if (!parse(entry->d_name, file)) continue;
    const auto same = std::find_if(files.begin(), files.end(),
                                   [&](const OldFile& f) { return f.name == file.name; });
    OldFile& into = same == files.end() ? files.emplace_back(file) : *same;
    (file.gz ? into.gz : into.plain) = true;
  }
  closedir(dir);
  const bool dated = options_.naming == RotationNaming::kDated;
  std::sort(files.begin(), files.end(), [dated](const OldFile& a, const OldFile& b) {
    if (!dated) return a.number < b.number;
    return std::tie(a.period, a.number) > std::tie(b.period, b.number);
  });
  return files;
}

std::error_code RotatingFileWriter::State::removeBeyondKeep() {
  std::error_code first;
  const std::vector<OldFile> files = oldFiles();
  for (std::size_t i = options_.keep; i < files.size(); ++i) {
    std::error_code e = removeIfThere(files[i].name);
    if (!e) e = removeIfThere(files[i].name + ".gz");
    if (!first) first = e;
  }
  return first;
}

void RotatingFileWriter::State::startPeriod(std::int64_t t) {
  period_ = periodAt(t, options_.period == RotationPeriod::kHourly);
  if (options_.period == RotationPeriod::kNone) {
    period_.end = std::numeric_limits<std::int64_t>::max();
  }
}

std::error_code RotatingFileWriter::State::openLocked() {
  // What a crash may have left: a .gz being written; an old file beside its .gz (kept when the
  // .gz is not its exact copy); gaps in the numbers; more old files than kept.
  static_cast<void>(removeIfThere(path_ + ".gz.tmp"));
  std::vector<OldFile> files = oldFiles();
  for (std::size_t i = 0; i < files.size(); ++i) {
    OldFile& file = files[i];
    if (file.plain && file.gz) {
      const std::string gz = file.name + ".gz";
      if (gzipHolds(gz, file.name)) {
        if (!removeIfThere(file.name)) file.plain = false;
      } else if (!removeIfThere(gz)) {
        file.gz = false;
      }
    }
    if (options_.naming == RotationNaming::kNumbered && file.number != i + 1) {
      // The files are in order of their numbers, so number i + 1 is free.
      const std::string to = numbered(i + 1);
      if (file.plain) static_cast<void>(renameIfThere(file.name, to));
      if (file.gz) static_cast<void>(renameIfThere(file.name + ".gz", to + ".gz"));
      file.name = to;
      file.number = i + 1;
    }
  }
  static_cast<void>(removeBeyondKeep());

  const int fd = openForAppending(path_, options_.mode);
  if (fd < 0) return lastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::error_code e = lastError();
    ::close(fd);
    return e;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  mid_line_ = false;
  size_ = static_cast<std::uint64_t>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Lines already in the file belong to the period in which it was last written.
  startPeriod(size_ > 0 ? static_cast<std::int64_t>(st.st_mtime) : now());

  if (options_.compress && !inForkChild()) {
    for (const OldFile& file : oldFiles()) {
      if (!file.plain) continue;
      const int old = openWithRetry(file.name, O_RDONLY, 0);
      if (old >= 0) compress(old);
    }
  }
  return {};
}

// Moves the current file aside and opens a new one. Every step is a rename (or the removal of
// the oldest file), so each line is in exactly one file at every instant.
std::error_code RotatingFileWriter::State::rotate() {
  std::string moved_to;
  if (options_.naming == RotationNaming::kNumbered) {
    if (options_.keep == 0) {
      if (std::error_code e = removeIfThere(path_)) return e;
    } else {
      for (std::size_t i = options_.keep; i >= 1; --i) {
        const std::string name = numbered(i);
        if (i == options_.keep) {
          if (std::error_code e = removeIfThere(name)) return e;
          if (std::error_code e = removeIfThere(name + ".gz")) return e;
        } else {
          const std::string to = numbered(i + 1);
          if (std::error_code e = renameIfThere(name, to)) return e;
          if (std::error_code e = renameIfThere(name + ".gz", to + ".gz")) return e;
        }
      }
      moved_to = numbered(1);
    }
  } else {
    std::uint64_t counter = 0;
    for (const OldFile& file : oldFiles()) {
      if (file.period == period_.name) counter = std::max(counter, file.number + 1);
    }
    moved_to = dated(period_.name, counter);
  }
  if (!moved_to.empty()) {
    if (std::error_code e = renameIfThere(path_, moved_to)) return e;
  }
  const int fd = openForAppending(path_, options_.mode);
  if (fd < 0) return lastError();  // Lines go on to the file moved aside.
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  ::close(fd_);
  fd_ = fd;
  mid_line_ = false;
  size_ = 0;
  startPeriod(now());
  std::error_code error;
  if (options_.naming == RotationNaming::kDated) error = removeBeyondKeep();
  if (options_.compress && !moved_to.empty()) {
    const int old = openWithRetry(moved_to, O_RDONLY, 0);
    if (old >= 0) compress(old);
  }
  return error;
}

// In a child made by fork(): the parent rotates, and the child follows it to the new file.
void RotatingFileWriter::State::followParent() {
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) return;
  const int fd = openForAppending(path_, options_.mode);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return;  // Lines go on to the old file.
  }
  ::close(fd_);
  fd_ = fd;
  mid_line_ = false;
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

WriteResult RotatingFileWriter::State::write(const LogBatch& batch) {
  const std::string_view bytes = batch.bytes;
  if (fd_ < 0) return {0, std::make_error_code(std::errc::bad_file_descriptor)};
  const bool child = inForkChild();
  std::error_code rotation_error;
  if (child) {
    followParent();
  } else if (options_.period != RotationPeriod::kNone) {
    const std::int64_t t = now();
    if (t >= period_.end) {
      if (size_ > 0) {
        rotation_error = rotate();
      } else {
        startPeriod(t);
      }
    }
  }
  const std::uint64_t limit = options_.max_bytes;
  bool may_rotate = !child && limit != 0 && !rotation_error;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::string_view rest = bytes.substr(done);
    std::string_view chunk = rest;
    if (may_rotate) {
      const std::uint64_t room = size_ < limit ? limit - size_ : 0;
      if (rest.size() > room) {
        // The whole lines that fit; when not even the first does, a new file for it.
        std::size_t cut = rest.substr(0, static_cast<std::size_t>(room)).rfind('\n');
        if (cut == std::string_view::npos) {
          if (size_ > 0) {
            rotation_error = rotate();
            may_rotate = !rotation_error;
            continue;
          }
          cut = rest.find('\n');
        }
        if (cut != std::string_view::npos) chunk = rest.substr(0, cut + 1);
      }
    }
    const WriteResult r = internal::writeLines(fd_, chunk, mid_line_);
    size_ += r.count;
    done += r.count;
    if (r.error) return {done, r.error};
  }
  return {done, rotation_error};
}

void RotatingFileWriter::State::compress(int fd) {
  std::unique_lock lock(jobs_mutex_);
  if (stopped_) {
    lock.unlock();
    ::close(fd);
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { runCompressor(); });
  jobs_.push_back(fd);
  lock.unlock();
  jobs_changed_.notify_all();
}

void RotatingFileWriter::State::runCompressor() {
  std::unique_lock lock(jobs_mutex_);
  while (true) {
    jobs_changed_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
    if (stopped_) return;
    const int fd = jobs_.front();
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    compressOne(fd);
    ::close(fd);
    lock.lock();
    busy_ = false;
    jobs_changed_.notify_all();
  }
}

void RotatingFileWriter::State::reportCompressionError(const std::error_code& error) {
  if (std::exchange(reported_, true)) return;  // Once, until a file is compressed again.
  const std::string diagnostic =
      "logging: could not compress an old file of " + path_ + ": " + error.message() + "\n";
  static_cast<void>(standardError().write(diagnostic));
}

// Writes the .gz under a temporary name, syncs it, then (under the writer's lock, so that no
// rotation renames meanwhile) gives it the old file's present name plus .gz and removes the old
// file. A crash before the rename leaves the temporary file, which open() removes.
void RotatingFileWriter::State::compressOne(int fd) {
  struct stat source {};
  const std::string temporary = path_ + ".gz.tmp";
  if (::fstat(fd, &source) != 0) return reportCompressionError(lastError());
  if (const std::error_code e = gzipFile(fd, temporary, options_.mode)) {
    static_cast<void>(removeIfThere(temporary));
    return reportCompressionError(e);
  }
  locked([&] {
    for (const OldFile& file : oldFiles()) {
      struct stat st {};
      if (!file.plain || file.gz || ::stat(file.name.c_str(), &st) != 0) continue;
      if (st.st_dev != source.st_dev || st.st_ino != source.st_ino) continue;
      if (::rename(temporary.c_str(), (file.name + ".gz").c_str()) != 0) {
        const std::error_code e = lastError();
        static_cast<void>(removeIfThere(temporary));
        return reportCompressionError(e);
      }
      static_cast<void>(removeIfThere(file.name));
      reported_ = false;
      return;
    }
    static_cast<void>(removeIfThere(temporary));  // Removed meanwhile, as the oldest.
  });
}

void RotatingFileWriter::State::awaitCompression() {
  if (inForkChild()) return;
  std::unique_lock lock(jobs_mutex_);
  jobs_changed_.wait(lock, [this] { return stopped_ || (jobs_.empty() && !busy_); });
}

void RotatingFileWriter::State::stopCompressing() {
  if (inForkChild()) {
    if (thread_.joinable()) thread_.detach();  // Not there in this process.
    return;
  }
  std::deque<int> left;
  {
    const std::lock_guard lock(jobs_mutex_);
    stopped_ = true;
    left.swap(jobs_);
  }
  jobs_changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (const int fd : left) ::close(fd);  // Compressed at the next open().
}

RotatingFileWriter::RotatingFileWriter(std::string path, RotatingFileOptions options)
    : SafeByteSink(std::make_unique<State>(std::move(path), std::move(options))) {}

std::error_code RotatingFileWriter::open() { return state<State>().open(); }

void RotatingFileWriter::awaitCompression() { state<State>().awaitCompression(); }

const std::string& RotatingFileWriter::path() const { return state<State>().path(); }

}  // namespace hello::logging
