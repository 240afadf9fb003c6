#include "logview/stats.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <hello/console/json_reader.h>
#include <hello/console/show.h>
#include <hello/text/civil.h>
#include <hello/text/detail/json_string.h>
#include <hello/text/detail/line_buffer.h>

#include "logview/range.h"

namespace logview {
namespace {

using hello::console::JsonKind;
using hello::console::JsonNode;
using hello::console::PartName;
using hello::text::floorDiv;
using hello::text::kSecondsPerDay;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerHour = 3'600;

// The widths of the list's named part; past it each is ten times the one before.
constexpr std::int64_t kWidths[] = {1,     5,      10,     30,      60,        300,       900,
                                    3'600, 21'600, 86'400, 604'800, 2'419'200, 31'449'600};
// The widest: its buckets hold any two times a line can have (1677 to 2262) in two.
constexpr std::size_t kWidestWidth = std::size(kWidths) + 3;

constexpr const char* kLevelJsonNames[kStatLevels] = {"trace", "debug", "info",  "warn",
                                                      "error", "fatal", "panic", "none"};

// The zone's offset east of UTC at `seconds` since the epoch, as localtime_r gives it.
std::int64_t zoneOffset(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

// The text of a line's message, as the console form shows it: a text or a number as it is, any
// other value as compact JSON (into `scratch`), nothing for none or null.
std::string_view messageOf(const LogLine& line, std::string& scratch) {
  const hello::console::JsonDocument* doc = line.document();
  if (doc == nullptr) return line.parts().message_text;
  const JsonNode* message = line.part(PartName::kMessage);
  if (message == nullptr || message->kind == JsonKind::kNull) return {};
  if (message->kind == JsonKind::kString || message->kind == JsonKind::kNumber) {
    return doc->text(*message);
  }
  scratch.clear();
  hello::console::appendCompactJson(scratch, *doc, *message);
  return scratch;
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `message` as it is counted: each run of digits as "N", cut after kMessageBytes bytes (at the
// start of a character) with "…" after it. Most messages are short and hold no digit: they are
// counted as they are, uncopied; the others are made in `key`.
std::string_view foldMessage(std::string_view message, std::string& key) {
  const auto* const digit = std::find_if(message.begin(), message.end(), isDigit);
  if (digit == message.end() && message.size() <= kMessageBytes) return message;
  key.assign(message.begin(), std::min(digit, message.begin() + kMessageBytes + 1));
  bool in_digits = false;
  for (const auto* at = digit; at != message.end() && key.size() <= kMessageBytes; ++at) {
    if (isDigit(*at)) {
      if (!in_digits) key.push_back('N');
      in_digits = true;
    } else {
      key.push_back(*at);
      in_digits = false;
    }
  }
  if (key.size() <= kMessageBytes) return key;
  std::size_t cut = kMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0U) == 0x80U) --cut;
  key.resize(cut);
  key.append("\xE2\x80\xA6");
  return key;
}

void appendNumber(std::string& out, std::uint64_t n) { out.append(std::to_string(n)); }

// Two digits of `n` (0-99).
void appendTwo(std::string& out, std::int64_t n) {
  out.push_back(static_cast<char>('0' + n / 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void appendDate(std::string& out, std::int64_t clock_seconds) {
  const hello::text::CivilDate date =
      hello::text::civilFromDays(floorDiv(clock_seconds, kSecondsPerDay));
  const std::string year = std::to_string(date.year);
  if (date.year >= 0 && year.size() < 4) out.append(4 - year.size(), '0');
  out.append(year);
  out.push_back('-');
  appendTwo(out, date.month);
  out.push_back('-');
  appendTwo(out, date.day);
}

// HH:MM, or HH:MM:SS with `seconds`, of seconds on a clock.
void appendClock(std::string& out, std::int64_t clock_seconds, bool seconds) {
  const std::int64_t in_day =
      clock_seconds - floorDiv(clock_seconds, kSecondsPerDay) * kSecondsPerDay;
  appendTwo(out, in_day / kSecondsPerHour);
  out.push_back(':');
  appendTwo(out, in_day / 60 % 60);
  if (!seconds) return;
  out.push_back(':');
  appendTwo(out, in_day % 60);
}

// +hh:mm
void appendOffset(std::string& out, std::int64_t offset) {
  out.push_back(offset < 0 ? '-' : '+');
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  appendTwo(out, minutes / 60);
  out.push_back(':');
  appendTwo(out, minutes % 60);
}

// The nanoseconds after the whole second of `nanos` since the epoch.
std::int64_t fractionOf(std::int64_t nanos) {
  // By the remainder, which cannot overflow as the floor's multiple can near the earliest instant.
  const std::int64_t rest = nanos % kNanosPerSecond;
  return rest < 0 ? rest + kNanosPerSecond : rest;
}

// A time for a person: 2019-10-21 14:03:07.100 +02:00, in the zone of `stats`.
void appendShownTime(std::string& out, const Stats& stats, std::int64_t nanos) {
  const std::int64_t seconds = floorDiv(nanos, kNanosPerSecond);
  const std::int64_t clock = stats.clockSeconds(seconds);
  appendDate(out, clock);
  out.push_back(' ');
  appendClock(out, clock, true);
  const std::string millis = std::to_string(1000 + fractionOf(nanos) / 1'000'000);
  out.push_back('.');
  out.append(millis, 1);
  out.push_back(' ');
  appendOffset(out, clock - seconds);
}

// Digits after a decimal point for `nanos` (below a second), without trailing zeros; nothing for 0.
void appendFraction(std::string& out, std::int64_t nanos) {
  if (nanos == 0) return;
  std::string digits = std::to_string(kNanosPerSecond + nanos).substr(1);
  while (digits.back() == '0') digits.pop_back();
  out.push_back('.');
  out.append(digits);
}

// An RFC 3339 time in the zone of `stats` (Z for UTC), with as many digits of the fraction as it
// needs.
void appendJsonTime(std::string& out, const Stats& stats, std::int64_t seconds,
                    std::int64_t nanos_after) {
  const std::int64_t clock = stats.clockSeconds(seconds);
  out.push_back('"');
  appendDate(out, clock);
  out.push_back('T');
  appendClock(out, clock, true);
  appendFraction(out, nanos_after);
  if (stats.utc()) {
    out.push_back('Z');
  } else {
    appendOffset(out, clock - seconds);
  }
  out.push_back('"');
}

// A duration for a person: 1d 2h 3m 4.567s, leading units of none left out.
void appendDuration(std::string& out, std::uint64_t nanos) {
  const std::uint64_t seconds = nanos / kNanosPerSecond;
  const std::uint64_t parts[] = {seconds / kSecondsPerDay, seconds / kSecondsPerHour % 24,
                                 seconds / 60 % 60};
  const char units[] = {'d', 'h', 'm'};
  bool any = false;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    if (parts[i] == 0 && !any) continue;
    any = true;
    out.append(std::to_string(parts[i]));
    out.push_back(units[i]);
    out.push_back(' ');
  }
  out.append(std::to_string(seconds % 60));
  out.push_back('.');
  out.append(std::to_string(1000 + nanos % kNanosPerSecond / 1'000'000), 1);
  out.push_back('s');
}

// The seconds of a duration as a JSON number: 4173.85
void appendJsonSeconds(std::string& out, std::uint64_t nanos) {
  out.append(std::to_string(nanos / kNanosPerSecond));
  appendFraction(out, static_cast<std::int64_t>(nanos % kNanosPerSecond));
}

// From the first time to the last, exact: as unsigned, since the difference of two instants far
// apart (a year 1013 read as the earliest) does not fit in a signed one.
std::uint64_t spanOf(const Stats& stats) {
  return static_cast<std::uint64_t>(stats.last()) - static_cast<std::uint64_t>(stats.first());
}

void appendJsonString(std::string& out, std::string_view text) {
  hello::text::detail::LineBuffer buffer;
  hello::text::detail::appendJsonString(buffer, text);
  out.append(buffer.view());
}

// `text` right-aligned in `width` columns (digits only).
void appendRight(std::string& out, const std::string& text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
}

// The level's part as the console form shows it, in its colour when `color` is on.
void appendLevel(std::string& out, std::size_t index, bool color) {
  const Severity level = index == kStatLevels - 1 ? Severity::kNone : static_cast<Severity>(index);
  const hello::console::LevelLook look = hello::console::levelLook(level);
  if (color) out.append(look.color);
  out.append(look.name);
  if (color) out.append("\x1b[0m");
}

// One bar of a histogram row: `count` lines against the row's `peak`, in eighths of a cell
// (U+2581 to U+2588), a space for none.
void appendBar(std::string& out, std::uint64_t count, std::uint64_t peak) {
  if (count == 0) {
    out.push_back(' ');
    return;
  }
  // Rounded up, so that a single line still shows; counts stay far below 2^60.
  const std::uint64_t eighths = (count * 8 + peak - 1) / peak;
  out.append("\xE2\x96");
  out.push_back(static_cast<char>(0x80 + eighths));
}

// The label of the bucket at `clock_seconds` under the histogram: its time of day, with seconds
// for buckets under a minute, or its date for buckets of a day or more.
std::string bucketLabel(std::int64_t clock_seconds, std::int64_t width) {
  std::string label;
  if (width >= kSecondsPerDay) {
    appendDate(label, clock_seconds);
  } else {
    appendClock(label, clock_seconds, width < 60);
  }
  return label;
}

}  // namespace

std::int64_t bucketWidth(std::size_t index) {
  if (index < std::size(kWidths)) return kWidths[index];
  std::int64_t width = kWidths[std::size(kWidths) - 1];
  for (std::size_t i = std::size(kWidths) - 1; i < index && i < kWidestWidth; ++i) width *= 10;
  return width;
}

std::string bucketWidthName(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < kSecondsPerHour) return std::to_string(seconds / 60) + "m";
  if (seconds < kSecondsPerDay) return std::to_string(seconds / kSecondsPerHour) + "h";
  return std::to_string(seconds / kSecondsPerDay) + "d";
}

Stats::Stats(std::size_t columns, bool utc)
    : columns_(std::max<std::size_t>(columns, 2)), utc_(utc) {}

std::int64_t Stats::clockSeconds(std::int64_t seconds) const {
  if (utc_) return seconds;
  const std::int64_t hour = floorDiv(seconds, kSecondsPerHour);
  if (hour == zone_hour_) return seconds + zone_offset_;
  const std::int64_t at_start = zoneOffset(hour * kSecondsPerHour);
  if (at_start != zoneOffset(hour * kSecondsPerHour + kSecondsPerHour - 1)) {
    return seconds + zoneOffset(seconds);  // The hour of a change: asked each time.
  }
  zone_hour_ = hour;
  zone_offset_ = at_start;
  return seconds + at_start;
}

void Stats::countLog(const LogLine& line) {
  const std::size_t level = levelIndex(line.level());
  ++levels_[level];
  std::string scratch;
  const std::string_view message = foldMessage(messageOf(line, scratch), key_);
  if (const auto found = messages_.find(message); found != messages_.end()) {
    ++found->second;
  } else {
    messages_.emplace(message, 1);
  }
  const std::optional<std::int64_t> time = line.time();
  if (!time) {
    ++untimed_;
    return;
  }
  const std::int64_t clock = clockSeconds(floorDiv(*time, kNanosPerSecond));
  if (!timed_) {
    timed_ = true;
    first_ = last_ = *time;
    first_clock_ = last_clock_ = clock;
  } else {
    first_ = std::min(first_, *time);
    last_ = std::max(last_, *time);
    first_clock_ = std::min(first_clock_, clock);
    last_clock_ = std::max(last_clock_, clock);
  }
  ++bucketAt(clock)[level];
}

LevelCounts& Stats::bucketAt(std::int64_t clock_seconds) {
  std::int64_t key = floorDiv(clock_seconds, bucketWidth(width_));
  if (last_bucket_ != nullptr && key == last_key_) return *last_bucket_;
  while (true) {
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
      // A bucket more than the columns hold: the histogram will need wider ones.
      if (buckets_.size() >= columns_ && width_ < kWidestWidth) {
        widen();
        key = floorDiv(clock_seconds, bucketWidth(width_));
        continue;
      }
      found = buckets_.emplace(key, LevelCounts{}).first;
    }
    last_key_ = key;
    last_bucket_ = &found->second;
    return found->second;
  }
}

void Stats::widen() { widenTo(width_ + 1); }

void Stats::widenTo(std::size_t width) {
  const std::int64_t from = bucketWidth(width_);
  const std::int64_t to = bucketWidth(width);
  Buckets wider;
  for (const auto& [key, counts] : buckets_) {
    LevelCounts& into = wider[floorDiv(key * from, to)];
    for (std::size_t i = 0; i < kStatLevels; ++i) into[i] += counts[i];
  }
  buckets_ = std::move(wider);
  width_ = width;
  last_bucket_ = nullptr;
}

void Stats::add(const Stats& other) {
  for (std::size_t i = 0; i < kStatLevels; ++i) levels_[i] += other.levels_[i];
  untimed_ += other.untimed_;
  other_ += other.other_;
  for (const auto& [text, count] : other.messages_) {
    if (const auto found = messages_.find(std::string_view(text)); found != messages_.end()) {
      found->second += count;
    } else {
      messages_.emplace(text, count);
    }
  }
  if (!other.timed_) return;
  if (!timed_) {
    timed_ = true;
    first_ = other.first_;
    last_ = other.last_;
    first_clock_ = other.first_clock_;
    last_clock_ = other.last_clock_;
  } else {
    first_ = std::min(first_, other.first_);
    last_ = std::max(last_, other.last_);
    first_clock_ = std::min(first_clock_, other.first_clock_);
    last_clock_ = std::max(last_clock_, other.last_clock_);
  }
  if (other.width_ > width_) widenTo(other.width_);
  const std::int64_t from = bucketWidth(other.width_);
  const std::int64_t to = bucketWidth(width_);
  for (const auto& [key, counts] : other.buckets_) {
    LevelCounts& into = buckets_[floorDiv(key * from, to)];
    for (std::size_t i = 0; i < kStatLevels; ++i) into[i] += counts[i];
  }
  last_bucket_ = nullptr;
  // More buckets than the columns hold are more than the lines' span fits in them.
  while (buckets_.size() > columns_ && width_ < kWidestWidth) widen();
}

void Stats::clear() {
  levels_ = {};
  untimed_ = 0;
  other_ = 0;
  timed_ = false;
  messages_.clear();
  buckets_.clear();
  width_ = 0;
  last_bucket_ = nullptr;
}

std::uint64_t Stats::lines() const {
  std::uint64_t sum = 0;
  for (const std::uint64_t n : levels_) sum += n;
  return sum;
}

std::vector<Stats::Message> Stats::topMessages(std::size_t count) const {
  using Entry = const std::pair<const std::string, std::uint64_t>*;
  std::vector<Entry> entries;
  entries.reserve(messages_.size());
  for (const auto& entry : messages_) entries.push_back(&entry);
  const std::size_t kept = std::min(count, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept),
                    entries.end(), [](Entry a, Entry b) {
                      return a->second != b->second ? a->second > b->second : a->first < b->first;
                    });
  std::vector<Message> top;
  top.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) top.push_back({entries[i]->first, entries[i]->second});
  return top;
}

