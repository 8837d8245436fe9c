// dvfbrepfixtures.h: B-rep bodies built directly in a node's shape, as a
// reader of analytic files leaves them: faces with surfaces and boundary
// loops and no tessellation. Shared by the preparation tests and the
// import path's tests.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglloopedges.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace dvfbrep_fixtures {

// A loop of parameter-space lines through the (u, v) points.
inline dglLoop* Loop(const std::vector<std::array<double, 2>>& uv) {
  dglLoop* l = dglLoopCreate();
  for (size_t i = 0; i + 1 < uv.size(); ++i) {
    const double a[3] = {uv[i][0], uv[i][1], 0};
    const double d[3] = {uv[i + 1][0] - uv[i][0], uv[i + 1][1] - uv[i][1], 0};
    dglLoopAddCoedge(l, dglCoedgeCreateOnEdge(nullptr, 1, dglCurveCreateLine(a, d)));
  }
  return l;
}

// A face on the surface bounded by one loop through the (u, v) points (the
// last equal to the first).
inline dglFace* AddFace(dglShell* shell, dglSurface* surface,
                        const std::vector<std::array<double, 2>>& uv) {
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, surface);
  dglFaceAddLoop(f, Loop(uv));
  dglShellAddFace(shell, f);
  return f;
}

inline dglShell* NewShell(dvfShape* shape, uint8_t kind, int32_t id) {
  dvfBody* body = dvfShapeGetCreateBody(shape, kind, id, nullptr);
  dglRegion* region = dvfBodyGetCreateRegion(body, 0);
  dglShell* shell = dglShellCreate();
  dglRegionAddShell(region, shell);
  return shell;
}

// A closed box from `lo` with edge lengths `size`, six planes with their
// normals outward, in a body of the kind.
inline dglShell* AddBox(dvfShape* shape, const double lo[3], const double size[3],
                        uint8_t kind = DVF_BODY_SOLID, int32_t id = 1) {
  dglShell* shell = NewShell(shape, kind, id);
  // Per face: the corner, the u and v axes (u x v points outward).
  struct Side {
    int corner[3];
    int u, v;
  };
  const Side sides[6] = {{{0, 0, 0}, 1, 0}, {{0, 0, 1}, 0, 1}, {{0, 0, 0}, 0, 2},
                         {{0, 1, 0}, 2, 0}, {{0, 0, 0}, 2, 1}, {{1, 0, 0}, 1, 2}};
  for (const Side& s : sides) {
    double o[3], x[3] = {0, 0, 0}, y[3] = {0, 0, 0}, z[3];
    for (int a = 0; a < 3; ++a) o[a] = lo[a] + s.corner[a] * size[a];
    x[s.u] = 1;
    y[s.v] = 1;
    z[0] = x[1] * y[2] - x[2] * y[1];
    z[1] = x[2] * y[0] - x[0] * y[2];
    z[2] = x[0] * y[1] - x[1] * y[0];
    const double w = size[s.u], h = size[s.v];
    AddFace(shell, dglSurfaceCreatePlane(o, x, y, z), {{0, 0}, {w, 0}, {w, h}, {0, h}, {0, 0}});
  }
  return shell;
}

// The side of a cylinder of the radius and height about the z axis through
// `base`, one face joined across its seam.
inline dglFace* AddCylinder(dvfShape* shape, const double base[3], double radius, double height,
                            int32_t id = 2) {
  constexpr double kPi = 3.141592653589793;
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  dglShell* shell = NewShell(shape, DVF_BODY_SURFACE, id);
  dglFace* f = dglFaceCreate();
  dglFaceSetSurface(f, dglSurfaceCreateCylinder(base, x, y, z, radius, height));
  // The two rims, each run round once.
  dglFaceAddLoop(f, Loop({{0, 0}, {kPi, 0}, {2 * kPi, 0}}));
  dglFaceAddLoop(f, Loop({{2 * kPi, 1}, {kPi, 1}, {0, 1}}));
  dglFaceGenerateLoopEdges(f);
  dglShellAddFace(shell, f);
  return f;
}

}  // namespace dvfbrep_fixtures
