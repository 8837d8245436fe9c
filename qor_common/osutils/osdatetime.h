// osdatetime.h: local time, its text forms in the user's locale, and
// calendar arithmetic on DateTimeRecord.
//
// The clock is injectable (OS_SetClockProc) so that tests and time stamps in
// logs are deterministic. Texts are made with the user's LC_TIME locale
// through a private locale object: the process-wide locale (and with it the
// numeric formatting of the C library) is never changed.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Local time. Stored as is in files (the table of referenced files), so the
// layout is fixed: 10 bytes, no padding.
struct DateTimeRecord {
  uint16_t year;          // four-digit year; 0 marks an unset record
  uint8_t month;          // 1-12
  uint8_t day;            // 1-31
  uint8_t hour;           // 0-23
  uint8_t minute;         // 0-59
  uint8_t second;         // 0-59
  uint8_t dayOfWeek;      // 1 = Sunday ... 7 = Saturday
  uint16_t milliseconds;  // 0-999
};
static_assert(sizeof(DateTimeRecord) == 10);

// Capacity, in UTF-16 units including the terminator, of date and time texts.
constexpr int kOSDateTextChars = 256;

// Local time now (from the clock hook when one is installed). False, and
// nothing written, for a null record.
bool OS_GetLocalTime(DateTimeRecord* out);

// Local time of a POSIX time (seconds and nanoseconds since 1970 UTC), as
// file times and the system clock give it. A leap second reads as 59. Leaves
// *out unchanged when the time cannot be converted.
void OS_DateTimeFromPosix(int64_t seconds, int64_t nanoseconds, DateTimeRecord* out);

// Clock hook: fills the record with "now". Null restores the system clock.
// Returns the previous hook.
using OS_ClockProc = void (*)(DateTimeRecord* out);
OS_ClockProc OS_SetClockProc(OS_ClockProc proc);

// Today's date in the short date format, and the time now without seconds,
// each into a buffer of kOSDateTextChars units. Null buffers are ignored.
void OS_GetDateText(char16_t* out);
void OS_GetTimeText(char16_t* out);

// The date of dt in the user's short date format (into dateOut) and its time
// in the user's time format with seconds (into timeOut). Either output may
// be null; each holds at most kOSDateTextChars units. A null dt writes empty
// texts.
void OS_FormatDateTime(char16_t* timeOut, char16_t* dateOut, const DateTimeRecord* dt);

// Names the locale used for date and time texts ("C", "de_DE.UTF-8"); null
// or empty goes back to the user's environment (LC_ALL, LC_TIME, LANG). An
// unknown name falls back to "C". For tests and a configured language.
void OS_SetTimeLocale(const char* localeName);

// Adds days whole days to dt by calendar arithmetic (the time of day is
// kept); the day of week is recomputed and the milliseconds become 0. A
// count of 0 or less, or a null dt, changes nothing.
void OS_AddDays(DateTimeRecord* dt, int32_t days);

// -1 when a is earlier than b or a is null; 1 when a is later or b is null;
// 0 when equal (both null gives -1). Compares year, month, day, hour, minute,
// second, milliseconds, then day of week.
int OS_CompareDateTime(const DateTimeRecord* a, const DateTimeRecord* b);

// Day of week (1 = Sunday ... 7 = Saturday) of a proleptic Gregorian date.
int OS_DayOfWeek(int32_t year, int32_t month, int32_t day);

// Days from 1970-01-01 to the given proleptic Gregorian date (negative
// before it), and back. Month 1-12; day 1-31.
int64_t OS_DaysFromCivil(int32_t year, int32_t month, int32_t day);
void OS_CivilFromDays(int64_t days, int32_t* year, int32_t* month, int32_t* day);
