// dvfmassprops.cpp: mass properties from the tessellation (dvfmassprops.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfmassprops.h"

#include <cmath>

#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

struct V3 {
  double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(V3 a) { return std::sqrt(Dot(a, a)); }

// Coordinates are taken relative to the reference point, so anything summed from them needs `ref`
// added back, as dvfShapeCalcMassProps does for the centre.
V3 Position(const dotCoord* c, const double ref[3]) {
  return {c->point->x - ref[0], c->point->y - ref[1], c->point->z - ref[2]};
}
// The first three attributes are read as the normal without a check, so callers test
// `groupNormals` first.
V3 Normal(const dotCoord* c) { return {c->attr[0], c->attr[1], c->attr[2]}; }
V3 FaceNormal(const dotTriangle* t) { return {t->normal[0], t->normal[1], t->normal[2]}; }

// acos of a value strictly inside (-1, 1); 0 otherwise.
double AcosTerm(double x) { return x > -1.0 && x < 1.0 ? std::acos(x) : 0.0; }

// How far the surface turns along the edge from a to b with the vertex
// normals na, nb: the difference of their angles to the edge.
double Turn(V3 u, V3 na, V3 nb) { return AcosTerm(Dot(u, na)) - AcosTerm(Dot(u, nb)); }

// A body can carry triangles of its own as well as on the faces of its shells; both are added to
// the same sums.
void AddBodies(const dvfShape* shape, uint8_t kind, dvfMassSum* sum) {
  for (const dvfBody* b = shape->bodies; b; b = b->next) {
    if (b->kind != kind) continue;
    dvfMassPropsAddPolyform(b->polyform, sum);
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next)
        for (const dglFace* f = s->faces; f; f = f->next) dvfMassPropsAddPolyform(f->polyform, sum);
  }
}

}  // namespace

void dvfMassPropsAddPolyform(const dotPolyform* polyform, dvfMassSum* sum) {
  if (!polyform) return;
  for (const dotLod* l = polyform->levels; l; l = l->next) {
    if (l->nearDist != 0.0f) continue;
    for (const dotGroup* g = l->groups; g; g = g->next) {
      // Set before the group's triangles are added, because dvfMassPropsAddTriangle sees only the
      // triangle and the sums, not the group it came from.
      sum->groupNormals = (g->vertexKind & kDotAttrNormal) != 0;
      for (const dotTriangle* t = g->triangles; t; t = t->next) dvfMassPropsAddTriangle(sum, t);
    }
  }
}

void dvfMassPropsAddTriangle(dvfMassSum* sum, const dotTriangle* t) {
  const V3 p[3] = {Position(t->c[0], sum->ref), Position(t->c[1], sum->ref),
                   Position(t->c[2], sum->ref)};
  const V3 n = FaceNormal(t);
  const double g = Length(Cross(p[1] - p[0], p[2] - p[0]));
  // The cross product's length is twice the area. A triangle collapsed to a line or point adds
  // nothing, and leaving here keeps it out of the corrections too.
  if (g < 1e-24) return;
  const double a = g / 2;
  const bool wantsArea = sum->flags & 0x1;
  // The centre (0x4) needs the volume as well, since its moments are weighted by it and later
  // divided by it.
  const bool wantsVolume = sum->flags & 0x6;
  double v = 0, c = 0;
  if (wantsArea) sum->area += a;
  if (wantsVolume) {
    // The dot product is the signed distance of the triangle's plane from the reference point, so
    // faces turned towards that point subtract. With area 0.5 in the plane z = 1 and normal (0, 0,
    // 1), this gives 0.5 * 1 / 3 = 1/6.
    v = a * Dot(n, p[0]) / 3;
    sum->volume += v;
  }
  const bool normals = (sum->flags & 0x8) && sum->groupNormals;
  if (normals) {
    // The bulge of a curved surface over each edge whose vertex normals
    // differ: a circular arc turning by `turn` over the edge's length.
    static const int kEdges[3][2] = {{2, 0}, {1, 2}, {0, 1}};
    for (const auto& e : kEdges) {
      const V3 na = Normal(t->c[e[0]]), nb = Normal(t->c[e[1]]);
      if (Dot(na, nb) >= 1) continue;
      const V3 d = p[e[1]] - p[e[0]];
      const double len = Length(d);
      if (len <= 0) continue;
      const double turn = Turn(d * (1 / len), na, nb);
      // A zero turn would make `s` zero, and both corrections divide by it.
      if (turn == 0) continue;
      const double h = turn / 2, s = std::sin(h);
      // h / sin(h) is the ratio of arc to chord. For a quarter turn h is 0.785 and s 0.707, so
      // about 11% of the triangle's area is added; the sign of the turn does not matter.
      if (wantsArea) sum->areaCorrection += (h / s - 1) * a;
      if (wantsVolume) {
        // The segment between arc and chord has the area (h - s * cos(h)) * len * len / (4 * s *
        // s); this is that area times a / (2 * len). It is odd in h, so an edge that bends inwards
        // takes volume away.
        const double cv = (h - s * std::cos(h)) * (a * 0.125 * len) / (s * s);
        sum->volumeCorrection += cv;
        c += cv;
      }
    }
  }
  if (normals && wantsArea) {
    // Across a crease to a neighbour the surface also bends: the strip
    // between the two faces adds area by how much their normals differ.
    for (int i = 2; i >= 0; --i) {
      const dotNeighbour* only = nullptr;
      int count = 0;
      for (const dotNeighbour* nb = t->neighbours; nb; nb = nb->next)
        if (nb->edge == i) only = nb, ++count;
      // An open edge, or one shared by several neighbours, has no single face to compare with and
      // is skipped.
      if (count != 1 || !only->tri) continue;
      const dotTriangle* o = only->tri;
      const V3 on = FaceNormal(o);
      const double cosine = Dot(n, on);
      // The squared sine of the angle between the two faces: 0 when they are coplanar, 1 at a
      // right angle.
      double w = 1 - cosine * cosine;
      if (w <= 1e-6) continue;
      // Corners are matched by the identity of their point, not by coordinates, so a neighbour
      // with its own copy of the point is skipped.
      int k = -1;
      for (int j = 0; j < 3; ++j)
        if (o->c[j]->point == t->c[i]->point) k = j;
      if (k < 0) continue;
      const bool flipped = only->flags & kDotNbrInconsistent;
      // A neighbour wound the other way is stepped through in the opposite direction: from corner
      // 1 the other end is corner 0 normally and corner 2 when flipped.
      const int other = flipped ? (k + 1) % 3 : (k + 2) % 3;
      const V3 start = Position(o->c[k], sum->ref), end = Position(o->c[other], sum->ref);
      const double len = Length(end - start);
      if (len <= 0) continue;
      double turn = Turn((end - start) * (1 / len), Normal(o->c[k]), Normal(o->c[other]));
      if (turn == 0) continue;
      double h = turn / 2;
      // The term below is odd in h, so this sign decides whether the strip adds or subtracts area.
      // The sine must be taken after it.
      if (!(Dot(p[i] - p[(i + 2) % 3], on) > 0)) h = -h;
      if (flipped) w = -w;
      const double s = std::sin(h);
      sum->areaCorrection += (h - std::cos(h) * s) * (len * len * 0.25) / (s * s) * w;
    }
  }
  if (sum->flags & 0x4) {
    // With the reference point as origin and fourth corner, the sum of the three corners is four
    // times the tetrahedron's centroid. The moments therefore hold 4 * volume * centroid.
    const V3 m = p[0] + p[1] + p[2];
    sum->moments[0] += m.x * v, sum->moments[1] += m.y * v, sum->moments[2] += m.z * v;
    if (c != 0) {
      // The bulge lies at the triangle itself, so its volume is placed at the triangle's centroid,
      // m / 3. The factor 4 matches the scale of the moments.
      const double k = c * 4 / 3;
      sum->moments[0] += m.x * k, sum->moments[1] += m.y * k, sum->moments[2] += m.z * k;
    }
  }
}

