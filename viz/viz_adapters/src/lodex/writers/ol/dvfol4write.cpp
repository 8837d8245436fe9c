// dvfol4write.cpp: the OL v4 shape writer (see dvfol4write.h).
#include "viz/viz_adapters/src/lodex/writers/ol/dvfol4write.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglcurve.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglsurface.h"
#include "viz/viz_adapters/src/lodex/libdnrb/dnrbmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotnormals.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwgzip.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"

namespace {

// Keyword indexes (the binary codes) the writer uses.
enum : int {
  // These values go into binary files as single bytes, so changing one changes the format. Each
  // constant needs a row in kKeywords, which supplies its text name.
  K_SOLID = 1, K_END_SOLID = 9, K_COLOR = 10, K_LINE = 11, K_ARC = 12, K_ELLIPSE = 13, K_END1 = 15,
  K_END2 = 16, K_DIRECTION = 17, K_SIZE = 18, K_MEASURE_UNIT = 19, K_FACE_SET = 20, K_VERTEX_ARRAY = 21,
  K_NORMAL_ARRAY = 22, K_POLYGON_ARRAY = 23, K_END_FACE_SET = 24, K_NURB_CURVE = 26, K_END_NURB_CURVE = 27,
  K_FACE = 28, K_END_FACE = 29, K_NURB_SURFACE = 30, K_END_NURB_SURFACE = 31, K_LOOP2D = 32, K_END_LOOP2D = 33,
  K_PLANE = 34, K_CYLINDER = 35, K_CONE = 36, K_SPHERE = 37, K_PS_NURBC = 39, K_END_PS_NURBC = 40,
  K_POLYLINE = 43, K_END_POLYLINE = 44, K_END_LINE = 45, K_END_ARC = 46, K_END_ELLIPSE = 47, K_END_PLANE = 48,
  K_END_CYLINDER = 49, K_END_CONE = 50, K_END_SPHERE = 51, K_QUILT = 53, K_END_QUILT = 54,
  K_OUTER_LOOP2D = 57, K_LAYERDEF = 60, K_LAYERINDEX = 61, K_DATUMOBJ = 62, K_ENDDATUM = 68,
  K_CONTROL_POINTS = 69, K_DEGREE = 70, K_DEGREE_U = 71, K_DEGREE_V = 72, K_NON_RATIONAL = 73, K_RATIONAL = 74,
  K_KNOTS = 75, K_KNOTS_U = 76, K_KNOTS_V = 77, K_BOUNDS = 78, K_UVMIN = 79, K_UVMAX = 80,
};

// Ties a binary code to its text spelling; indent is the number of spaces put before the name in
// text output.
struct OL4_Keyword {
  int index;
  const char* name;
  int indent;
};

// Searched by index, so row order is free except for the first row, which OL4_Find returns when
// nothing matches.
const OL4_Keyword kKeywords[] = {
    {K_SOLID, "Solid", 0}, {K_END_SOLID, "EndSolid", 0}, {K_COLOR, "color", 0}, {K_LINE, "Line", 0},
    {K_ARC, "Arc", 0}, {K_ELLIPSE, "Ellipse", 0}, {K_END1, "End1", 1}, {K_END2, "End2", 1},
    {K_DIRECTION, "Direction", 1}, {K_SIZE, "Size", 1}, {K_MEASURE_UNIT, "Measure_Unit", 0},
    {K_FACE_SET, "FaceSet", 0}, {K_VERTEX_ARRAY, "Vertex_Array", 0}, {K_NORMAL_ARRAY, "Normal_Array", 0},
    {K_POLYGON_ARRAY, "Polygon_Array", 0}, {K_END_FACE_SET, "EndFaceSet", 0}, {K_NURB_CURVE, "Nurb_Curve", 0},
    {K_END_NURB_CURVE, "EndNurb_Curve", 0}, {K_FACE, "Face", 0}, {K_END_FACE, "EndFace", 0},
    {K_NURB_SURFACE, "Nurb_Surface", 0}, {K_END_NURB_SURFACE, "EndNurb_Surface", 0}, {K_LOOP2D, "Loop2D", 0},
    {K_END_LOOP2D, "EndLoop2D", 0}, {K_PLANE, "Plane", 0}, {K_CYLINDER, "Cylinder", 0}, {K_CONE, "Cone", 0},
    {K_SPHERE, "Sphere", 0}, {K_PS_NURBC, "PS_Nurbc", 0}, {K_END_PS_NURBC, "EndPS_Nurbc", 0},
    {K_POLYLINE, "Polyline", 0}, {K_END_POLYLINE, "EndPolyline", 0}, {K_END_LINE, "EndLine", 0},
    {K_END_ARC, "EndArc", 0}, {K_END_ELLIPSE, "EndEllipse", 0}, {K_END_PLANE, "EndPlane", 0},
    {K_END_CYLINDER, "EndCylinder", 0}, {K_END_CONE, "EndCone", 0}, {K_END_SPHERE, "EndSphere", 0},
    {K_QUILT, "Quilt", 0}, {K_END_QUILT, "EndQuilt", 0}, {K_OUTER_LOOP2D, "OuterLoop2D", 0},
    {K_LAYERDEF, "LAYERDEF", 0}, {K_LAYERINDEX, "LAYERINDEX", 0}, {K_DATUMOBJ, "DATUMOBJ", 0},
    {K_ENDDATUM, "ENDDATUM", 0}, {K_CONTROL_POINTS, "Control_Points", 1}, {K_DEGREE, "Degree", 1},
    {K_DEGREE_U, "Degree_U", 1}, {K_DEGREE_V, "Degree_V", 1}, {K_NON_RATIONAL, "Non_Rational", 1},
    {K_RATIONAL, "Rational", 1}, {K_KNOTS, "Knots", 1}, {K_KNOTS_U, "Knots_U", 1}, {K_KNOTS_V, "Knots_V", 1},
    {K_BOUNDS, "Bounds", 1}, {K_UVMIN, "UVmin", 1}, {K_UVMAX, "UVmax", 1},
};

const OL4_Keyword& OL4_Find(int index) {
  for (const OL4_Keyword& k : kKeywords)
    if (k.index == index) return k;
  // An unlisted index yields the Solid row rather than an error, so a forgotten table entry shows
  // up as a stray "Solid" in text output.
  return kKeywords[0];
}

// Knots are written at most this many to a line.
constexpr int kKnotsPerLine = 10;
// Colour of objects without a material.
const float kDefaultColour[3] = {0.8f, 0.8f, 0.8f};

// Only the presence of the variable counts: setting it to 0 or to an empty value still turns the
// option on.
bool OL4_Env(const char* name) {
  return std::getenv(name) != nullptr;
}

// Collects the whole output in memory and hides the text/binary difference behind small emitters.
// The record functions below call the same emitters in the same order for both forms, so a change
// in call order alters both. Colour state and the layer table last for one shape.
struct OL4_Writer {
  const dvfFile* conversion;
  dvfShape* shape;
  dvfOL4Options options;
  std::string out;
  // The first colour passed to Colour is kept even when no record results; OL4_Body uses it later
  // for edge lists, which take no appearance of their own here.
  bool haveFirst = false;
  float first[3] = {0, 0, 0};
  // The last colour written, used to drop repeats. It starts with a negative red, so an ordinary
  // first colour never matches and is written.
  float last[3] = {-1, 0, 0};
  // Position in this vector is the layer index written to the file. The strings are borrowed from
  // the attribute lists, so those must outlive the writer.
  std::vector<const char*> layers;
  // When set, a NURBS copy follows each line, conic and partial polyline that was written in its
  // own form.
  bool curveToNurbs = false;
  // When set, a 3D composite is followed by one NURBS curve covering all of it, in addition to its
  // members.
  bool compositeToNurbs = false;

