// dvfhpglwrite.cpp: the HP-GL/2 shape drawing writer (see dvfhpglwrite.h).
#include "viz/viz_adapters/src/lodex/writers/hpgl/dvfhpglwrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglbrep.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdgl/dmdmatrix.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwgzip.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"

namespace {

// Turns a shape's tessellations into one HP-GL/2 text of pen strokes and saves it as a plot file.
// The text is built in memory around a dvfHpglWriter: the projection and scale are fixed first,
// then the tessellations are listed, and a first walk over their groups numbers the pens and line
// types. Only then can the header be written, since it declares both tables. A second walk draws
// the groups and merely looks those numbers up. The writer also remembers the pen, width and line
// type last sent, so a stroke repeats only the settings that change.
constexpr int kMaxPens = 256;
// A pattern met once this many are numbered gets no number, so LineTypeNumber returns 0 for it and
// its lines are drawn solid.
constexpr int kMaxLineTypes = 256;
constexpr int kMaxDashElements = 20;
// Times 1000 this is the PW0.25 of the header. The two must agree: currentWidth starts at this
// value, and Select writes no PW while the wanted width equals it.
constexpr double kDefaultWidth = 0.00025;

// One tessellation to draw and the body whose matrix applies to it.
struct Drawn {
  const dotPolyform* polyform;
  const dvfBody* body;
};

// What one group draws with.
struct Selection {
  // Kept for a group without an appearance or whose appearance has no material: the fixed pen
  // 254,254,254.
  int pen = 1;
  int lineType = 0;
  double patternLength = 0;
  // Used for polylines, lines and triangle outlines, while appearanceWidth is used for marks. An
  // appearance without a line style leaves this default in place.
  double styleWidth = kDefaultWidth;
  double appearanceWidth = kDefaultWidth;
};

// The state of one drawing: the projection, the tables the header declares, the list of what to
// draw, and the settings last sent to the plotter.
struct dvfHpglWriter {
  std::string out;
  int axisX = 0, axisY = 1;
  double scale = 1;
  // These carry the sign of a flipped axis, while scale itself stays positive for the header's SC
  // command.
  double scaleX = 1, scaleY = 1;
  double originX = 0, originY = 0;
  // The starting values of the current settings mirror the SP0, PW0.25 and LT; that end the
  // header. Change one side without the other and Select would leave out a command the first
  // strokes need.
  int currentPen = 0;
  double currentWidth = kDefaultWidth;
  int currentLineType = 0;
  double currentPatternLength = 0;
  // The index is the pen number. The first two are fixed, so the first new material colour becomes
  // pen 2.
  std::vector<std::string> pens{"0,0,0", "254,254,254"};
  std::vector<std::string> lineTypes;  // numbered from 1
  bool wireframe = false;
  // The first appearance met that is not the wireframe one. DrawGroup draws the wireframe groups
  // with it; null leaves them the default selection.
  const dappAppearance* firstAppearance = nullptr;
  std::vector<Drawn> drawn;
  // The current body's matrix, when it is not the identity.
  bool transform = false;
  double matrix[16];
};

// Every level at the near distance 0 (a markup has two: its leaders and its
// text), in order.
std::vector<const dotLod*> FinestLevels(const dotPolyform* polyform) {
  std::vector<const dotLod*> out;
  for (const dotLod* l = polyform ? polyform->levels : nullptr; l; l = l->next)
    if (l->nearDist == 0.0f) out.push_back(l);
  return out;
}

// Groups, triangles and lines are kept newest first: drawn oldest first.
template <typename T>
std::vector<const T*> Oldest(const T* first) {
  std::vector<const T*> v;
  for (const T* t = first; t; t = t->next) v.push_back(t);
  std::reverse(v.begin(), v.end());
  return v;
}

// Null slots and edges without a tessellation are passed over.
void AddEdges(std::vector<Drawn>* out, dglEdge* const* edges, int count, const dvfBody* body) {
  for (int i = 0; i < count; ++i)
    if (edges[i] && edges[i]->polyform) out->push_back({edges[i]->polyform, body});
}

// Fixes the drawing order. Bodies go oldest first, but regions, shells and what they hold are
// taken in the order of their chains.
void CollectDrawn(dvfHpglWriter* w, const dvfShape* shape) {
  for (const dvfBody* b : Oldest(shape->bodies)) {
    if (b->polyform) w->drawn.push_back({b->polyform, b});
    for (const dglRegion* r = b->regions; r; r = r->next)
      for (const dglShell* s = r->shells; s; s = s->next) {
        for (const dglFace* f = s->faces; f; f = f->next)
          if (f->polyform) w->drawn.push_back({f->polyform, b});
        for (const dglEdgeList* e = s->edgeLists; e; e = e->next) AddEdges(&w->drawn, e->edges, e->count, b);
        for (const dglCurveList* c = s->curveLists; c; c = c->next) AddEdges(&w->drawn, c->edges, c->count, b);
        for (const dglMarkup* m = s->markups; m; m = m->next)
          if ((m->kind & kDglMarkupDrawMask) == kDglMarkupPlanar && m->polyform)
            w->drawn.push_back({m->polyform, b});
      }
  }
}

// ---- pens and line types ----------------------------------------------------------

std::string PenColour(const dappMaterial* m) {
  int c[3];
  // Clamped before scaling, then truncated: 0.5 gives 127 and anything from 1 up gives 254.
  // Colours that truncate to the same text share a pen.
  for (int i = 0; i < 3; ++i) c[i] = int(std::clamp(double(m->ambient[i]), 0.0, 1.0) * 254.0);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d,%d,%d", c[0], c[1], c[2]);
  return buf;
}

// A pattern without a pen-up item has no gaps, so it gets no line type and is drawn solid.
bool HasPenUp(const dappLineStyle* s) { return s && s->name && std::strchr(s->name, 'U'); }

// Returns the number used in the UL and LT commands, counted from 1; 0 means the pattern is not in
// the table.
int LineTypeNumber(const dvfHpglWriter* w, const char* pattern) {
  for (size_t i = 0; i < w->lineTypes.size(); ++i)
    if (w->lineTypes[i] == pattern) return int(i) + 1;
  return 0;
}

// Must visit the same levels and groups as the drawing loop, because SelectionFor can only find
// what was entered here.
void Collect(dvfHpglWriter* w) {
  for (const Drawn& d : w->drawn)
    for (const dotLod* level : FinestLevels(d.polyform))
    for (const dotGroup* g : Oldest(level->groups)) {
      const dappAppearance* a = g->appearance;
      if (!a) continue;
      if (a->material) {
        const std::string colour = PenColour(a->material);
        // The limit includes the two fixed pens. A colour refused here is later drawn with pen 0.
        if (std::find(w->pens.begin(), w->pens.end(), colour) == w->pens.end() && int(w->pens.size()) < kMaxPens)
          w->pens.push_back(colour);
      }
      // Entries are told apart by pattern text alone. Styles with the same text but other lengths
      // share a number, as the length is given with each LT.
      if (HasPenUp(a->lineStyle) && !LineTypeNumber(w, a->lineStyle->name)) {
        if (int(w->lineTypes.size()) >= kMaxLineTypes) {
          dpgPrint("Got here too!!!\n");
        } else {
          w->lineTypes.push_back(a->lineStyle->name);
          dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Got Line type %d [%s]\n", int(w->lineTypes.size()), a->lineStyle->name);
        }
      }
      // One wireframe group anywhere sets the flag for the whole drawing. Its material and line
      // style have already been entered above like those of other groups.
      if (dotWireframeAppearance && a == dotWireframeAppearance)
        w->wireframe = true;
      else if (!w->firstAppearance)
        w->firstAppearance = a;
    }
}

}  // namespace

