// oslogtiming.cpp: the five timing marks used to time start-up.
#include <chrono>

#include "qor_common/log/oslog.h"
#include "qor_common/log/oslogprivate.h"

using namespace qor_log;

namespace {

// The time of a mark, in UTC by the calendar's arithmetic: only the time
// between two marks is used, and the C library's conversions (even to UTC)
// read the system's time-zone file at every start for it (seven system
// calls). A mark's start and end keep their 'set' year.
void MarkTime(DateTimeRecord* out) {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  out->year = static_cast<uint16_t>(static_cast<int>(date.year()));
  out->month = static_cast<uint8_t>(static_cast<unsigned>(date.month()));
  out->day = static_cast<uint8_t>(static_cast<unsigned>(date.day()));
  out->hour = static_cast<uint8_t>(time.hours().count());
  out->minute = static_cast<uint8_t>(time.minutes().count());
  out->second = static_cast<uint8_t>(time.seconds().count());
  out->dayOfWeek = static_cast<uint8_t>(weekday{day}.c_encoding() + 1);
  out->milliseconds = static_cast<uint16_t>(time.subseconds().count());
}

int64_t MillisecondsOf(const DateTimeRecord& t) {
  int64_t days = OS_DaysFromCivil(t.year, t.month, t.day);
  return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.milliseconds;
}

}  // namespace

int OS_ClearTimingMark(int slot) {
  if (slot < 0 || slot >= kLogTimingSlots) return -1;
  State().markStart[slot] = DateTimeRecord{};
  State().markEnd[slot] = DateTimeRecord{};
  return kNoErr;
}

int OS_StartTimingMark(int* slot) {
  if (!slot) return -1;
  LogState& s = State();
  for (int i = 0; i < kLogTimingSlots; ++i) {
    if (s.markStart[i].year != 0) continue;
    MarkTime(&s.markStart[i]);
    *slot = i;
    return kNoErr;
  }
  return -1;
}

int OS_EndTimingMark(int slot) {
  if (slot < 0 || slot >= kLogTimingSlots) return -1;
  LogState& s = State();
  if (s.markStart[slot].year == 0) return -1;
  MarkTime(&s.markEnd[slot]);
  int64_t ms = MillisecondsOf(s.markEnd[slot]) - MillisecondsOf(s.markStart[slot]);
  if (ms < 0) ms = 0;  // the wall clock went back
  // A trace: the log refuses it, so the elapsed time reaches no file.
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeTrace, 0, 0, 0, u"%s %02d:%02d:%02d.%03d\r\n",
              u"--------------------------------->", static_cast<int32_t>(ms / 3600000),
              static_cast<int32_t>(ms / 60000 % 60), static_cast<int32_t>(ms / 1000 % 60),
              static_cast<int32_t>(ms % 1000));
  OS_ClearTimingMark(slot);
  return kNoErr;
}
