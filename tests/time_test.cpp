// The time reader and the local zone's cache: times of every form read as instants, the fixed
// places of the commonest form against the general reading, the calendar's edges, bytes out of
// place; times read and shown at every offset and fraction; and the zone's offsets kept per hour
// across changes of offset and of TZ.
#include "console/internal/time.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <hello/console/json_reader.h>
#include <hello/console/read.h>
#include <hello/console/show.h>

#include "saved_log.h"
#include "zone.h"

namespace {

namespace internal = hello::console::internal;
using hello::console::TimeStyle;
using internal::Instant;
using internal::TimeReading;
using testing_support::kCentralEurope;
using testing_support::kNewYork;
using testing_support::savedLogPolicy;
using testing_support::SavedLogPolicy;
using testing_support::ScopedTimeZone;

// The fields of a reading, to compare two.
auto fields(const TimeReading& r) {
  return std::make_tuple(r.year, r.month, r.day, r.hour, r.minute, r.second, r.offset_seconds,
                         r.has_offset, r.nanoseconds);
}

// Times in every offset form and with fractions of every length, read and shown in full: by a
// viewer of saved logs in its zone, and by the program's policy (with fractions) as written, in
// their own offset. Those a policy cannot read are shown as they are written.
struct ShownTimeCase {
  std::string text;
  std::string in_viewer;
  std::string as_written;  // Empty: the text itself.
};

TEST(ShownTimeTest, TimesAtEveryOffsetAndFraction) {
  const ScopedTimeZone zone(kCentralEurope);
  const std::vector<ShownTimeCase> cases = {
      {"2019-10-21T10:15:00Z", "2019-10-21 12:15:00.000 +02:00", "2019-10-21 10:15:00.000 +00:00"},
      {"2019-10-21T10:15:00z", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+02:00", "2019-10-21 10:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 +02:00"},
      {"2019-10-21T10:15:00-03:30", "2019-10-21 15:45:00.000 +02:00",
       "2019-10-21 10:15:00.000 -03:30"},
      {"2019-10-21T10:15:00+0545", "2019-10-21 06:30:00.000 +02:00", ""},
      {"2019-10-21T10:15:00-0000", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+14:00", "2019-10-20 22:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 +14:00"},
      {"2019-10-21T10:15:00-12:00", "2019-10-22 00:15:00.000 +02:00",
       "2019-10-21 10:15:00.000 -12:00"},
      {"2019-10-21T23:30:00-01:00", "2019-10-22 02:30:00.000 +02:00",
       "2019-10-21 23:30:00.000 -01:00"},
      {"2019-10-21T00:15:00+05:00", "2019-10-20 21:15:00.000 +02:00",
       "2019-10-21 00:15:00.000 +05:00"},
      {"2019-10-21T10:15:00", "2019-10-21 10:15:00.000 +02:00", ""},
      {"2019-10-21 10:15:00,5", "2019-10-21 10:15:00.500 +02:00", ""},
      {"2019-10-21t10:15:00Z", "2019-10-21 12:15:00.000 +02:00", ""},
      {"2019-10-21T10:15:00+24:00", "2019-10-21T10:15:00+24:00", ""},
      {"2019-10-21T10:15:00+02:60", "2019-10-21T10:15:00+02:60", ""},
      {"2019-10-21T10:15:00+02:0x", "2019-10-21T10:15:00+02:0x", ""},
      {"0000-01-01T00:30:00+01:00", "0000-01-01 00:30:00.000 +01:00",
       "0000-01-01 00:30:00.000 +01:00"},
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:30:00-01:00",
       "9999-12-31 23:30:00.000 -01:00"},  // Year 10000 here.
      {"2019-10-21T10:15:00.Z", "2019-10-21T10:15:00.Z", ""},
      {"2019-10-21T10:15:00.1Z", "2019-10-21 12:15:00.100 +02:00",
       "2019-10-21 10:15:00.100 +00:00"},
      {"2019-10-21T10:15:00.9+05:30", "2019-10-21 06:45:00.900 +02:00",
       "2019-10-21 10:15:00.900 +05:30"},
      {"2019-10-21T10:15:00.12Z", "2019-10-21 12:15:00.120 +02:00",
       "2019-10-21 10:15:00.120 +00:00"},
      {"2019-10-21T10:15:00.98+05:30", "2019-10-21 06:45:00.980 +02:00",
       "2019-10-21 10:15:00.980 +05:30"},
      {"2019-10-21T10:15:00.123Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.12345Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.98765+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.123456Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987654+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234567Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876543+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.12345678Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.98765432+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.123456789Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.987654321+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
      {"2019-10-21T10:15:00.1234567897Z", "2019-10-21 12:15:00.123 +02:00",
       "2019-10-21 10:15:00.123 +00:00"},
      {"2019-10-21T10:15:00.9876543210+05:30", "2019-10-21 06:45:00.987 +02:00",
       "2019-10-21 10:15:00.987 +05:30"},
  };
  const SavedLogPolicy viewer = savedLogPolicy({.time = TimeStyle::kFull});
  // As ConsoleRenderer reads and shows a line with ConsoleOptions{false, true, kFull}.
  const hello::console::ReadPolicy own_read = {.read_fractions = true};
  const hello::console::ShowPolicy own_show = {.color = false, .time = TimeStyle::kFull};
  hello::console::JsonDocument doc;
  for (const ShownTimeCase& c : cases) {
    const std::string line = R"({"time":")" + c.text + R"(","level":"info"})";
    EXPECT_EQ(testing_support::shownSavedLine(line, viewer), c.in_viewer + " INF \n") << c.text;
    const hello::console::ReadResult read = hello::console::readLine(line, own_read, doc);
    ASSERT_TRUE(read.ok()) << c.text;
    std::string out;
    hello::console::showLine(*read, own_show, out);
    EXPECT_EQ(out, (c.as_written.empty() ? c.text : c.as_written) + " INF \n") << c.text;
  }
}

struct TimeTextCase {
  std::string text;
  std::optional<std::int64_t> nanoseconds;
};

// 2026-12-21T15:53:02.945Z, as each logger writes it.
constexpr std::int64_t kInstant = 1'797'868'382'945'000'000;

// readTimeText reads what a viewer of saved logs reads as a line's time text, and gives its
// instant; so does LogLine::time for a line with that time.
TEST(ReadTimeTextTest, ReadsWhatTheFilePolicyReads) {
  const ScopedTimeZone zone(kCentralEurope);
  const std::vector<TimeTextCase> cases = {
      {"2026-12-21T15:53:02.945Z", kInstant},
      {"2026-12-21T16:53:02.945+01:00", kInstant},
      {"2026-12-21 16:53:02,945", kInstant},  // Local time.
      {"2026-12-21t10:53:02.945-0500", kInstant},
      {"2026-12-21T15:53:02.945999999999z", kInstant + 999'999},
      {"1797868382.945", kInstant},
      {"1797868382945", kInstant},
      {"1797868382945000", kInstant},
      {"1797868382945000000", kInstant},
      {"1797868382945.5", kInstant + 500'000},
      {"2026-03-29 02:30:00", std::int64_t{1'774'747'800} * 1'000'000'000},  // Skipped: 01:30Z.
      {"0000-01-01T00:00:00Z", INT64_MIN},                                   // Saturated.
      {"9999-12-31T23:59:59Z", INT64_MAX},
      {"18446744073709551615", INT64_MAX},
      {"", std::nullopt},
      {"yesterday", std::nullopt},
      {"-5", std::nullopt},
      {"1e9", std::nullopt},
      {"1797868382.", std::nullopt},
      {"2026-12-21T15:53:02.Z", std::nullopt},
      {"2026-02-29T00:00:00Z", std::nullopt},
      {"2026-12-21T15:53:02+24:00", std::nullopt},
  };
  const SavedLogPolicy policy = savedLogPolicy();
  hello::console::JsonDocument doc;
  for (const TimeTextCase& c : cases) {
    EXPECT_EQ(hello::console::readTimeText(c.text), c.nanoseconds) << c.text;
    const std::string line = R"({"time":")" + c.text + R"("})";
    const hello::console::ReadResult read = hello::console::readLine(line, policy.read, doc);
    ASSERT_TRUE(read.ok()) << c.text;
    EXPECT_EQ(read->time(), c.nanoseconds) << c.text;
  }
}

// The commonest form (a "T", seconds, perhaps a fraction of one to nine digits, "Z" or "+hh:mm")
// is read by its fixed places, the others by the general reading: every length of fraction with
// every offset form gives the same instant both ways, and a fraction past nanoseconds (read by
// the general reading) is cut off. The fixed places read exactly the commonest form, into the
// fields the general reading gives.
TEST(ReadTimeTextTest, EveryFractionLengthWithEveryOffset) {
  const ScopedTimeZone zone(kCentralEurope);
  constexpr std::int64_t kSeconds = 1'797'868'382;  // 2026-12-21T15:53:02Z.
  const std::vector<std::pair<std::string, std::int64_t>> fractions = {
      {"", 0},
      {".9", 900'000'000},
      {".12", 120'000'000},
      {".123", 123'000'000},
      {".1234", 123'400'000},
      {".12345", 123'450'000},
      {".123456", 123'456'000},
      {".1234567", 123'456'700},
      {".12345678", 123'456'780},
      {".123456789", 123'456'789},
      {".1234567891", 123'456'789},
      {".000000001", 1},
  };
  const std::vector<std::pair<std::string, std::int64_t>> offsets = {
      {"Z", 0},           {"+00:00", 0},       {"-00:00", 0},
      {"+05:30", 19'800}, {"-03:30", -12'600}, {"+14:00", 50'400},
      {"+23:59", 86'340}, {"-23:59", -86'340}, {"+0530", 19'800},
      {"z", 0},
  };
  for (const auto& [fraction, nanoseconds] : fractions) {
    for (const auto& [offset, offset_seconds] : offsets) {
      std::string text = "2026-12-21T15:53:02";
      text += fraction;
      text += offset;
      const std::int64_t instant = (kSeconds - offset_seconds) * 1'000'000'000 + nanoseconds;
      EXPECT_EQ(hello::console::readTimeText(text), instant) << text;
      TimeReading general;
      ASSERT_TRUE(internal::parseTimeText(text, internal::TimeSyntax::kAnyLogger, general)) << text;
      EXPECT_EQ(internal::nanosecondsSinceEpoch(internal::instantOf(general)), instant) << text;
      const bool common_form =
          fraction.size() <= 10 && (offset == "Z" || (offset.size() == 6 && offset[3] == ':'));
      TimeReading fixed;
      Instant fixed_instant;
      ASSERT_EQ(internal::parseCommonTime(text, true, fixed, &fixed_instant), common_form) << text;
      if (!common_form) continue;
      EXPECT_EQ(internal::nanosecondsSinceEpoch(fixed_instant), instant) << text;
      EXPECT_EQ(fields(fixed), fields(general)) << text;
    }
  }
}

// The calendar's edges, read by the fixed places: the last day of each month length, the 29th
// of February in leap years only (2000 is one, 2100 not), day and month 0, the last second of a
// day and of a year.
TEST(ReadTimeTextTest, CalendarEdges) {
  const std::vector<TimeTextCase> cases = {
      {"2024-02-29T00:00:00Z", std::int64_t{1'709'164'800} * 1'000'000'000},
      {"2000-02-29T23:59:59Z", std::int64_t{951'868'799} * 1'000'000'000},
      {"2026-12-31T23:59:59Z", std::int64_t{1'798'761'599} * 1'000'000'000},
      {"2026-12-31T23:59:59.999999999+00:00", std::int64_t{1'798'761'599'999'999'999}},
      {"1970-01-01T01:00:00+01:00", 0},
      {"2100-02-29T00:00:00Z", std::nullopt},
      {"2026-02-29T00:00:00+01:00", std::nullopt},
      {"2026-04-31T00:00:00Z", std::nullopt},
      {"2026-06-31T00:00:00Z", std::nullopt},
      {"2026-11-31T00:00:00Z", std::nullopt},
      {"2026-00-01T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-01-00T00:00:00Z", std::nullopt},
      {"2026-01-32T00:00:00Z", std::nullopt},
      {"2026-01-01T24:00:00Z", std::nullopt},
      {"2026-01-01T00:60:00Z", std::nullopt},
      {"2026-01-01T00:00:60Z", std::nullopt},
      {"2026-01-01T00:00:00+01:60", std::nullopt},
      {"2026-01-01T00:00:00*01:00", std::nullopt},
      {"2026-01-01T00:00:00+01-00", std::nullopt},
      {"2026-01-01T00:00:00ZZ", std::nullopt},
      {"2026-01-01T00:00:00+01:00Z", std::nullopt},
      {"2026-01-01T00:00:00.1x3Z", std::nullopt},
      {"2026-01-01T00:00:0Z", std::nullopt},
  };
  for (const TimeTextCase& c : cases) {
    EXPECT_EQ(hello::console::readTimeText(c.text), c.nanoseconds) << c.text;
  }
}

// The date, the clock and the offset are checked a word at a time: any one byte out of place
// (the bytes just below and above the digits, a letter, a byte above 0x7F, a digit where a
// separator goes) makes the text no time, wherever it is.
TEST(ReadTimeTextTest, AnyByteOutOfPlaceMakesNoTime) {
  for (const std::string good : {"2026-12-21T16:53:02+01:00", "2026-12-21T16:53:02.945-05:30",
                                 "2026-12-21T16:53:02Z", "2026-12-21 16:53:02+0100"}) {
    ASSERT_TRUE(hello::console::readTimeText(good)) << good;
    for (std::size_t i = 0; i < good.size(); ++i) {
      const bool digit = good[i] >= '0' && good[i] <= '9';
      for (const char bad : {'/', ':', 'a', '\xFA', '\0', digit ? '-' : '0'}) {
        if (bad == good[i]) continue;
        std::string text = good;
        text[i] = bad;
        EXPECT_EQ(hello::console::readTimeText(text), std::nullopt) << i << " in " << good;
      }
    }
  }
}

// Each thread keeps the zone's offset for the hours it was asked about: an hour on each side of a
// change of offset at the full hour, asked in turn, each gives its own; a change of TZ (with
// tzset, as ScopedTimeZone does) drops what was kept.
TEST(ZoneCacheTest, EachHourItsOffsetAndANewZoneItsOwn) {
  const ScopedTimeZone zone(kCentralEurope);
  const SavedLogPolicy policy = savedLogPolicy({.time = TimeStyle::kFull});
  const auto shown = [&](const std::string& time) {
    return testing_support::shownSavedLine(R"({"time":")" + time + R"("})", policy);
  };
  EXPECT_EQ(shown("2026-03-29T00:59:59Z"), "2026-03-29 01:59:59.000 +01:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T01:00:00Z"), "2026-03-29 03:00:00.000 +02:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T00:00:00Z"), "2026-03-29 01:00:00.000 +01:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T01:59:59Z"), "2026-03-29 03:59:59.000 +02:00 ??? \n");
  EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 01:30:00.000 +01:00 ??? \n");
  {
    const ScopedTimeZone other(kNewYork);
    EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-28 20:30:00.000 -04:00 ??? \n");
  }
  EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 01:30:00.000 +01:00 ??? \n");
  {
    const ScopedTimeZone utc("UTC0");
    EXPECT_EQ(shown("2026-03-29T00:30:00Z"), "2026-03-29 00:30:00.000 +00:00 ??? \n");
  }
  // A zone of the same names an hour further east: only its offset from UTC tells it apart.
  EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 01:30:00.000 +01:00 ??? \n");
  {
    const ScopedTimeZone east("CET-2CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 02:30:00.000 +02:00 ??? \n");
  }
  EXPECT_EQ(shown("2026-01-15T00:30:00Z"), "2026-01-15 01:30:00.000 +01:00 ??? \n");
}

}  // namespace
