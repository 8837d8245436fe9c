// dvfolmarkup.cpp: markups and datums of an OL file's shells, and the
// markup text of the older versions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgstrings.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglattrlist.h"
#include "viz/viz_adapters/src/lodex/libdgl/dglmarkup.h"
#include "viz/viz_adapters/src/lodex/libdot/dotmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dappfile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"

namespace {

// Trace bits of the writer's monitor ("dvf").
constexpr uint32_t kTraceRecords = 0x20000;
constexpr uint32_t kTraceText = 0x40000;

// Bytes of the Latin-1 degree and plus-minus signs.
constexpr char kDegree = static_cast<char>(0xB0);
constexpr char kPlusMinus = static_cast<char>(0xB1);

// The keyword of an annotation by its subtype, or none for the subtypes
// the format has no record for.
int OL_AnnotationKeyword(uint32_t subtype) {
  // The -1 makes OL_MarkupWrite return before it opens a record, so a floating markup of another
  // subtype leaves nothing in the file, not even its attributes.
  switch (subtype) {
    case 0: case 1: case 2: return OLK_NOTE;
    case 3: case 4: case 13: case 14: return OLK_SURFACE_FINISH;
    case 5: return OLK_TOLERANCE;
    case 6: return OLK_DIMENSION;
    case 7: return OLK_DATUM_FACE_LABEL;
    case 8: return OLK_DATUM_CURVE_LABEL;
    case 9: return OLK_DATUM_POINT_LABEL;
    case 10: return OLK_DATUM_AXIS_LABEL;
    case 11: return OLK_DATUM_CSYS_LABEL;
    default: return -1;
  }
}

// Reduces the leader's end type to the three arrow codes written here: 0 stays 0, 1 to 7 become 1,
// and 8 and above become 2.
int OL_Arrow(uint8_t style) { return style == 0 ? 0 : style < 8 ? 1 : 2; }

// Writes one leader line. The caller has already checked that it has points; these are narrowed
// from double to float, and the point count goes ahead of them because the binary form has no
// names to show where the list stops.
void OL_LeaderWrite(dvfOLOut* o, const dglLeader* l) {
  const dappLineStyle* style = l->appearance ? l->appearance->lineStyle : nullptr;
  int weight = 1;
  if (style) {
    const float width = style->value[1];
    // Sorts the width into the weights 1, 2 and 4; 3 is not produced. A width of 0.001 gives 2,
    // while exactly 0.0015 already gives 4. Without a line style the weight stays 1.
    weight = width <= 0.00075f ? 1 : width < 0.0015f ? 2 : 4;
  }
  dvfOLBegin(o, OLK_LEADER_LINE);
  dvfOLByte(o, OLK_START_ARROW_STYLE, OL_Arrow(l->end0Type));
  dvfOLByte(o, OLK_END_ARROW_STYLE, OL_Arrow(l->end1Type));
  dvfOLByte(o, OLK_WEIGHT, weight);
  dvfOLByte(o, OLK_LINE_STYLE, style && style->name && strcmp(style->name, "D1") == 0 ? 2 : 1);
  dvfOLInt(o, OLK_POINT_COUNT, l->pointCount);
  for (int32_t i = 0; i < l->pointCount; ++i) {
    const float p[3] = {static_cast<float>(l->points[3 * i]), static_cast<float>(l->points[3 * i + 1]),
                        static_cast<float>(l->points[3 * i + 2])};
    dvfOLFloats(o, OLK_POINT, 3, p, i);
  }
  dvfOLEnd(o, OLK_LEADER_LINE);
}

// The markup's properties in list order, each with its value type; names
// and string values through the symbols record where shared.
void OL_PropertiesWrite(dvfOLWriter* w, const dglMarkup* m) {
  dvfOLOut* o = &w->out;
  for (const dvfProperty* p = m->properties; p; p = p->next) {
    const dvfValue* v = p->value;
    // Kinds above DVF_VALUE_BYTE are dropped here, before the record is opened. The default case
    // of the switch relies on this: whatever reaches it is written from the integer member.
    if (!v || v->kind > DVF_VALUE_BYTE) continue;
    dvfOLBegin(o, OLK_PROPERTY);
    // The index is -1 in text files and for strings that were not counted twice during set-up, and
    // the string is then written in place.
    dvfOLSharedString(o, OLK_NAME, p->name, dvfOLSharedIndexOf(w, p->name));
    // The kind goes ahead of the value because the value's size in the binary form depends on it.
    dvfOLByte(o, OLK_FLAGS, v->kind);
    switch (v->kind) {
      case DVF_VALUE_STRING:
        dvfOLSharedString(o, OLK_VALUE, v->text, dvfOLSharedIndexOf(w, v->text));
        break;
      case DVF_VALUE_SINGLE:
        dvfOLFloats(o, OLK_VALUE, 1, &v->single);
        break;
      case DVF_VALUE_DOUBLE:
        dvfOLDoubles(o, OLK_VALUE, 1, &v->real);
        break;
      case DVF_VALUE_BOOL:
      case DVF_VALUE_BYTE:
        dvfOLByte(o, OLK_VALUE, v->byte);
        break;
      case DVF_VALUE_SHORT:
        dvfOLShort(o, OLK_VALUE, v->integer);
        break;
      default:
        dvfOLInt(o, OLK_VALUE, v->integer);
        break;
    }
    dvfOLEnd(o, OLK_PROPERTY);
  }
}

// A face record standing for a markup drawn as tessellated text and
// leaders (or, without a polyform, placed by the viewer).
void OL_MarkupFaceBegin(dvfOLOut* o) {
  // Leaves the record open with its own fields complete, so that the caller can add nested
  // records. The caller must close it with dvfOLEnd and OLK_FACE. The -1 entries and the loop
  // count of 0 say that the face has no appearance, surface or loops of its own.
  dvfOLBegin(o, OLK_FACE);
  dvfOLInt(o, OLK_APPEARANCE, -1);
  dvfOLInt(o, OLK_SURFACE, -1);
  dvfOLByte(o, OLK_SURFACE_SENSE, 0);
  dvfOLInt(o, OLK_LOOP_COUNT, 0);
  dvfOLFieldsDone(o);
}

// The text and leader levels of a markup's polyform written as one level:
// the text groups (decal offset 1) join the leader level for the write and
// return afterwards, keeping the offset; the level that holds them has the
// markup's point as its reference point when the point is set.
void OL_MarkupPolyformWrite(dvfOLWriter* w, dglMarkup* m) {
  dotPolyform* polyform = m->polyform;
  // Either level may come back null. With no text level the leader level is written as it stands,
  // and without a leader level the text level stays in place and is itself the holder of the
  // reference point.
  dotLod* leaders = dglMarkupGetCreateLod(m, kDglLeaderLod, false);
  dotLod* text = dglMarkupGetCreateLod(m, kDglTextLod, false);
  std::vector<dotGroup*> moved;
  dotLod* holder = text;
  // Holds the address of the link that pointed to the text level, which may be the list head or
  // another level's next. The search below has no end test, so the text level must be in
  // polyform->levels.
  dotLod** emptied = nullptr;  // where the emptied text level was linked
  if (text && text->groups) {
    // OL_MeshWrite writes fileByte as the decal offset. This is the one change to the polyform
    // that is not undone after the write.
    for (dotGroup* g = text->groups; g; g = g->next) g->fileByte = 1;
    if (leaders) {
      // The loop ends only because dotLodAddGroup takes the group out of its old level, which
      // moves text->groups on to the next one.
      while (text->groups) {
        moved.push_back(text->groups);
        dotLodAddGroup(leaders, text->groups);
      }
      holder = leaders;
      // The emptied level stays out of the file.
      for (emptied = &polyform->levels; *emptied != text; emptied = &(*emptied)->next) {
      }
      *emptied = text->next;
    }
  }
  // The holder's reference point is borrowed for the write, so its flag and coordinates are saved
  // here and put back after dvfOLPolyformWrite. The coordinates are replaced even when the
  // markup's point is not valid, which does no harm to the output because OL_LodWrite writes them
  // only when hasRef is set.
  const bool hadRef = holder && holder->hasRef;
  float ref[3] = {0, 0, 0};
  if (holder) {
    std::copy(holder->ref, holder->ref + 3, ref);
    holder->hasRef = (m->kind & kDglMarkupPointValid) != 0;
    for (int i = 0; i < 3; ++i) holder->ref[i] = static_cast<float>(m->point[i]);
  }
  dvfOLPolyformWrite(w, polyform);
  if (holder) {
    holder->hasRef = hadRef;
    std::copy(ref, ref + 3, holder->ref);
  }
  // The text level's own next pointer was never touched, so restoring this one link puts it back
  // at its old place in the list.
  if (emptied) *emptied = text;
  // Back in their level, in their order (each is put first, so last first).
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) dotLodAddGroup(text, *it);
}

