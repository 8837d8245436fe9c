// osdatetime.cpp: local time, date and time texts in the user's locale, and
// calendar arithmetic.
#include "qor_common/osutils/osdatetime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"

namespace {

OS_ClockProc gClockProc = nullptr;

// The locale of date and time texts. A private locale object keeps the
// process-wide locale (and the C library's number formatting) untouched.
std::string gTimeLocaleName;  // empty: the user's environment
locale_t gTimeLocale = nullptr;
bool gTimeLocaleReady = false;

locale_t TimeLocale() {
  if (!gTimeLocaleReady) {
    // "" asks newlocale for the environment's LC_ALL, LC_TIME or LANG.
    gTimeLocale = newlocale(LC_TIME_MASK, gTimeLocaleName.c_str(), nullptr);
    if (!gTimeLocale) gTimeLocale = newlocale(LC_TIME_MASK, "C", nullptr);
    gTimeLocaleReady = true;
  }
  return gTimeLocale;
}

void SystemClock(DateTimeRecord* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  OS_DateTimeFromPosix(now.tv_sec, now.tv_nsec, out);
}

tm ToTm(const DateTimeRecord& dt) {
  tm t{};
  t.tm_year = dt.year - 1900;
  t.tm_mon = dt.month - 1;
  t.tm_mday = dt.day;
  t.tm_hour = dt.hour;
  t.tm_min = dt.minute;
  t.tm_sec = dt.second;
  t.tm_wday = OS_DayOfWeek(dt.year, dt.month, dt.day) - 1;
  t.tm_yday = static_cast<int>(OS_DaysFromCivil(dt.year, dt.month, dt.day) -
                               OS_DaysFromCivil(dt.year, 1, 1));
  t.tm_isdst = -1;
  return t;
}

// Replaces the composite conversions of a locale's time format by their
// parts, so that the seconds can be found and removed.
std::string ExpandTimeFormat(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'T') {
      out += "%H:%M:%S";
      ++p;
    } else if (p[0] == '%' && p[1] == 'r') {
      out += "%I:%M:%S %p";
      ++p;
    } else if (p[0] == '%' && p[1]) {
      out += p[0];
      out += p[1];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The time format without seconds: "%S" goes together with the separator
// in front of it ("%H:%M:%S" becomes "%H:%M").
std::string WithoutSeconds(const std::string& format) {
  std::string out = format;
  size_t at = out.find("%S");
  if (at == std::string::npos) return out;
  size_t from = at;
  if (from > 0 && out[from - 1] != ' ' && !(from >= 2 && out[from - 2] == '%')) --from;
  out.erase(from, at + 2 - from);
  return out;
}

void Strftime(char16_t* out, const std::string& format, const DateTimeRecord& dt) {
  tm t = ToTm(dt);
  char narrow[kOSDateTextChars * 3];
  size_t n = strftime_l(narrow, sizeof narrow, format.c_str(), &t, TimeLocale());
  narrow[n] = 0;
  // The locale's texts are in its own codeset; UTF-8 locales give UTF-8,
  // and "C" gives ASCII, which reads the same.
  std::u16string wide = STR_Utf8ToU16(narrow);
  size_t count = wide.size() < kOSDateTextChars - 1 ? wide.size() : kOSDateTextChars - 1;
  std::memcpy(out, wide.data(), count * sizeof(char16_t));
  out[count] = 0;
}

std::string DateFormat() { return nl_langinfo_l(D_FMT, TimeLocale()); }
std::string TimeFormat() { return ExpandTimeFormat(nl_langinfo_l(T_FMT, TimeLocale())); }

}  // namespace

OS_ClockProc OS_SetClockProc(OS_ClockProc proc) {
  OS_ClockProc previous = gClockProc;
  gClockProc = proc;
  return previous;
}

bool OS_GetLocalTime(DateTimeRecord* out) {
  if (!out) return false;
  (gClockProc ? gClockProc : SystemClock)(out);
  return true;
}

void OS_SetTimeLocale(const char* localeName) {
  if (gTimeLocaleReady && gTimeLocale) freelocale(gTimeLocale);
  gTimeLocale = nullptr;
  gTimeLocaleReady = false;
  gTimeLocaleName = localeName ? localeName : "";
}

void OS_GetDateText(char16_t* out) {
  if (!out) return;
  DateTimeRecord now{};
  OS_GetLocalTime(&now);
  Strftime(out, DateFormat(), now);
}

void OS_GetTimeText(char16_t* out) {
  if (!out) return;
  DateTimeRecord now{};
  OS_GetLocalTime(&now);
  Strftime(out, WithoutSeconds(TimeFormat()), now);
}

void OS_FormatDateTime(char16_t* timeOut, char16_t* dateOut, const DateTimeRecord* dt) {
  if (!dt) {
    if (timeOut) timeOut[0] = 0;
    if (dateOut) dateOut[0] = 0;
    return;
  }
  if (dateOut) Strftime(dateOut, DateFormat(), *dt);
  if (timeOut) Strftime(timeOut, TimeFormat(), *dt);
}

// Days from 1970-01-01 in the proleptic Gregorian calendar, counted in eras
// of 400 years (146,097 days) so that no table and no loop is needed.
int64_t OS_DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;                                   // 0..399
  int64_t mp = (month + 9) % 12;                                 // March = 0
  int64_t doy = (153 * mp + 2) / 5 + day - 1;                    // 0..365
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // 0..146096
  return era * 146097 + doe - 719468;
}

