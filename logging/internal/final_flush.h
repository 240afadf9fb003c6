// logging/internal/final_flush.h: the registry of writers that hold lines back.
//
// Buffered and background writers enrol their state here, and an atexit handler flushes every one
// of them when the process ends normally, so that no line is lost at exit or on return from main.
// The handler is registered after the exit gate is armed, so it runs while the gate is still open.
#ifndef HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_
#define HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_

namespace hello::logging::internal {

class FinalFlush {
 public:
  FinalFlush(const FinalFlush&) = delete;
  FinalFlush& operator=(const FinalFlush&) = delete;

  // Writes out what is held back; with `last`, lines that come later are written directly.
  virtual void flushHeld(bool last) = 0;

  // Calls flushHeld(last) on every enrolled writer.
  static void flushAll(bool last);

 protected:
  FinalFlush() = default;
  ~FinalFlush() = default;
  void enrol();
  void withdraw();

 private:
  FinalFlush* next_ = nullptr;
  FinalFlush* previous_ = nullptr;
};

}  // namespace hello::logging::internal

#endif  // HELLO_LOGGING_INTERNAL_FINAL_FLUSH_H_
