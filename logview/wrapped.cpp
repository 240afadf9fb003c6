/*
 * Recognises log lines wrapped by a container runtime and rebuilds the inner lines from their
 * pieces. readWrapped picks a reader by the first byte, and either reader gives nothing as soon as
 * one part fails to fit. Joiner::take then passes a complete line straight on, or gathers pieces
 * in the slot of its form and stream until one arrives that is not partial. Lines growing past the
 * limit switch to pass-through, and finish must be called after the last take to flush what is
 * still open.
 */
#include "logview/wrapped.h"

#include <string.h>

#include <algorithm>

#include <hello/console/json_reader.h>
#include <hello/console/renderer.h>

namespace logview {
namespace {

using hello::console::JsonDocument;
using hello::console::JsonKind;
using hello::console::JsonNode;
using hello::console::kNoNode;

// These values index Joiner's held_, so each must stay below kSlots.
enum : std::uint8_t { kJsonStdout, kJsonStderr, kNodeStdout, kNodeStderr };

bool onlyWhiteSpace(std::string_view rest) {
  return std::ranges::all_of(
      rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::optional<WrappedLine> readJsonFile(std::string_view line) {
  // Ordinary JSON lines are ruled out before anything is parsed: by their first name, or by one
  // search for the name every wrapper has.
  constexpr std::string_view kStream = R"("stream")";
  if (!mayBeginWrapper(line) ||
      memmem(line.data(), line.size(), kStream.data(), kStream.size()) == nullptr) {
    return std::nullopt;
  }
  thread_local JsonDocument doc;  // Its storage is reused from one line to the next.
  // A true result from parse means failure. Parsing stops at the end of the first value, so
  // anything but white space after it rules the line out.
  if (doc.parse(line) || !onlyWhiteSpace(line.substr(doc.end()))) return std::nullopt;
  const JsonNode& root = doc.node(0);
  if (root.kind != JsonKind::kObject) return std::nullopt;
  const JsonNode* log = nullptr;
  const JsonNode* stream = nullptr;
  const JsonNode* time = nullptr;
  const JsonNode* attrs = nullptr;
  for (std::uint32_t i = root.first_child; i != kNoNode; i = doc.node(i).next) {
    const JsonNode& member = doc.node(i);
    const std::string_view name = doc.name(member);
    const JsonNode** slot = name == "log"      ? &log
                            : name == "stream" ? &stream
                            : name == "time"   ? &time
                            : name == "attrs"  ? &attrs
                                               : nullptr;
    // A slot already filled means a repeated name, so a second "log" refuses the line instead of
    // replacing the first.
    if (slot == nullptr || *slot != nullptr) return std::nullopt;  // Another member, or twice.
    *slot = &member;
  }
  if (log == nullptr || log->kind != JsonKind::kString || stream == nullptr ||
      stream->kind != JsonKind::kString || time == nullptr || time->kind != JsonKind::kString ||
      (attrs != nullptr && attrs->kind != JsonKind::kObject)) {
    return std::nullopt;
  }
  WrappedLine wrapped;
  const std::string_view stream_name = doc.text(*stream);
  if (stream_name == "stdout") {
    wrapped.slot = kJsonStdout;
  } else if (stream_name == "stderr") {
    wrapped.slot = kJsonStderr;
  } else {
    return std::nullopt;
  }
  wrapped.time = doc.text(*time);
  if (!hello::console::readTimeText(wrapped.time)) return std::nullopt;
  wrapped.text = doc.text(*log);
  // Just one line feed is taken off: "a\n\n" gives "a\n", while an empty text counts as a partial
  // piece.
  wrapped.partial = !wrapped.text.ends_with('\n');
  if (!wrapped.partial) wrapped.text.remove_suffix(1);
  return wrapped;
}

std::optional<WrappedLine> readNode(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  WrappedLine wrapped;
  std::string_view rest = line.substr(space + 1);
  if (rest.starts_with("stdout ")) {
    wrapped.slot = kNodeStdout;
  } else if (rest.starts_with("stderr ")) {
    wrapped.slot = kNodeStderr;
  } else {
    return std::nullopt;
  }
  // Both stream names with their space are 7 bytes long.
  rest.remove_prefix(7);
  if (rest.empty() || (rest[0] != 'F' && rest[0] != 'P') || (rest.size() > 1 && rest[1] != ' ')) {
    return std::nullopt;
  }
  wrapped.partial = rest[0] == 'P';
  wrapped.time = line.substr(0, space);
  if (!hello::console::readTimeText(wrapped.time)) return std::nullopt;
  // A lone "F" is an empty inner line; the min keeps substr from throwing when no space follows
  // the tag. Further spaces belong to the text.
  wrapped.text = rest.substr(std::min<std::size_t>(rest.size(), 2));
  return wrapped;
}

}  // namespace

std::optional<WrappedLine> readWrapped(std::string_view line) {
  if (line.empty() || !mayBeWrapped(line[0])) return std::nullopt;
  return line[0] == '{' ? readJsonFile(line) : readNode(line);
}

void Joiner::take(const WrappedLine& line, std::string_view raw, JoinedLines& to) {
  Held& held = held_[line.slot];
  if (held.long_line) {
    to.longPiece(line.slot, line.text, raw, false, !line.partial);
    if (!line.partial) held.clear();
    return;
  }
  // No length check applies here: an unsplit line goes out whole even above max_line_.
  if (held.began == 0 && !line.partial) {
    to.wholeLine(line.text, line.time, raw);  // The common case: nothing held, nothing copied.
    return;
  }
  // The 1 counts the line feed put between wrapper lines. With a limit of 10, 6 held bytes and a
  // piece of 5 make 11 and go over, while a piece of 4 still fits.
  const bool over = held.text.size() + line.text.size() > max_line_ ||
                    (keep_raw_ && held.raw.size() + raw.size() + 1 > max_line_);
  if (over) {
    // The line keeps its original number across clear(), so finish still orders it by its first
    // piece. Counting starts at 1 because 0 marks an empty slot.
    const std::uint64_t began = held.began != 0 ? held.began : ++count_;
    if (held.began != 0) to.longPiece(line.slot, held.text, held.raw, true, false);
    to.longPiece(line.slot, line.text, raw, held.began == 0, !line.partial);
    held.clear();
    if (line.partial) {
      held.began = began;
      held.long_line = true;
    }
    return;
  }
  if (held.began == 0) {
    held.began = ++count_;
    held.time.assign(line.time);
  } else if (keep_raw_) {
    held.raw.push_back('\n');
  }
  held.text.append(line.text);
  if (keep_raw_) held.raw.append(raw);
  if (line.partial) return;
  // The views point into held, so it may be cleared only after the call returns.
  to.wholeLine(held.text, held.time, held.raw);
  held.clear();
}

void Joiner::finish(JoinedLines& to) {
  // Each pass flushes the open slot with the smallest began: 3 in one slot goes before 5 in
  // another. Clearing it lets the loop end.
  while (true) {
    Held* first = nullptr;
    std::size_t slot = 0;
    for (std::size_t s = 0; s < kSlots; ++s) {
      if (held_[s].began != 0 && (first == nullptr || held_[s].began < first->began)) {
        first = &held_[s];
        slot = s;
      }
    }
    if (first == nullptr) return;
    if (first->long_line) {
      // The text has already gone out, so an empty last piece just closes the line.
      to.longPiece(slot, {}, {}, false, true);
    } else {
      to.wholeLine(first->text, first->time, first->raw);
    }
    first->clear();
  }
}

bool Joiner::holdingAny() const {
  return std::ranges::any_of(held_, [](const Held& h) { return h.began != 0; });
}

// Counts the time texts too, but not the spare capacity that clear() keeps.
std::size_t Joiner::heldBytes() const {
  std::size_t bytes = 0;
  for (const Held& h : held_) bytes += h.time.size() + h.text.size() + h.raw.size();
  return bytes;
}

}  // namespace logview
