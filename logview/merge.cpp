#include "logview/merge.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>

#include "logview/follow.h"
#include "logview/index.h"
#include "logview/input.h"
#include "logview/output.h"
#include "logview/progress.h"
#include "logview/stop.h"

namespace logview {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kReadBytes = std::size_t{64} * 1024;

// One input of a merge: read a line at a time, each line decided before it is shown. A line with
// a time is held until it is the earliest; the lines after it without one are shown as they are
// read, after it. Lines go to the input's viewer whole (or, over the length limit, as they come),
// so its state is what it would be reading the input alone.
class Source {
 public:
  Source(const MergeInput& input, bool hold_last)
      : fd_(input.fd),
        reader_(input.reader),
        name_(input.name),
        viewer_(*input.viewer),
        index_(input.index),
        hold_last_(hold_last),
        buffer_(kReadBytes) {
    // Read for the time and what the filters judge; never shown from here.
    read_ = viewer_.options().read;
    read_.need =
        hello::console::Need::kLevel | hello::console::Need::kTime | hello::console::Need::kMembers;
  }

  // Shows the lines that go with the line shown last, up to the next line with a time, which is
  // held, or to the end of the input. False (after saying why) when a read failed.
  bool advance() {
    bool ok = true;
    while (!held_time_) {
      if (unread_.empty()) {
        if (!ended_) {
          ok = fill() && ok;
          continue;
        }
        lastLine();
        break;
      }
      if (index_ != nullptr && line_.empty() && !long_ && passOver()) continue;
      const std::size_t end = unread_.find('\n');
      const std::size_t length = end == std::string_view::npos ? unread_.size() : end + 1;
      if (long_) {  // The rest of a line over the limit, passed on as it comes.
        viewer_.feed(unread_.substr(0, length));
        unread_.remove_prefix(length);
        long_ = end == std::string_view::npos;
        continue;
      }
      if (line_.size() + (end == std::string_view::npos ? length : end) > viewer_.maxLine()) {
        // Over the limit: the viewer streams it, never held, as it would reading the input alone.
        viewer_.feed(line_);
        line_.clear();
        viewer_.feed(unread_.substr(0, length));
        unread_.remove_prefix(length);
        long_ = end == std::string_view::npos;
        continue;
      }
      if (end == std::string_view::npos) {
        line_.append(unread_);
        unread_ = {};
        continue;
      }
      const std::string_view whole = unread_.substr(0, length);
      unread_.remove_prefix(length);
      if (line_.empty()) {
        wholeLine(whole);
      } else {
        line_.append(whole);
        wholeLine(line_);
        line_.clear();
      }
    }
    if (ended_ && !held_time_) {
      if (!hold_last_) {
        viewer_.endInput();
      } else {
        viewer_.breakStreamedLine();  // The other inputs' lines come next; the rest, later.
      }
    }
    return ok;
  }

  [[nodiscard]] std::optional<std::int64_t> heldTime() const { return held_time_; }

  // Shows the held line.
  void showHeld() {
    viewer_.feed(held_);
    held_.clear();
    held_time_.reset();
  }

 private:
  // Reads the next bytes. At the start, the byte-order mark is skipped here: so that the viewer
  // skips none of its own further on, it is given one (which it skips) whether the input had one
  // or not.
  bool fill() {
    std::size_t have = 0;
    bool ok = true;
    do {
      char* to = buffer_.data() + have;
      const std::size_t room = buffer_.size() - have;
      const ssize_t n = reader_ != nullptr ? reader_->read(to, room) : read(fd_, to, room);
      if (n < 0 && errno == EINTR && !stopRequested()) continue;
      if (n < 0 && errno != EINTR) {
        viewer_.output().flush();  // Keep the order of what was shown and what went wrong.
        if (reader_ != nullptr) {
          complain(name_, reader_->failure());
        } else {
          complainErrno(name_, errno);
        }
        ok = false;
      }
      if (n <= 0) {
        ended_ = true;
        break;
      }
      have += static_cast<std::size_t>(n);
      position_ += static_cast<std::uint64_t>(n);
      progressTick();  // The reader counted the bytes.
    } while (!started_ && have < kByteOrderMark.size());
    unread_ = {buffer_.data(), have};
    if (!started_) {
      started_ = true;
      if (unread_.starts_with(kByteOrderMark)) {
        unread_.remove_prefix(kByteOrderMark.size());
        viewer_.feed(kByteOrderMark);
      } else {
        feedStandInMark();
      }
    }
    return ok;
  }