int dvfShapeCalcMassProps(dvfShape* shape, const dvfMassPropOptions& options) {
  if (!shape) return 0;
  if (options.force) {
    shape->area.set = shape->volume.set = 0;
    for (dvfMassValue& c : shape->centre) c.set = 0;
  }
  dvfMassSum sum{};
  if (!shape->area.set) sum.flags |= 0x1;
  if (!shape->volume.set) sum.flags |= 0x2;
  // The first coordinate stands for all three, which are set and cleared together here.
  if (!shape->centre[0].set) sum.flags |= 0x4;
  if (!sum.flags) return 0;
  // Added after the test for nothing to do, as this bit asks for no result of its own.
  if (options.useNormals) sum.flags |= 0x8;
  const dotOctree* o = shape->octree;
  // An empty box has its minimum above its maximum; the reference point then stays at the origin.
  if (o && o->boxMin[0] <= o->boxMax[0])
    for (int i = 0; i < 3; ++i) sum.ref[i] = (double(o->boxMin[i]) + o->boxMax[i]) / 2;
  // Kept apart because the surface pass below clears bits in `sum.flags`.
  const uint32_t wanted = sum.flags;
  AddBodies(shape, DVF_BODY_SOLID, &sum);
  bool areaOnly = false;
  if ((!shape->bodies || sum.area <= 0) && (wanted & 0x1)) {
    // No solid to measure: surfaces have an area but enclose nothing.
    sum.flags &= ~0x6u;
    AddBodies(shape, DVF_BODY_SURFACE, &sum);
    areaOnly = true;
  }
  const double area = sum.area + sum.areaCorrection;
  const double volume = sum.volume + sum.volumeCorrection;
  if (wanted & 0x1) {
    // The flag depends on the uncorrected area, while the value stored includes the correction and
    // is written even when the flag stays 0.
    shape->area.set = sum.area > 0;
    shape->area.value = area;
  }
  // After a surface pass the shape's volume and centre are left as they were.
  if (areaOnly) return 0;
  if (wanted & 0x2) {
    shape->volume.set = volume > 0;
    shape->volume.value = volume;
  }
  if (wanted & 0x4) {
    // A volume of zero or less, as from triangles facing inwards, leaves the centre unset and
    // avoids dividing by it.
    const bool set = volume > 0;
    for (int i = 0; i < 3; ++i) {
      shape->centre[i].set = set;
      if (set) shape->centre[i].value = sum.ref[i] + sum.moments[i] / (4 * volume);
    }
  }
  return 0;
}
