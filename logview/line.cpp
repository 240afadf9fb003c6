#include "logview/line.h"

#include "logview/logfmt.h"

namespace logview {
namespace {

using hello::console::Wrapper;

// Renders a JSON line, or a logfmt line as the JSON object it stands for.
LineKind renderText(std::string_view text, const RenderPolicy& policy, std::string& out,
                    const Wrapper* wrapper) {
  if (!text.empty() && mayBeLogfmt(text[0])) {
    thread_local std::string json;  // Grown once per thread, then reused.
    if (logfmtToJson(text, json))
      return hello::console::renderLine(json, policy, out, nullptr, wrapper);
  }
  return hello::console::renderLine(text, policy, out, nullptr, wrapper);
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

// viewLine for a line in a wrapper, or one shown as its raw bytes: out of line, so that the
// commonest line's path stays one call into the renderer.
[[gnu::noinline]] Outcome viewOtherLine(std::string_view text, const RenderPolicy& policy,
                                        Written written, std::string& out, std::string_view raw,
                                        const Wrapper* wrapper) {
  const bool console = written == Written::kConsole;
  // Under -level, plain text in a wrapper (a stack trace's lines, say) is no log line of its own
  // but goes with the log line before it, as a pass-through line does: first asked as plain text.
  Wrapper as_text;
  const Wrapper* asked = wrapper;
  if (wrapper != nullptr && wrapper->text_is_message && policy.min_level != Level::kNone) {
    as_text = *wrapper;
    as_text.text_is_message = false;
    asked = &as_text;
  }
  switch (renderText(text, policy, out, asked)) {
    case LineKind::kShown:
      if (!console) appendRaw(out, raw, written);
      return Outcome::kLogShown;
    case LineKind::kFollows:
      if (!console) appendRaw(out, raw, written);
      return Outcome::kFollows;
    case LineKind::kFiltered: return Outcome::kLogHidden;
    case LineKind::kNotLog: break;
  }
  if (asked != wrapper) {
    // Shown as the message of a line with the wrapper's time, whatever its level; a time range
    // still judges it by that time.
    RenderPolicy any_level = policy;
    any_level.min_level = Level::kNone;
    switch (hello::console::renderLine(text, any_level, out, nullptr, wrapper)) {
      case LineKind::kShown:
      case LineKind::kFollows:
        if (!console) appendRaw(out, raw, written);
        return Outcome::kFollows;
      case LineKind::kFiltered: return Outcome::kDropped;
      case LineKind::kNotLog: break;
    }
  }
  if (console) {
    hello::console::appendPassThrough(out, text);
  } else {
    appendRaw(out, raw, written);
  }
  return Outcome::kFollows;
}

}  // namespace

Outcome viewLine(std::string_view text, const RenderPolicy& policy, Written written,
                 std::string& out, std::string_view raw, const Wrapper* wrapper) {
  if (written != Written::kConsole || wrapper != nullptr) [[unlikely]] {
    return viewOtherLine(text, policy, written, out, raw, wrapper);
  }
  // A line of its own shown in the console form: rendered straight into `out`.
  switch (renderText(text, policy, out, nullptr)) {
    case LineKind::kShown: return Outcome::kLogShown;
    case LineKind::kFollows: return Outcome::kFollows;
    case LineKind::kFiltered: return Outcome::kLogHidden;
    case LineKind::kNotLog: break;
  }
  hello::console::appendPassThrough(out, text);
  return Outcome::kFollows;
}

}  // namespace logview