  // Gives the viewer a byte-order mark the input does not have: not the input's bytes, so the
  // index being built is not told of it.
  void feedStandInMark() {
    SegmentGatherer* const gatherer = viewer_.gatherer();
    viewer_.setGatherer(nullptr);
    viewer_.feed(kByteOrderMark);
    viewer_.setGatherer(gatherer);
  }

  // At the start of a line: when it starts a segment that holds no line the viewer keeps, passes
  // over that segment unread (unless its first lines go with a log line shown before it), as
  // reading it would have hidden every line of it; true then. The first segment is always read,
  // for the byte-order mark.
  bool passOver() {
    const std::uint64_t at = position_ - unread_.size();
    const std::optional<std::uint64_t> end = passOverAt(
        *index_, segment_, at, viewer_.options(), viewer_.maxLine(), viewer_.passThroughShown());
    if (!end) {
      if (segment_ == index_->segments.size()) index_ = nullptr;  // Past it: read on.
      return false;
    }
    viewer_.noteLogLine(false);  // Its last log line, like every other, is hidden.
    if (*end - at <= unread_.size()) {
      unread_.remove_prefix(static_cast<std::size_t>(*end - at));
    } else {
      progressCount(static_cast<std::size_t>(*end - position_));  // Passed over counts as read.
      lseek(fd_, static_cast<off_t>(*end), SEEK_SET);
      position_ = *end;
      unread_ = {};
    }
    return true;
  }

  // A whole line, with its line feed if it has one: held when it is a log line kept with a time,
  // shown now (after the line before it) otherwise.
  void wholeLine(std::string_view line) {
    const hello::console::ReadResult read = hello::console::readLine(line, read_, doc_);
    std::optional<std::int64_t> time;
    if (read && judge(*read, viewer_.options()) == Verdict::kKeep) time = read->time();
    if (time) {
      held_.assign(line);
      held_time_ = time;
    } else {
      viewer_.feed(line);
    }
  }

  // A last line without its line feed: a line like any other, or, for a follow to finish, held by
  // the viewer.
  void lastLine() {
    if (line_.empty()) return;
    if (hold_last_) {
      viewer_.feed(line_);
    } else {
      wholeLine(line_);
    }
    line_.clear();
  }

  int fd_;
  InputReader* reader_;
  std::string_view name_;
  Viewer& viewer_;
  const FileIndex* index_;   // Null once past what it covers.
  std::size_t segment_ = 0;  // The first of its segments not behind the reading.
  std::uint64_t position_ =
      0;  // Where the next read of an indexed file starts: unread_ ends there.
  hello::console::ReadPolicy read_;  // The viewer's, for what a line's turn depends on.
  hello::console::JsonDocument doc_;
  bool hold_last_;
  std::vector<char> buffer_;
  std::string_view unread_;  // Read, not yet looked at: in buffer_.
  bool started_ = false;
  bool ended_ = false;
  std::string line_;   // The start of a line whose end has not been read yet.
  bool long_ = false;  // Inside a line over the limit.
  std::string held_;   // A log line with a time, waiting for its turn.
  std::optional<std::int64_t> held_time_;
};

}  // namespace

bool mergeByTime(std::span<const MergeInput> inputs, bool hold_last) {
  std::vector<std::unique_ptr<Source>> sources;
  sources.reserve(inputs.size());
  // The held lines by time, then by input: on a tie the earlier input's line comes first.
  using Next = std::pair<std::int64_t, std::size_t>;
  std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
  bool ok = true;
  for (const MergeInput& input : inputs) {
    Source& source = *sources.emplace_back(std::make_unique<Source>(input, hold_last));
    ok = source.advance() && ok;
    if (const auto time = source.heldTime()) next.emplace(*time, sources.size() - 1);
  }
  // Once standard output has failed nothing more can be shown: the merge ends there.
  while (!next.empty() && !inputs.front().viewer->output().closed()) {
    const std::size_t i = next.top().second;
    next.pop();
    Source& source = *sources[i];
    source.showHeld();
    ok = source.advance() && ok;
    if (const auto time = source.heldTime()) next.emplace(*time, i);
  }
  return ok;
}

}  // namespace logview