Stats::Histogram Stats::histogram() const {
  Histogram h;
  if (!timed_) return h;
  std::size_t width = width_;
  while (width < kWidestWidth &&
         floorDiv(last_clock_, bucketWidth(width)) - floorDiv(first_clock_, bucketWidth(width)) >=
             static_cast<std::int64_t>(columns_)) {
    ++width;
  }
  h.width = bucketWidth(width);
  const std::int64_t first_key = floorDiv(first_clock_, h.width);
  h.start = first_key * h.width;
  h.buckets.resize(static_cast<std::size_t>(floorDiv(last_clock_, h.width) - first_key + 1));
  const std::int64_t from = bucketWidth(width_);
  for (const auto& [key, counts] : buckets_) {
    LevelCounts& into =
        h.buckets[static_cast<std::size_t>(floorDiv(key * from, h.width) - first_key)];
    for (std::size_t i = 0; i < kStatLevels; ++i) into[i] += counts[i];
  }
  return h;
}

std::size_t outputColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && *columns != '\0') {
    char* end = nullptr;
    const unsigned long value = std::strtoul(columns, &end, 10);
    if (*end == '\0' && value > 0 && value <= 10'000) return value;
  }
  return 80;
}

// A row is the level's three letters and a space, the bars, a space and the row's peak (room
// for seven digits is left; a larger peak makes the row longer).
std::size_t histogramColumns(std::size_t width) { return width > 20 ? width - 12 : 8; }

