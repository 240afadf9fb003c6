/*
 * Compresses text in memory with one of four libraries behind a common interface. A Compressor
 * owns one coder, picked by codec, and turns add, flush and finish into calls of its run with a
 * different end. Each run hands its input to the library, drains the output through a fixed chunk
 * and appends it to a string that grows over the coder's life. The loops differ because each
 * library signals in its own way that it is done; finish has to be the last step.
 */
#include "compress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace testing_support {

// One library's encoder: `run` compresses `in` with one of three ends (none, a block, the stream).
class Compressor::Coder {
 public:
  // With kNone the library may hold bytes back; kBlock pushes them out and leaves the stream open;
  // kStream also writes its ending.
  enum class End { kNone, kBlock, kStream };
  Coder() = default;
  virtual ~Coder() = default;
  // Derived coders free library state in their destructors, so a copy would free it twice.
  Coder(const Coder&) = delete;
  Coder& operator=(const Coder&) = delete;
  virtual void run(std::string_view in, End end) = 0;
  std::string out;

 protected:
  // Scratch of 65,536 bytes for one round of output, not a limit: longer output takes more rounds.
  std::vector<char> chunk_ = std::vector<char>(std::size_t{64} << 10);
};

namespace {

using End = Compressor::Coder::End;

class GzipCoder final : public Compressor::Coder {
 public:
  GzipCoder() {
    // 15 selects a window of 2^15 = 32,768 bytes, and adding 16 makes zlib write a gzip header and
    // trailer instead of its own.
    if (deflateInit2(&z_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
  }
  ~GzipCoder() override { deflateEnd(&z_); }
  GzipCoder(const GzipCoder&) = delete;
  GzipCoder& operator=(const GzipCoder&) = delete;
  void run(std::string_view in, End end) override {
    const int flush = end == End::kStream  ? Z_FINISH
                      : end == End::kBlock ? Z_SYNC_FLUSH
                                           : Z_NO_FLUSH;
    z_.next_in = reinterpret_cast<const Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    int result = Z_OK;
    // A full chunk can mean that more output is waiting, so the loop repeats until room is left
    // over: 150,000 bytes leave in rounds of 65,536, 65,536 and 18,928. Room left also means that
    // the input is used up. Finishing must reach Z_STREAM_END as well.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(chunk_.data());
      z_.avail_out = static_cast<uInt>(chunk_.size());
      result = deflate(&z_, flush);
      out.append(chunk_.data(), chunk_.size() - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }

 private:
  z_stream z_{};
};

class ZstdCoder final : public Compressor::Coder {
 public:
  explicit ZstdCoder(int window_log) : stream_(ZSTD_createCStream()) {
    ZSTD_CCtx_setParameter(stream_, ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(stream_, ZSTD_c_checksumFlag, 1);
    // Set before any data goes in, since the window is fixed for a frame; 20 asks for 2^20 =
    // 1,048,576 bytes.
    if (window_log != 0) ZSTD_CCtx_setParameter(stream_, ZSTD_c_windowLog, window_log);
  }
  ~ZstdCoder() override { ZSTD_freeCStream(stream_); }
  ZstdCoder(const ZstdCoder&) = delete;
  ZstdCoder& operator=(const ZstdCoder&) = delete;
  void run(std::string_view in, End end) override {
    const ZSTD_EndDirective directive = end == End::kStream  ? ZSTD_e_end
                                        : end == End::kBlock ? ZSTD_e_flush
                                                             : ZSTD_e_continue;
    // Declared outside the loop because its position records how much input earlier rounds
    // consumed.
    ZSTD_inBuffer from{in.data(), in.size(), 0};
    std::size_t left = 0;
    do {
      ZSTD_outBuffer to{chunk_.data(), chunk_.size(), 0};
      // When flushing or ending, 0 means that nothing is left to write. When continuing, the value
      // is only a hint, so the loop looks at the consumed input instead.
      left = ZSTD_compressStream2(stream_, &to, &from, directive);
      if (ZSTD_isError(left) != 0) throw std::runtime_error("ZSTD_compressStream2");
      out.append(chunk_.data(), to.pos);
    } while (directive == ZSTD_e_continue ? from.pos < from.size : left != 0);
  }

 private:
  ZSTD_CStream* stream_;
};

class XzCoder final : public Compressor::Coder {
 public:
  XzCoder() {
    if (lzma_easy_encoder(&stream_, 0, LZMA_CHECK_CRC64) != LZMA_OK) {
      throw std::runtime_error("lzma_easy_encoder");
    }
  }
  ~XzCoder() override { lzma_end(&stream_); }
  XzCoder(const XzCoder&) = delete;
  XzCoder& operator=(const XzCoder&) = delete;
  void run(std::string_view in, End end) override {
    const lzma_action action = end == End::kStream  ? LZMA_FINISH
                               : end == End::kBlock ? LZMA_SYNC_FLUSH
                                                    : LZMA_RUN;
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    lzma_ret result = LZMA_OK;
    // liblzma answers LZMA_STREAM_END for a completed sync flush as well as for a finished stream,
    // so both wait for it. A plain run stops once its input is taken; output still held inside
    // comes with a later run.
    do {
      stream_.next_out = reinterpret_cast<std::uint8_t*>(chunk_.data());
      stream_.avail_out = chunk_.size();
      result = lzma_code(&stream_, action);
      if (result != LZMA_OK && result != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
      out.append(chunk_.data(), chunk_.size() - stream_.avail_out);
    } while (action == LZMA_RUN ? stream_.avail_in > 0 : result != LZMA_STREAM_END);
  }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

class Bzip2Coder final : public Compressor::Coder {
 public:
  Bzip2Coder() {
    if (BZ2_bzCompressInit(&stream_, 9, 0, 0) != BZ_OK) throw std::runtime_error("bzip2");
  }
  ~Bzip2Coder() override { BZ2_bzCompressEnd(&stream_); }
  Bzip2Coder(const Bzip2Coder&) = delete;
  Bzip2Coder& operator=(const Bzip2Coder&) = delete;
  void run(std::string_view in, End end) override {
    const int action = end == End::kStream ? BZ_FINISH : end == End::kBlock ? BZ_FLUSH : BZ_RUN;
    // bzlib declares its input pointer non-const but only reads through it.
    stream_.next_in = const_cast<char*>(in.data());
    stream_.avail_in = static_cast<unsigned int>(in.size());
    // A flush in progress returns BZ_FLUSH_OK and goes back to BZ_RUN_OK when complete; finishing
    // returns BZ_FINISH_OK until BZ_STREAM_END.
    const int done = end == End::kStream ? BZ_STREAM_END : BZ_RUN_OK;
    int result = BZ_RUN_OK;
    do {
      stream_.next_out = chunk_.data();
      stream_.avail_out = static_cast<unsigned int>(chunk_.size());
      result = BZ2_bzCompress(&stream_, action);
      // Negative codes are errors; the progress codes are positive.
      if (result < 0) throw std::runtime_error("BZ2_bzCompress");
      out.append(chunk_.data(), chunk_.size() - stream_.avail_out);
    } while (action == BZ_RUN ? stream_.avail_in > 0 : result != done);
  }

 private:
  bz_stream stream_{};
};

}  // namespace

std::string_view codecName(Codec codec) {
  switch (codec) {
    case Codec::kGzip: return "gzip";
    case Codec::kZstd: return "zstd";
    case Codec::kXz: return "xz";
    case Codec::kBzip2: return "bzip2";
  }
  return "";
}

// Only zstd takes the window; the other codecs ignore window_log.
Compressor::Compressor(Codec codec, int window_log) {
  switch (codec) {
    case Codec::kGzip: coder_ = std::make_unique<GzipCoder>(); break;
    case Codec::kZstd: coder_ = std::make_unique<ZstdCoder>(window_log); break;
    case Codec::kXz: coder_ = std::make_unique<XzCoder>(); break;
    case Codec::kBzip2: coder_ = std::make_unique<Bzip2Coder>(); break;
  }
}

// Defined here because deleting the coder needs its complete type, which the header only declares.
Compressor::~Compressor() = default;

// Feeds the same text again on each pass, so a large input needs just one copy in memory.
void Compressor::add(std::string_view text, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) coder_->run(text, End::kNone);
}

// Works without input because each coder's loop calls its library at least once before testing
// whether to stop.
void Compressor::flush() { coder_->run({}, End::kBlock); }

void Compressor::finish() { coder_->run({}, End::kStream); }

const std::string& Compressor::bytes() const { return coder_->out; }

// Returns a copy, as bytes() refers to a string that goes away with the local compressor.
std::string compressed(Codec codec, std::string_view text) {
  Compressor c(codec);
  c.add(text);
  c.finish();
  return c.bytes();
}

}  // namespace testing_support