// The dash elements of a pattern text, pen down first, with the pen-down
// items of length 0 (dots) marked; the warnings of a malformed or over-long
// pattern. Exposed to the tests through the writer's output only.
static void DashElements(const char* text, std::vector<double>* elements, std::vector<bool>* dots) {
  // Starting as if after a pen-up item makes a pattern that begins with U get an empty pen-down
  // element first: "U5D10" becomes 0, 5, 10.
  char previous = 'U';
  const char* p = text;
  while (*p) {
    const char letter = *p;
    if (letter != 'D' && letter != 'U') {
      // Elements read before the stray character are kept, so "D5U5X7" still gives 5, 5.
      dpgWarning(1, "Line style format error [%s]\n", text);
      return;
    }
    if (letter == previous) {
      // Two items of one kind: the other kind's element between them is empty.
      if (int(elements->size()) >= kMaxDashElements) {
        dpgWarning(1, "Line style dash limit reached for style [%s]\n", text);
        return;
      }
      elements->push_back(0);
      dots->push_back(false);
      // p has not moved, so the next pass reads the same letter again. With previous now the other
      // kind, it is taken as a normal item.
      previous = letter == 'D' ? 'U' : 'D';
      continue;
    }
    if (int(elements->size()) >= kMaxDashElements) {
      dpgWarning(1, "Line style dash limit reached for style [%s]\n", text);
      return;
    }
    ++p;
    // Only whole numbers are read. A letter without digits counts as length 0, so a bare D is a
    // dot.
    double value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    elements->push_back(value);
    dots->push_back(letter == 'D' && value == 0);
    previous = letter;
  }
}