void appendStatsText(const Stats& stats, const StatsLook& look, std::string& out) {
  if (stats.timed()) {
    out.append("first    ");
    appendShownTime(out, stats, stats.first());
    out.append("\nlast     ");
    appendShownTime(out, stats, stats.last());
    out.append("\nspan     ");
    appendDuration(out, spanOf(stats));
    out.push_back('\n');
  }
  out.append("lines    ");
  appendNumber(out, stats.lines());
  if (stats.untimed() != 0) {
    out.append(" (");
    appendNumber(out, stats.untimed());
    out.append(" without a time)");
  }
  out.push_back('\n');
  if (stats.lines() != 0) {
    out.append("levels  ");
    for (std::size_t i = 0; i < kStatLevels; ++i) {
      if (stats.levels()[i] == 0) continue;
      out.push_back(' ');
      appendLevel(out, i, look.color);
      out.push_back(' ');
      appendNumber(out, stats.levels()[i]);
      out.push_back(' ');
    }
    out.back() = '\n';
  }
  if (stats.other() != 0) {
    out.append("other    ");
    appendNumber(out, stats.other());
    out.append(stats.other() == 1 ? " line that is not a log line\n"
                                  : " lines that are not log lines\n");
  }
  if (stats.lines() != 0) {
    out.append("\nmessages\n");
    const std::vector<Stats::Message> top = stats.topMessages(10);
    const std::size_t digits = std::to_string(top.front().count).size();
    for (const Stats::Message& m : top) {
      out.append("  ");
      appendRight(out, std::to_string(m.count), digits);
      out.append("  ");
      if (m.text.empty()) {
        out.append("(no message)");
      } else {
        hello::console::appendShownText(out, m.text);
      }
      out.push_back('\n');
    }
  }
  const Stats::Histogram h = stats.histogram();
  if (h.buckets.empty()) return;
  out.append("\nlines per ");
  out.append(bucketWidthName(h.width));
  out.append(", each row to its own peak (the number after it)\n");
  for (std::size_t level = 0; level < kStatLevels; ++level) {
    std::uint64_t peak = 0;
    for (const LevelCounts& b : h.buckets) peak = std::max(peak, b[level]);
    if (peak == 0) continue;
    const Severity severity =
        level == kStatLevels - 1 ? Severity::kNone : static_cast<Severity>(level);
    const hello::console::LevelLook level_look = hello::console::levelLook(severity);
    if (look.color) out.append(level_look.color);
    out.append(level_look.name);
    out.push_back(' ');
    for (const LevelCounts& b : h.buckets) appendBar(out, b[level], peak);
    if (look.color) out.append("\x1b[0m");
    out.push_back(' ');
    appendNumber(out, peak);
    out.push_back('\n');
  }
  const std::string first = bucketLabel(h.start, h.width);
  const std::string last =
      bucketLabel(h.start + h.width * static_cast<std::int64_t>(h.buckets.size() - 1), h.width);
  out.append("    ");
  out.append(first);
  if (h.buckets.size() >= first.size() + 2 + last.size()) {
    out.append(h.buckets.size() - first.size() - last.size(), ' ');
    out.append(last);
  }
  out.push_back('\n');
}

