// Any bytes as a saved log and any text as a -where, under -level, -since and -until too: a line
// that a filter may leave out is read only as far as the filter asks (its parts and the members
// it names), and what logview makes of the lines is what reading each line whole makes of them:
// the same bytes shown (in the console form, with -raw, and as -stats figures), the same names
// told as had by no line, and for each line the same verdict of the same reading (log line or
// not, its error, level and time). The choice between reading a line for judging and reading it
// whole at once (ReadChoice) is made after every line: with the first byte's high bit, a line
// after one that was kept is read whole and one after one left out for judging (both readings
// taken in turn), without it every line but the first for judging.
//
// The first byte picks the filters, the form and the choice; up to the first line feed after it
// is the -where (none when empty), the rest the log.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>

#include "check.h"
#include "logview/filter.h"
#include "logview/line.h"
#include "logview/names.h"
#include "logview/output.h"
#include "logview/policy.h"
#include "logview/settings.h"
#include "logview/stats.h"
#include "logview/stream.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000'000'000'000;

// The figures of -stats, as numbers (not through their JSON, whose span of the earliest and the
// latest times a line may have is not this target's to judge).
std::string figures(const logview::Stats& stats) {
  std::string out;
  for (const std::uint64_t count : stats.levels()) out += std::to_string(count) + " ";
  out += std::to_string(stats.untimed()) + " " + std::to_string(stats.other());
  if (stats.timed())
    out += " " + std::to_string(stats.first()) + " " + std::to_string(stats.last());
  for (const logview::Stats::Message& m : stats.topMessages(10)) {
    out += "\n" + std::to_string(m.count) + " " + m.text;
  }
  return out;
}

// What the viewer makes of `text` with `policy`: its output, then the names no line had.
std::string viewed(std::string_view text, const logview::ViewPolicy& policy,
                   const logview::Settings& settings) {
  const logview::NameWatch watch = logview::watchedNames(settings);
  logview::SeenNames seen(watch);
  const logview::NotingNames noting(&seen);
  std::string out;
  logview::Output output(&out);
  logview::Viewer viewer(policy, 300, output);
  viewer.setWritten(settings.written);
  logview::Stats counted(8, true);
  if (settings.stats) viewer.setStats(&counted);
  logview::resetReadChoice();  // Each view from the same start.
  viewer.beginInput();
  viewer.feed(text);
  viewer.endInput();
  output.flush();
  if (settings.stats) out += figures(counted);
  return out + "\n--\n" + seen.report();
}

// Each line of `text` read for judging and read whole: the same log line or not, for the same
// reason, of the same level and time, and judged alike.
void checkLines(std::string_view text, const logview::ViewPolicy& policy,
                const logview::ViewPolicy& whole) {
  static hello::console::JsonDocument some_doc;
  static hello::console::JsonDocument all_doc;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const hello::console::ReadResult some = hello::console::readLine(line, policy.read, some_doc);
    const hello::console::ReadResult all = hello::console::readLine(line, whole.read, all_doc);
    HELLO_FUZZ_CHECK(some.ok() == all.ok());
    HELLO_FUZZ_CHECK(some.error() == all.error());
    if (!some) continue;
    HELLO_FUZZ_CHECK(some->level() == all->level());
    HELLO_FUZZ_CHECK(some->time() == all->time());
    HELLO_FUZZ_CHECK(logview::judge(*some, policy) == logview::judge(*all, whole));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t pick = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = rest.find('\n');
  const std::string_view where = rest.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? "" : rest.substr(cut + 1);

  static constexpr std::string_view kLevels[] = {"", "-level=trace", "-level=info", "-level=error"};
  std::vector<std::string_view> args = {"-color=false", "-utc"};
  if (!kLevels[pick % 4].empty()) args.push_back(kLevels[pick % 4]);
  if ((pick & 4U) != 0) args.insert(args.end(), {"-since", "2019-10-21T14:03:07Z"});
  if ((pick & 8U) != 0) args.insert(args.end(), {"-until", "2026-03-29 10:00"});
  if ((pick & 16U) != 0) args.emplace_back("-fields=n,a,level");
  if ((pick & 32U) != 0) args.emplace_back((pick & 64U) != 0 ? "-stats" : "-raw");
  if (!where.empty()) args.insert(args.end(), {"-where", where});
  const logview::CommandLine command =
      logview::readCommandLine(args, {.color = false, .now = kNow, .cpus = 1});
  if (!command.settings) return 0;  // A -where refused.
  const logview::Settings& settings = *command.settings;
  logview::ViewPolicy policy = settings.policy();
  policy.choice = {.window = 1, .kept_below = (pick & 128U) != 0 ? 1U : 2U};
  // The same, with every line read whole before it is judged.
  logview::ViewPolicy whole = policy;
  whole.read = policy.read_shown;
  whole.read_whole = policy.read_shown;
  HELLO_FUZZ_CHECK(whole.read.need == hello::console::Need::kAll);

  HELLO_FUZZ_CHECK(viewed(text, policy, settings) == viewed(text, whole, settings));
  checkLines(text, policy, whole);
  return 0;
}