namespace {

// Writes the elements as percentages of their sum, continuing the UL command whose number the
// caller has just written.
void WriteDashPattern(dvfHpglWriter* w, int number, const std::string& text) {
  std::vector<double> elements;
  std::vector<bool> dots;
  DashElements(text.c_str(), &elements, &dots);
  double total = 0;
  for (double e : elements) total += e;
  // A pattern of nothing but empty elements has no proportions: it is
  // drawn solid, as an empty pattern is.
  if (elements.empty() || total <= 0) {
    dwAppendf(&w->out, ",100");
    return;
  }
  // Taken from the sum before any dot is added, so all dots are equally long. For "D0U10" the dot
  // is 0.01 and the sum grows to 10.01, giving 0.0999 and 99.9001 percent.
  const double dot = 0.001 * total;
  for (size_t i = 0; i < elements.size(); ++i)
    if (dots[i]) elements[i] = dot, total += dot;
  dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Line Style %d [%s] %g\n", number, text.c_str(), total);
  for (double e : elements) dwAppendf(&w->out, ",%.4f", e * 100 / total);
}

// Sends only what differs from the last settings, so every pen, width or line type change after
// the header must go through here.
void Select(dvfHpglWriter* w, int lineType, int pen, double width, double patternLength) {
  if (pen != w->currentPen) {
    dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Setting pen to %d\n", pen);
    dwAppendf(&w->out, "SP%d", pen);
    w->currentPen = pen;
  }
  if (width != w->currentWidth) {
    dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Setting line width to %g\n", width);
    dwAppendf(&w->out, "PW%.4f", width * 1000);
    w->currentWidth = width;
  }
  if (lineType != 0) {
    // The length is compared too, since two styles can share a line type number and differ only in
    // length.
    if (lineType != w->currentLineType || patternLength != w->currentPatternLength) {
      dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Setting line type to %d %g\n", lineType, patternLength);
      dwAppendf(&w->out, "LT%d,%.4f,1", lineType, patternLength * 1000);
      w->currentLineType = lineType, w->currentPatternLength = patternLength;
    }
  } else if (w->currentLineType != 0) {
    dpgMonitorPrint(dvfMonitorIndex, 0x20000, "Setting line type to 0\n");
    dwAppendf(&w->out, "LT;");
    w->currentLineType = 0;
  }
}

// Truncated towards zero; kept inside int so that a point far outside the
// box (a body's transform) cannot overflow the conversion.
int PlotUnit(double v) { return int(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)); }

