#include <cstdlib>
#include <new>

#include <hello/text/detail/line_buffer.h>

namespace hello::text::detail {

LineBuffer::~LineBuffer() { std::free(data_); }

void LineBuffer::reset() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

char* LineBuffer::grow(std::size_t n) {
  std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
  while (capacity - size_ < n) capacity *= 2;
  // Out of memory has no good answer on the logging path; it ends the process like new would.
  void* data = std::realloc(data_, capacity);
  if (data == nullptr) std::abort();
  data_ = static_cast<char*>(data);
  capacity_ = capacity;
  return data_ + size_;
}

}  // namespace hello::text::detail
