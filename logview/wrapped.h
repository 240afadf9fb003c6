// logview/wrapped.h: log lines that a container runtime wrapped in a line of its own, read out of
// the wrapper and joined where the runtime split them. Two forms:
//
//   {"log":"inner line\n","stream":"stderr","time":"2026-12-21T16:53:02.945123456Z"}
//     The runtime's JSON-file form: exactly the members log, stream (stdout or stderr) and time (a
//     time), in any order, each once, and perhaps an object `attrs`; nothing else. The first
//     name must be written without escapes. A `log` text
//     without its final line feed (the runtime cuts lines at 16 KiB) continues in the next
//     wrapper line of the same stream.
//   2026-12-21T16:53:02.945123456Z stderr F inner line
//     The node's form: an RFC 3339 time, stdout or stderr, then F for a full line or P for a
//     piece that continues in the next line of the same stream, and the inner line after one
//     space.
//
// The inner line then shows as any line of a log, with the wrapper's time when it has none.
#ifndef HELLO_LOGVIEW_WRAPPED_H_
#define HELLO_LOGVIEW_WRAPPED_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace logview {

// One wrapper line, read.
struct WrappedLine {
  // Which of the kSlots joins its pieces: one for each form and stream.
  std::uint8_t slot = 0;
  bool partial = false;   // The inner line goes on in the next wrapper line of the slot.
  std::string_view time;  // The wrapper's time text.
  std::string_view text;  // The inner line's piece, without the final line feed.
};

inline constexpr std::size_t kSlots = 4;

// Whether a line starting with `first` may be a wrapper line: the first byte of a JSON object or
// of a time. Every other line is ruled out at this cost.
[[nodiscard]] constexpr bool mayBeWrapped(char first) {
  return first == '{' || (first >= '0' && first <= '9');
}

// Whether the first member of a JSON line may be a wrapper's: most log lines begin with another
// name ("level", "msg", ...), and are ruled out at the cost of a few compares. Names are read as
// written here, so a wrapper whose first name is written with escapes is not one.
[[nodiscard]] inline bool mayBeginWrapper(std::string_view line) {
  std::size_t i = 1;  // After the '{'.
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::string_view rest = line.substr(i);
  // The second byte tells the names apart, so at most one compare is made, of a constant length
  // (inline: the rest holds at least eight bytes).
  if (rest.size() < 8 || rest[0] != '"') return false;
  const auto begins = [&rest]<std::size_t N>(const char(&name)[N]) {
    return std::memcmp(rest.data(), name, N - 1) == 0;
  };
  switch (rest[1]) {
    case 'l': return begins(R"("log")");
    case 's': return begins(R"("stream")");
    case 't': return begins(R"("time")");
    case 'a': return begins(R"("attrs")");
    default: return false;
  }
}

// Whether `line` may be a wrapper line, decided inline, before readWrapped is called: an ordinary
// JSON log line (the commonest line by far) is ruled out here by its first name.
[[nodiscard]] inline bool mayBeWrapped(std::string_view line) {
  return !line.empty() && mayBeWrapped(line[0]) && (line[0] != '{' || mayBeginWrapper(line));
}

// Reads `line` (without its line feed) as a wrapper line; nothing when it is not one. The views
// are into `line` or into this thread's storage, valid until the thread's next call.
[[nodiscard]] std::optional<WrappedLine> readWrapped(std::string_view line);

// What the joiner hands on, in input order.
class JoinedLines {
 public:
  // A whole inner line: its text, the time of the wrapper it began in, and the wrapper lines it
  // came in (separated by line feeds).
  virtual void wholeLine(std::string_view text, std::string_view time, std::string_view raw) = 0;
  // A piece of a joined line over the length limit, which passes through unread as it comes:
  // `first` begins the line (and decides whether it shows), `last` ends it. `raw` is the wrapper
  // lines of the piece (separated by line feeds), empty for an ending at the end of the input.
  virtual void longPiece(std::size_t slot, std::string_view text, std::string_view raw, bool first,
                         bool last) = 0;

 protected:
  JoinedLines() = default;
  ~JoinedLines() = default;
  JoinedLines(const JoinedLines&) = default;
  JoinedLines& operator=(const JoinedLines&) = default;
};

// Joins the pieces of wrapped lines, a slot at a time, holding at most `max_line` bytes of inner
// text (and, when the wrapper lines are kept, of those) for each slot: a longer joined line passes
// through as it comes.
class Joiner {
 public:
  Joiner(std::size_t max_line, bool keep_raw) : max_line_(max_line), keep_raw_(keep_raw) {}

  // Takes a wrapper line, read from `raw`.
  void take(const WrappedLine& line, std::string_view raw, JoinedLines& to);
  // Ends the input: the lines still held show as they are, in the order they began.
  void finish(JoinedLines& to);
  // True while a piece of `slot` is held or passing through.
  [[nodiscard]] bool holding(std::size_t slot) const { return held_[slot].began != 0; }
  [[nodiscard]] bool holdingAny() const;
  // The bytes held, for the fuzzer's bound.
  [[nodiscard]] std::size_t heldBytes() const;

 private:
  struct Held {
    std::uint64_t began = 0;  // When its first piece came (0: nothing held).
    bool long_line = false;   // Over the limit, passing through.
    std::string time;
    std::string text;
    std::string raw;
    // Holds nothing again, keeping the memory for the next line.
    void clear() {
      began = 0;
      long_line = false;
      time.clear();
      text.clear();
      raw.clear();
    }
  };

  std::size_t max_line_;
  bool keep_raw_;
  std::uint64_t count_ = 0;
  std::array<Held, kSlots> held_;
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_WRAPPED_H_
