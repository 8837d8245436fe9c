// Point inversion on NURBS surfaces. The Newton step on the two partial
// derivatives converges fast near the answer but can overshoot on curved
// or degenerate patches; a step that does not bring the point nearer is
// followed by a fixed order of cheaper steps (one parameter at a time,
// rescaled steps, short gradient steps) before a start gives up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "viz/viz_adapters/src/lodex/libdnrb/dnrbfind.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbvec.h"

namespace {

constexpr int kMaxSteps = 100;
// A pure gradient step goes this fraction of the one-parameter Newton step:
// short enough to descend where the linear model is poor.
constexpr double kGradientFraction = 0.1;

struct Result {
  double u, v, point[3], d;
};

// One start's search.
class Search {
 public:
  Search(const dnrbSurface* s, const double P[3], double tol2)
      : s_(s), P_(P), tol2_(tol2), little_(0.0001 * tol2) {
    const dnrbKnotVector* uk = s->uKnots;
    const dnrbKnotVector* vk = s->vKnots;
    u0_ = uk->knots[0], u1_ = uk->knots[uk->knotCount - 1];
    v0_ = vk->knots[0], v1_ = vk->knots[vk->knotCount - 1];
  }

  Result Run(double u, double v) {
    cur_.u = std::clamp(u, u0_, u1_);
    cur_.v = std::clamp(v, v0_, v1_);
    Evaluate(cur_);
    enum { kNewton, kExtrapolate } next = kNewton;
    double lastDu = 0, lastDv = 0, moved[3] = {0, 0, 0};
    for (int step = 0; step < kMaxSteps && !(cur_.d <= tol2_); ++step) {
      Derivatives();
      if (next == kExtrapolate) {
        // Stretch the last good step by how far along it the point still
        // lies: the surface bends less than the linear model thought.
        next = kNewton;
        const double m2 = dnrbDot(moved, moved);
        const double f = m2 > 0 ? dnrbDot(r_, moved) / m2 : 0;
        const bool atEnd = (lastDu != 0 && (cur_.u == u0_ || cur_.u == u1_)) ||
                           (lastDv != 0 && (cur_.v == v0_ || cur_.v == v1_));
        if (std::fabs(f) > 0.01 && !atEnd) {
          const int got = Try(f * lastDu, f * lastDv, moved);
          if (got == kStop) break;
          if (got == kAccepted) {
            lastDu *= f, lastDv *= f;
            continue;
          }
        }
        continue;  // rejected or skipped: a fresh Newton step
      }
      double du, dv;
      bool single;
      if (!NewtonStep(&du, &dv, &single)) break;
      double rejectedMove[3];
      const int got = Try(du, dv, rejectedMove, /*zeroEnds=*/true);
      if (got == kStop || got == kZero) break;
      if (got == kAccepted) {
        memcpy(moved, rejectedMove, sizeof moved);
        lastDu = du, lastDv = dv;
        next = kExtrapolate;
        continue;
      }
      if (!Fallbacks(du, dv, single, rejectedMove)) break;
      next = kNewton;
    }
    return cur_;
  }

 private:
  enum { kAccepted, kRejected, kZero, kStop };

  void Evaluate(Result& r) const {
    dnrbSurfaceEvaluate(s_, r.u, r.v, r.point);
    r.d = dnrbDist2(r.point, P_);
  }

  void Derivatives() {
    double d[4][3];
    dnrbSurfaceDerivatives(s_, cur_.u, cur_.v, 1, d);
    memcpy(Sv_, d[1], sizeof Sv_);
    memcpy(Su_, d[2], sizeof Su_);
    for (int c = 0; c < 3; ++c) r_[c] = P_[c] - cur_.point[c];
    su2_ = dnrbDot(Su_, Su_), sv2_ = dnrbDot(Sv_, Sv_);
    gu_ = dnrbDot(Su_, r_), gv_ = dnrbDot(Sv_, r_);
  }

  // The Gauss-Newton step; false when neither derivative is usable.
  bool NewtonStep(double* du, double* dv, bool* single) const {
    *single = true;
    *du = *dv = 0;
    if (su2_ == 0 && sv2_ == 0) return false;
    if (sv2_ == 0) {
      *du = gu_ / su2_;
      return true;
    }
    if (su2_ == 0) {
      *dv = gv_ / sv2_;
      return true;
    }
    const double uv = dnrbDot(Su_, Sv_);
    const double det = su2_ * sv2_ - uv * uv;
    if (det == 0) {  // parallel derivatives: the more promising one alone
      if (gu_ * gu_ / su2_ >= gv_ * gv_ / sv2_) *du = gu_ / su2_; else *dv = gv_ / sv2_;
      return true;
    }
    *single = false;
    *du = (gu_ * sv2_ - gv_ * uv) / det;
    *dv = (gv_ * su2_ - gu_ * uv) / det;
    return true;
  }

