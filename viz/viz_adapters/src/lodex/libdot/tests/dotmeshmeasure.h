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

// The triangles of a mesh sorted into a uniform grid of cells about as
// large as the triangles, so that the nearest triangle to a point is found
// by looking at the blocks of cells around it, growing one cell at a time,
// until every cell left lies farther than the nearest triangle found:
// exact, and quick enough for meshes of a million triangles.
struct DotTriangleGrid {
  const std::vector<DotTri>* tris;
  std::vector<std::array<double, 6>> boxes;
  double lo[3], cell;
  int n[3];
  std::vector<std::vector<unsigned>> cells;

  explicit DotTriangleGrid(const std::vector<DotTri>& t) : tris(&t) {
    double hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = 0, hi[k] = 0;
    double size = 0;
    boxes.reserve(t.size());
    for (const DotTri& q : t) {
      std::array<double, 6> box;
      for (int k = 0; k < 3; ++k) {
        box[size_t(k)] = std::min({q[0][k], q[1][k], q[2][k]});
        box[size_t(k) + 3] = std::max({q[0][k], q[1][k], q[2][k]});
        lo[k] = boxes.empty() ? box[size_t(k)] : std::min(lo[k], box[size_t(k)]);
        hi[k] = boxes.empty() ? box[size_t(k) + 3] : std::max(hi[k], box[size_t(k) + 3]);
      }
      size += std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
      boxes.push_back(box);
    }
    cell = t.empty() ? 1 : std::max(size / double(t.size()), 1e-12);
    // At most a few cells per triangle, whatever the shape's proportions.
    for (;;) {
      double total = 1;
      for (int k = 0; k < 3; ++k) {
        n[k] = std::max(1, int(std::ceil((hi[k] - lo[k]) / cell)));
        total *= n[k];
      }
      if (total <= 4.0 * double(t.size()) + 64) break;
      cell *= 1.5;
    }
    cells.resize(size_t(n[0]) * size_t(n[1]) * size_t(n[2]));
    for (unsigned i = 0; i < t.size(); ++i) {
      int a[3], b[3];
      for (int k = 0; k < 3; ++k) {
        a[k] = Index(boxes[i][size_t(k)], k);
        b[k] = Index(boxes[i][size_t(k) + 3], k);
      }
      for (int z = a[2]; z <= b[2]; ++z)
        for (int y = a[1]; y <= b[1]; ++y)
          for (int x = a[0]; x <= b[0]; ++x) cells[Cell(x, y, z)].push_back(i);
    }
  }
  int Index(double v, int k) const {
    return std::clamp(int(std::floor((v - lo[k]) / cell)), 0, n[k] - 1);
  }
  size_t Cell(int x, int y, int z) const {
    return (size_t(z) * size_t(n[1]) + size_t(y)) * size_t(n[0]) + size_t(x);
  }
  void Visit(const std::array<double, 3>& p, size_t c, double* best) const {
    for (unsigned i : cells[c]) {
      const std::array<double, 6>& box = boxes[i];
      double d2 = 0;
      for (size_t k = 0; k < 3; ++k) {
        const double e = p[k] < box[k] ? box[k] - p[k] : p[k] > box[k + 3] ? p[k] - box[k + 3] : 0.0;
        d2 += e * e;
      }
      if (d2 < *best) *best = std::min(*best, DotPointTriangle2(p, (*tris)[i]));
    }
  }
  // The squared distance from p to the nearest triangle (1e300 when none).
  double Nearest2(const std::array<double, 3>& p) const {
    double best = 1e300;
    if (tris->empty()) return best;
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = Index(p[k], k);
    for (int r = 0;; ++r) {
      for (int z = std::max(c[2] - r, 0); z <= std::min(c[2] + r, n[2] - 1); ++z)
        for (int y = std::max(c[1] - r, 0); y <= std::min(c[1] + r, n[1] - 1); ++y) {
          const bool face = z == c[2] - r || z == c[2] + r || y == c[1] - r || y == c[1] + r;
          for (int x = c[0] - r; x <= c[0] + r; x += face || r == 0 ? 1 : 2 * r)
            if (x >= 0 && x < n[0]) Visit(p, Cell(x, y, z), &best);
        }
      // The cells not yet visited lie outside the block of ring r: at
      // least as far as the nearest face of the block that does not
      // already reach the end of the grid.
      double reach = 1e300;
      bool all = true;
      for (int k = 0; k < 3; ++k) {
        if (c[k] - r > 0) reach = std::min(reach, p[k] - (lo[k] + (c[k] - r) * cell)), all = false;
        if (c[k] + r < n[k] - 1) reach = std::min(reach, lo[k] + (c[k] + r + 1) * cell - p[k]), all = false;
      }
      if (all || (reach > 0 && reach * reach >= best)) break;
    }
    return best;
  }
};

// The largest distance from points sampled on one mesh (a barycentric grid
// of `density` steps per triangle) to the other mesh, taken both ways.
inline double DotHausdorff(dotOctree* a, dotOctree* b, int density) {
  const std::vector<DotTri> ta = DotTriangles(a), tb = DotTriangles(b);
  auto oneWay = [density](const std::vector<DotTri>& from, const std::vector<DotTri>& to) {
    const DotTriangleGrid grid(to);
    double worst = 0;
    for (const DotTri& t : from)
      for (int i = 0; i <= density; ++i)
        for (int j = 0; i + j <= density; ++j) {
          const double u = double(i) / density, v = double(j) / density, w = 1 - u - v;
          std::array<double, 3> p;
          for (int k = 0; k < 3; ++k) p[k] = w * t[0][k] + u * t[1][k] + v * t[2][k];
          worst = std::max(worst, grid.Nearest2(p));
        }
    return std::sqrt(worst);
  };
  return std::max(oneWay(ta, tb), oneWay(tb, ta));
}
