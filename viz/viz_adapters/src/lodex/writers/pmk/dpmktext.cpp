// dpmktext.cpp: the text forms of the mock-up files, ".vgf" geometry and
// ".vmf" materials (dpmkwrite.h).
//
// Records become keywords and blocks: "(" and "{" open a block on their own
// line and indent what follows by two spaces, ")" and "}" close it. The
// same model values as the binary records, in the same order; numbers with
// "%g" in the "C" locale.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdot/dotstrip.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwtext.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkrecord.h"
#include "viz/viz_adapters/src/lodex/writers/pmk/dpmkwrite.h"

namespace {

// Output sink that tracks the block depth. `lineStart` remembers whether the last text ended in a
// newline, so several Put calls can build one line and only the first is indented. The string is
// borrowed and must outlive the sink.
struct Text {
  std::string* out;
  int indent = 0;
  bool lineStart = true;

  void Put(const std::string& s) {
    if (s.empty()) return;
    // Indents only the start of the string, so text with a newline in its middle would continue
    // unindented. A lone newline gets no spaces, which keeps blank lines empty.
    if (lineStart && s != "\n") out->append(size_t(indent), ' ');
    *out += s;
    lineStart = s.back() == '\n';
  }
  void Open(char brace) {
    // After a keyword such as "PMESH " the line is still open, so the brace follows it directly;
    // after a newline it stands alone at the current indent.
    Put(brace == '(' ? "(\n" : "{\n");
    indent += 2;
  }
  void Close(char brace) {
    // The indent drops before the brace is put, which lines it up with the line that opened the
    // block.
    indent -= 2;
    Put(brace == ')' ? ")\n" : "}\n");
  }
};

// "%g" keeps six significant digits, so a float 0.1 widened to double prints as 0.1, and 1234567
// as 1.23457e+06.
std::string G(double v) { return dwFormat("%g", v); }

void HeaderText(Text* t, bool material) {
  t->Put("HEADER");
  t->Put("\n");
  t->Open('(');
  t->Put("VERSION=2:08;\n");
  t->Put("UNIT=m;\n");
  if (material) t->Put("FILETYPE=MATERIAL;\n");
  t->Close(')');
  t->Open('{');
  t->Close('}');
  t->Put("\n");
}

// The coordinates always come first, and the format bits add the rest. Normals take three floats
// and colours four, both from the start of `attr`. Format 9, normals with texture coordinates,
// gives 3 + 3 + 2 = 8 numbers.
std::string VertexLine(const dotCoord* v, uint8_t format) {
  std::string s = "{" + G(v->point->x) + ", " + G(v->point->y) + ", " + G(v->point->z);
  if (format & 1)
    for (int i = 0; i < 3; ++i) s += ", " + G(v->attr[i]);
  if (format & 2)
    for (int i = 0; i < 4; ++i) s += ", " + G(v->attr[i]);
  if (format & 8)
    for (int i = 0; i < 2; ++i) s += ", " + G(v->uv[i]);
  return s + "}";
}

// With `byList` the walk follows `next`, the list of the group's triangles; otherwise it follows
// `chain`, which links the triangles of one strip, fan or leftover list. The corners must already
// be numbered: `work` counts from 1 and the file from 0.
void ConnectionList(Text* t, dotTriangle* first, bool byList = false) {
  t->Put("CONNECTION_LIST ");
  t->Open('{');
  for (dotTriangle* tri = first; tri; tri = byList ? tri->next : tri->chain)
    t->Put(dwFormat("{%d, %d, %d}\n", tri->c[0]->work - 1, tri->c[1]->work - 1, tri->c[2]->work - 1));
  t->Close('}');
}

void MeshText(Text* t, dotGroup* group, uint8_t format) {
  t->Put("PMESH ");
  t->Open('{');
  std::vector<dotCoord*> pool;
  // Numbering has to come before any index is written. The pool is listed in number order, so a
  // corner's line in VERTEX_POOL is its `work` minus 1, the index used by the lists below.
  pmkNumberTriangleVertices(group, &pool);
  t->Put("VERTEX_POOL ");
  t->Open('{');
  for (const dotCoord* v : pool) t->Put(VertexLine(v, format) + "\n");
  t->Close('}');
  // Without triangle organisation one list holds everything; otherwise strips, fans and leftover
  // triangles follow in turn, all sharing the one vertex pool.
  if (!(group->organisation & kDotOrgTriangles)) {
    ConnectionList(t, group->triangles, true);
  } else {
    for (dotStrip* s = group->strips; s; s = s->next) {
      dotCoord** seq = nullptr;
      const int count = dotTristripGetVertices(s, &seq);
      // A strip that yields no vertex sequence is still written, as separate triangles, so its
      // geometry is kept.
      if (count <= 0) {
        dpgWarning(2, "Failed to generate tristrip - falling back to triangle list representation.\n");
        ConnectionList(t, s->first);
      } else {
        t->Put("STRIP_LIST ");
        t->Open('{');
        std::string line;
        for (int i = 0; i < count; ++i) line += (i ? ", " : "") + dwFormat("%d", seq[i]->work - 1);
        t->Put(line + "\n");
        t->Close('}');
      }
      // Each strip gets its own sequence, released before the next turn; after a failure that left
      // it null the call does nothing.
      free(seq);
    }
    // Fans have no block of their own here; their triangles are written out one by one as a
    // connection list.
    for (dotStrip* f = group->fans; f; f = f->next) ConnectionList(t, f->first);
    if (group->listedTriangles) ConnectionList(t, group->listedTriangles);
  }
  t->Close('}');
}

// A polyline: each vertex after the first is preceded by the index of the
// one before it, and the last index closes the block.
void PolylineText(Text* t, const std::vector<dotCoord*>& v, uint8_t format) {
  t->Put("LINE ");
  t->Open('{');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) t->Put(dwFormat("%d", v[i - 1]->work - 1) + ", ");
    t->Put(VertexLine(v[i], format) + "\n");
  }
  // No newline follows this index, so the closing brace lands on the same line: corners numbered
  // 1, 2 and 3 end the block with "2}".
  if (!v.empty()) t->Put(dwFormat("%d", v.back()->work - 1));
  t->indent -= 2;
  t->Put("}\n");
}

