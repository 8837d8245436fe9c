// Tests of local time, date arithmetic and date and time texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "qor_common/osutils/osdatetime.h"

namespace {

// Fills every field of a zeroed record. The weekday comes from OS_DayOfWeek, itself under test, so
// the calendar tests also check weekdays against literal numbers or gmtime_r. Arguments are
// narrowed without a range check.
DateTimeRecord Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  DateTimeRecord dt{};
  dt.year = static_cast<uint16_t>(y);
  dt.month = static_cast<uint8_t>(mo);
  dt.day = static_cast<uint8_t>(d);
  dt.hour = static_cast<uint8_t>(h);
  dt.minute = static_cast<uint8_t>(mi);
  dt.second = static_cast<uint8_t>(s);
  dt.milliseconds = static_cast<uint16_t>(ms);
  dt.dayOfWeek = static_cast<uint8_t>(OS_DayOfWeek(y, mo, d));
  return dt;
}

TEST(DateTime, RecordLayoutIsFixed) {
  // The two-byte year and five one-byte fields fill offsets 0 to 6, so the weekday sits at 7 and
  // the milliseconds at the even offset 8, without padding.
  EXPECT_EQ(offsetof(DateTimeRecord, dayOfWeek), 7u);
  EXPECT_EQ(offsetof(DateTimeRecord, milliseconds), 8u);
}

TEST(DateTime, AddDaysCases) {
  // Expected dates are literals worked out by hand. In the last row, 100 years from 1999 hold 25
  // leap days, 2000 to 2096, so 36500 + 25 = 36525 days land on 1 January again; 36525 leaves 6
  // modulo 7, which moves Friday (6) to Thursday (5).
  struct Case {
    DateTimeRecord from;
    int32_t days;
    int y, m, d;
    int dayOfWeek;
  } cases[] = {
      {Make(2023, 2, 1, 10, 20, 30, 500), 31, 2023, 3, 4, 7},  // common year: 4 March, Saturday
      {Make(2024, 2, 1, 10, 20, 30, 500), 31, 2024, 3, 3, 1},  // leap year: 3 March, Sunday
      {Make(2023, 12, 31), 1, 2024, 1, 1, 2},
      {Make(2100, 2, 28), 1, 2100, 3, 1, 2},                   // 2100 is not a leap year
      {Make(2000, 2, 28), 1, 2000, 2, 29, 3},                  // 2000 is
      {Make(1999, 1, 1), 36525, 2099, 1, 1, 5},
  };
  for (const Case& c : cases) {
    // OS_AddDays changes its argument in place, so it works on a copy and c.from keeps the
    // original time of day for comparison.
    DateTimeRecord dt = c.from;
    OS_AddDays(&dt, c.days);
    EXPECT_EQ(dt.year, c.y);
    EXPECT_EQ(dt.month, c.m);
    EXPECT_EQ(dt.day, c.d);
    EXPECT_EQ(dt.dayOfWeek, c.dayOfWeek) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(dt.hour, c.from.hour);  // the time of day is kept
    EXPECT_EQ(dt.minute, c.from.minute);
    EXPECT_EQ(dt.milliseconds, 0);
  }
  // Counts of 0 or less change nothing, milliseconds included.
  for (int32_t days : {0, -3}) {
    // The nonzero milliseconds matter: a positive count would clear them, so the byte comparison
    // shows that the call returned without touching the record.
    DateTimeRecord dt = Make(2023, 2, 1, 1, 2, 3, 456);
    DateTimeRecord before = dt;
    OS_AddDays(&dt, days);
    EXPECT_EQ(std::memcmp(&dt, &before, sizeof dt), 0);
  }
  OS_AddDays(nullptr, 5);  // must not crash
}

// The calendar against the C library's own (proleptic Gregorian, UTC).
TEST(DateTime, CalendarMatchesLibc) {
  // The range reaches about 2190 years either side of 1970, so negative day numbers are covered.
  // The step of 997 leaves 3 modulo 7, so successive samples fall on different weekdays.
  for (int64_t days = -800000; days <= 800000; days += 997) {
    // Whole days times 86400 give midnight UTC, and gmtime_r applies no time zone or daylight
    // saving that could shift the date.
    time_t t = static_cast<time_t>(days) * 86400;
    tm ref{};
    ASSERT_NE(gmtime_r(&t, &ref), nullptr);
    int32_t y, m, d;
    OS_CivilFromDays(days, &y, &m, &d);
    ASSERT_EQ(y, ref.tm_year + 1900) << days;
    ASSERT_EQ(m, ref.tm_mon + 1) << days;
    ASSERT_EQ(d, ref.tm_mday) << days;
    ASSERT_EQ(OS_DaysFromCivil(y, m, d), days);
    // tm_wday counts from 0 for Sunday, the record from 1.
    ASSERT_EQ(OS_DayOfWeek(y, m, d), ref.tm_wday + 1) << days;
  }
  // OS_AddDays from a fixed start, for many counts.
  const int64_t start = OS_DaysFromCivil(1996, 2, 27);
  for (int32_t n = 1; n < 20000; n += 37) {
    // Starts two days before a leap day and one second before midnight; the kept time of day must
    // not carry into the date.
    DateTimeRecord dt = Make(1996, 2, 27, 23, 59, 59, 999);
    OS_AddDays(&dt, n);
    time_t t = static_cast<time_t>(start + n) * 86400;
    tm ref{};
    gmtime_r(&t, &ref);
    ASSERT_EQ(dt.year, ref.tm_year + 1900) << n;
    ASSERT_EQ(dt.month, ref.tm_mon + 1) << n;
    ASSERT_EQ(dt.day, ref.tm_mday) << n;
    ASSERT_EQ(dt.dayOfWeek, ref.tm_wday + 1) << n;
  }
}

