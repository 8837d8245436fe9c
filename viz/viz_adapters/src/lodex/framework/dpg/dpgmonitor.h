// dpgmonitor.h: the register of the in-house libraries and their traces.
//
// Each library registers its monitor name once at start-up and keeps the
// record index it gets in a global of its own. The low 16 bits of the
// record's mask are the library's trace switches (what each bit means is
// the library's own choice); the option "-vm<name> <flag>" and the adapter
// command "VM" set a mask by name, also before the library registers, and
// the mask stays in force when it does. A trace line is written only when
// its bit is set, headed "<program> MONITOR:<name>: ".
#pragma once

#include <cstdint>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"

struct dpgMonitor {
  char* name;         // the library's monitor name ("dpg", "dfu", ...); owned
  char* description;  // or null; owned
  char* version;      // or null; owned
  uint32_t mask;      // trace switches
};

// Record 0 holds no library, record 1 is the main program's (empty name),
// libraries follow from index 2 in the order of registration. The array
// never shrinks, so an index stays valid for the process.
extern dpgMonitor* dpgMonitors;
extern int dpgMonitorCount;

// The index of the record named `name` (compared exactly, from index 2),
// made with an empty mask when there is none.
int dpgMonitorRegister(const char* name);
// Stores copies of the two texts (either may be null) in the record.
void dpgMonitorSetInfo(int index, const char* description, const char* version);
// True when the record's mask has `bit` (false for index 0).
inline bool dpgMonitorOn(int index, uint32_t bit) {
  return index > 0 && index < dpgMonitorCount && (dpgMonitors[index].mask & bit) != 0;
}
// Writes one trace line of library `index` when its mask has `bit`:
// "<program> MONITOR:<name>: " stamped, then the text.
void dpgMonitorPrint(int index, uint32_t bit, const char* format, ...) DPG_PRINTF(3, 4);

// The release text every in-house library registers as its version.
extern const char dpgReleaseText[];