  bool binary() const { return options.binary; }

  void Byte(int v) { out.push_back(static_cast<char>(v)); }
  // Written low byte first whatever the host's byte order: 258 becomes 02 01 00 00. The unsigned
  // cast keeps the shifts well defined for negative values.
  void Int(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(u >> (8 * i)));
  }
  // Narrows to single precision, then sends the bit pattern through Int so that floats share its
  // byte order.
  void Float(double v) {
    const float f = static_cast<float>(v);
    uint32_t u;
    memcpy(&u, &f, 4);
    Int(static_cast<int32_t>(u));
  }
  void Indent(int code) { out.append(static_cast<size_t>(OL4_Find(code).indent), ' '); }

  // The keyword alone on its line, or its index byte.
  void Keyword(int code) {
    // In binary the indent and name vanish and only the code remains, so a reader there depends on
    // the exact sequence of records.
    if (binary()) return Byte(code);
    Indent(code);
    dwAppendf(&out, "%s\n", OL4_Find(code).name);
  }
  // The keyword opening a line of values; nothing in binary.
  void Prefix(int code) {
    // Text mode leaves the line open on purpose; the Values or Ints call that must follow supplies
    // the separating space and the newline.
    if (binary()) return;
    Indent(code);
    out += OL4_Find(code).name;
  }
  // "Keyword n", or the integer alone.
  void WithInt(int code, int32_t n) {
    // Unlike Keyword and WithSize, the code itself is not written in binary, so the integer is
    // recognised only by its position in the record.
    if (binary()) return Int(n);
    Indent(code);
    dwAppendf(&out, "%s %d\n", OL4_Find(code).name, n);
  }
  // The keyword and " Size n" on the next line, or its byte and the size.
  void WithSize(int code, int32_t n) {
    if (binary()) {
      Byte(code);
      return Int(n);
    }
    Keyword(code);
    dwAppendf(&out, " %s %d\n", OL4_Find(K_SIZE).name, n);
  }
  // A line of values.
  void Values(int n, const double* v) {
    // No count is written in either form, so the reader must know n from the record type or from
    // an earlier size. An n of 0 gives just a newline in text and nothing in binary.
    for (int i = 0; i < n; ++i) {
      if (binary()) Float(v[i]);
      else dwAppendf(&out, " %f", dwPrintable(v[i]));
    }
    if (!binary()) out += "\n";
  }
  void Ints(int n, const int32_t* v) {
    for (int i = 0; i < n; ++i) {
      if (binary()) Int(v[i]);
      else dwAppendf(&out, " %d", v[i]);
    }
    if (!binary()) out += "\n";
  }
  void Rational(bool rational) {
    // Binary stores a full four-byte flag here, not the keyword byte that text mode's name would
    // suggest.
    if (binary()) return Int(rational ? 1 : 0);
    Keyword(rational ? K_RATIONAL : K_NON_RATIONAL);
  }