void appendStatsJson(const Stats& stats, std::string& out) {
  const auto append_levels = [&out](const LevelCounts& counts) {
    std::uint64_t lines = 0;
    for (const std::uint64_t n : counts) lines += n;
    out.append(R"(,"lines":)");
    appendNumber(out, lines);
    for (std::size_t i = 0; i < kStatLevels; ++i) {
      out.append(",\"");
      out.append(kLevelJsonNames[i]);
      out.append("\":");
      appendNumber(out, counts[i]);
    }
  };
  out.append(R"({"stats":"lines")");
  append_levels(stats.levels());
  out.append(R"(,"untimed":)");
  appendNumber(out, stats.untimed());
  out.append(R"(,"other":)");
  appendNumber(out, stats.other());
  if (stats.timed()) {
    out.append(R"(,"first":)");
    appendJsonTime(out, stats, floorDiv(stats.first(), kNanosPerSecond), fractionOf(stats.first()));
    out.append(R"(,"last":)");
    appendJsonTime(out, stats, floorDiv(stats.last(), kNanosPerSecond), fractionOf(stats.last()));
    out.append(R"(,"seconds":)");
    appendJsonSeconds(out, spanOf(stats));
  }
  out.append("}\n");
  for (const Stats::Message& m : stats.topMessages(10)) {
    out.append(R"({"stats":"message","count":)");
    appendNumber(out, m.count);
    out.append(R"(,"message":)");
    appendJsonString(out, m.text);
    out.append("}\n");
  }
  const Stats::Histogram h = stats.histogram();
  for (std::size_t i = 0; i < h.buckets.size(); ++i) {
    const std::int64_t clock = h.start + h.width * static_cast<std::int64_t>(i);
    // The instant the zone's clock shows that time (the first, when it shows it twice).
    std::int64_t seconds = clock;
    if (!stats.utc()) {
      const hello::text::CivilDate date =
          hello::text::civilFromDays(floorDiv(clock, kSecondsPerDay));
      const std::int64_t in_day = clock - floorDiv(clock, kSecondsPerDay) * kSecondsPerDay;
      seconds = localInstant(date.year, date.month, date.day, static_cast<int>(in_day / 3600),
                             static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60))
                    .value_or(clock);
    }
    out.append(R"({"stats":"bucket","start":)");
    appendJsonTime(out, stats, seconds, 0);
    out.append(R"(,"seconds":)");
    appendNumber(out, static_cast<std::uint64_t>(h.width));
    append_levels(h.buckets[i]);
    out.append("}\n");
  }
}

}  // namespace logview