void OS_CivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day) {
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (year) *year = static_cast<int32_t>(y);
  if (month) *month = static_cast<int32_t>(m);
  if (day) *day = static_cast<int32_t>(d);
}

int OS_DayOfWeek(int32_t year, int32_t month, int32_t day) {
  int64_t days = OS_DaysFromCivil(year, month, day);
  // 1970-01-01 was a Thursday (5 in 1 = Sunday ... 7 = Saturday).
  int64_t w = (days + 4) % 7;
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

void OS_AddDays(DateTimeRecord* dt, int32_t days) {
  if (!dt || days <= 0) return;
  int32_t y = 0, m = 0, d = 0;
  OS_CivilFromDays(OS_DaysFromCivil(dt->year, dt->month, dt->day) + days, &y, &m, &d);
  // The record's year is 16 bits; a count that would pass year 65535 stops
  // there rather than wrapping to a year in the past.
  if (y > 65535) {
    y = 65535;
    m = 12;
    d = 31;
  }
  dt->year = static_cast<uint16_t>(y);
  dt->month = static_cast<uint8_t>(m);
  dt->day = static_cast<uint8_t>(d);
  dt->dayOfWeek = static_cast<uint8_t>(OS_DayOfWeek(y, m, d));
  dt->milliseconds = 0;
}

int OS_CompareDateTime(const DateTimeRecord* a, const DateTimeRecord* b) {
  if (!a) return -1;
  if (!b) return 1;
  const int64_t left[] = {a->year, a->month, a->day, a->hour, a->minute, a->second,
                          a->milliseconds, a->dayOfWeek};
  const int64_t right[] = {b->year, b->month, b->day, b->hour, b->minute, b->second,
                           b->milliseconds, b->dayOfWeek};
  for (size_t i = 0; i < sizeof left / sizeof left[0]; ++i) {
    if (left[i] < right[i]) return -1;
    if (left[i] > right[i]) return 1;
  }
  return 0;
}

void OS_DateTimeFromPosix(int64_t seconds, int64_t nanoseconds, DateTimeRecord* out) {
  time_t t = static_cast<time_t>(seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return;
  out->year = static_cast<uint16_t>(local.tm_year + 1900);
  out->month = static_cast<uint8_t>(local.tm_mon + 1);
  out->day = static_cast<uint8_t>(local.tm_mday);
  out->hour = static_cast<uint8_t>(local.tm_hour);
  out->minute = static_cast<uint8_t>(local.tm_min);
  out->second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  out->dayOfWeek = static_cast<uint8_t>(local.tm_wday + 1);
  out->milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
}
