#include "logview/line.h"

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>
#include <hello/text/detail/thread_scratch.h>

#include "logview/logfmt.h"
#include "logview/names.h"
#include "logview/stats.h"

namespace logview {
namespace {

using hello::console::ReadResult;

// What a thread reads lines into: kept from line to line, so that reading allocates nothing once
// it has grown.
struct ReadScratch {
  hello::console::JsonDocument doc;
  std::string json;  // A logfmt line as the JSON object it stands for.
};

// readText for a line that may be logfmt: out of line, so that a JSON line's path stays short.
[[gnu::noinline]] ReadResult readMaybeLogfmt(std::string_view text,
                                             const hello::console::ReadPolicy& policy,
                                             ReadScratch& scratch) {
  if (logfmtToJson(text, scratch.json)) {
    return hello::console::readLine(scratch.json, policy, scratch.doc);
  }
  return hello::console::readLine(text, policy, scratch.doc);
}

// Reads a JSON line, or a logfmt line as the JSON object it stands for. The line's views are
// into `text` or this thread's scratch, valid until the thread reads its next line.
// Inline: on the path of every line.
[[gnu::always_inline]] inline ReadResult readText(std::string_view text,
                                                  const hello::console::ReadPolicy& policy) {
  ReadScratch& scratch = hello::text::detail::ThreadScratch<ReadScratch>::get();
  if (!text.empty() && mayBeLogfmt(text[0])) [[unlikely]] {
    return readMaybeLogfmt(text, policy, scratch);
  }
  return hello::console::readLine(text, policy, scratch.doc);
}

}  // namespace

void appendRaw(std::string& out, std::string_view raw, Written written) {
  if (written != Written::kRawEscaped) {
    out.append(raw);
    out.push_back('\n');
    return;
  }
  while (true) {
    const std::size_t end = raw.find('\n');
    hello::console::appendPassThrough(out, raw.substr(0, end));
    if (end == std::string_view::npos) return;
    raw.remove_prefix(end + 1);
  }
}

namespace {

// Tells `facts` what the log line `line` holds, for the index being built.
void tellFacts(const LogLine& line, LineFacts& facts) {
  facts.kind = LineFacts::kLog;
  facts.level = line.level();
  facts.time = line.time();
}

// Before wrapped plain text shown below its log line, as before a stack trace's lines.
constexpr std::string_view kBelowIndent = "    ";

// A reading thread's count of the lines it judged for the console form, and of those it kept,
// over the window of ReadChoice: which of the two readings the next lines get.
class ReadTally {
 public:
  [[nodiscard]] bool whole() const { return whole_; }
  void count(bool kept, const ReadChoice& choice) {
    kept_ += kept ? 1 : 0;
    if (++judged_ < choice.window) return;
    whole_ = kept_ >= choice.kept_below;
    judged_ = 0;
    kept_ = 0;
  }