void Plot(const dvfHpglWriter* w, const dotCoord* c, int* x, int* y) {
  double p[3] = {c->point->x, c->point->y, c->point->z};
  // The origin and scale come from the shape's box before this matrix is applied, so a moved point
  // can fall outside 0 to accuracy: shifting x by 0.5 in a unit box puts x 1 at 1500000.
  if (w->transform) {
    double q[3];
    dmdPointTransform(q, p, w->matrix);
    std::memcpy(p, q, sizeof p);
  }
  *x = PlotUnit((p[w->axisX] - w->originX) * w->scaleX);
  *y = PlotUnit((p[w->axisY] - w->originY) * w->scaleY);
}

Selection SelectionFor(const dvfHpglWriter* w, const dappAppearance* a) {
  Selection s;
  if (!a) return s;
  if (a->material) {
    const auto at = std::find(w->pens.begin(), w->pens.end(), PenColour(a->material));
    // A colour missing from the table, because it was full, falls back to pen 0.
    s.pen = at == w->pens.end() ? 0 : int(at - w->pens.begin());
  }
  if (const dappLineStyle* style = a->lineStyle) {
    s.styleWidth = style->value[1];
    if (HasPenUp(style))
      if (const int n = LineTypeNumber(w, style->name)) s.lineType = n, s.patternLength = style->value[0];
  }
  s.appearanceWidth = a->value;
  return s;
}

void DrawGroup(dvfHpglWriter* w, const dotGroup* g) {
  const dappAppearance* a = g->appearance;
  if (dotWireframeAppearance && a == dotWireframeAppearance) a = w->firstAppearance;
  const Selection s = SelectionFor(w, a);
  int x0, y0, x1, y1, x2, y2;
  if (g->marks) {
    // Marks are always solid and take the appearance's own width, not that of its line style.
    Select(w, 0, s.pen, s.appearanceWidth, 0);
    for (const dotMark* m : Oldest(g->marks)) {
      Plot(w, m->c, &x0, &y0);
      dwAppendf(&w->out, "PA%d,%dPDPA%d,%dPU", x0, y0, x0 + 1, y0);
    }
  }
  for (const dotPolyline* p : Oldest(g->polylines)) {
    dotCoord** coords = nullptr;
    const int n = dotPolylineGetCoords(const_cast<dotPolyline*>(p), &coords);
    // A polyline with fewer than two points leaves no stroke, but its array is still freed below.
    if (n >= 2) {
      Select(w, s.lineType, s.pen, s.styleWidth, s.patternLength);
      Plot(w, coords[0], &x0, &y0);
      dwAppendf(&w->out, "PA%d,%dPDPA", x0, y0);
      bool first = true;
      for (int i = 1; i < n; ++i) {
        Plot(w, coords[i], &x1, &y1);
        // Compared with the last point written, not the last one read, so steps smaller than a
        // plot unit add up until they reach a new unit.
        if (x1 == x0 && y1 == y0) continue;
        dwAppendf(&w->out, first ? "%d,%d" : ",%d,%d", x1, y1);
        first = false, x0 = x1, y0 = y1;
      }
      dwAppendf(&w->out, "PU");
    }
    std::free(coords);
  }
  // Lines of polylines are drawn with them; an organised group keeps the
  // others on its listed chain, a plain one has them all in its list.
  std::vector<const dotLine*> lines;
  if (g->organisation & kDotOrgLines) {
    for (const dotLine* l = g->listedLines; l; l = l->chain) lines.push_back(l);
  } else {
    lines = Oldest(g->lines);
  }
  for (const dotLine* l : lines) {
    Select(w, s.lineType, s.pen, s.styleWidth, s.patternLength);
    Plot(w, l->c[0], &x0, &y0);
    Plot(w, l->c[1], &x1, &y1);
    dwAppendf(&w->out, "PA%d,%dPDPA%d,%dPU", x0, y0, x1, y1);
  }
  // Leaves out the triangle outlines of every group in the drawing, not just those of wireframe
  // groups.
  if (w->wireframe) return;
  for (const dotTriangle* t : Oldest(g->triangles)) {
    Select(w, s.lineType, s.pen, s.styleWidth, s.patternLength);
    Plot(w, t->c[0], &x0, &y0);
    Plot(w, t->c[1], &x1, &y1);
    Plot(w, t->c[2], &x2, &y2);
    // Returns to the first corner to close the outline.
    dwAppendf(&w->out, "PA%d,%dPDPA%d,%d,%d,%d,%d,%dPU", x0, y0, x1, y1, x2, y2, x0, y0);
  }
}