  void Colour(const float c[3]) {
    // Recorded before the repeat check, so the first colour is remembered whatever happens next.
    if (!haveFirst) {
      std::copy(c, c + 3, first);
      haveFirst = true;
    }
    // Exact comparison: consecutive objects of the same colour share one record, and the colour
    // stays in force until another is written. Anything that writes a colour without updating last
    // would break this.
    if (std::equal(c, c + 3, last)) return;
    std::copy(c, c + 3, last);
    if (binary()) {
      Byte(K_COLOR);
      for (int i = 0; i < 3; ++i) Float(c[i]);
      return;
    }
    dwAppendf(&out, "color %f %f %f\n", c[0], c[1], c[2]);
  }
  void Colour(const dappAppearance* a) {
    // A missing appearance and an appearance without a material both fall back to the default
    // grey; otherwise the ambient colour is the one used.
    Colour(a && a->material ? a->material->ambient : kDefaultColour);
  }
};

// ---- layers -----------------------------------------------------------------------

// The object's "Layer" values, last to first.
std::vector<const char*> OL4_LayerValues(const dvfAttributeList* list) {
  std::vector<const char*> v;
  const dvfAttribute* a = dvfAttributeListFindByName(list, "Layer");
  // An object may carry several layer values; without the attribute the result is empty and
  // callers write nothing.
  if (a)
    for (int32_t i = a->count - 1; i >= 0; --i) v.push_back(a->values[i]);
  return v;
}

// Builds the layer table and writes its definitions. It must run before any body, because
// OL4_LayerReferences can only refer to layers already in the table.
void OL4_LayerDefinitions(OL4_Writer* w) {
  // If the "Layer" symbol lookup gives nothing, the table stays empty and later references write
  // nothing either.
  if (!dpgSymbolGetCreate("Layer", false)) return;
  auto collect = [&](const dvfAttributeList* list) {
    // Values are compared as pointers, not as text, both here and in OL4_LayerReferences. The
    // first occurrence fixes the layer's index.
    for (const char* value : OL4_LayerValues(list))
      if (std::find(w->layers.begin(), w->layers.end(), value) == w->layers.end()) w->layers.push_back(value);
  };
  const std::vector<dvfBody*> bodies = dvfOLBodies(w->shape);
  // Body layers are collected in a pass of their own, so they get lower indexes than layers found
  // only on curve lists or faces.
  for (const dvfBody* b : bodies) collect(&b->attributes);
  for (const dvfBody* b : bodies)
    for (dglRegion* r : dvfOLRegions(b))
      for (dglShell* s : dvfOLShells(r)) {
        for (const dglCurveList* l = s->curveLists; l; l = l->next) collect(&l->attributes);
        for (const dglFace* f = s->faces; f; f = f->next) collect(&f->attributes);
      }
  for (const char* layer : w->layers) {
    std::string name = layer;
    // Only the written copy gets underscores; the table keeps the original pointer so that lookups
    // still match.
    std::replace(name.begin(), name.end(), ' ', '_');
    if (w->binary()) {
      w->Byte(K_LAYERDEF);
      // The length includes the terminating zero byte written below: "My Layer" becomes "My_Layer"
      // and is stored with length 9.
      w->Int(static_cast<int32_t>(name.size() + 1));
      w->out += name;
      w->Byte(0);
    } else {
      w->out += "LAYERDEF " + name + "\n";
    }
  }
}

void OL4_LayerReferences(OL4_Writer* w, const dvfAttributeList* list) {
  for (const char* value : OL4_LayerValues(list)) {
    auto at = std::find(w->layers.begin(), w->layers.end(), value);
    // A value that was never collected is skipped, so no index is written without a definition.
    if (at == w->layers.end()) continue;
    // Zero-based position, matching the order in which the definitions were written.
    const int32_t index = static_cast<int32_t>(at - w->layers.begin());
    if (w->binary()) {
      w->Byte(K_LAYERINDEX);
      w->Int(index);
    } else {
      dwAppendf(&w->out, "LAYERINDEX %d\n", index);
    }
  }
}

// ---- facet sets ---------------------------------------------------------------------

void OL4_FacetSets(OL4_Writer* w, const dotPolyform* polyform, const dvfAttributeList* layers) {
  if (!polyform) return;
  for (const dotLod* level = polyform->levels; level; level = level->next) {
    // Only levels whose near distance is zero are written, which leaves out the levels that start
    // further away.
    if (level->nearDist != 0) continue;
    std::vector<const dotGroup*> groups;
    for (const dotGroup* g = level->groups; g; g = g->next) groups.push_back(g);
    // The list is walked from its head and then turned round, so groups come out last to first;
    // the triangles below get the same treatment.
    std::reverse(groups.begin(), groups.end());
    for (const dotGroup* g : groups) {
      std::vector<const dotTriangle*> tris;
      for (const dotTriangle* t = g->triangles; t; t = t->next) tris.push_back(t);
      // Checked before the colour and keyword, so an empty group leaves no trace in the output.
      if (tris.empty()) continue;
      std::reverse(tris.begin(), tris.end());
      w->Colour(g->appearance);
      w->Keyword(K_FACE_SET);
      OL4_LayerReferences(w, layers);
      // Maps each coordinate object to its one-based number in order of first use. Sharing goes by
      // pointer: two coordinates at the same position but held in separate objects stay separate
      // vertices.
      std::unordered_map<const dotCoord*, int32_t> number;
      std::vector<const dotCoord*> vertices;
      for (const dotTriangle* t : tris)
        for (const dotCoord* c : t->c)
          if (number.emplace(c, static_cast<int32_t>(vertices.size()) + 1).second) vertices.push_back(c);
      w->WithSize(K_VERTEX_ARRAY, static_cast<int32_t>(vertices.size()));
      for (const dotCoord* c : vertices) {
        const double p[3] = {c->point->x, c->point->y, c->point->z};
        w->Values(3, p);
      }
      // The normal array must run parallel to the vertex array, so it has one entry for each
      // vertex, in the same order.
      if (g->vertexKind & kDotAttrNormal) {
        w->WithSize(K_NORMAL_ARRAY, static_cast<int32_t>(vertices.size()));
        for (const dotCoord* c : vertices) {
          // A vertex that has no normal, or that also carries a colour, gets the placeholder (0,
          // 0, 1) instead of its attributes, which keeps the two arrays the same length.
          const bool has = (c->attributes & kDotAttrNormal) && !(c->attributes & kDotAttrColour);
          const double n[3] = {has ? c->attr[0] : 0.0, has ? c->attr[1] : 0.0, has ? c->attr[2] : 1.0};
          w->Values(3, n);
        }
      }
      w->WithSize(K_POLYGON_ARRAY, static_cast<int32_t>(tris.size()));
      for (const dotTriangle* t : tris) {
        // Indexes become zero-based and the second and third corners trade places, which flips the
        // winding relative to the stored triangle. Corners numbered 1, 2, 3 are written as 0, 2,
        // 1.
        const int32_t ix[3] = {number[t->c[0]] - 1, number[t->c[2]] - 1, number[t->c[1]] - 1};
        w->Ints(3, ix);
      }
      w->Keyword(K_END_FACE_SET);
    }
  }
}