// Chooses the record form by the draw mode: floating markups become annotation records with text
// and leaders, planar and screen markups become faces with a polyform, and placement markups
// become bare faces. Modes not listed write nothing. The markup must have been through
// dvfOLMarkupSetUp, or its attributes are missing from the tables used here.
void OL_MarkupWrite(dvfOLWriter* w, dglMarkup* m) {
  dvfOLOut* o = &w->out;
  dpgMonitorPrint(dvfMonitorIndex, kTraceRecords, "Writing markup:\n");
  switch (m->kind & kDglMarkupDrawMask) {
    case kDglMarkupFloating: {
      const int keyword = OL_AnnotationKeyword(m->kind & kDglMarkupTypeMask);
      if (keyword < 0) return;
      const float p[3] = {static_cast<float>(m->point[0]), static_cast<float>(m->point[1]),
                          static_cast<float>(m->point[2])};
      dvfOLBegin(o, keyword);
      dvfOLFloats(o, OLK_POINT, 3, p);
      dvfOLByte(o, OLK_PLACEMENT, static_cast<int>((m->kind & kDglMarkupPlacementMask) >> kDglMarkupPlacementShift) & 0xF);
      // The converted text is kept in a local string so that the pointer passed on stays valid
      // during the call. A null text is passed on as null, since a missing string and an empty one
      // are written differently.
      const std::string text = m->text ? dvfOLMarkupTextConvert(m->text, w->writerId) : std::string();
      dvfOLString(o, OLK_TEXT, m->text ? text.c_str() : nullptr);
      dvfOLFieldsDone(o);
      dvfOLAttributeUseWrite(w, &m->attributes);
      OL_PropertiesWrite(w, m);
      for (int32_t i = 0; i < m->leaderCount; ++i) {
        const dglLeader* l = &m->leaders[i];
        if (l->type == kDglLeaderStandard && l->pointCount > 0 && l->points) OL_LeaderWrite(o, l);
      }
      dvfOLEnd(o, keyword);
      return;
    }
    case kDglMarkupPlanar:
    case kDglMarkupScreen:
      OL_MarkupFaceBegin(o);
      dvfOLAttributeUseWrite(w, &m->attributes);
      OL_PropertiesWrite(w, m);
      if (m->polyform) OL_MarkupPolyformWrite(w, m);
      dvfOLEnd(o, OLK_FACE);
      return;
    case kDglMarkupPlacement:
      OL_MarkupFaceBegin(o);
      dvfOLAttributeUseWrite(w, &m->attributes);
      dvfOLEnd(o, OLK_FACE);
      return;
    default:
      return;
  }
}

