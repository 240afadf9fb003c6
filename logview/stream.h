// logview/stream.h: the lines of one input after another, as they stream: byte-order marks,
// continuation lines under -level, lines over the length limit, which pass through escaped
// without being held, and container wrappers' lines, whose pieces are joined.
#ifndef HELLO_LOGVIEW_STREAM_H_
#define HELLO_LOGVIEW_STREAM_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "logview/line.h"
#include "logview/output.h"
#include "logview/policy.h"
#include "logview/stats.h"
#include "logview/wrapped.h"

namespace logview {

class SegmentGatherer;

class Viewer final : private JoinedLines {
 public:
  Viewer(const ViewPolicy& options, std::size_t max_line, Output& out)
      : options_(options), max_line_(max_line), out_(out), joiner_(max_line, false) {}

  // How shown lines are written (the console form unless set).
  void setWritten(Written written) {
    written_ = written;
    joiner_ = Joiner(max_line_, written != Written::kConsole);
  }
  [[nodiscard]] Written written() const { return written_; }
  // -stats: the lines are counted into `stats` (not owned) rather than shown; null shows them.
  void setStats(Stats* stats) { stats_ = stats; }
  [[nodiscard]] Stats* stats() const { return stats_; }
  // While the index of the input is built: each line fed is told to `gatherer` (not owned), with
  // what reading it showed; null for none, the default.
  void setGatherer(SegmentGatherer* gatherer) { gatherer_ = gatherer; }
  [[nodiscard]] SegmentGatherer* gatherer() const { return gatherer_; }

  // Starts an input: a byte-order mark at its start is skipped, and a line still held from the
  // previous input is shown as it is.
  void beginInput();
  // Takes the next bytes of the current input.
  void feed(std::string_view data);
  // Ends the current input: a last line without its line feed is shown.
  void endInput();
  // True while a line is held, waiting for its line feed.
  [[nodiscard]] bool holdingLine() const { return !pending_.empty() || long_line_; }
  // The bytes of the line held, when it is not one over the length limit (which passes through).
  [[nodiscard]] std::size_t heldLineBytes() const { return pending_.size(); }
  // True inside a line over the length limit, part of which is already on the current output
  // line: output of other inputs must wait for its end, or it would cut into the line.
  [[nodiscard]] bool streamingLine() const { return long_line_ && long_line_begun_; }
  // Ends the current output line inside such a line, for the output of other inputs: the rest of
  // the line goes on on an output line of its own (after the prefix again) as it comes.
  void breakStreamedLine();

  // Every output line of this viewer starts with `prefix` (the input's name, for -names); empty
  // for none, the default.
  void setLinePrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // Appends whole rendered lines to the output, each after the prefix.
  void appendLines(std::string_view lines);

  // One whole line, without its line feed (for callers that split lines themselves).
  void line(std::string_view text);
  // Whether a pass-through line (or a log line that follows the one before it) is shown now: with
  // the log line before it, or at the start only when nothing filters lines.
  [[nodiscard]] bool passThroughShown() const {
    return seen_log_ ? last_log_shown_ : !options_.filters();
  }
  // Whether a log line came before in the current input: plain text in a wrapper then goes with
  // it.
  [[nodiscard]] bool seenLog() const { return seen_log_; }
  // What render results tell of the state, for callers that render lines themselves.
  void noteLogLine(bool shown) {
    seen_log_ = true;
    last_log_shown_ = shown;
  }
  [[nodiscard]] const ViewPolicy& options() const { return options_; }
  [[nodiscard]] std::size_t maxLine() const { return max_line_; }
  [[nodiscard]] Output& output() { return out_; }
  // Whether pieces of a wrapped line are held (or passing through) in `slot` (see WrappedLine).
  [[nodiscard]] bool holdingWrapped(std::size_t slot) const { return joiner_.holding(slot); }
  [[nodiscard]] std::size_t heldWrappedBytes() const { return joiner_.heldBytes(); }
  // Ends the console line of a joined line over the limit that is passing through, when other
  // output is to come between its pieces.
  void endOpenLine() {
    if (!open_line_) return;
    out_.buffer().push_back('\n');
    open_line_ = false;
  }

 private:
  void longLinePiece(std::string_view bytes, bool last);
  // The lines of what feed() takes, after a byte-order mark; with kGather each is told to the
  // gatherer. Made twice, so that the lines' path while no index is built is what it was before.
  template <bool kGather>
  void feedLines(std::string_view data);
  // line(), telling `facts` (with kGather) what reading the line showed.
  template <bool kGather>
  void lineAs(std::string_view text, LineFacts* facts);
  // A whole line that feedLines() found: shown, and with kGather told to the gatherer.
  template <bool kGather>
  void fedLine(std::string_view text);
  // With kGather, tells the gatherer of bytes of a line fed whose end is still to come.
  template <bool kGather>
  void gatherPartial(std::size_t bytes);
  // With kGather, tells the gatherer of the end of a line fed over the length limit, unread.
  template <bool kGather>
  void gatherUnread(std::size_t bytes);
  // Where a line's output lines are made: with a prefix they are gathered first, so that each
  // gets it; without one they go straight to the output.
  std::string& lineTarget() { return prefix_.empty() ? out_.buffer() : lines_; }
  // Moves the output lines gathered for the prefix to the output, each after it.
  void moveGathered() {
    appendLines(lines_);
    lines_.clear();
  }
  // Applies what viewLine made of a line whose output began at `start` of `out` (lineTarget()),
  // then moves it to the output.
  void apply(Outcome outcome, std::string& out, std::size_t start);
  // Counts a line into the stats, as it would be shown.
  void countLine(std::string_view text, const Wrapper* wrapper);
  void wholeLine(std::string_view text, std::string_view time, std::string_view raw) override;
  void longPiece(std::size_t slot, std::string_view text, std::string_view raw, bool first,
                 bool last) override;

  const ViewPolicy& options_;
  std::size_t max_line_;
  Output& out_;
  std::string pending_;  // The start of a line whose end has not arrived yet.
  bool at_input_start_ = true;
  bool seen_log_ = false;
  bool last_log_shown_ = false;
  bool long_line_ = false;  // Inside a line over the limit, streaming it.
  bool long_line_shown_ = false;
  std::string long_tail_;         // The bytes of a character cut at a read boundary.
  bool long_line_begun_ = false;  // Its first piece (and so the prefix) is in the output.
  std::string prefix_;
  std::string lines_;  // With a prefix: a line's output lines, before the prefix goes in.
  Written written_ = Written::kConsole;
  Joiner joiner_;
  Stats* stats_ = nullptr;
  SegmentGatherer* gatherer_ = nullptr;
  // Joined lines over the limit passing through: whether each slot's shows, the bytes of a
  // character cut between its pieces, and whether one's console line is still open (and whose).
  std::array<bool, kSlots> joined_long_shown_{};
  std::array<std::string, kSlots> joined_long_tail_;
  bool open_line_ = false;
  std::size_t open_slot_ = 0;
};

}  // namespace logview

#endif  // HELLO_LOGVIEW_STREAM_H_
