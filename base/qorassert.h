// qorassert.h: invariants.
//
// QOR_ASSERT(condition) states something the code relies on and that no
// input can make false; a false one is a fault of ours. It is checked in the
// debug and sanitizer builds (which CI runs): a failure prints the condition,
// file and line to stderr and aborts there, so the fault shows where it
// happens. Release builds compile the condition but never evaluate it.
//
// Not for input checks: bad input from files, peers or callers gets a status.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(QOR_ASSERTS)
#define QOR_ASSERTS_ON 1
#else
#define QOR_ASSERTS_ON 0
#endif

[[noreturn]] inline void qor_AssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
  std::abort();
}

#if QOR_ASSERTS_ON
#define QOR_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : qor_AssertFailed(#condition, __FILE__, __LINE__))
#else
#define QOR_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif
