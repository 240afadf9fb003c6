#include "logview/stream.h"

#include <hello/console/show.h>
#include <hello/text/utf8.h>

#include "logview/index.h"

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

// Puts the bytes held from the piece before (`tail`) and `bytes` together in `piece`, and holds
// again those at its end that begin a character the next piece completes (none when `last`):
// returns what can be shown now, whole characters only.
std::string_view wholeCharacters(std::string& piece, std::string& tail, std::string_view bytes,
                                 bool last) {
  piece.assign(tail);
  piece.append(bytes);
  tail.clear();
  std::string_view whole = piece;
  if (!last) {
    const std::size_t cut = incompleteTail(whole);
    tail.assign(whole.substr(whole.size() - cut));
    whole.remove_suffix(cut);
  }
  return whole;
}

}  // namespace

void Viewer::beginInput() {
  if (holdingLine() || joiner_.holdingAny()) endInput();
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

void Viewer::line(std::string_view text) { lineAs<false>(text, nullptr); }

template <bool kGather>
void Viewer::lineAs(std::string_view text, LineFacts* facts) {
  // Most lines are ruled out as wrappers inline, by their first byte or their first name.
  if (mayBeWrapped(text)) {
    if (const std::optional<WrappedLine> wrapped = readWrapped(text)) {
      if constexpr (kGather) facts->kind = LineFacts::kWrapped;
      joiner_.take(*wrapped, text, *this);
      out_.flushIfFull();
      return;
    }
  }
  if (stats_ != nullptr) [[unlikely]] {
    countLine(text, nullptr);
    return;
  }
  std::string& out = lineTarget();
  const std::size_t start = out.size();
  Outcome outcome{};
  if constexpr (kGather) {
    outcome = viewLine(text, options_, written_, out, text, nullptr, *facts);
  } else {
    outcome = viewLine(text, options_, written_, out, text);
  }
  if (outcome == Outcome::kLogShown && &out != &lines_ && !open_line_) [[likely]] {
    noteLogLine(true);  // All that apply does for it: the line is in the output already.
  } else {
    apply(outcome, out, start);
  }
  out_.flushIfFull();
}

template <bool kGather>
void Viewer::fedLine(std::string_view text) {
  if constexpr (kGather) {
    LineFacts facts;
    lineAs<true>(text, &facts);
    gatherer_->endLine(text.size(), facts);
  } else {
    lineAs<false>(text, nullptr);
  }
}

template <bool kGather>
void Viewer::gatherPartial(std::size_t bytes) {
  if constexpr (kGather) gatherer_->partial(bytes);
}

template <bool kGather>
void Viewer::gatherUnread(std::size_t bytes) {
  if constexpr (kGather) gatherer_->endLine(bytes, {.kind = LineFacts::kUnread});
}

void Viewer::apply(Outcome outcome, std::string& out, std::size_t start) {
  switch (outcome) {
    case Outcome::kLogShown: noteLogLine(true); break;
    case Outcome::kLogHidden: noteLogLine(false); break;
    case Outcome::kFollows:
    case Outcome::kText:
      if (!passThroughShown()) out.resize(start);
      break;
  }
  if (&out == &lines_) {
    if (!lines_.empty()) endOpenLine();
    moveGathered();
  } else if (open_line_ && out.size() > start) {
    out.insert(start, 1, '\n');  // Shown between the pieces of a joined line over the limit.
    open_line_ = false;
  }
}

void Viewer::countLine(std::string_view text, const Wrapper* wrapper) {
  switch (tallyLine(text, options_, wrapper, *stats_, passThroughShown() ? stats_ : nullptr)) {
    case Outcome::kLogShown: noteLogLine(true); break;
    case Outcome::kLogHidden: noteLogLine(false); break;
    default: break;  // It follows the log line before it.
  }
}

void Viewer::wholeLine(std::string_view text, std::string_view time, std::string_view raw) {
  if (stats_ != nullptr) {
    const Wrapper wrapper{.time = time};
    countLine(text, &wrapper);
    return;
  }
  const Wrapper wrapper{.time = time, .follows_log = seen_log_};
  std::string& out = lineTarget();
  const std::size_t start = out.size();
  apply(viewLine(text, options_, written_, out, raw, &wrapper), out, start);
}

void Viewer::longPiece(std::size_t slot, std::string_view text, std::string_view raw, bool first,
                       bool last) {
  if (first) joined_long_shown_[slot] = passThroughShown();
  if (!joined_long_shown_[slot]) return;
  if (stats_ != nullptr) {  // Passed through unread: not a log line.
    if (first) stats_->countOther();
    return;
  }
  std::string& out = out_.buffer();
  if (written_ != Written::kConsole) {  // The wrapper lines, each whole.
    if (raw.empty()) return;
    endOpenLine();
    std::string& lines = lineTarget();
    appendRaw(lines, raw, written_);
    if (&lines == &lines_) moveGathered();
    return;
  }
  std::string bytes;
  const std::string_view piece = wholeCharacters(bytes, joined_long_tail_[slot], text, last);
  const bool continues = open_line_ && open_slot_ == slot;
  if (piece.empty() && (!last || !continues)) return;
  if (!continues) {
    endOpenLine();
    out.append(prefix_);
  }
  hello::console::appendShownText(out, piece);
  if (last) {
    out.push_back('\n');
    open_line_ = false;
  } else {
    open_line_ = true;
    open_slot_ = slot;
  }
}

void Viewer::longLinePiece(std::string_view bytes, bool last) {
  if (!long_line_shown_ || stats_ != nullptr) return;
  endOpenLine();
  std::string& out = out_.buffer();
  std::string piece;
  // Written as it is read with -raw; escaped, whole characters at a time, otherwise.
  const std::string_view shown =
      written_ == Written::kRaw ? bytes : wholeCharacters(piece, long_tail_, bytes, last);
  if (!long_line_begun_) {
    if (last && shown.empty()) return;  // It ended just where its output line was broken.
    out.append(prefix_);
    long_line_begun_ = true;
  }
  if (written_ == Written::kRaw) {
    out.append(shown);
  } else {
    hello::console::appendShownText(out, shown);
  }
  if (last) out.push_back('\n');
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
      if (start.starts_with(kByteOrderMark)) {
        start.erase(0, kByteOrderMark.size());
        if (gatherer_ != nullptr) gatherer_->partial(kByteOrderMark.size());
      }
      feed(start);
      return;
    }
    if (data.starts_with(kByteOrderMark)) {
      data.remove_prefix(kByteOrderMark.size());
      if (gatherer_ != nullptr) gatherer_->partial(kByteOrderMark.size());
    }
  }
  if (gatherer_ != nullptr) [[unlikely]] {
    feedLines<true>(data);
  } else {
    feedLines<false>(data);
  }
}

