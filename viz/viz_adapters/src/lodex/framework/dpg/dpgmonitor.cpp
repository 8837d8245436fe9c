// The library register: records of monitor names, descriptions, versions
// and trace masks.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"

// Keeps monitor records in one growing array that registration, info and trace calls share by
// index. Registering a name returns its existing record or appends one, and the other calls take
// that index. Registration can move the array, so hold indices across it, not record pointers.
const char dpgReleaseText[] = "QorView 3D library, release 1.0";

namespace {
// The two built-in records live in static storage until the first
// registration moves them into the heap array.
dpgMonitor gBuiltIn[2] = {{nullptr, nullptr, nullptr, 0}, {const_cast<char*>(""), nullptr, nullptr, 0}};
}  // namespace

dpgMonitor* dpgMonitors = gBuiltIn;
int dpgMonitorCount = 2;

int dpgMonitorRegister(const char* name) {
  if (!name) name = "";
  for (int i = 2; i < dpgMonitorCount; ++i)
    if (strcmp(dpgMonitors[i].name, name) == 0) return i;
  if (dpgMonitors == gBuiltIn) {
    auto* heap = static_cast<dpgMonitor*>(dpgCalloc(8, sizeof(dpgMonitor)));
    memcpy(heap, gBuiltIn, sizeof gBuiltIn);
    dpgMonitors = heap;
  } else if (dpgMonitorCount % 8 == 0) {
    // Capacity grows in steps of 8, so a count divisible by 8 means full: at 8 records the array
    // grows to 16 before slot 8 is written.
    dpgMonitors = static_cast<dpgMonitor*>(
        dpgRealloc(dpgMonitors, static_cast<size_t>(dpgMonitorCount + 8) * sizeof(dpgMonitor)));
  }
  dpgMonitor& m = dpgMonitors[dpgMonitorCount];
  m.name = dpgStrdup(name);
  m.description = nullptr;
  m.version = nullptr;
  m.mask = 0;
  return dpgMonitorCount++;
}

void dpgMonitorSetInfo(int index, const char* description, const char* version) {
  if (index < 2 || index >= dpgMonitorCount) return;
  dpgMonitor& m = dpgMonitors[index];
  // Copying before freeing lets a caller pass the record's own texts back in.
  char* d = dpgStrdup(description);
  char* v = dpgStrdup(version);
  free(m.description);
  free(m.version);
  m.description = d;
  m.version = v;
}

void dpgMonitorPrint(int index, uint32_t bit, const char* format, ...) {
  if (!dpgMonitorOn(index, bit)) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  dpgVFormat(text, sizeof text, format, args);
  va_end(args);
  dpgPrintStamped("%s MONITOR:%s: ", dpgProgramName(), dpgMonitors[index].name);
  // Passed as an argument, so a percent sign in the finished text is not formatted again.
  dpgPrint("%s", text);
}