  // Tries the step from the current point: clamped into the knot ranges
  // (shortening it), evaluated, and taken when nearer. `moved` receives
  // the change of the surface point the trial produced.
  int Try(double du, double dv, double moved[3], bool zeroEnds = false) {
    Result trial = cur_;
    trial.u = std::clamp(cur_.u + du, u0_, u1_);
    trial.v = std::clamp(cur_.v + dv, v0_, v1_);
    if (trial.u == cur_.u && trial.v == cur_.v) return zeroEnds ? kZero : kRejected;
    Evaluate(trial);
    for (int c = 0; c < 3; ++c) moved[c] = trial.point[c] - cur_.point[c];
    if (!(trial.d < cur_.d)) return kRejected;
    const double gain = cur_.d - trial.d;
    cur_ = trial;
    if (cur_.d <= tol2_ || gain < little_) return kStop;
    return kAccepted;
  }

  // The fallbacks after a rejected Newton step; true when one was taken.
  bool Fallbacks(double du, double dv, bool single, const double rejectedMove[3]) {
    const bool uFirst = su2_ > 0 && (sv2_ == 0 || gu_ * gu_ / su2_ >= gv_ * gv_ / sv2_);
    const double oneU = su2_ > 0 ? gu_ / su2_ : 0, oneV = sv2_ > 0 ? gv_ / sv2_ : 0;
    const double m2 = dnrbDot(rejectedMove, rejectedMove);
    const double f = m2 > 0 ? dnrbDot(r_, rejectedMove) / m2 : 0;
    double steps[5][2];
    int count = 0;
    if (single) {
      steps[count][0] = f * du, steps[count++][1] = f * dv;
    } else if (uFirst) {
      steps[count][0] = oneU, steps[count++][1] = 0;
    } else {
      steps[count][0] = 0, steps[count++][1] = oneV;
    }
    if (uFirst) {
      steps[count][0] = 0, steps[count++][1] = oneV;
    } else {
      steps[count][0] = oneU, steps[count++][1] = 0;
    }
    if (!single) steps[count][0] = f * du, steps[count++][1] = f * dv;
    const double gU = kGradientFraction * oneU, gV = kGradientFraction * oneV;
    if (uFirst) {
      steps[count][0] = gU, steps[count++][1] = 0;
      steps[count][0] = 0, steps[count++][1] = gV;
    } else {
      steps[count][0] = 0, steps[count++][1] = gV;
      steps[count][0] = gU, steps[count++][1] = 0;
    }
    for (int i = 0; i < count; ++i) {
      double moved[3];
      const int got = Try(steps[i][0], steps[i][1], moved);
      if (got == kAccepted) return true;
      if (got == kStop) return false;
    }
    return false;
  }

  const dnrbSurface* s_;
  const double* P_;
  double tol2_, little_;
  double u0_, u1_, v0_, v1_;
  Result cur_{};
  double Su_[3], Sv_[3], r_[3], su2_ = 0, sv2_ = 0, gu_ = 0, gv_ = 0;
};

}  // namespace

int dnrbSurfaceNearestSamples(dnrbSurface* surface, const double P[3], double starts[4]) {
  if (!surface->samples) surface->samples = dnrbSurfaceSamplesCreate(surface);
  const dnrbSurfaceSamples* g = surface->samples;
  const int rows = g->uCount, cols = g->vCount;
  if (rows == 0 || cols == 0) return 0;
  auto d2 = [&](int i, int j) { return dnrbDist2(g->points + 3 * (static_cast<size_t>(i) * cols + j), P); };
  int bi = 0, bj = 0;
  double best = d2(0, 0);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      if (d2(i, j) < best) best = d2(i, j), bi = i, bj = j;
  starts[0] = g->uParams[bi];
  starts[1] = g->vParams[bj];
  int si = -1, sj = -1;
  double second = 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const double d = d2(i, j);
      if (!(d < 100 * best) || std::abs(i - bi) + std::abs(j - bj) <= 2) continue;
      if (si >= 0 && !(d < second)) continue;
      // A separate valley: the way back to the nearest sample climbs.
      if (!(d < d2((i + bi) / 2, (j + bj) / 2))) continue;
      si = i, sj = j, second = d;
    }
  if (si < 0) return 1;
  starts[2] = g->uParams[si];
  starts[3] = g->vParams[sj];
  return 2;
}

