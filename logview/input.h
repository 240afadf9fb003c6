// logview/input.h: inputs that are compressed (gzip, zstd, xz, bzip2), known by their first bytes
// and never by their names, decompressed as they stream in chunks of a fixed size, so memory stays
// bounded whatever they hold: a small file that decompresses to gigabytes streams through too.
#ifndef HELLO_LOGVIEW_INPUT_H_
#define HELLO_LOGVIEW_INPUT_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logview/stream.h"

namespace logview {

enum class Format { kPlain, kGzip, kZstd, kXz, kBzip2 };

// The most bytes a format's mark at the start of an input takes (xz's).
inline constexpr std::size_t kMagicBytes = 6;

// The format that `head`, the first bytes of an input (kMagicBytes of them, or all of a shorter
// input), names; kPlain for any other bytes.
[[nodiscard]] Format formatOf(std::string_view head);

// The first bytes of an input: enough to know its format, or fewer only at its end.
struct Head {
  std::string bytes;
  bool taken = false;  // Read from the input, which is now past them; else read in place.
  int error = 0;       // The errno of a read that failed (`bytes` holds what came before it).
};

// Reads the first bytes of `fd` from where it stands, as many as tell whether a mark starts it
// (so a plain line shorter than a mark is not held back waiting for more); a pipe or a terminal
// may give them in several reads. A regular file is read without moving its position; from
// anything else the bytes are taken.
[[nodiscard]] Head readHead(int fd);

// A window (zstd) or dictionary (xz) larger than this is refused rather than allocated.
inline constexpr std::size_t kLargestWindow = std::size_t{128} << 20;

// The decompressed bytes of a compressed input, a chunk at a time. Concatenated gzip members,
// zstd frames, xz streams and bzip2 streams follow each other as one stream of bytes.
class Decompressed {
 public:
  // Reads `fd` (not owned) from where it stands, after `head`, bytes of it already taken.
  Decompressed(int fd, Format format, std::string head);
  ~Decompressed();
  Decompressed(const Decompressed&) = delete;
  Decompressed& operator=(const Decompressed&) = delete;

  enum class Pull { kData, kEnd, kFailed };
  // The next decompressed bytes, valid until the next call: kData with at least one byte, kEnd
  // after the last one of a whole input, kFailed when the input cannot be read or is not whole or
  // not valid (every byte decompressed before the fault has been given out first).
  Pull next(std::string_view& data);
  // Why the input failed: "unexpected end of compressed data", "corrupt gzip data", a read's
  // error, ...
  [[nodiscard]] const std::string& reason() const { return reason_; }
  // True when every byte read so far has been decompressed and given out, so the next call reads.
  [[nodiscard]] bool needsInput() const { return input_.empty() && !input_ended_; }
  // From now on the bytes read from `fd` count in the progress report (logview/progress.h); a
  // pass that only counts lines leaves them out.
  void countReads() { counts_reads_ = true; }

  // What a decoder of one format does.
  class Decoder;

 private:
  int fd_;
  std::unique_ptr<Decoder> decoder_;
  std::vector<char> read_buffer_;
  std::vector<char> out_buffer_;
  std::string head_;
  std::string_view input_;  // Read and not yet decompressed: in head_ or read_buffer_.
  bool input_ended_ = false;
  bool full_ = false;  // The last call filled the output: the decoder may hold more.
  bool counts_reads_ = false;
  std::string failure_;  // A fault met while bytes before it were still to be given out.
  std::string reason_;
};

// How an input starts: its format, and the bytes taken from it to learn that (none from a regular
// file, which is read in place); a plain input's come first in what it shows.
struct InputStart {
  Format format = Format::kPlain;
  std::string head;
};

// Learns the format of `fd` from its first bytes. Empty, after showing through `viewer` what was
// read and saying why, when a read fails.
std::optional<InputStart> startInput(int fd, std::string_view name, Viewer& viewer);

// How many lines at the start of the compressed regular file `fd`, which began as `start` says,
// to pass over so that its last `count` lines remain (a last line without its line feed counts).
// The file is decompressed from where it stands to count them (up to a fault, if it has one) and
// put back there, so memory stays bounded however long its lines are.
[[nodiscard]] std::uint64_t linesBefore(int fd, const InputStart& start, std::uint64_t count);

// The bytes of an input, given as read(2) gives them: those taken to learn its format first, then
// the rest of `fd`, decompressed when it is compressed, from after its first `skip` lines.
class InputReader {
 public:
  InputReader(int fd, InputStart start, std::uint64_t skip = 0);

  // Up to `size` bytes into `to`: how many, 0 at the end, -1 when the input cannot be read or
  // decompressed, failure() saying why (empty for an interrupted read, errno then EINTR). Every
  // byte decompressed before a fault is given out first.
  ssize_t read(char* to, std::size_t size);
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] bool compressed() const { return source_ != nullptr; }
  // True when the next read reads `fd`, which may make it wait.
  [[nodiscard]] bool needsInput() const;

 private:
  int fd_;
  std::string head_;  // A plain input's, given out first.
  std::unique_ptr<Decompressed> source_;
  std::string_view pending_;  // Decompressed and not yet given out.
  std::uint64_t skip_;
  std::string failure_;
};

// Shows the compressed input `fd`, which began as `start` says, through `viewer` to its end and
// the end of its last line, after its first `skip` lines (for -n; see linesBefore). Stops early
// after SIGINT or SIGTERM (see stopOnSignals). False when the input cannot be read or
// decompressed: what was decompressed is shown, then `logview: NAME: reason`.
bool viewCompressed(int fd, std::string_view name, InputStart start, std::uint64_t skip,
                    Viewer& viewer);

}  // namespace logview

#endif  // HELLO_LOGVIEW_INPUT_H_