// The first colour of the appearance's material as bytes; false without.
bool OL_DatumColour(const dappAppearance* a, uint8_t out[3]) {
  // Clears the output when there is no material, so the caller can write the three bytes whatever
  // the result.
  if (!a || !a->material) {
    out[0] = out[1] = out[2] = 0;
    return false;
  }
  // The product is cut, not rounded: 1.0 gives 255 and 0.5 gives 127.
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(a->material->ambient[i] * 255);
  return true;
}

// Writes any of the three datum kinds. The argument axes is the number of vectors in v, from 1 to
// 3, and also selects the row of keywords, so v must be in the order of that row: point first,
// then the axes.
void OL_DatumWrite(dvfOLWriter* w, int keyword, int wideKeyword, const char* trace, int axes, const double* const* v,
                   const dappAppearance* a, const dvfAttributeList* attributes) {
  dvfOLOut* o = &w->out;
  dpgMonitorPrint(dvfMonitorIndex, kTraceRecords, "%s", trace);
  const int k = w->wide ? wideKeyword : keyword;
  static const int kAxisKeywords[3][3] = {{OLK_POINT}, {OLK_POINT, OLK_AXIS}, {OLK_POINT, OLK_AXIS_X, OLK_AXIS_Z}};
  dvfOLBegin(o, k);
  for (int i = 0; i < axes; ++i) dvfOLValues(o, kAxisKeywords[axes - 1][i], 3, v[i], w->wide);
  uint8_t colour[3];
  // This call also fills colour, so it has to come before the triple is written.
  dvfOLByte(o, OLK_FLAGS, OL_DatumColour(a, colour) ? 1 : 0);
  dvfOLByteTriple(o, OLK_COLOR, colour);
  dvfOLFieldsDone(o);
  dvfOLAttributeUseWrite(w, attributes);
  dvfOLEnd(o, k);
}

}  // namespace