void TwoPointLine(Text* t, const dotLine* l, uint8_t format) {
  t->Put("LINE ");
  t->Open('{');
  t->Put(VertexLine(l->c[0], format) + "\n");
  t->Put(VertexLine(l->c[1], format) + "\n");
  t->Close('}');
}

void GroupText(Text* t, pmkWriter* w, dotGroup* group) {
  const uint8_t format = pmkVertexFormat(group);
  t->Put("GEOGROUP ");
  t->Open('(');
  const dappAppearance* a = pmkGroupAppearance(group, w);
  // The reference joins material file and appearance name with a colon, and is left out when the
  // appearance has no name.
  if (a && a->name) t->Put("F_MATERIAL=\"" + w->materialFile + ":" + a->name + "\";\n");
  // Uses the body kind LevelText stored just before the call; for a body that is not solid the
  // back side takes the front's material.
  if (w->bodyKind != DVF_BODY_SOLID) t->Put("B_MATERIAL=F_MATERIAL;\n");
  if (group->vertexKind != 0) {
    std::string line = "VERTEX=";
    if (format & 1) line += "NORMALS ";
    if (format & 2) line += "RGB ";
    if (format & 8) line += "2D_TEXTURE ";
    t->Put(line + ";\n");
  }
  t->Close(')');
  t->Open('{');
  if (group->triangles) MeshText(t, group, format);
  if (group->lines) {
    // Without line organisation each line is written alone; otherwise the polylines come first and
    // then the lines left over, which are linked by `chain`.
    if (!(group->organisation & kDotOrgLines)) {
      for (dotLine* l = group->lines; l; l = l->next) TwoPointLine(t, l, format);
    } else {
      for (dotPolyline* p = group->polylines; p; p = p->next) {
        dotCoord** seq = nullptr;
        const int count = dotPolylineGetCoords(p, &seq);
        // A count of zero or less becomes an empty vector, never a negative range. The vector
        // holds its own copy of the pointers, so the sequence can be freed right after.
        PolylineText(t, std::vector<dotCoord*>(seq, seq + (count > 0 ? count : 0)), format);
        free(seq);
      }
      for (dotLine* l = group->listedLines; l; l = l->chain) TwoPointLine(t, l, format);
    }
  }
  if (group->marks) {
    t->Put("POINTLIST ");
    t->Open('{');
    for (dotMark* m = group->marks; m; m = m->next) t->Put(VertexLine(m->c, format) + "\n");
    t->Close('}');
  }
  t->Close('}');
}

