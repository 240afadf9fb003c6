// tests/zone.h: the process's time zone set for the length of a test, and given back after; the
// zones the console tests show times in; and the seconds of a UTC date.
#ifndef HELLO_TESTS_ZONE_H_
#define HELLO_TESTS_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace testing_support {

// While alive, TZ is `zone` (a POSIX TZ value, so no zone files are needed) and the C library has
// read it; then TZ is what it was, or unset if it was unset, and read again.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    const char* old = getenv("TZ");
    had_zone_ = old != nullptr;
    if (had_zone_) old_zone_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_zone_ = false;
  std::string old_zone_;
};

// POSIX TZ values, so that no zone files are needed. Central Europe goes to summer time (+02:00)
// on the last Sunday of March at 01:00 UTC and back on the last Sunday of October at 01:00 UTC;
// Newfoundland changes at 02:00 local time, in the middle of an hour of UTC.
inline constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr char kNewfoundland[] = "NST3:30NDT,M3.2.0,M11.1.0";
inline constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";

// Seconds since the epoch of a UTC date and time.
inline std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return static_cast<std::int64_t>(timegm(&t));
}

}  // namespace testing_support

#endif  // HELLO_TESTS_ZONE_H_
