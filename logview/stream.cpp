#include "logview/stream.h"

#include <hello/console/renderer.h>
#include <hello/text/utf8.h>

namespace logview {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How many bytes at the end of `bytes` may start a UTF-8 sequence that the next bytes complete.
std::size_t incompleteTail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) != 0x80) {  // A lead byte (or ASCII): does its sequence run past the end?
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      return length > back ? back : 0;
    }
  }
  return 0;
}

}  // namespace

void Viewer::beginInput() {
  if (holdingLine()) endInput();
  at_input_start_ = true;
  seen_log_ = false;  // Lines before an input's first log line go with no line of another input.
}

void Viewer::appendLines(std::string_view lines) {
  std::string& out = out_.buffer();
  if (prefix_.empty()) {
    out.append(lines);
    return;
  }
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::size_t length = end == std::string_view::npos ? lines.size() : end + 1;
    out.append(prefix_);
    out.append(lines.substr(0, length));
    lines.remove_prefix(length);
  }
}

void Viewer::line(std::string_view text) {
  // With a prefix the line's output lines (a stack trace below it makes several) are gathered
  // first, so that each gets it; without one they go straight to the output.
  std::string& out = prefix_.empty() ? out_.buffer() : lines_;
  const std::size_t start = out.size();
  const LineKind kind = hello::console::renderLine(text, options_, out);
  if (kind == LineKind::kNotLog) {
    if (passThroughShown()) hello::console::appendPassThrough(out, text);
  } else if (kind == LineKind::kFollows) {
    if (!passThroughShown()) out.resize(start);
  } else {
    noteLogLine(kind == LineKind::kShown);
  }
  if (!prefix_.empty()) {
    appendLines(lines_);
    lines_.clear();
  }
  out_.flushIfFull();
}

void Viewer::longLinePiece(std::string_view bytes, bool last) {
  if (!long_line_shown_) return;
  std::string piece = long_tail_;
  piece.append(bytes);
  long_tail_.clear();
  if (!long_line_begun_) {
    if (last && piece.empty()) return;  // It ended just where its output line was broken.
    out_.buffer().append(prefix_);
    long_line_begun_ = true;
  }
  if (!last) {
    const std::size_t tail = incompleteTail(piece);
    long_tail_ = piece.substr(piece.size() - tail);
    piece.erase(piece.size() -
                tail);  // (Not resize: GCC then warns of a growth it cannot rule out.)
  }
  hello::console::appendShownText(out_.buffer(), piece);
  if (last) out_.buffer().push_back('\n');
  out_.flushIfFull();
}

void Viewer::breakStreamedLine() {
  if (!streamingLine()) return;
  out_.buffer().push_back('\n');
  long_line_begun_ = false;
}

void Viewer::feed(std::string_view data) {
  if (at_input_start_ && !data.empty()) {
    // The mark may arrive in pieces; hold the first bytes until it is decided.
    if (pending_.size() + data.size() < kByteOrderMark.size() &&
        kByteOrderMark.starts_with(pending_ + std::string(data))) {
      pending_.append(data);
      return;
    }
    std::string start = std::move(pending_);
    pending_.clear();
    at_input_start_ = false;
    if (!start.empty()) {
      start.append(data);
      if (start.starts_with(kByteOrderMark)) start.erase(0, kByteOrderMark.size());
      feed(start);
      return;
    }
    if (data.starts_with(kByteOrderMark)) data.remove_prefix(kByteOrderMark.size());
  }
  while (!data.empty()) {
    const std::size_t end = data.find('\n');
    if (long_line_) {
      longLinePiece(data.substr(0, end), end != std::string_view::npos);
      if (end == std::string_view::npos) return;
      long_line_ = false;
      data.remove_prefix(end + 1);
      continue;
    }
    if (end == std::string_view::npos) {
      if (pending_.size() + data.size() > max_line_) {
        // Over the limit: passed through as it streams, never held.
        long_line_ = true;
        long_line_shown_ = passThroughShown();
        long_line_begun_ = false;
        const std::string start = std::move(pending_);
        pending_.clear();
        longLinePiece(start, false);
        longLinePiece(data, false);
        return;
      }
      pending_.append(data);
      return;
    }
    const std::string_view piece = data.substr(0, end);
    if (pending_.size() + piece.size() > max_line_) {
      long_line_shown_ = passThroughShown();
      long_line_begun_ = false;
      const std::string start = std::move(pending_);
      pending_.clear();
      longLinePiece(start, false);
      longLinePiece(piece, true);
    } else if (pending_.empty()) {
      line(piece);
    } else {
      pending_.append(piece);
      line(pending_);
      pending_.clear();
    }
    data.remove_prefix(end + 1);
  }
}

void Viewer::endInput() {
  if (long_line_) {
    longLinePiece({}, true);
    long_line_ = false;
  } else if (!pending_.empty()) {
    const std::string last = std::move(pending_);
    pending_.clear();
    line(last);
  }
  at_input_start_ = false;
}

}  // namespace logview
