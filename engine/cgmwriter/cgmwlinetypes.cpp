// cgmwlinetypes.cpp: the document's line styles as CGM line types: a
// standard type where the profile has one, a type the picture defines
// (LINE AND EDGE TYPE DEFINITION, negative indices), or solid pieces that
// the walk cuts. Line-end symbols exist in no CGM line type, so a style
// with line ends is always cut.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"

namespace {

// Works out once, for each line style of the export's tables, a CGM type number and a flag telling
// the walk to cut the line, and keeps them in c->lineTypes. CGM_BuildLineTypeMap has to run first,
// since the two lookups and the definition writer read only that list. A positive type is a
// standard one; a negative type is the style's key negated and refers to a definition.
// CGM_WriteLineTypeDefinitions goes through the same entries, so a definition carries the number
// that the lookup gives out for its style.
constexpr int32_t kDashed = 1, kDotted = 2, kLineEnds = 4;

// The standard types of the default styles (style key, type).
constexpr int32_t kStandardTypes[][2] = {{1, 1},  {2, 2},   {3, 11},  {4, 3},   {5, 4},   {6, 5},   {8, 6},  {9, 7},
                                         {10, 8}, {11, 9},  {12, 10}, {13, 12}, {14, 13}, {15, 14}, {16, 15}};

// Symbols at the ends count even when the kind lacks the bit: kind 1 with endEnd 3 gives 5. Other
// bits are dropped, so a result of 0 means plain solid.
int32_t DashKind(const LineStyleEntry& e) {
  int32_t kind = e.kind & (kDashed | kDotted | kLineEnds);
  if (e.startEnd != 1 || e.endEnd != 1) kind |= kLineEnds;
  return kind;
}

const CgmLineTypeEntry* Find(const CgmDriverContext* c, int32_t key) {
  for (const CgmLineTypeEntry& e : c->lineTypes)
    if (e.key == key) return &e;
  return nullptr;
}

GrObjectHandle Drawing(const CgmDriverContext* c) {
  DocumentRecord* doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

}  // namespace

int CGM_BuildLineTypeMap(CgmDriverContext* c) {
  c->lineTypes.clear();
  // The list is already empty here, so without a head each lookup falls back to solid and uncut.
  if (!c->head) return kNoErr;
  const DocTables& t = c->head->tables;
  const int32_t n = t.lineStyles ? static_cast<int32_t>(SL_GetHandleSize(t.lineStyles) / sizeof(LineStyleEntry)) : 0;
  const auto* styles = n ? static_cast<const LineStyleEntry*>(SL_HandleData(t.lineStyles)) : nullptr;
  int16_t mode = c->settings.lineStyleMode;
  // Both modes rely on definitions, so without them they fall back to the standard types, where a
  // style with no match is cut instead.
  if (!c->lineTypeDefinitions && (mode == kCgmLineTypesForNonSolid || mode == kCgmLineTypesDefined))
    mode = kCgmLineTypesMapToV1;
  try {
    // All the room is taken here, inside the try, so that push_back in the loop below never has to
    // allocate.
    c->lineTypes.reserve(n);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = styles[i].key, kind = DashKind(styles[i]);
    CgmLineTypeEntry e{k, 1, false};
    // With all set even a solid style gets its own number. Otherwise key 7 with kind 1 becomes
    // type -7, while a solid style with line ends stays type 1 and is only marked for cutting.
    auto defined = [&](bool all) {
      e.split = (kind & kLineEnds) != 0;
      e.type = all || (kind & (kDashed | kDotted)) ? -k : 1;
    };
    switch (mode) {
      case kCgmLineTypesMapToV1: {
        // Stays 0 for a key without a row, such as 7, which sends the style to the branches below.
        int32_t type = 0;
        for (const auto& m : kStandardTypes)
          if (m[0] == k) type = m[1];
        // A negative limit means no limit. With a limit of 5, style 6 keeps its type 5 but style
        // 3, with type 11, is refused.
        if (type > 0 && (c->highestLineType < 0 || type <= c->highestLineType)) {
          e.type = type;
          // The arrows and dots of a style are drawn by the walk whatever
          // its type.
          e.split = (kind & kLineEnds) != 0;
        } else if (c->lineTypeDefinitions) {
          defined(false);
        } else {
          e.split = kind != 0;
        }
        break;
      }
      case kCgmLineTypesSplit: e.split = kind != 0; break;
      case kCgmLineTypesForNonSolid: defined(false); break;
      case kCgmLineTypesDefined: defined(true); break;
      default: break;
    }
    c->lineTypes.push_back(e);
  }
  return kNoErr;
}

int32_t CGM_LineTypeOfStyle(const CgmDriverContext* c, int32_t key) {
  const CgmLineTypeEntry* e = Find(c, key);
  return e ? e->type : 1;
}

bool CGM_StyleNeedsSplitDashes(const CgmDriverContext* c, int32_t key) {
  const CgmLineTypeEntry* e = Find(c, key);
  return e && e->split;
}

int CGM_WriteLineTypeDefinitions(CgmDriverContext* c) {
  if (!c->lineTypeDefinitions || !c->head) return kNoErr;
  const TreeKeyUsage* used = OUT_KeyUsage(c->head);
  GrObjectHandle drawing = Drawing(c);
  for (const CgmLineTypeEntry& m : c->lineTypes) {
    if (m.type > 0) continue;
    LineStyleEntry style{};
    if (!GetLineStyleEntry(&c->head->tables, m.key, &style)) continue;
    // The usage record answers when there is one; otherwise the drawing is searched for each
    // style.
    const bool usedByObjects = used ? used->UsesLineStyle(m.key) : ObjectTreeUsesLineStyle(drawing, m.key);
    if (!usedByObjects && !CGM_IsHatchLineStyle(style, drawing, &c->head->tables, used)) continue;
    std::vector<int32_t> elements;
    double repeat = 10;
    if (style.kind & kDashed) {
      // Lengths are taken in pairs, and the first pair with a member of 0.0001 or less ends the
      // pattern. Dashes 4, 2, 1, 2, 0, 0 give count 4, repeat 9 and elements 10000, 5000, 2500,
      // 5000.
      int32_t count = 0;
      while (count < 6 && style.dashes[count] > 0.0001 && style.dashes[count + 1] > 0.0001) count += 2;
      if (count > 0) {
        double largest = 0;
        repeat = 0;
        for (int32_t k = 0; k < count; ++k) {
          largest = std::max(largest, double(style.dashes[k]));
          repeat += style.dashes[k];
        }
        for (int32_t k = 0; k < count; ++k)
          elements.push_back(static_cast<int32_t>(std::lround(style.dashes[k] * 10000.0 / largest)));
      } else {
        // Without a usable pair the line is one unbroken element, and repeat keeps its starting
        // value of 10.
        elements = {10000};
      }
    } else if (style.kind & kDotted) {
      elements = {0, 1};
      repeat = style.dashes[0] < 0.0001 ? 1 : style.dashes[0];
    } else {
      elements = {10000};
    }
    c->params.Clear();
    c->params.ints = {m.type};
    c->params.ints.insert(c->params.ints.end(), elements.begin(), elements.end());
    // The elements are only proportions; the repeat length alone carries the size, so it alone is
    // scaled to VDC.
    c->params.reals = {repeat * c->scale};
    if (int s = CGM_EmitElement(2, 17, c)) return s;
  }
  return kNoErr;
}
