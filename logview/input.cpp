#include "logview/input.h"

#include <bzlib.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "logview/follow.h"
#include "logview/progress.h"
#include "logview/stop.h"

namespace logview {

class Decompressed::Decoder {
 public:
  enum class Step { kGoOn, kDone, kTruncated, kCorrupt, kTooLarge, kUnsupported, kNoMemory };

  Decoder() = default;
  virtual ~Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decompresses from the front of `in`, removing what it takes, into `out`, setting `made` to
  // the bytes written there. `ended`: nothing comes after `in`. kGoOn: call again (with more input
  // when `in` is empty and not `ended`); kDone: the input ended where a stream ends.
  virtual Step step(std::string_view& in, std::span<char> out, std::size_t& made, bool ended) = 0;
  [[nodiscard]] virtual std::string_view name() const = 0;
};

namespace {

using Step = Decompressed::Decoder::Step;

constexpr std::size_t kReadBytes = std::size_t{64} * 1024;
constexpr std::size_t kOutBytes = std::size_t{64} * 1024;

// The part of `bytes` a library's 32-bit length can take at once.
unsigned int lengthFor(std::string_view bytes) {
  return static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), UINT_MAX));
}

// gzip through zlib; members one after another (concatenated files) are read as one.
class GzipDecoder final : public Decompressed::Decoder {
 public:
  GzipDecoder() { ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK; }  // 16: gzip framing only.
  ~GzipDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  Step step(std::string_view& in, std::span<char> out, std::size_t& made, bool ended) override {
    if (!ready_) return Step::kNoMemory;
    if (!in_member_) {
      if (in.empty()) return ended ? Step::kDone : Step::kGoOn;
      in_member_ = true;
    }
    stream_.next_in = reinterpret_cast<const Bytef*>(in.data());
    stream_.avail_in = lengthFor(in);
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const uInt offered = stream_.avail_in;
    const int result = inflate(&stream_, Z_NO_FLUSH);
    in.remove_prefix(offered - stream_.avail_in);
    made = out.size() - stream_.avail_out;
    switch (result) {
      case Z_OK: return Step::kGoOn;
      case Z_STREAM_END:  // A member ends; another may follow.
        inflateReset(&stream_);
        in_member_ = false;
        return Step::kGoOn;
      case Z_BUF_ERROR:  // No progress: more input is needed.
        return ended && in.empty() && made == 0 ? Step::kTruncated : Step::kGoOn;
      case Z_MEM_ERROR: return Step::kNoMemory;
      default: return Step::kCorrupt;
    }
  }
  [[nodiscard]] std::string_view name() const override { return "gzip"; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool in_member_ = false;  // Inside a member, which must be finished.
};

// zstd; frames one after another are read as one stream, skippable frames skipped.
class ZstdDecoder final : public Decompressed::Decoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {
    constexpr int kWindowLog = 27;
    static_assert(std::size_t{1} << kWindowLog == kLargestWindow);
    if (stream_ != nullptr) ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, kWindowLog);
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  Step step(std::string_view& in, std::span<char> out, std::size_t& made, bool ended) override {
    if (stream_ == nullptr) return Step::kNoMemory;
    if (in.empty() && ended && !in_frame_) return Step::kDone;
    ZSTD_inBuffer from{in.data(), in.size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    const std::size_t result = ZSTD_decompressStream(stream_, &to, &from);
    in.remove_prefix(from.pos);
    made = to.pos;
    if (ZSTD_isError(result) != 0) {
      switch (ZSTD_getErrorCode(result)) {
        case ZSTD_error_frameParameter_windowTooLarge: return Step::kTooLarge;
        case ZSTD_error_memory_allocation: return Step::kNoMemory;
        default: return Step::kCorrupt;
      }
    }
    if (made == 0 && from.pos == 0) {
      // Nothing to do: after a whole frame the decoder waits for the next one's header.
      if (!ended || !in.empty()) return Step::kGoOn;
      return in_frame_ ? Step::kTruncated : Step::kDone;
    }
    in_frame_ = result != 0;  // 0: a frame is whole and all of it given out.
    return Step::kGoOn;
  }
  [[nodiscard]] std::string_view name() const override { return "zstd"; }

 private:
  ZSTD_DStream* stream_;
  bool in_frame_ = false;
};

// xz through liblzma; streams one after another, and the padding between them, are read as one.
class XzDecoder final : public Decompressed::Decoder {
 public:
  XzDecoder() {
    // The dictionary and the decoder's own state, a few tens of KiB.
    constexpr std::uint64_t kMemoryLimit = kLargestWindow + (std::uint64_t{1} << 20);
    ready_ = lzma_stream_decoder(&stream_, kMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~XzDecoder() override { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  Step step(std::string_view& in, std::span<char> out, std::size_t& made, bool ended) override {
    if (!ready_) return Step::kNoMemory;
    if (finished_) return Step::kDone;
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    const lzma_ret result = lzma_code(&stream_, ended ? LZMA_FINISH : LZMA_RUN);
    in.remove_prefix(in.size() - stream_.avail_in);
    made = out.size() - stream_.avail_out;
    switch (result) {
      case LZMA_OK: return Step::kGoOn;
      case LZMA_STREAM_END: finished_ = true; return Step::kGoOn;
      case LZMA_BUF_ERROR: return ended ? Step::kTruncated : Step::kGoOn;  // No progress twice.
      case LZMA_MEM_ERROR: return Step::kNoMemory;
      case LZMA_MEMLIMIT_ERROR: return Step::kTooLarge;
      case LZMA_OPTIONS_ERROR: return Step::kUnsupported;
      default: return Step::kCorrupt;
    }
  }
  [[nodiscard]] std::string_view name() const override { return "xz"; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  bool finished_ = false;
};

// bzip2 through libbz2; streams one after another (concatenated files) are read as one.
class Bzip2Decoder final : public Decompressed::Decoder {
 public:
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  Step step(std::string_view& in, std::span<char> out, std::size_t& made, bool ended) override {
    if (!ready_) return Step::kNoMemory;
    if (!in_stream_) {
      if (in.empty()) return ended ? Step::kDone : Step::kGoOn;
      in_stream_ = true;
    }
    stream_.next_in = const_cast<char*>(in.data());  // libbz2 only reads it.
    stream_.avail_in = lengthFor(in);
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<unsigned int>(out.size());
    const unsigned int offered = stream_.avail_in;
    const int result = BZ2_bzDecompress(&stream_);
    const std::size_t used = offered - stream_.avail_in;
    in.remove_prefix(used);
    made = out.size() - stream_.avail_out;
    switch (result) {
      case BZ_OK:
        return ended && in.empty() && made == 0 && used == 0 ? Step::kTruncated : Step::kGoOn;
      case BZ_STREAM_END:  // A stream ends; another may follow.
        BZ2_bzDecompressEnd(&stream_);
        stream_ = {};
        ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        in_stream_ = false;
        return Step::kGoOn;
      case BZ_MEM_ERROR: return Step::kNoMemory;
      default: return Step::kCorrupt;
    }
  }
  [[nodiscard]] std::string_view name() const override { return "bzip2"; }

 private:
  bz_stream stream_{};
  bool ready_ = false;
  bool in_stream_ = false;
};

std::unique_ptr<Decompressed::Decoder> decoderFor(Format format) {
  switch (format) {
    case Format::kGzip: return std::make_unique<GzipDecoder>();
    case Format::kZstd: return std::make_unique<ZstdDecoder>();
    case Format::kXz: return std::make_unique<XzDecoder>();
    case Format::kBzip2: return std::make_unique<Bzip2Decoder>();
    case Format::kPlain: break;
  }
  return nullptr;
}

std::string reasonFor(Step step, std::string_view format) {
  switch (step) {
    case Step::kGoOn:
    case Step::kDone: return {};
    case Step::kTruncated: return "unexpected end of compressed data";
    case Step::kCorrupt: return "corrupt " + std::string(format) + " data";
    case Step::kTooLarge:
      return std::string(format) + " data needs a window over 128 MiB, more than logview allows";
    case Step::kUnsupported: return "unsupported " + std::string(format) + " options";
    case Step::kNoMemory: return "out of memory";
  }
  return {};
}

// The marks compressed data starts with; bzip2's is followed by its block size, '1' to '9'.
struct Mark {
  std::string_view bytes;
  Format format;
};
constexpr Mark kMarks[] = {
    {"\x1f\x8b", Format::kGzip},
    {"\x28\xb5\x2f\xfd", Format::kZstd},
    {std::string_view("\xfd"
                      "7zXZ\0",
                      6),
     Format::kXz},
    {"BZh", Format::kBzip2},
};

// Whether `head`, the first bytes of an input, may be the start of a mark not yet complete.
bool mayBecomeMark(std::string_view head) {
  return std::ranges::any_of(kMarks, [head](const Mark& mark) {
    const std::size_t whole = mark.bytes.size() + (mark.format == Format::kBzip2 ? 1 : 0);
    return head.size() < whole && mark.bytes.starts_with(head);
  });
}

}  // namespace

Format formatOf(std::string_view head) {
  for (const Mark& mark : kMarks) {
    if (!head.starts_with(mark.bytes)) continue;
    if (mark.format != Format::kBzip2) return mark.format;
    const std::size_t size = mark.bytes.size();
    if (head.size() > size && head[size] >= '1' && head[size] <= '9') return mark.format;
  }
  return Format::kPlain;
}

Head readHead(int fd) {
  Head head;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t at = regular ? lseek(fd, 0, SEEK_CUR) : 0;
  head.taken = !regular || at < 0;
  char bytes[kMagicBytes];
  std::size_t got = 0;
  // Only as far as a mark may still come: a plain line shorter than a mark is not held back.
  while (got < kMagicBytes && mayBecomeMark({bytes, got})) {
    const ssize_t n = head.taken
                          ? read(fd, bytes + got, kMagicBytes - got)
                          : pread(fd, bytes + got, kMagicBytes - got, at + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      head.error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.bytes.assign(bytes, got);
  return head;
}

Decompressed::Decompressed(int fd, Format format, std::string head)
    : fd_(fd),
      decoder_(decoderFor(format)),
      read_buffer_(kReadBytes),
      out_buffer_(kOutBytes),
      head_(std::move(head)),
      input_(head_) {}

Decompressed::~Decompressed() = default;

Decompressed::Pull Decompressed::next(std::string_view& data) {
  if (!reason_.empty()) return Pull::kFailed;
  if (!failure_.empty()) {
    reason_ = std::move(failure_);
    return Pull::kFailed;
  }
  if (decoder_ == nullptr) {
    reason_ = "not a compressed format";
    return Pull::kFailed;
  }
  int idle = 0;  // Calls at the end of the input that gave nothing: the decoder's guard.
  while (true) {
    if (input_.empty() && !input_ended_ && !full_) {
      const ssize_t n = read(fd_, read_buffer_.data(), read_buffer_.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        reason_ = std::strerror(errno);
        return Pull::kFailed;
      }
      if (n == 0) {
        input_ended_ = true;
      } else {
        input_ = {read_buffer_.data(), static_cast<std::size_t>(n)};
        if (counts_reads_) progressCount(static_cast<std::size_t>(n));
      }
    }
    std::size_t made = 0;
    Step step = decoder_->step(input_, out_buffer_, made, input_ended_);
    full_ = made == out_buffer_.size();  // The decoder may hold more before it needs input.
    if (made == 0 && step == Step::kGoOn && input_ended_ && input_.empty() && ++idle > 2) {
      step = Step::kTruncated;
    }
    std::string why = reasonFor(step, decoder_->name());
    if (made > 0) {
      failure_ = std::move(why);  // Given out at the next call, after these bytes.
      data = {out_buffer_.data(), made};
      return Pull::kData;
    }
    if (step == Step::kDone) return Pull::kEnd;
    if (!why.empty()) {
      reason_ = std::move(why);
      return Pull::kFailed;
    }
  }
}

std::optional<InputStart> startInput(int fd, std::string_view name, Viewer& viewer) {
  Head head = readHead(fd);
  if (head.error == 0) {
    const Format format = formatOf(head.bytes);
    return InputStart{format, head.taken ? std::move(head.bytes) : std::string()};
  }
  if (head.taken) viewer.feed(head.bytes);
  viewer.endInput();
  viewer.output().flush();
  complainErrno(name, head.error);
  return std::nullopt;
}

std::uint64_t linesBefore(int fd, const InputStart& start, std::uint64_t count) {
  const off_t begin = lseek(fd, 0, SEEK_CUR);
  Decompressed source(fd, start.format, start.head);
  std::uint64_t lines = 0;
  bool open_line = false;
  std::string_view data;
  while (!stopRequested() && source.next(data) == Decompressed::Pull::kData) {
    lines += static_cast<std::uint64_t>(std::count(data.begin(), data.end(), '\n'));
    open_line = data.back() != '\n';
  }
  lseek(fd, begin, SEEK_SET);
  lines += open_line ? 1 : 0;
  return lines > count ? lines - count : 0;
}

InputReader::InputReader(int fd, InputStart start, std::uint64_t skip) : fd_(fd), skip_(skip) {
  if (start.format == Format::kPlain) {
    head_ = std::move(start.head);
  } else {
    progressCount(start.head.size());  // Taken from a pipe to learn the format.
    source_ = std::make_unique<Decompressed>(fd, start.format, std::move(start.head));
    source_->countReads();
  }
}

bool InputReader::needsInput() const {
  if (!head_.empty() || !pending_.empty()) return false;
  return source_ == nullptr || source_->needsInput();
}

ssize_t InputReader::read(char* to, std::size_t size) {
  if (size == 0) return 0;
  if (source_ == nullptr) {
    if (head_.empty()) {
      const ssize_t n = ::read(fd_, to, size);
      if (n < 0 && errno != EINTR) failure_ = std::strerror(errno);
      if (n > 0) progressCount(static_cast<std::size_t>(n));
      return n;
    }
    const std::size_t count = std::min(size, head_.size());
    std::memcpy(to, head_.data(), count);
    head_.erase(0, count);
    progressCount(count);
    return static_cast<ssize_t>(count);
  }
  while (pending_.empty()) {
    const Decompressed::Pull pull = source_->next(pending_);
    if (pull == Decompressed::Pull::kEnd) return 0;
    if (pull == Decompressed::Pull::kFailed) {
      failure_ = source_->reason();
      errno = EIO;
      return -1;
    }
    for (; skip_ > 0 && !pending_.empty(); --skip_) {
      const std::size_t end = pending_.find('\n');
      pending_.remove_prefix(end == std::string_view::npos ? pending_.size() : end + 1);
      if (end == std::string_view::npos) break;  // The line goes on in the next bytes.
    }
  }
  const std::size_t count = std::min(size, pending_.size());
  std::memcpy(to, pending_.data(), count);
  pending_.remove_prefix(count);
  return static_cast<ssize_t>(count);
}

namespace {

// Decompressed bytes on their way from the thread that decompresses them to the one that renders
// them: a few chunks, filled on one side and emptied on the other, so the two overlap and memory
// stays bounded.
class Handoff {
 public:
  static constexpr std::size_t kChunks = 4;
  static constexpr std::size_t kChunkBytes = std::size_t{256} * 1024;

  Handoff() {
    for (std::vector<char>& chunk : chunks_) {
      chunk.resize(kChunkBytes);
      empty_.push_back(&chunk);
    }
  }

  // The decompressing side: fills chunks until the input ends or fails, or the other side stops.
  // A chunk is handed over early when the input has nothing more ready (a quiet pipe), so what
  // was decompressed shows first.
  void fill(InputReader& input, int fd, bool regular) {
    while (true) {
      std::vector<char>* chunk = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || !empty_.empty(); });
        if (stop_) return;
        chunk = empty_.front();
        empty_.pop_front();
      }
      std::size_t size = 0;
      ssize_t n = 1;
      while (size < chunk->size()) {
        n = input.read(chunk->data() + size, chunk->size() - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
        if (!regular && input.needsInput() && nothingReady(fd)) break;
      }
      const std::lock_guard lock(mutex_);
      sizes_[static_cast<std::size_t>(chunk - chunks_.data())] = size;
      full_.push_back(chunk);
      if (n <= 0) {
        ended_ = true;
        if (n < 0) failure_ = input.failure().empty() ? "interrupted" : input.failure();
      }
      changed_.notify_all();
      if (ended_) return;
    }
  }

  // The rendering side: feeds every chunk to `viewer` in order, until the input ends (true) or
  // fails (false, failure() saying why), or a stop is requested (true).
  bool drain(Viewer& viewer) {
    Output& out = viewer.output();
    std::unique_lock lock(mutex_);
    while (true) {
      if (full_.empty()) {
        if (ended_) return failure_.empty();
        if (!out.buffer().empty()) {  // Waiting on the input: what was shown goes out first.
          lock.unlock();
          out.flush();
          lock.lock();
          continue;
        }
        // Woken now and then to see whether a signal asked to stop.
        changed_.wait_for(lock, std::chrono::milliseconds(100));
        if (stopRequested()) return true;
        continue;
      }
      std::vector<char>* chunk = full_.front();
      full_.pop_front();
      const std::size_t size = sizes_[static_cast<std::size_t>(chunk - chunks_.data())];
      lock.unlock();
      if (size > 0) viewer.feed({chunk->data(), size});
      progressTick();
      const bool stop = stopRequested();
      lock.lock();
      empty_.push_back(chunk);
      changed_.notify_all();
      if (stop) return true;
    }
  }

  // Ends the decompressing side at its next chunk.
  void stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }

  [[nodiscard]] const std::string& failure() const { return failure_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::vector<char>, kChunks> chunks_;
  std::array<std::size_t, kChunks> sizes_{};
  std::deque<std::vector<char>*> empty_;
  std::deque<std::vector<char>*> full_;  // In input order.
  bool ended_ = false;
  bool stop_ = false;
  std::string failure_;
};

}  // namespace

bool viewCompressed(int fd, std::string_view name, InputStart start, std::uint64_t skip,
                    Viewer& viewer) {
  InputReader input(fd, std::move(start), skip);
  Output& out = viewer.output();
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Decompressed on a thread of its own while this one renders; here, when none can be started.
  Handoff handoff;
  std::optional<std::thread> decompressing;
  try {
    const StopSignalsStayHere stops;
    decompressing.emplace([&] { handoff.fill(input, fd, regular); });
  } catch (const std::system_error&) {
    decompressing.reset();
  }
  bool ok = true;
  std::string failure;
  if (decompressing) {
    ok = handoff.drain(viewer);
    handoff.stop();
    decompressing->join();
    failure = handoff.failure();
  } else {
    std::vector<char> chunk(kOutBytes);
    ssize_t n = 0;
    while (!stopRequested() && (n = input.read(chunk.data(), chunk.size())) > 0) {
      viewer.feed({chunk.data(), static_cast<std::size_t>(n)});
      progressTick();
      // A pipe may be quiet for long: what was decompressed shows first.
      if (!out.buffer().empty() && input.needsInput() && nothingReady(fd)) out.flush();
    }
    ok = n >= 0;
    failure = input.failure();
  }
  viewer.endInput();
  if (ok) return true;
  out.flush();  // What was shown comes before what went wrong.
  complain(name, failure);
  return false;
}

}  // namespace logview
