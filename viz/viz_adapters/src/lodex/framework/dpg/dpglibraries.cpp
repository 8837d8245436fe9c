// Start-up functions of the in-house libraries.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"

// Starts the libraries depth first, so that a library's record is made after those of the
// libraries it calls for. Each start-up function returns at once when its index word is set, which
// lets shared dependencies be asked for from several places. LIB_Register sets that word as the
// last step of the dependent libraries, and dvconInit is the root from which all the others are
// reached. dpgInit does extra work after registering, and dpgExitHandler undoes the message
// channel's log at exit.
int dpgMonitorIndex = 0;
int dfuMonitorIndex = 0;
int zlibMonitorIndex = 0;
int dvfMonitorIndex = 0;
int dglMonitorIndex = 0;
int drcpMonitorIndex = 0;
int dotMonitorIndex = 0;
int dregMonitorIndex = 0;
int dappMonitorIndex = 0;
int dnrbMonitorIndex = 0;
int dmMonitorIndex = 0;
int dmdMonitorIndex = 0;
int dvconMonitorIndex = 0;
int dglUsePsList = 0;

namespace {
// Registers a library under its name and keeps the index (steps 3 and 4 of
// every start-up; the dependencies were started before).
void LIB_Register(int& index, const char* name, const char* description) {
  // The guards depend on a nonzero index coming back here; the index is also what the next call
  // uses to find the record.
  index = dpgMonitorRegister(name);
  dpgMonitorSetInfo(index, description, dpgReleaseText);
}
}  // namespace

void dpgInit() {
  if (dpgMonitorIndex) return;
  // Placed behind the guard, so the handler is registered once, and ahead of the byte order check,
  // whose fatal error may end the program through std::exit and so run the handler.
  atexit(dpgExitHandler);
  LIB_Register(dpgMonitorIndex, "dpg", "General Utility Library");
  const uint32_t one = 1;
  unsigned char first;
  // Copies the byte at the lowest address: 1 is stored as 01 00 00 00 on a little-endian machine,
  // while a big-endian one would give 0 here.
  memcpy(&first, &one, 1);
  if (first != 1)
    dpgFatal("This machine is defined to be a Little endian machine but doesn't appear to be!\n");
  // Without the variable the system unit keeps its initial value, metres.
  if (const char* unit = getenv("HNVIEW_UNIT")) dpgSetUnitFromText(unit);
  dpgStringTablesInit();
  dpgWorkingDirInit();
  dpgSystemLanguageInit();
}

void dpgExitHandler() {
  // Runs while the log is still open, so messages from the callback can reach it.
  if (dpgMessages.exitCallback) dpgMessages.exitCallback();
  if (dpgMessages.logFile) fclose(dpgMessages.logFile);
  // Cleared so that a message sent later in the exit finds no log instead of a closed stream.
  dpgMessages.logFile = nullptr;
  free(dpgMessages.logName);
  dpgMessages.logName = nullptr;
}

void dfuInit() {
  if (dfuMonitorIndex) return;
  LIB_Register(dfuMonitorIndex, "dfu", "File Utility Library");
  // Registered by hand because LIB_Register would attach this library's release text, whereas this
  // record carries the version zlib reports at run time.
  zlibMonitorIndex = dpgMonitorRegister("zlib");
  dpgMonitorSetInfo(zlibMonitorIndex, "General purpose compression library", zlibVersion());
}

void dvfInit() {
  if (dvfMonitorIndex) return;
  dpgInit();
  drcpInit();
  dglInit();
  // dglInit has already started dapp through dotInit, so this call returns at its guard.
  dappInit();
  dfuInit();
  LIB_Register(dvfMonitorIndex, "dvf", "Assembly Structure Library");
}

void dglInit() {
  if (dglMonitorIndex) return;
  dnrbInit();
  dotInit();
  dregInit();
  dappInit();
  LIB_Register(dglMonitorIndex, "dgl", "Analytical Geometry Library");
  const char* v = getenv("dgl_USE_PSLIST");
  // Base 10 makes "12abc" read as 12 and "0x10" as 0.
  dglUsePsList = v ? static_cast<int>(strtol(v, nullptr, 10)) : 0;
}

void drcpInit() {
  if (drcpMonitorIndex) return;
  dregInit();
  LIB_Register(drcpMonitorIndex, "drcp", "Recipe File Library");
}

void dotInit() {
  if (dotMonitorIndex) return;
  dappInit();
  dmInit();
  LIB_Register(dotMonitorIndex, "dot", "Octree Mesh Library");
}

void dregInit() {
  if (dregMonitorIndex) return;
  LIB_Register(dregMonitorIndex, "dreg", "dregNode utility library");
}

void dappInit() {
  if (dappMonitorIndex) return;
  LIB_Register(dappMonitorIndex, "dapp", "Appearance File Library");
}

void dnrbInit() {
  if (dnrbMonitorIndex) return;
  dmdInit();
  LIB_Register(dnrbMonitorIndex, "dnrb", "NURB Geometry Library");
}

void dmInit() {
  if (dmMonitorIndex) return;
  LIB_Register(dmMonitorIndex, "dm", "Single precision maths library");
}

void dmdInit() {
  if (dmdMonitorIndex) return;
  LIB_Register(dmdMonitorIndex, "dmd", "Double precision maths library");
}

void dvconInit() {
  if (dvconMonitorIndex) return;
  dpgInit();
  dvfInit();
  LIB_Register(dvconMonitorIndex, "dvcon", "Conversion Utility Library");
}