// Rewrites the '%' sequences of a markup text for the two writer versions that need it; for the
// others the text is returned unchanged. The text must not be null.
std::string dvfOLMarkupTextConvert(const char* text, int writerId) {
  std::string out;
  if (writerId == DVF_OL_V7) {
    for (const char* p = text; *p; ++p) {
      // "45%1SD" becomes "45" and the degree byte. Skipping 3 here and 1 in the loop passes the
      // four characters of the sequence. Near the end of the text strncmp stops at the terminating
      // zero.
      if (strncmp(p, "%1SD", 4) == 0 || strncmp(p, "%1SP", 4) == 0) {
        out.push_back(p[3] == 'D' ? kDegree : kPlusMinus);
        p += 3;
        continue;
      }
      out.push_back(*p);
    }
  } else if (writerId == DVF_OL_V6) {
    // A sequence is '%', an optional decimal count n, a command character and n further
    // characters. The mode remembers whether a raised or lowered part is open, because the output
    // has one stacked form for both: "%+2%-1%#" gives two backslashes and "S2^1;".
    enum { kPlain, kSuper, kSub } mode = kPlain;
    for (const char* p = text; *p; ++p) {
      if (*p != '%') {
        // A backslash after a backslash is cut off from it.
        const bool pair = *p == '\\' && !out.empty() && out.back() == '\\';
        out.push_back(*p);
        if (pair && p[1]) out += "%%Z";
        continue;
      }
      const char* q = p + 1;
      int n = 0;
      while (*q >= '0' && *q <= '9') n = n * 10 + (*q++ - '0');
      const char command = *q;
      // A '%' followed by nothing, or by digits alone, at the end of the text is dropped.
      if (!command) break;
      const char* next = q + 1;  // the n characters after the command
      switch (command) {
        case '+':
          if (mode != kPlain) dpgError(11140, 1, "Change to superscript when already in this mode [%s]\n", text);
          out += "\\\\S";
          mode = kSuper;
          break;
        case '-':
          if (mode == kSub) dpgError(11141, 1, "Change to subscript when already in this mode [%s]\n", text);
          out += mode == kPlain ? "\\\\S^" : "^";
          mode = kSub;
          break;
        case '#':
          if (mode == kPlain) dpgError(11142, 1, "Termination of subscript when not in this mode [%s]\n", text);
          out += mode == kSuper ? "^;" : mode == kSub ? ";" : "";
          mode = kPlain;
          break;
        case '%': {
          const bool doubled = !out.empty() && out.back() == '%';
          out.push_back('%');
          if (doubled && next[0]) out += "%%Z";
          break;
        }
        case 'Z': out += "%%Z"; break;
        case 'S':
          if (next[0] == 'D') out.push_back(kDegree);
          else if (next[0] == 'P') out.push_back(kPlusMinus);
          else if (next[0]) out += std::string("%%S") + next[0];
          // The character after 'S' is used up here and taken off the count, so the skip below
          // does not pass it twice: in "%1SD" n falls to 0 and reading resumes after the 'D'.
          if (next[0]) ++next, n = n > 0 ? n - 1 : 0;
          break;
        case '|': out += "%%v"; break;
        default: break;
      }
      // Skip the rest of the sequence's n characters.
      while (n-- > 0 && *next) ++next;
      // The loop's own step then lands on next, which may be the terminating zero and so ends the
      // loop.
      p = next - 1;
    }
    if (mode != kPlain) dpgError(11143, 1, "Missing termination of subscript mode [%s]\n", text);
  } else {
    out = text;
  }
  if (writerId == DVF_OL_V6 || writerId == DVF_OL_V7)
    dpgMonitorPrint(dvfMonitorIndex, kTraceText, "Converted Markup text [%s] -> [%s]\n", text, out.c_str());
  return out;
}

