// hello/text/detail/line_buffer.h: the growing byte buffer a log line is built in. Appends check
// the room once and then copy; growing never zero-fills. One buffer belongs to one thread. For the
// project's libraries; not part of their interface, and not installed.
#ifndef HELLO_TEXT_DETAIL_LINE_BUFFER_H_
#define HELLO_TEXT_DETAIL_LINE_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include <hello/text/detail/copy.h>

namespace hello::text::detail {

class LineBuffer {
 public:
  LineBuffer() = default;
  ~LineBuffer();
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

  // Makes room for `n` more bytes and returns where they go; commit() then says how far the
  // writing went. The pointer is valid until the next call that may grow the buffer.
  [[gnu::always_inline]] char* ensure(std::size_t n) {
    if (data_ == nullptr || capacity_ - size_ < n) [[unlikely]]
      return grow(n);
    return data_ + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }

  // Where `n` more bytes go when they fit without growing, else null: for an append that keeps
  // growing on a path of its own, so that its usual case calls nothing.
  [[nodiscard]] char* room(std::size_t n) {
    return capacity_ - size_ >= n ? data_ + size_ : nullptr;
  }

  // Writes without a room check, for a writer that made room once for a whole line (ensure with
  // a bound on what the line can take): each write must fit in the room made.
  void put(std::string_view bytes) {
    copyBytes(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void putChar(char c) { data_[size_++] = c; }
  // Where the next byte goes, for a writer that then says how far it went with commit().
  [[nodiscard]] char* cursor() { return data_ + size_; }
  // Copies all N bytes of `bytes` (a fixed-size copy, in one or two moves) but keeps `length` of
  // them: the room made must hold all N.
  template <std::size_t N>
  void putFixed(const char (&bytes)[N], std::size_t length) {
    std::memcpy(data_ + size_, bytes, N);
    size_ += length;
  }

  void append(std::string_view bytes) {
    char* p = ensure(bytes.size());
    copyBytes(p, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  // memcpy, short copies inline (see copy.h).
  static void copyBytes(char* to, const char* from, std::size_t n) {
    text::detail::copyBytes(to, from, n);
  }
  void push_back(char c) {  // NOLINT(readability-identifier-naming): as std::string has it.
    *ensure(1) = c;
    ++size_;
  }

  LineBuffer& operator+=(std::string_view bytes) {
    append(bytes);
    return *this;
  }

  void clear() { size_ = 0; }
  void reset();  // Gives the memory back.
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::string_view view() const { return {data_, size_}; }

 private:
  // Grows to hold `n` more bytes and returns where they go. Rare once a buffer has its size, so
  // kept out of the appends that call it.
  [[gnu::returns_nonnull, gnu::noinline]] char* grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace hello::text::detail

#endif  // HELLO_TEXT_DETAIL_LINE_BUFFER_H_
