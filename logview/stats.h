// logview/stats.h: -stats, a picture of a log instead of its lines: the time span, the lines per
// level, the commonest messages and a histogram of lines per level over time. Lines are counted
// as they are judged (the same lines the other modes show), by any number of counters, one per
// thread or batch, whose figures add up to those of one counter that saw every line.
#ifndef HELLO_LOGVIEW_STATS_H_
#define HELLO_LOGVIEW_STATS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logview/policy.h"

namespace logview {

// The levels counted, as indexes: trace (0) to panic (6), as Severity ranks them, then lines of
// no known level (7).
inline constexpr std::size_t kStatLevels = 8;
using LevelCounts = std::array<std::uint64_t, kStatLevels>;

[[nodiscard]] constexpr std::size_t levelIndex(Severity level) {
  return level == Severity::kNone ? kStatLevels - 1 : static_cast<std::size_t>(level);
}

// A message is counted by its first kMessageBytes bytes (a longer one ends in "…" there), with
// every run of ASCII digits in it replaced by "N".
inline constexpr std::size_t kMessageBytes = 200;

// The widths a histogram bucket may have, in seconds, each a multiple of the one before, so that
// buckets of one width add up exactly into those of the next: 1s, 5s, 10s, 30s, 1m, 5m, 15m, 1h,
// 6h, 1d, 7d, 28d, 364d and on by tens.
[[nodiscard]] std::int64_t bucketWidth(std::size_t index);
// The width's name: "5s", "15m", "6h", "7d".
[[nodiscard]] std::string bucketWidthName(std::int64_t seconds);

class Stats {
 public:
  // `columns`: the most buckets the histogram may draw. Buckets are counted at the finest width
  // that fits them into that many columns so far, so that what is held stays bounded whatever
  // the times span. `utc`: buckets begin on whole units of UTC rather than of the local zone's
  // clock (TZ).
  Stats(std::size_t columns, bool utc);

  // A log line that passed: its level, time and message.
  void countLog(const LogLine& line);
  // A line that is not a log line, shown with the log line before it.
  void countOther() { ++other_; }
  // Adds the figures of `other` (counted with the same columns and zone).
  void add(const Stats& other);
  // Counts nothing again, keeping the memory.
  void clear();

  [[nodiscard]] std::size_t columns() const { return columns_; }
  [[nodiscard]] bool utc() const { return utc_; }
  // Log lines counted, of every level.
  [[nodiscard]] std::uint64_t lines() const;
  [[nodiscard]] const LevelCounts& levels() const { return levels_; }
  // Log lines without a time (counted in lines(), not in the span or the histogram).
  [[nodiscard]] std::uint64_t untimed() const { return untimed_; }
  [[nodiscard]] std::uint64_t other() const { return other_; }
  // Whether any line had a time; then first() and last() are the earliest and the latest, in
  // nanoseconds since the epoch.
  [[nodiscard]] bool timed() const { return timed_; }
  [[nodiscard]] std::int64_t first() const { return first_; }
  [[nodiscard]] std::int64_t last() const { return last_; }

  // A message, as counted, and how many lines had it.
  struct Message {
    std::string text;
    std::uint64_t count = 0;
  };
  // The `count` commonest messages, the commonest first, messages counted as often in byte order.
  [[nodiscard]] std::vector<Message> topMessages(std::size_t count) const;

  // The histogram: buckets of `width` seconds on the clock of the zone, from the one that holds
  // the earliest time (beginning at `start`, seconds since the epoch on that clock) to the one
  // that holds the latest, each with its lines of each level; empty when no line had a time.
  struct Histogram {
    std::int64_t width = 0;
    std::int64_t start = 0;
    std::vector<LevelCounts> buckets;
  };
  [[nodiscard]] Histogram histogram() const;

  // The seconds of the zone's clock at `seconds` since the epoch (the same in UTC).
  [[nodiscard]] std::int64_t clockSeconds(std::int64_t seconds) const;

 private:
  // Heterogeneous lookup, so that a message is copied only the first time it is seen.
  struct TextHash {
    using is_transparent = void;  // NOLINT(readability-identifier-naming): as the library names it.
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Buckets = std::map<std::int64_t, LevelCounts>;  // By start, in units of the width.

  LevelCounts& bucketAt(std::int64_t clock_seconds);
  // Moves the buckets to the next width.
  void widen();
  void widenTo(std::size_t width);

  std::size_t columns_;
  bool utc_;
  LevelCounts levels_{};
  std::uint64_t untimed_ = 0;
  std::uint64_t other_ = 0;
  bool timed_ = false;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
  std::int64_t first_clock_ = 0;  // The earliest and latest seconds on the zone's clock.
  std::int64_t last_clock_ = 0;
  std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>> messages_;
  std::size_t width_ = 0;  // Index of the buckets' width.
  Buckets buckets_;
  // The bucket counted last: lines come mostly in time order, so most find it again.
  std::int64_t last_key_ = 0;
  LevelCounts* last_bucket_ = nullptr;
  // The zone's offset during the hour counted last (the offset may change only on the hour).
  mutable std::int64_t zone_hour_ = INT64_MIN;
  mutable std::int64_t zone_offset_ = 0;
  std::string key_;  // The message of the line being counted.
};

// How the summary is drawn.
struct StatsLook {
  bool color = false;
};

// The columns of standard output: the terminal's (TIOCGWINSZ), else COLUMNS, else 80.
[[nodiscard]] std::size_t outputColumns();

// The histogram's columns in a summary `width` columns wide: what the level and the peak leave.
[[nodiscard]] std::size_t histogramColumns(std::size_t width);

// Appends the summary for a person: the span, the lines per level, the commonest messages and the
// histogram.
void appendStatsText(const Stats& stats, const StatsLook& look, std::string& out);

// Appends the same figures as JSON lines: one object for the span and the counts, one for each of
// the commonest messages, one for each bucket of the histogram (see logview(1)).
void appendStatsJson(const Stats& stats, std::string& out);

}  // namespace logview

#endif  // HELLO_LOGVIEW_STATS_H_