void LevelText(Text* t, pmkWriter* w, const pmkLevel& e) {
  // Near 0 with far -1 is a level without any distance limit, so its groups are written without a
  // LOD block. Near 0 and far 50 opens "LOD (DISTANCE= 0, 50) {".
  const bool record = !(e.nearDist == 0 && e.farDist == -1.0f);
  if (record) {
    std::string line = "LOD (DISTANCE= " + G(e.nearDist) + ", " + G(e.farDist);
    // The reference point appears only when refState is 1; with 0 none was seen, and with -1 the
    // levels disagree, so no single point could stand for them.
    if (e.refState > 0) line += "; REFERENCE=" + G(e.ref[0]) + ", " + G(e.ref[1]) + ", " + G(e.ref[2]);
    t->Put(line + ") ");
    t->Open('{');
  }
  for (const auto& [group, kind] : pmkLevelGroups(w, e)) {
    // Must be set before GroupText, which reads it to decide on the back material.
    w->bodyKind = kind;
    GroupText(t, w, group);
  }
  if (record) t->Close('}');
}

// Indexed directly by the texture's minify value, 1 to 8. Entry 0 only fills the place, since
// TextureText skips a value of 0.
const char* const kMinify[] = {nullptr, "POINT_SAMPLED", "BILINEAR", "TRILINEAR", "MIP_MAP_LINEAR",
                               "MIP_MAP_BILINEAR", "MIP_MAP_TRILINEAR", "MIP_MAP_QUADLINEAR",
                               "MIP_MAP_POINT_SAMPLED"};
const char* const kMagnify[] = {nullptr, "POINT_SAMPLED", "BILINEAR", "TRILINEAR", "BICUBIC", "SHARPEN"};

void TextureText(Text* t, pmkWriter* w, const dappTexture* x) {
  t->Put("TEXTURE(NAME=\"" + pmkTextureName(w, x) + "\")\n");
  t->Open('{');
  t->Put("\n");
  if (x->name) t->Put(std::string("MAP {\"") + x->name + "\"}\n");
  if (x->minify != 0) {
    // The range test guards the table lookup. Unlike the binary form, an unknown value still gets
    // its keyword: 9 reports an error and writes "MINIFY {}". The text form runs once, so the
    // message needs no pass test.
    const bool known = x->minify >= 1 && x->minify <= 8;
    if (!known) dpgError(11070, 1, "Unknown minify type (%d)\n", x->minify);
    t->Put(std::string("MINIFY {") + (known ? kMinify[x->minify] : "") + "}\n");
  }
  if (x->magnify != 0) {
    const bool known = x->magnify >= 1 && x->magnify <= 5;
    if (!known) dpgError(11071, 1, "Unknown magnify type (%d)\n", x->magnify);
    t->Put(std::string("MAGNIFY {") + (known ? kMagnify[x->magnify] : "") + "}\n");
  }
  if (x->clampU) t->Put("WRAP_U {CLAMP}\n");
  if (x->clampV) t->Put("WRAP_V {CLAMP}\n");
  if (x->detailMap) t->Put(std::string("DETAIL {MODULATE, \"") + x->detailMap + "\"}\n");
  t->Close('}');
  t->Put("\n");
}

bool Differs(const float* value, const float* from) { return std::memcmp(value, from, 3 * sizeof(float)) != 0; }

std::string Triple(const float* v) { return "{" + G(v[0]) + ", " + G(v[1]) + ", " + G(v[2]) + "}"; }

// Applies the same defaults as the binary material record, so a colour left out there is left out
// here. A missing name differs: it is written as an empty string instead of being dropped.
void MaterialText(Text* t, pmkWriter* w, const dappAppearance* a) {
  static const float kWhite[3] = {1, 1, 1}, kBlack[3] = {0, 0, 0};
  t->Put(std::string("MATERIAL(NAME=\"") + (a->name ? a->name : "") + "\")\n");
  t->Open('{');
  t->Put("\n");
  if (a->diffuseTexture) t->Put("TEXTURE {\"" + pmkTextureName(w, a->diffuseTexture) + "\"}\n");
  if (a->environmentTexture)
    t->Put("ENVIRONMENT {STANDARD, \"" + pmkTextureName(w, a->environmentTexture) + "\"}\n");
  if (const dappMaterial* m = a->material) {
    if (Differs(m->ambient, kWhite)) t->Put("AMBIENT " + Triple(m->ambient) + "\n");
    if (Differs(m->diffuse, kWhite)) t->Put("DIFFUSE " + Triple(m->diffuse) + "\n");
    // The power is the fourth number of this line and disappears with it when the specular colour
    // is black.
    if (Differs(m->specular, kBlack))
      t->Put("SPECULAR {" + G(m->specular[0]) + ", " + G(m->specular[1]) + ", " + G(m->specular[2]) + ", " +
             G(m->power) + "}\n");
    if (Differs(m->emissive, kBlack)) t->Put("EMISSIVE " + Triple(m->emissive) + "\n");
    if (m->opacity != 1.0f) {
      const float o[3] = {m->opacity, m->opacity, m->opacity};
      t->Put("OPACITY " + Triple(o) + "\n");
    }
  }
  t->Close('}');
  t->Put("\n");
}

}  // namespace

void pmkGeometryTextForm(pmkWriter* w) {
  Text t{w->out};
  w->out->assign("ZEK-VIZ2\n");
  HeaderText(&t, false);
  const dotOctree* o = w->octree;
  // A minimum still at kDotFltMax marks a box that holds no point, and then the whole BOUNDARY
  // block is left out.
  if (o->boxMin[0] != kDotFltMax) {
    t.Put("BOUNDARY");
    t.Put("\n");
    t.Open('{');
    std::string box = "BBOX {", sphere = "SPHERE {";
    double diagonal = 0;
    for (int i = 0; i < 3; ++i) box += G(o->boxMin[i]) + ",";
    for (int i = 0; i < 3; ++i) box += G(o->boxMax[i]) + ",";
    for (int i = 0; i < 3; ++i) {
      // The sphere is derived from the box: its centre is the box centre and its radius half the
      // diagonal. A box from 0,0,0 to 2,4,4 has squares 4 + 16 + 16 = 36, so the line reads
      // "SPHERE {1,2,2,3}".
      const float extent = o->boxMax[i] - o->boxMin[i];
      sphere += G(o->boxMin[i] + extent / 2) + ",";
      diagonal += double(extent) * extent;
    }
    // Both strings end in a comma at this point, so the closing numbers can be appended directly.
    t.Put(box + "0,0,0}\n");
    t.Put(sphere + G(float(std::sqrt(diagonal) / 2)) + "}\n");
    t.Close('}');
  }
  t.Put("OBJECT");
  t.Put("\n");
  t.Open('(');
  t.Close(')');
  t.Open('{');
  // Levels go out in table order, so the caller must have filled the table and its count
  // beforehand.
  for (int i = 0; i < w->levelCount; ++i) LevelText(&t, w, w->levels[i]);
  t.Close('}');
}

void pmkMaterialTextForm(pmkWriter* w) {
  Text t{w->out};
  w->out->assign("ZEK-VIZ2\n");
  HeaderText(&t, true);
  // Textures come before materials so that their numbers follow the texture list; the materials
  // then look up the names already given.
  for (const dappTexture* x = w->appearances->firstTexture; x; x = x->next) TextureText(&t, w, x);
  for (const dappAppearance* a = w->appearances->firstAppearance; a; a = a->next) MaterialText(&t, w, a);
}