// ---- curves --------------------------------------------------------------------------

double OL4_Length(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void OL4_Unit(const double v[3], double out[3]) {
  // A zero vector gives zeros instead of dividing by zero; OL4_Frame then rejects it, because the
  // dot product falls below its threshold.
  const double l = OL4_Length(v);
  for (int i = 0; i < 3; ++i) out[i] = l > 0 ? v[i] / l : 0;
}

// Right-handed frame of the unit axes; with `circular` the sections are
// circles (|x| and |y| agree), with `sphere` also |x| and |z|.
bool OL4_Frame(const double x[3], const double y[3], const double z[3], bool circular, bool sphere) {
  double ux[3], uy[3], uz[3];
  OL4_Unit(x, ux);
  OL4_Unit(y, uy);
  OL4_Unit(z, uz);
  const double c[3] = {ux[1] * uy[2] - ux[2] * uy[1], ux[2] * uy[0] - ux[0] * uy[2], ux[0] * uy[1] - ux[1] * uy[0]};
  // The cross product of x and y is compared with z. A left-handed frame gives about -1, and axes
  // that are not perpendicular shorten the product, so this one test covers both handedness and
  // skew. The records omit the y axis or rely on this orientation.
  if (c[0] * uz[0] + c[1] * uz[1] + c[2] * uz[2] < 0.999) return false;
  // Length tolerances are relative to the x axis, so they do not depend on the size of the model.
  const double lx = OL4_Length(x);
  if (circular && OL4_Length(x) - OL4_Length(y) > 0.0001 * lx) return false;
  if (sphere && lx - OL4_Length(z) > 0.0001 * lx) return false;
  return true;
}

// Control point values of a NURBS record: x, y, z (or x, y) and, for
// rational records, the weight.
void OL4_ControlPoint(OL4_Writer* w, const double* h, bool rational, int dims) {
  // Room for three coordinates plus a weight. Input points always have four values, with the
  // weight in the fourth even when only two dimensions are written.
  double p[4];
  const double weight = h[3];
  // Rational points are stored multiplied by their weight and written divided by it: (2, 4, 6, 2)
  // becomes 1 2 3 followed by weight 2. A zero weight would divide by zero, so those coordinates
  // pass through unchanged.
  for (int k = 0; k < dims; ++k) p[k] = rational && weight != 0 ? h[k] / weight : h[k];
  int n = dims;
  if (rational) p[n++] = weight;
  w->Values(n, p);
}

void OL4_Knots(OL4_Writer* w, int code, const dnrbKnotVector* k) {
  w->WithInt(code, k->knotCount);
  // The line breaks matter only in text: 23 knots give lines of 10, 10 and 3. In binary the values
  // simply run on after the count.
  for (int32_t i = 0; i < k->knotCount; i += kKnotsPerLine)
    w->Values(std::min(kKnotsPerLine, k->knotCount - i), k->knots + i);
}

void OL4_Trailer(OL4_Writer* w, const double start[3], const double end[3]) {
  // Curves are always marked with direction 1, since the end points passed in already follow the
  // curve's own sense.
  w->WithInt(K_DIRECTION, 1);
  w->Prefix(K_END1);
  w->Values(3, start);
  w->Prefix(K_END2);
  w->Values(3, end);
}

// A NURBS curve record (3D) or parameter-space curve record; false when
// the record is unusable.
bool OL4_NurbsRecord(OL4_Writer* w, const dglCurve* c, bool ps) {
  const auto* n = static_cast<const dnrbCurve*>(c->data);
  // All checks come before the first byte of output, so a false result leaves the buffer untouched
  // and the caller can try something else. The count test also keeps the two knot reads below
  // inside the array.
  if (!n || !n->knots || !n->polygon || n->knots->order < 1 || n->polygon->count + n->knots->order > n->knots->knotCount)
    return false;
  // The valid parameter span runs from knot order-1 to knot count. With order 4, four points and
  // knots 0 0 0 0 1 1 1 1, these are knots 3 and 4, giving 0 to 1.
  const double t0 = n->knots->knots[n->knots->order - 1], t1 = n->knots->knots[n->polygon->count];
  w->Keyword(ps ? K_PS_NURBC : K_NURB_CURVE);
  w->WithInt(K_DEGREE, n->knots->order - 1);
  w->Rational(n->rational);
  OL4_Knots(w, K_KNOTS, n->knots);
  w->WithInt(K_CONTROL_POINTS, n->polygon->count);
  for (int32_t i = 0; i < n->polygon->count; ++i) OL4_ControlPoint(w, n->polygon->points + 4 * i, n->rational, ps ? 2 : 3);
  // Parameter-space curves end with their bounds; 3D curves carry a direction and two end points
  // instead.
  if (ps) {
    const double bounds[2] = {t0, t1};
    w->Prefix(K_BOUNDS);
    w->Values(2, bounds);
    w->Keyword(K_END_PS_NURBC);
    return true;
  }
  double a[3], b[3];
  dglCurveGetPoint(c, t0, a);
  dglCurveGetPoint(c, t1, b);
  OL4_Trailer(w, a, b);
  w->Keyword(K_END_NURB_CURVE);
  return true;
}

// The curve's NURBS form over its range; false when it has none.
bool OL4_NurbsForm(OL4_Writer* w, const dglCurve* c, bool ps) {
  const double range[2] = {c->rangeStart, c->rangeEnd};
  dglCurve* n = dglCurveNurbForm(c, range);
  if (!n) return false;
  const bool ok = OL4_NurbsRecord(w, n, ps);
  // The converted curve belongs to this function and is freed whether or not the record could be
  // written.
  dglCurveFree(n);
  return ok;
}

// Declared early because OL4_Composite and OL4_Curve call each other: a composite member may
// itself be any curve type.
bool OL4_Curve(OL4_Writer* w, dglCurve* c, bool ps);

// The points of a polyline over its range: the stored points whole, else
// the ends of the range with the stored points strictly inside it.
std::vector<double> OL4_PolylinePoints(const dglCurve* c) {
  const auto* d = static_cast<const dglPointListData*>(c->data);
  std::vector<double> p;
  double lo = std::min(c->rangeStart, c->rangeEnd), hi = std::max(c->rangeStart, c->rangeEnd);
  // Parameters of a polyline are point indexes, so a range covering 0 to count-1 needs no
  // evaluation or trimming.
  if (lo <= 0 && hi >= d->count - 1) return std::vector<double>(d->points, d->points + 3 * d->count);
  double q[3];
  if (dglCurveGetPoint(c, c->rangeStart, q) == 0) p.insert(p.end(), q, q + 3);
  const bool reversed = c->flags & kDglCurveReversed;
  for (int32_t k = 1; k < d->count - 1; ++k) {
    const int32_t i = reversed ? d->count - 1 - k : k;
    // Strict comparison avoids doubling a stored point that coincides with an end of the range.
    // For a range of 1 to 2.5 over five points, only point 2 is added between the two evaluated
    // ends.
    if (i > lo && i < hi) p.insert(p.end(), d->points + 3 * i, d->points + 3 * i + 3);
  }
  if (dglCurveGetPoint(c, c->rangeEnd, q) == 0) p.insert(p.end(), q, q + 3);
  return p;
}

// Writes each member that the composite's range touches as a curve of its own. Member i covers the
// parameters i to i+1 of the composite.
bool OL4_Composite(OL4_Writer* w, dglCurve* c, bool ps) {
  auto* d = static_cast<dglCompositeData*>(c->data);
  const bool reversed = c->flags & kDglCurveReversed;
  const int32_t from = static_cast<int32_t>(std::floor(c->rangeStart));
  const int32_t to = std::min<int32_t>(static_cast<int32_t>(std::floor(c->rangeEnd)) + 1, d->count);
  std::vector<int32_t> members;
  for (int32_t i = std::max(from, 0); i < to; ++i) members.push_back(i);
  // A reversed composite is traversed from its last member to its first, and each member is also
  // flipped below, so the pieces still join end to end.
  if (reversed) std::reverse(members.begin(), members.end());
  for (int32_t i : members) {
    dglCurve* m = d->curves[i];
    const double a = std::max(c->rangeStart - i, 0.0), b = std::min(c->rangeEnd - i, 1.0);
    // Skips a member that is touched only at a point, as happens when the range ends on a whole
    // number. OL4_Pieces applies the same test and must stay in step.
    if (b <= a) continue;
    const double saved[2] = {m->rangeStart, m->rangeEnd};
    const uint32_t flags = m->flags;
    const double span = saved[1] - saved[0];
    // Scales the covered fraction onto the member's own range: a member running from 10 to 20,
    // entered at 0.25, is narrowed to 12.5 to 20.
    const double narrowed[2] = {saved[0] + a * span, saved[0] + b * span};
    dglCurveSetInfo(m, reversed ? flags ^ kDglCurveReversed : flags, narrowed);
    const bool ok = OL4_Curve(w, m, ps);
    // The member is modified in place, so its flags and range are put back before the result is
    // examined; returning earlier would leave the model altered.
    dglCurveSetInfo(m, flags, saved);
    // A member without a form: the whole composite goes as one NURBS curve.
    if (!ok) return OL4_NurbsForm(w, c, ps);
  }
  if (!ps && w->compositeToNurbs) OL4_NurbsForm(w, c, ps);
  return true;
}

// Writes one curve in its most specific form, falling back to NURBS where that form does not fit.
// With ps set, the curve lies in a face's parameter space, where simple curves go out as NURBS.
bool OL4_Curve(OL4_Writer* w, dglCurve* c, bool ps) {
  if (!c || !c->data) return false;
  // Nothing is written, yet this counts as success, so a degenerate member does not push its
  // composite into the NURBS fallback.
  if (c->flags & kDglCurveDegenerate) return true;
  double a[3], b[3];
  switch (c->type) {
    case DGL_CURVE_CIRCLE:
    case DGL_CURVE_ELLIPSE: {
      const auto* d = static_cast<const dglConicData*>(c->data);
      // The end points are evaluated here, before any output, because once the keyword is written
      // it is too late to switch to the NURBS form.
      if (ps || !OL4_Frame(d->axisX, d->axisY, d->axisZ, false, false) || dglCurveGetPoint(c, c->rangeStart, a) < 0 ||
          dglCurveGetPoint(c, c->rangeEnd, b) < 0)
        return OL4_NurbsForm(w, c, ps);
      const double rx = OL4_Length(d->axisX), ry = OL4_Length(d->axisY);
      // Exact equality: radii that differ even slightly give an ellipse record, which keeps both
      // of them.
      const bool arc = rx == ry;
      double ux[3], uy[3];
      OL4_Unit(d->axisX, ux);
      OL4_Unit(d->axisY, uy);
      w->Keyword(arc ? K_ARC : K_ELLIPSE);
      w->Values(3, ux);
      w->Values(3, uy);
      w->Values(3, d->centre);
      const double values[4] = {c->rangeStart, c->rangeEnd, rx, ry};
      // An arc drops the fourth value, as its two radii are the same; an ellipse writes start, end
      // and both radii.
      w->Values(arc ? 3 : 4, values);
      OL4_Trailer(w, a, b);
      w->Keyword(arc ? K_END_ARC : K_END_ELLIPSE);
      if (w->curveToNurbs) OL4_NurbsForm(w, c, ps);
      return true;
    }
    case DGL_CURVE_LINE:
      if (ps || dglCurveGetPoint(c, c->rangeStart, a) < 0 || dglCurveGetPoint(c, c->rangeEnd, b) < 0)
        return OL4_NurbsForm(w, c, ps);
      w->Keyword(K_LINE);
      w->Values(3, a);
      w->Values(3, b);
      OL4_Trailer(w, a, b);
      w->Keyword(K_END_LINE);
      if (w->curveToNurbs) OL4_NurbsForm(w, c, ps);
      return true;
    case DGL_CURVE_POLYLINE:
    case DGL_CURVE_PSLIST: {
      if (ps) return OL4_NurbsForm(w, c, ps);
      const auto* d = static_cast<const dglPointListData*>(c->data);
      const std::vector<double> p = OL4_PolylinePoints(c);
      const bool whole = p.size() == static_cast<size_t>(3 * d->count) && p.data() != nullptr &&
                         std::equal(p.begin(), p.end(), d->points);
      // Fewer than two points do not make a polyline, so the NURBS form is tried instead.
      if (p.size() < 6) return OL4_NurbsForm(w, c, ps);
      w->WithSize(K_POLYLINE, static_cast<int32_t>(p.size() / 3));
      for (size_t i = 0; i < p.size(); i += 3) w->Values(3, p.data() + i);
      w->Keyword(K_END_POLYLINE);
      // A polyline written exactly as stored gets no NURBS copy; only a trimmed one does.
      if (!whole && w->curveToNurbs) OL4_NurbsForm(w, c, ps);
      return true;
    }
    case DGL_CURVE_NURB:
      return OL4_NurbsRecord(w, c, ps);
    case DGL_CURVE_COMPOSITE:
      return OL4_Composite(w, c, ps);
    default:
      // An unknown type is reported but still gets a chance as NURBS, so the warning does not
      // always mean the curve is lost.
      dpgWarning(2, "Cannot write out dglCurve type %d\n", c->type);
      return OL4_NurbsForm(w, c, ps);
  }
}

// ---- surfaces -----------------------------------------------------------------------

// The number of parameter-space pieces a curve gives in a loop.
int OL4_Pieces(const dglCurve* c) {
  if (!c || c->type == DGL_CURVE_DEGENERATE) return 0;
  if (c->type != DGL_CURVE_COMPOSITE || !c->data) return 1;
  const auto* d = static_cast<const dglCompositeData*>(c->data);
  const int32_t from = std::max(static_cast<int32_t>(std::floor(c->rangeStart)), 0);
  const int32_t to = std::min<int32_t>(static_cast<int32_t>(std::floor(c->rangeEnd)) + 1, d->count);
  int n = 0;
  // Counts the members whose overlap with the range has positive length. For a range of 0.5 to 2
  // over three members, members 0 and 1 count, while member 2 is met only at its start and does
  // not.
  for (int32_t i = from; i < to; ++i) n += std::min(c->rangeEnd - i, 1.0) > std::max(c->rangeStart - i, 0.0);
  return n;
}

void OL4_Loops(OL4_Writer* w, const dglFace* f) {
  for (const dglLoop* l = f->loops; l; l = l->next) {
    // The loop record states its number of pieces up front, so they are counted in a first pass
    // before any curve is written.
    int pieces = 0;
    for (const dglCoedge* c = l->coedges; c; c = c->next) pieces += OL4_Pieces(c->primaryPSCurve);
    if (pieces == 0) continue;
    // A loop of unknown type is treated as an outer one.
    const bool outer = l->type == DGL_LOOP_UNKNOWN || l->type == DGL_LOOP_OUTER;
    w->WithSize(outer ? K_OUTER_LOOP2D : K_LOOP2D, pieces);
    for (const dglCoedge* c = l->coedges; c; c = c->next)
      if (c->primaryPSCurve) OL4_Curve(w, c->primaryPSCurve, true);
    w->Keyword(K_END_LOOP2D);
  }
}

// Writes orientation and parameter range. The scales turn parameters measured in axis lengths into
// model units: a cylinder with a z axis of length 5 and a v range of 0 to 1 is written as 0 to 5.
void OL4_SurfaceTrailer(OL4_Writer* w, const dglSurface* s, double uScale, double vScale) {
  w->WithInt(K_DIRECTION, (s->flags & kDglSurfaceReversed) ? -1 : 1);
  const double lo[2] = {s->rangeU[0] * uScale, s->rangeV[0] * vScale};
  const double hi[2] = {s->rangeU[1] * uScale, s->rangeV[1] * vScale};
  w->Prefix(K_UVMIN);
  w->Values(2, lo);
  w->Prefix(K_UVMAX);
  w->Values(2, hi);
}

// Writes the surface in its v4 form: 1 an analytic record, 2 a NURBS
// record (which needs its trimming loops), 0 no form.
int OL4_Surface(OL4_Writer* w, const dglSurface* s) {
  if (!s || !s->data) return 0;
  if (s->type == DGL_SURFACE_NURB) {
    const auto* n = static_cast<const dnrbSurface*>(s->data);
    // Tested before the keyword goes out, so returning 0 means nothing was written and another
    // surface can be tried.
    if (!n->uKnots || !n->vKnots || !n->net) return 0;
    w->Keyword(K_NURB_SURFACE);
    w->WithInt(K_DEGREE_U, n->uKnots->order - 1);
    w->WithInt(K_DEGREE_V, n->vKnots->order - 1);
    w->Rational(n->rational);
    OL4_Knots(w, K_KNOTS_U, n->uKnots);
    OL4_Knots(w, K_KNOTS_V, n->vKnots);
    w->Prefix(K_CONTROL_POINTS);
    const int32_t counts[2] = {n->net->uCount, n->net->vCount};
    w->Ints(2, counts);
    // Points run with v changing fastest: all of row 0, then row 1. Each row holds four values for
    // each point.
    for (int32_t i = 0; i < n->net->uCount; ++i)
      for (int32_t j = 0; j < n->net->vCount; ++j) OL4_ControlPoint(w, n->net->rows[i] + 4 * j, n->rational, 3);
    OL4_SurfaceTrailer(w, s, 1, 1);
    w->Keyword(K_END_NURB_SURFACE);
    return 2;
  }
  const double *centre, *x, *y, *z;
  double extra[2];
  // Extras is how many numbers follow the centre: two for a cone, one for a cylinder or sphere,
  // none for a plane.
  int extras = 0, open = 0, close = 0;
  double uScale = 1, vScale = 1;
  if (s->type == DGL_SURFACE_CONE) {
    const auto* d = static_cast<const dglConeData*>(s->data);
    centre = d->centre, x = d->axisX, y = d->axisY, z = d->axisZ;
    // A cone without taper, or one whose axes do not form a usable frame, has no analytic record
    // here.
    if (d->scale1 == 0 || !OL4_Frame(x, y, z, true, false)) return 0;
    extra[0] = d->scale0 * OL4_Length(x);
    extra[1] = std::atan(d->scale1 / OL4_Length(z));
    extras = 2, open = K_CONE, close = K_END_CONE, vScale = OL4_Length(z);
  } else if (s->type == DGL_SURFACE_CYLINDER || s->type == DGL_SURFACE_PLANE || s->type == DGL_SURFACE_SPHERE) {
    const auto* d = static_cast<const dglFrameData*>(s->data);
    centre = d->centre, x = d->axisX, y = d->axisY, z = d->axisZ;
    const bool sphere = s->type == DGL_SURFACE_SPHERE;
    if (!OL4_Frame(x, y, z, true, sphere)) return 0;
    if (s->type == DGL_SURFACE_CYLINDER) {
      extra[0] = OL4_Length(x);
      extras = 1, open = K_CYLINDER, close = K_END_CYLINDER, vScale = OL4_Length(z);
    } else if (sphere) {
      extra[0] = OL4_Length(x);
      extras = 1, open = K_SPHERE, close = K_END_SPHERE;
    } else {
      // The axes are written as unit vectors, so their lengths would be lost; a plane carries them
      // in its range, scaling u by the x axis and v by the y axis.
      open = K_PLANE, close = K_END_PLANE, uScale = OL4_Length(x), vScale = OL4_Length(y);
    }
  } else {
    return 0;  // extruded, revolved, ruled and toroidal surfaces have no v4 form
  }
  double ux[3], uz[3];
  OL4_Unit(x, ux);
  OL4_Unit(z, uz);
  w->Keyword(open);
  // Order is z axis, x axis, centre. The y axis is left out because the right-handed frame
  // determines it.
  w->Values(3, uz);
  w->Values(3, ux);
  w->Values(3, centre);
  if (extras) w->Values(extras, extra);
  OL4_SurfaceTrailer(w, s, uScale, vScale);
  w->Keyword(close);
  return 1;
}

void OL4_FaceSurface(OL4_Writer* w, dglFace* f) {
  int result = OL4_Surface(w, f->surface);
  // With the analytical option, an untrimmed analytic surface is enough by itself. Treating it as
  // 2 writes no loops, as there are none, and returns before the secondary surface is tried.
  if (result == 1 && w->options.analytical && !f->loops) result = 2;
  if (result == 2) return OL4_Loops(w, f);
  // Reached when the primary surface had no form or was written as an analytic record. If the swap
  // fails there is nothing to undo.
  if (!f->secondarySurface || dglFaceSwapSurfaces(f) < 0) return;
  if (OL4_Surface(w, f->surface) == 2) OL4_Loops(w, f);
  // Swaps back, so the face leaves this function with its original primary surface.
  dglFaceSwapSurfaces(f);
}

void OL4_Body(OL4_Writer* w, const dvfBody* b) {
  // Any kind other than solid or surface becomes a datum object, and the closing keyword is chosen
  // by the same test.
  const int open = b->kind == DVF_BODY_SOLID ? K_SOLID : b->kind == DVF_BODY_SURFACE ? K_QUILT : K_DATUMOBJ;
  const int close = b->kind == DVF_BODY_SOLID ? K_END_SOLID : b->kind == DVF_BODY_SURFACE ? K_END_QUILT : K_ENDDATUM;
  w->Keyword(open);
  // In binary, solids and quilts have an integer after both the opening and closing keywords;
  // datum objects have neither, so this test and the one at the end must agree.
  if (w->binary() && open != K_DATUMOBJ) w->Int(0);
  // Gathered once because the shells are walked twice: faces and curve lists first, then edge
  // lists after the body's own facets.
  std::vector<dglShell*> shells;
  for (dglRegion* r : dvfOLRegions(b))
    for (dglShell* s : dvfOLShells(r)) shells.push_back(s);
  for (dglShell* s : shells) {
    for (dglFace* f = s->faces; f; f = f->next) {
      w->Colour(f->appearance);
      // A face without a surface still has its facets written, only without the Face and EndFace
      // lines around them.
      if (f->surface) {
        w->Keyword(K_FACE);
        OL4_LayerReferences(w, &f->attributes);
        OL4_FaceSurface(w, f);
      }
      OL4_FacetSets(w, f->polyform, &f->attributes);
      if (f->surface) w->Keyword(K_END_FACE);
    }
    for (const dglCurveList* l = s->curveLists; l; l = l->next) {
      w->Colour(l->appearance);
      for (int32_t i = 0; i < l->count; ++i)
        if (l->edges[i]) OL4_Curve(w, l->edges[i]->curve, false);
    }
  }
  OL4_FacetSets(w, b->polyform, &b->attributes);
  for (dglShell* s : shells)
    for (const dglEdgeList* l = s->edgeLists; l; l = l->next) {
      // Edge lists are drawn in the first colour met in the whole shape, not in the most recent
      // one, with the default grey if no colour has been seen yet.
      w->Colour(w->haveFirst ? w->first : kDefaultColour);
      for (int32_t i = 0; i < l->count; ++i)
        if (l->edges[i]) OL4_Curve(w, l->edges[i]->curve, false);
    }
  w->Keyword(close);
  if (w->binary() && close != K_ENDDATUM) w->Int(0);
}

}  // namespace