TEST(DateTime, AddDaysStopsAtTheLastRepresentableYear) {
  // 65535 is the largest year the uint16_t field holds. Adding 400 days would reach January 65537,
  // which would wrap to year 1; the result is held at 31 December 65535 instead.
  DateTimeRecord dt = Make(65535, 12, 1);
  OS_AddDays(&dt, 400);
  EXPECT_EQ(dt.year, 65535);
  EXPECT_EQ(dt.month, 12);
  EXPECT_EQ(dt.day, 31);
}

TEST(DateTime, CompareOrdersFieldByField) {
  DateTimeRecord base = Make(2024, 5, 3, 14, 5, 9, 42);
  struct Case {
    DateTimeRecord other;
    int expected;  // compare(base, other)
  } cases[] = {
      {base, 0},
      {Make(2024, 5, 3, 14, 5, 9, 43), -1},  // only the milliseconds differ
      {Make(2024, 5, 3, 14, 5, 9, 41), 1},
      {Make(2025, 1, 1), -1},
      {Make(2024, 5, 3, 14, 5, 10, 0), -1},  // seconds before milliseconds
      {Make(2023, 12, 31, 23, 59, 59, 999), 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OS_CompareDateTime(&base, &c.other), c.expected);
    // Swapping the arguments must flip the sign; an expected 0 stays 0.
    EXPECT_EQ(OS_CompareDateTime(&c.other, &base), -c.expected);
  }
  // With all other fields equal, the weekday decides last: 6 against 7 gives -1.
  DateTimeRecord sameButWeekday = base;
  sameButWeekday.dayOfWeek = static_cast<uint8_t>(base.dayOfWeek + 1);
  EXPECT_EQ(OS_CompareDateTime(&base, &sameButWeekday), -1);
  EXPECT_EQ(OS_CompareDateTime(nullptr, &base), -1);
  EXPECT_EQ(OS_CompareDateTime(&base, nullptr), 1);
  // Two nulls give -1, not 0, so the sign does not flip on swapping here.
  EXPECT_EQ(OS_CompareDateTime(nullptr, nullptr), -1);
}

void FixedClock(DateTimeRecord* out) { *out = Make(2026, 5, 3, 14, 5, 9, 42); }

TEST(DateTime, ClockHookAndTexts) {
  // The hook and the locale are global state, so the old hook is kept and put back at the end.
  OS_ClockProc previous = OS_SetClockProc(FixedClock);
  OS_SetTimeLocale("C");
  DateTimeRecord now{};
  EXPECT_FALSE(OS_GetLocalTime(nullptr));
  ASSERT_TRUE(OS_GetLocalTime(&now));
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.dayOfWeek, 1);  // a Sunday

  char16_t date[kOSDateTextChars], time[kOSDateTextChars];
  OS_GetDateText(date);
  OS_GetTimeText(time);
  EXPECT_EQ(std::u16string(date), u"05/03/26");
  EXPECT_EQ(std::u16string(time), u"14:05");  // without seconds

  DateTimeRecord dt = Make(1999, 12, 31, 23, 59, 58);
  OS_FormatDateTime(time, date, &dt);
  EXPECT_EQ(std::u16string(date), u"12/31/99");
  EXPECT_EQ(std::u16string(time), u"23:59:58");  // with seconds
  OS_FormatDateTime(nullptr, date, &dt);         // one output only
  // Both buffers still hold text from the calls above, so the empty results show that a null
  // record clears them.
  OS_FormatDateTime(time, date, nullptr);
  EXPECT_EQ(date[0], 0);
  EXPECT_EQ(time[0], 0);

  // An unknown locale name falls back to "C" rather than failing.
  OS_SetTimeLocale("xx_NOWHERE.UTF-8");
  OS_GetTimeText(time);
  EXPECT_EQ(std::u16string(time), u"14:05");

  OS_SetTimeLocale(nullptr);
  OS_SetClockProc(previous);
  // Reads the real clock only because the previous hook is back; the year is checked just as a
  // lower bound since it depends on the machine.
  OS_GetLocalTime(&now);
  EXPECT_GE(now.year, 2024);  // the system clock again
}

TEST(DateTime, TextsLeaveTheProcessLocaleAlone) {
  // A null name only queries the locale. The result is copied because a later setlocale call may
  // overwrite the returned string.
  std::string before = std::setlocale(LC_ALL, nullptr);
  OS_SetTimeLocale("C.UTF-8");
  char16_t date[kOSDateTextChars];
  OS_GetDateText(date);
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
  OS_SetTimeLocale(nullptr);
}

}  // namespace
