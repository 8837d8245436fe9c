// dotmeshmeasure.h: measures of meshes that share no code with the passes
// they check: signed volume and a sampled two-sided Hausdorff distance.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdot/dotquery.h"

using DotTri = std::array<std::array<double, 3>, 3>;

inline std::vector<DotTri> DotTriangles(dotOctree* o) {
  std::vector<DotTri> out;
  for (dotTriangle* t = dotOctreeFirstTriangle(o, kDotAllLods); t;
       t = dotOctreeNextTriangle(kDotAllLods, t)) {
    DotTri q;
    for (int i = 0; i < 3; ++i) q[i] = {t->c[i]->point->x, t->c[i]->point->y, t->c[i]->point->z};
    out.push_back(q);
  }
  return out;
}

inline double DotSignedVolume(dotOctree* o) {
  double v = 0;
  for (const DotTri& t : DotTriangles(o)) {
    const auto &a = t[0], &b = t[1], &c = t[2];
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
          a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return v;
}

// Squared distance from p to the triangle, by the closest-point regions.
inline double DotPointTriangle2(const std::array<double, 3>& p, const DotTri& t) {
  auto sub = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return std::array<double, 3>{u[0] - v[0], u[1] - v[1], u[2] - v[2]};
  };
  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  const auto &a = t[0], &b = t[1], &c = t[2];
  const auto ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  auto at = [&](double v, double w) {
    const std::array<double, 3> q{a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w,
                                  a[2] + ab[2] * v + ac[2] * w};
    const auto d = sub(p, q);
    return dot(d, d);
  };
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return at(0, 0);
  const auto bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return at(1, 0);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
  const auto cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return at(0, 1);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return at(1 - w, w);
  }
  const double den = 1 / (va + vb + vc);
  return at(vb * den, vc * den);
}

// The largest distance from points sampled on one mesh (a barycentric grid
// of `density` steps per triangle) to the other mesh, taken both ways.
// Triangles whose bounding box lies farther than the nearest found so far
// are skipped (the box distance never exceeds the triangle's), and the
// search starts at the triangle that was nearest to the previous sample,
// so the test stays quick under the sanitizers.
inline double DotHausdorff(dotOctree* a, dotOctree* b, int density) {
  const std::vector<DotTri> ta = DotTriangles(a), tb = DotTriangles(b);
  auto oneWay = [density](const std::vector<DotTri>& from, const std::vector<DotTri>& to) {
    std::vector<std::array<double, 6>> boxes;
    for (const DotTri& q : to) {
      std::array<double, 6> box;
      for (int k = 0; k < 3; ++k) {
        box[size_t(k)] = std::min({q[0][k], q[1][k], q[2][k]});
        box[size_t(k) + 3] = std::max({q[0][k], q[1][k], q[2][k]});
      }
      boxes.push_back(box);
    }
    auto boxDistance2 = [](const std::array<double, 3>& p, const std::array<double, 6>& box) {
      double d2 = 0;
      for (size_t k = 0; k < 3; ++k) {
        const double e = p[k] < box[k] ? box[k] - p[k] : p[k] > box[k + 3] ? p[k] - box[k + 3] : 0.0;
        d2 += e * e;
      }
      return d2;
    };
    double worst = 0;
    size_t hint = 0;
    for (const DotTri& t : from)
      for (int i = 0; i <= density; ++i)
        for (int j = 0; i + j <= density; ++j) {
          const double u = double(i) / density, v = double(j) / density, w = 1 - u - v;
          std::array<double, 3> p;
          for (int k = 0; k < 3; ++k) p[k] = w * t[0][k] + u * t[1][k] + v * t[2][k];
          double best = to.empty() ? 1e300 : DotPointTriangle2(p, to[hint]);
          for (size_t q = 0; q < to.size(); ++q) {
            if (boxDistance2(p, boxes[q]) >= best) continue;
            const double d2 = DotPointTriangle2(p, to[q]);
            if (d2 < best) {
              best = d2;
              hint = q;
            }
          }
          worst = std::max(worst, best);
        }
    return std::sqrt(worst);
  };
  return std::max(oneWay(ta, tb), oneWay(tb, ta));
}
