// tests/compress.h: compressed data made at test time with the libraries' own encoders (gzip
// through zlib, zstd, xz through liblzma, bzip2), so that no compressing program is needed.
#ifndef HELLO_TESTS_COMPRESS_H_
#define HELLO_TESTS_COMPRESS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

enum class Codec { kGzip, kZstd, kXz, kBzip2 };

// The name of `codec` as logview's diagnostics say it.
std::string_view codecName(Codec codec);

// One stream (a gzip member, a zstd frame, an xz stream, a bzip2 stream) being made.
class Compressor {
 public:
  // `window_log`: zstd's window of 2^window_log bytes, declared in the frame (0: the default).
  explicit Compressor(Codec codec, int window_log = 0);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Compresses `text`, `times` over.
  void add(std::string_view text, std::size_t times = 1);
  // Ends a block: every byte added so far can be decompressed from bytes() as it is now.
  void flush();
  // Ends the stream.
  void finish();
  // The compressed bytes so far.
  [[nodiscard]] const std::string& bytes() const;

  class Coder;

 private:
  std::unique_ptr<Coder> coder_;
};

// `text` as one whole stream of `codec`.
std::string compressed(Codec codec, std::string_view text);

}  // namespace testing_support

#endif  // HELLO_TESTS_COMPRESS_H_
