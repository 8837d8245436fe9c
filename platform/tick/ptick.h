// ptick.h: the ticks of long work on the user-interface thread.
//
// The engine serves every control on one thread. Work that may run long
// there (a walk over every object of a large drawing, the rows of a large
// picture, a draw) calls PTK_Tick between its steps. Once such work has run
// for a tick period, the installed procedure runs every period (the engine
// answers its other controls' requests busy there, and tells the asking
// control how far it is), so that no control waits on the thread longer
// than a period and a step, whatever the work is. The loop marks the start
// of each piece of work it runs (PTK_WorkStart), so that work shorter than
// a period never ticks.
//
// PTK_Tick reads the clock only at every 64th call, so that a walk may call
// it for each object at the cost of a counter; a step that takes long on
// its own (a row of a large picture) calls PTK_TickNow, which reads it
// every time. Without a procedure installed both only count.
//
// The counter and the clock marks are each thread's own; the procedure is
// one for the process and runs only on the thread that installed it.
#pragma once

#include <cstdint>

using PTK_TickProc = void (*)();

// Installs the procedure (null: none); answers the one before.
PTK_TickProc PTK_SetTickProc(PTK_TickProc proc);

// The period in milliseconds (20 at the start; 0 runs the procedure at
// every look at the clock, for tests). Answers the one before.
int32_t PTK_SetTickPeriod(int32_t ms);

// How many times the procedure has run (tests).
uint64_t PTK_TickCount();

// Looks at the clock; runs the procedure when a period has passed.
void PTK_TickNow();

// New work starts now: the first tick is due a period later.
void PTK_WorkStart();
// The same with the first tick due `ms` from now: work that bounds its own
// steps (a draw in slices) holds the ticks back for a step's length.
void PTK_WorkStartIn(int32_t ms);
// The coarse monotonic clock the ticks read, in milliseconds.
int64_t PTK_NowMs();

inline thread_local uint32_t gPtkCalls = 0;
inline void PTK_Tick() {
  if ((++gPtkCalls & 63) == 0) PTK_TickNow();
}
