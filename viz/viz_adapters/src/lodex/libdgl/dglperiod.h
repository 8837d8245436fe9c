// dglperiod.h: moving a parameter of a closed direction by whole periods.
//
// Angles from atan2 and parameters found on periodic NURBS come back in one
// turn; callers want them in the turn of a hint, a neighbouring sample or a
// range. The number of turns is worked out with one division, never by
// stepping a turn at a time: a parameter far from its reference (a damaged
// file's range, a hint from a distant turn) then costs no more than a near
// one, and one so large that adding a period no longer changes it cannot
// keep a loop going for ever. A non-finite difference or a period that is not
// positive leaves the value as it came.
#pragma once

#include <cmath>

// x moved by whole periods until |x - reference| <= reach, taking the first
// such copy met from the side x lies on (a value above ends, up to rounding,
// in (reach - period, reach] of the reference, one below in
// [-reach, period - reach)). reach is at least half the period.
inline double dglWrapWithin(double x, double reference, double period, double reach) {
  const double d = x - reference;
  if (!(period > 0) || !std::isfinite(d) || !std::isfinite(period)) return x;
  if (d > reach)
    x -= std::ceil((d - reach) / period) * period;
  else if (d < -reach)
    x += std::ceil((-reach - d) / period) * period;
  else
    return x;
  // The division can round across a whole number: one turn back in.
  if (x - reference > reach) x -= period;
  else if (x - reference < -reach) x += period;
  return x;
}

// x moved by whole periods into [lo, hi], the range of one period (up to
// rounding, a value below ends in [lo, hi), one above in (lo, hi]).
inline double dglWrapInto(double x, double lo, double hi) {
  const double period = hi - lo;
  if (!(period > 0) || !std::isfinite(x) || !std::isfinite(period)) return x;
  if (x < lo)
    x += std::ceil((lo - x) / period) * period;
  else if (x > hi)
    x -= std::ceil((x - hi) / period) * period;
  else
    return x;
  if (x > hi) x -= period;
  else if (x < lo) x += period;
  return x;
}