template <bool kGather>
void Viewer::feedLines(std::string_view data) {
  while (!data.empty()) {
    const std::size_t end = data.find('\n');
    if (long_line_) {
      longLinePiece(data.substr(0, end), end != std::string_view::npos);
      if (end == std::string_view::npos) {
        gatherPartial<kGather>(data.size());
        return;
      }
      gatherUnread<kGather>(end);
      long_line_ = false;
      data.remove_prefix(end + 1);
      continue;
    }
    if (end == std::string_view::npos) {
      if (pending_.size() + data.size() > max_line_) {
        // Over the limit: passed through as it streams, never held.
        long_line_ = true;
        long_line_shown_ = passThroughShown();
        if (long_line_shown_ && stats_ != nullptr) stats_->countOther();
        long_line_begun_ = false;
        const std::string start = std::move(pending_);
        pending_.clear();
        gatherPartial<kGather>(start.size() + data.size());
        longLinePiece(start, false);
        longLinePiece(data, false);
        return;
      }
      pending_.append(data);
      return;
    }
    const std::string_view piece(data.data(), end);
    if (pending_.size() + piece.size() > max_line_) {
      long_line_shown_ = passThroughShown();
      if (long_line_shown_ && stats_ != nullptr) stats_->countOther();
      long_line_begun_ = false;
      const std::string start = std::move(pending_);
      pending_.clear();
      gatherUnread<kGather>(start.size() + piece.size());
      longLinePiece(start, false);
      longLinePiece(piece, true);
    } else if (pending_.empty()) {
      fedLine<kGather>(piece);
    } else {
      pending_.append(piece);
      fedLine<kGather>(pending_);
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
  joiner_.finish(*this);  // A piece whose line never ended shows as it is.
  out_.flushIfFull();
  at_input_start_ = false;
}

}  // namespace logview