// Produces the whole file image in memory. On failure it returns false and leaves *out as it was;
// on success the old contents are replaced.
bool dvfOL4ShapeBytes(const dvfFile* conversion, dvfAssembly* node, const dvfOL4Options& options, std::string* out) {
  if (!node || !node->shape) {
    dpgError(11205, 1, "No shape to write\n");
    return false;
  }
  // Static, so the environment is read once for the process; changing the variables after the
  // first conversion has no effect.
  static const bool curveToNurbs = OL4_Env("dvfOL_USE_CURVETONURB");
  static const bool compositeToNurbs = OL4_Env("dvfOL_USE_COMPTONURB");
  OL4_Writer w;
  w.conversion = conversion;
  w.shape = node->shape;
  w.options = options;
  w.curveToNurbs = curveToNurbs;
  w.compositeToNurbs = compositeToNurbs;
  // Done before any facets are read, and it works on the shape itself rather than on a copy.
  if (w.shape->octree) dotGroupNormalise(w.shape->octree, kDotAllLods);
  if (w.binary()) {
    w.Byte(255);
    w.Byte(K_MEASURE_UNIT);
    w.Int(4);
  } else {
    w.out = "Measure_Unit M\n";
  }
  // Definitions come ahead of the bodies because the references inside them use the indexes
  // assigned here.
  OL4_LayerDefinitions(&w);
  for (const dvfBody* b : dvfOLBodies(w.shape)) OL4_Body(&w, b);
  *out = std::move(w.out);
  return true;
}

int dvfOL4ShapeWrite(const dvfFile* conversion, dvfAssembly* node, const char* path, const dvfOL4Options& options) {
  std::string bytes;
  if (!dvfOL4ShapeBytes(conversion, node, options, &bytes)) return -1;
  std::string packed;
  // Only binary output is compressed; text is saved as it stands. A compression failure is
  // reported as a write failure.
  if (options.binary && !dwGzip(bytes.data(), bytes.size(), &packed))
    return dpgError(11107, 1, "Failed to write to output file [%s]\n", path ? path : "");
  const std::string& file = options.binary ? packed : bytes;
  // A null path is detected only after the bytes have been built, so conversion errors are
  // reported first.
  if (!path) return dpgError(11106, 1, "Failed to open output file [%s]\n", "");
  return dvfOutputSave(conversion, path, file.data(), file.size()) == 0 ? 0 : -1;
}