int dnrbSurfaceFindPoint(dnrbSurface* surface, double tolerance, const double* start,
                         const double P[3], double best[2], double bestPoint[3], double* second,
                         double* secondPoint) {
  const double tol2 = tolerance * tolerance;
  double starts[4];
  int count;
  if (start) {
    starts[0] = start[0];
    starts[1] = start[1];
    count = 1;
  } else {
    count = dnrbSurfaceNearestSamples(surface, P, starts);
  }
  if (count == 0) return 0;
  Search search(surface, P, tol2);
  Result found[2] = {};
  for (int i = count - 1; i >= 0; --i) found[i] = search.Run(starts[2 * i], starts[2 * i + 1]);
  const int b = count == 2 && found[1].d < found[0].d ? 1 : 0;
  Result r = found[b];
  int flags = kDnrbFound;
  if (!(r.d <= tol2)) flags |= kDnrbBestFar;
  if (count == 2) {
    const Result& o = found[1 - b];
    // Both starts can run into the same answer; that is not a second one.
    const double du = (surface->uKnots->knots[surface->uKnots->knotCount - 1] -
                       surface->uKnots->knots[0]) * 1e-9;
    const double dv = (surface->vKnots->knots[surface->vKnots->knotCount - 1] -
                       surface->vKnots->knots[0]) * 1e-9;
    const bool same = std::fabs(o.u - r.u) <= du && std::fabs(o.v - r.v) <= dv;
    if (!same && (o.d <= tol2 || o.d <= 1.01 * r.d) && second) {
      flags |= kDnrbFoundSecond;
      if (!(o.d <= tol2)) flags |= kDnrbSecondFar;
      second[0] = o.u;
      second[1] = o.v;
      if (secondPoint) memcpy(secondPoint, o.point, sizeof o.point);
    }
  }
  // On a collapsed row or column the other parameter is free: report the
  // edge and let the caller choose (the start's value when there is one).
  const uint8_t closure = surface->closure;
  const dnrbControlNet* net = surface->net;
  const dnrbKnotVector* uk = surface->uKnots;
  const dnrbKnotVector* vk = surface->vKnots;
  auto nearPole = [&](const double* h) {
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = h[c] / h[3];
    return std::fabs(q[0] - r.point[0]) <= tolerance && std::fabs(q[1] - r.point[1]) <= tolerance &&
           std::fabs(q[2] - r.point[2]) <= tolerance && dnrbDist2(q, r.point) <= tol2;
  };
  const double* first = net->rows[0];
  const double* last = net->rows[net->uCount - 1] + 4 * (net->vCount - 1);
  Result pole = r;
  int poleFlag = 0;
  if ((closure & (kDnrbFirstRowPole | kDnrbFirstColumnPole)) && nearPole(first)) {
    if (closure & kDnrbFirstRowPole) {
      pole.u = uk->knots[uk->order - 1], poleFlag = kDnrbVFree;
      if (start) pole.v = start[1];
    } else {
      pole.v = vk->knots[vk->order - 1], poleFlag = kDnrbUFree;
      if (start) pole.u = start[0];
    }
  } else if ((closure & (kDnrbLastRowPole | kDnrbLastColumnPole)) && nearPole(last)) {
    if (closure & kDnrbLastRowPole) {
      pole.u = uk->knots[uk->knotCount - uk->order], poleFlag = kDnrbVFree;
      if (start) pole.v = start[1];
    } else {
      pole.v = vk->knots[vk->knotCount - vk->order], poleFlag = kDnrbUFree;
      if (start) pole.u = start[0];
    }
  }
  if (poleFlag) {
    flags |= poleFlag;
    dnrbSurfaceEvaluate(surface, pole.u, pole.v, pole.point);
    pole.d = dnrbDist2(pole.point, P);
    if (pole.d <= r.d) {
      r = pole;
      if (r.d <= tol2) flags &= ~kDnrbBestFar;
    } else {
      r.u = pole.u, r.v = pole.v;  // the edge parameters, the nearer point
    }
  }
  best[0] = r.u;
  best[1] = r.v;
  memcpy(bestPoint, r.point, sizeof r.point);
  return flags;
}