void ChooseAxes(dvfHpglWriter* w, const float lo[3], const float hi[3], const dvfHpglOptions& options) {
  int code = options.axisCode;
  const double d[3] = {double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2]};
  // An axis number of 3 names no axis: the code is chosen as for none.
  if (code >= 0 && ((code & 3) == 3 || ((code >> 4) & 3) == 3)) {
    dpgWarning(1, "Drawing axis code 0x%x names no axis\n", unsigned(code));
    code = -1;
  }
  // Drops z when it is the smallest extent, else y when it is not larger than x, else x. Extents
  // 2, 0, 1 give 0x02, x across and z up; 0, 2, 1 give 0x12, y across and z up. A tie with z drops
  // z.
  if (code < 0) code = (d[0] >= d[2] && d[1] >= d[2]) ? 0x01 : d[0] >= d[1] ? 0x02 : 0x12;
  w->axisY = code & 3;
  w->axisX = (code >> 4) & 3;
  const int accuracy = std::max(options.accuracy, 1000);
  // The larger drawn extent sets one scale for both axes, which keeps proportions: extents 2 and 1
  // at accuracy 1000000 give 500000 units per model unit.
  const double e = d[w->axisY] > d[w->axisX] ? d[w->axisY] : d[w->axisX];
  // A shape with no extent (one point) still gets a finite scale.
  w->scale = accuracy / (e > 0 ? e : 1.0);
  const bool flipY = code & 0x4, flipX = code & 0x40;
  // A flipped axis measures from the box's far side with a negative scale, so plotted values still
  // start at 0. With a maximum of 1 and scale 500000, coordinate 0 plots at 500000 and 1 at 0.
  w->originX = flipX ? hi[w->axisX] : lo[w->axisX];
  w->scaleX = flipX ? -w->scale : w->scale;
  w->originY = flipY ? hi[w->axisY] : lo[w->axisY];
  w->scaleY = flipY ? -w->scale : w->scale;
}

}  // namespace

dvfHpglOptions dvfHpglOptionsFromRecipe(dregNode* recipe) {
  dvfHpglOptions o;
  o.axisCode = drcpNodeGetInt(recipe, "outputShapeDrawingAxis", -1);
  o.accuracy = drcpNodeGetInt(recipe, "shapeDrawingHpglAcc", 1000000);
  return o;
}

// The octree supplies the box for the scale, so a shape without one counts as no shape. On failure
// *out is left untouched.
bool dvfHpglShapeDrawingText(const dvfShape* shape, const dvfHpglOptions& options, std::string* out) {
  if (!shape || !shape->octree) {
    dpgError(11205, 1, "No shape to draw\n");
    return false;
  }
  dvfHpglWriter w;
  ChooseAxes(&w, shape->octree->boxMin, shape->octree->boxMax, options);
  CollectDrawn(&w, shape);
  Collect(&w);

  // NP sizes the palette, so it comes before the PC commands that fill it.
  dwAppendf(&w.out, "%cE;%c%%0B;IN;IP;QL66;NP%d;CR0,255,0,255,0,255;", 27, 27, int(w.pens.size()));
  for (size_t i = 0; i < w.pens.size(); ++i) dwAppendf(&w.out, "PC%d,%s", int(i), w.pens[i].c_str());
  for (size_t j = 0; j < w.lineTypes.size(); ++j) {
    dwAppendf(&w.out, "UL%d", int(j) + 1);
    WriteDashPattern(&w, int(j) + 1, w.lineTypes[j]);
  }
  // For an origin of 1, extent 2 and accuracy 1000 the scale is 500, and SC gets -500 and 80.
  // Coordinate 3 is written as 1000, which lands at (1000 + 500) * 80 = 120000, or 3 * 40000.
  dwAppendf(&w.out, ";LT;SP0;PW0.25;PA;SC%f,%.8f,%f,%.8f,2;\n", -w.originX * w.scale, 40000 / w.scale,
      -w.originY * w.scale, 40000 / w.scale);

  static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const Drawn& d : w.drawn) {
    const std::vector<const dotLod*> levels = FinestLevels(d.polyform);
    if (levels.empty()) continue;
    w.transform = false;
    for (int i = 0; i < 16; ++i) {
      w.matrix[i] = d.body->matrix[i];
      // A negative zero equals zero in the comparison, so the sign test is what makes a matrix
      // holding one count as not the identity.
      if (float(kIdentity[i]) != d.body->matrix[i] || std::signbit(d.body->matrix[i])) w.transform = true;
    }
    for (const dotLod* level : levels)
      for (const dotGroup* g : Oldest(level->groups)) DrawGroup(&w, g);
  }
  dwAppendf(&w.out, ";\nSP0;EC;PG;%c", 27);
  *out = std::move(w.out);
  return true;
}

int dvfHpglShapeDrawingWrite(const dvfShape* shape, const char* path, const dvfHpglOptions& options,
                             const char* root) {
  std::string text;
  if (!dvfHpglShapeDrawingText(shape, options, &text)) return -1;
  dpgMonitorPrint(dvfMonitorIndex, 0x10000, "Writing HPGL file -> [%s]\n", path);
  std::string packed;
  if (options.gzip) {
    // A compression failure is reported with the same error as a failed write, before the output
    // path is touched.
    if (!dwGzip(text.data(), text.size(), &packed)) {
      dpgError(11104, 1, "Failed to open output file [%s]\n", path);
      return -1;
    }
    text.swap(packed);
  }
  if (dvfOutputSaveIn(root, path, text.data(), text.size()) != 0) {
    dpgError(11104, 1, "Failed to open output file [%s]\n", path);
    return -1;
  }
  dpgMonitorPrint(dvfMonitorIndex, 0x10000, "Writing complete\n");
  return 0;
}

int dvfWriteHpglDrawing(dvfFile* conversion, dvfAssembly* node) {
  // A node without a shape is no failure, and it leaves before a numbered name is asked for.
  if (!node->shape) return 0;
  char* name = dvfFileBuildNumberedName(conversion, 1, "plt");
  char* path = dvfFileOutputPath(conversion, name);
  dvfHpglOptions options = dvfHpglOptionsFromRecipe(conversion->recipe ? conversion->recipe->adapter : nullptr);
  options.gzip = (conversion->outputFlags & kDvfOutputGzipHpgl) != 0;
  const int result = dvfHpglShapeDrawingWrite(node->shape, path, options, dvfOutputRoot(conversion));
  // A failed write adds no viewable, so the node does not refer to a drawing that was not written.
  if (result == 0) {
    // The drawing belongs to the node as its viewable, named by its file.
    const char* slash = std::strrchr(name, '/');
    const char* file = slash ? slash + 1 : name;
    dvfViewable* v = dvfViewableCreate(1);
    dvfObjectSetName(&v->name, file);
    dvfViewableSetFileText(v, file);
    dvfAssemblyAddViewable(node, v);
  }
  // Freed on success and failure alike, and only after the last use of file, which points into
  // name.
  free(name);
  free(path);
  return result;
}

void dvfHpglRegisterWriter() { dvfWriterRegisterShape(DVF_WRITER_HPGL_DRAWING, dvfWriteHpglDrawing); }