 private:
  bool whole_ = true;
  std::uint32_t judged_ = 0;
  std::uint32_t kept_ = 0;
};

// viewLine for a line in a wrapper, one written as its raw bytes, or one read for judging before
// it is shown: out of line, so that the commonest line's path (read whole, as most lines are
// kept) stays short.
[[gnu::noinline]] Outcome viewOtherLine(std::string_view text, const ViewPolicy& policy,
                                        Written written, std::string& out, std::string_view raw,
                                        const Wrapper* wrapper, LineFacts* facts) {
  const bool console = written == Written::kConsole;
  // Only a line shown in the console form is read twice when kept: the others are always read for
  // judging alone.
  ReadTally* const tally =
      console && policy.filters() ? &hello::text::detail::ThreadScratch<ReadTally>::get() : nullptr;
  const bool at_once = console && (tally == nullptr || tally->whole());  // Read whole at once.
  ReadResult read = readText(text, at_once ? policy.read_whole : policy.read);
  if (read) {
    LogLine& line = *read;
    NotingNames::note(line);
    if (facts != nullptr) tellFacts(line, *facts);
    if (wrapper != nullptr) line.standInTime(wrapper->time);
    const Verdict verdict = judge(line, policy);
    if (tally != nullptr) tally->count(verdict != Verdict::kDrop, policy.choice);
    if (verdict == Verdict::kDrop) return Outcome::kLogHidden;
    if (console) {
      if (at_once || (policy.read.need & hello::console::Need::kEveryMember)) {
        hello::console::showLine(line, policy.show, out);
      } else {
        // Judged on what the filters read: read whole to be shown (the same bytes read again are
        // a log line again).
        ReadResult whole = readText(text, policy.read_shown);
        if (!whole) {  // Never: both readings take the same lines.
          hello::console::appendPassThrough(out, text);
          return Outcome::kFollows;
        }
        if (wrapper != nullptr) whole->standInTime(wrapper->time);
        hello::console::showLine(*whole, policy.show, out);
      }
    } else {
      appendRaw(out, raw, written);
    }
    return verdict == Verdict::kKeep ? Outcome::kLogShown : Outcome::kFollows;
  }
  if (wrapper != nullptr) {
    // Plain text in a wrapper (a stack trace's lines, say) goes with the log line before it, as
    // a pass-through line does, below it as a stack trace's lines are; before any log line, it
    // is the message of a line with the wrapper's time and no level.
    if (!console) {
      appendRaw(out, raw, written);
    } else if (wrapper->follows_log) {
      if (text.ends_with('\r')) text.remove_suffix(1);  // As in a stack trace's lines.
      out.append(kBelowIndent);
      hello::console::appendPassThrough(out, text);
    } else {
      LogLine line = LogLine::ofText(text, policy.read);
      line.standInTime(wrapper->time);
      hello::console::showLine(line, policy.show, out);
    }
    return wrapper->follows_log ? Outcome::kFollows : Outcome::kText;
  }
  if (console) {
    hello::console::appendPassThrough(out, text);
  } else {
    appendRaw(out, raw, written);
  }
  return Outcome::kFollows;
}

}  // namespace

void resetReadChoice() { hello::text::detail::ThreadScratch<ReadTally>::get() = ReadTally(); }

namespace {

// viewLine, telling `facts` what the line holds with kTell: made twice, so that the line's path
// while no index is built is what it was before the index could be.
template <bool kTell>
[[gnu::always_inline]] inline Outcome viewLineAs(std::string_view text, const ViewPolicy& policy,
                                                 Written written, std::string& out,
                                                 std::string_view raw, const Wrapper* wrapper,
                                                 LineFacts* facts) {
  if (written != Written::kConsole || wrapper != nullptr) [[unlikely]] {
    return viewOtherLine(text, policy, written, out, raw, wrapper, facts);
  }
  ReadTally* tally = nullptr;
  if (policy.filters()) {
    tally = &hello::text::detail::ThreadScratch<ReadTally>::get();
    if (!tally->whole()) return viewOtherLine(text, policy, written, out, raw, wrapper, facts);
  }
  // A line of its own in the console form, read whole: judged and shown straight into `out`.
  const ReadResult read = readText(text, policy.read_whole);
  if (!read) {
    hello::console::appendPassThrough(out, text);
    return Outcome::kFollows;
  }
  NotingNames::note(*read);
  if constexpr (kTell) tellFacts(*read, *facts);
  const Verdict verdict = judge(*read, policy);
  if (tally != nullptr) tally->count(verdict != Verdict::kDrop, policy.choice);
  switch (verdict) {
    case Verdict::kKeep:
      hello::console::showLine(*read, policy.show, out);
      return Outcome::kLogShown;
    case Verdict::kAsBefore:
      hello::console::showLine(*read, policy.show, out);
      return Outcome::kFollows;
    case Verdict::kDrop: break;
  }
  return Outcome::kLogHidden;
}

}  // namespace

Outcome viewLine(std::string_view text, const ViewPolicy& policy, Written written, std::string& out,
                 std::string_view raw, const Wrapper* wrapper) {
  return viewLineAs<false>(text, policy, written, out, raw, wrapper, nullptr);
}

Outcome viewLine(std::string_view text, const ViewPolicy& policy, Written written, std::string& out,
                 std::string_view raw, const Wrapper* wrapper, LineFacts& facts) {
  return viewLineAs<true>(text, policy, written, out, raw, wrapper, &facts);
}

LineFacts readFacts(std::string_view text, const ViewPolicy& policy) {
  const ReadResult read = readText(text, policy.read);
  LineFacts facts;
  if (read) tellFacts(*read, facts);
  return facts;
}

Outcome tallyLine(std::string_view text, const ViewPolicy& policy, const Wrapper* wrapper,
                  Stats& kept, Stats* follows) {
  ReadResult read = readText(text, policy.read);
  if (read) {
    LogLine& line = *read;
    NotingNames::note(line);
    if (wrapper != nullptr) line.standInTime(wrapper->time);
    switch (judge(line, policy)) {
      case Verdict::kKeep: kept.countLog(line); return Outcome::kLogShown;
      case Verdict::kAsBefore:
        if (follows != nullptr) follows->countLog(line);
        return Outcome::kFollows;
      case Verdict::kDrop: break;
    }
    return Outcome::kLogHidden;
  }
  // Not a log line (plain text in a wrapper included): shown exactly when the lines that follow
  // the log line before it are, or at the start when nothing filters lines.
  if (follows != nullptr) follows->countOther();
  return Outcome::kFollows;
}

}  // namespace logview