// Datums are written only from DVF_OL_V7A on, while markups go into every version. The shell's
// face must still accept nested records when this is called.
void dvfOLShellAnnotationsWrite(dvfOLWriter* w, const dglShell* s) {
  if (w->writerId >= DVF_OL_V7A) {
    for (const dglDatumPoint* d = s->datumPoints; d; d = d->next) {
      const double* v[] = {d->point};
      OL_DatumWrite(w, OLK_DATUM_POINT, OLK_DATUM_POINT_DOUBLE, "Writing datumPoint:\n", 1, v, d->appearance, &d->attributes);
    }
    for (const dglDatumAxis* d = s->datumAxes; d; d = d->next) {
      const double* v[] = {d->point, d->axis};
      OL_DatumWrite(w, OLK_DATUM_AXIS, OLK_DATUM_AXIS_DOUBLE, "Writing datumAxis:\n", 2, v, d->appearance, &d->attributes);
    }
    for (const dglDatumCsys* d = s->datumCsys; d; d = d->next) {
      const double* v[] = {d->point, d->axisX, d->axisZ};
      OL_DatumWrite(w, OLK_DATUM_CSYS, OLK_DATUM_CSYS_DOUBLE, "Writing datumCsys:\n", 3, v, d->appearance, &d->attributes);
    }
  }
  for (dglMarkup* m = s->markups; m; m = m->next) OL_MarkupWrite(w, m);
}

// Prepares a markup before the file's tables are written: the type attribute is set first so that
// the collecting call picks it up too, and names and string values are counted for the symbols
// record. OL_MarkupWrite later only looks these up.
void dvfOLMarkupSetUp(dvfOLWriter* w, dglMarkup* m) {
  // Readers tell a markup written as a face from a face by its type.
  char type[16];
  // Twelve bits make at most three hex digits, so the buffer is ample. A kind of 0x1205 gives
  // "205".
  snprintf(type, sizeof type, "%x", m->kind & 0xFFF);
  dvfAttributeListSetValue(&m->attributes, dpgSymbolGetCreate("!hnType", true), type);
  dvfOLAttributesCollect(w, &m->attributes);
  for (const dvfProperty* p = m->properties; p; p = p->next) {
    dvfOLShareCount(w, p->name);
    if (p->value && p->value->kind == DVF_VALUE_STRING) dvfOLShareCount(w, p->value->text);
  }
}
