// ptick.cpp: the ticks of long work (ptick.h).
#include "platform/tick/ptick.h"

#include <pthread.h>
#include <time.h>

namespace {

PTK_TickProc gProc = nullptr;
pthread_t gOwner{};
int32_t gPeriodMs = 20;
thread_local int64_t gNextMs = 0;
uint64_t gRuns = 0;

// The coarse clock (a few milliseconds) is plenty for ticks of tens of
// milliseconds, and costs a fraction of the precise one.
int64_t CoarseMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

PTK_TickProc PTK_SetTickProc(PTK_TickProc proc) {
  const PTK_TickProc old = gProc;
  gProc = proc;
  gOwner = pthread_self();
  return old;
}

int32_t PTK_SetTickPeriod(int32_t ms) {
  const int32_t old = gPeriodMs;
  gPeriodMs = ms < 0 ? 0 : ms;
  gNextMs = 0;
  return old;
}

uint64_t PTK_TickCount() { return gRuns; }

void PTK_TickNow() {
  if (!gProc) return;
  const int64_t now = CoarseMs();
  if (now < gNextMs) return;
  // The procedure serves the thread that installed it (the engine's loop);
  // the same code run on another thread (a host's worker) only counts.
  if (!pthread_equal(pthread_self(), gOwner)) return;
  gNextMs = now + gPeriodMs;
  ++gRuns;
  gProc();
}

void PTK_WorkStart() { gNextMs = CoarseMs() + gPeriodMs; }

void PTK_WorkStartIn(int32_t ms) { gNextMs = CoarseMs() + (ms < 0 ? 0 : ms); }

int64_t PTK_NowMs() { return CoarseMs(); }
