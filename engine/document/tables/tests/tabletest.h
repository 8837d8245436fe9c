// Builders shared by the table tests (the set-ups every document test uses
// are in engine/document/tests).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/model/docdefaults.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/tests/doctestutil.h"

// The default tables, built once for the program; each test starts with the
// table count cache empty.
class TablesTest : public DocModelTest {
 protected:
  void SetUp() override {
    ClearTableCountCache();
    DocModelTest::SetUp();
  }
};

// A new document's tables, freed with the object.
struct Tables {
  DocTables t{};
  Tables() { EXPECT_EQ(InitDocumentTables(&t), 0); }
  ~Tables() { DisposeDocumentTables(&t); }
  DocTables* operator->() { return &t; }
  DocTables* operator&() { return &t; }
};

inline void SetName(char16_t* field, const std::u16string& name) {
  for (int i = 0; i < kEntryNameChars; ++i) field[i] = i < static_cast<int>(name.size()) ? name[i] : 0;
}
inline PenEntry Pen(int32_t key, const std::u16string& name, float width, int32_t lineStyle = 1,
                    int32_t shadow = kNoKey, ColorSpec color = kBlackColorSpec) {
  PenEntry p{};
  p.key = key;
  SetName(p.name, name);
  p.width = width;
  p.color = color;
  p.lineStyle = lineStyle;
  p.shadow = shadow;
  p.partner = key;
  return p;
}

// A polyline whose segments use the given pen keys (line style 1, no shadow).
inline GrObjectHandle Polyline(std::vector<int32_t> pens, std::vector<int32_t> shadows = {}) {
  GrObjectHandle o = NewObject(static_cast<int32_t>(pens.size()), GROBJ_POLYLINE);
  for (size_t i = 0; i < pens.size(); ++i)
    OBJ_SetPathSegment(o, int32_t(i), {0, {pens[i], 1, i < shadows.size() ? shadows[i] : kNoKey}, {float(i), 0, 0}});
  return o;
}
inline std::vector<int32_t> SegmentPens(GrObjectHandle o) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out.push_back(OBJ_SegStyle(o, i).pen);
  return out;
}
inline std::vector<int32_t> SegmentShadows(GrObjectHandle o) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < OBJ_PointCount(o); ++i) out.push_back(OBJ_SegStyle(o, i).shadow);
  return out;
}
// Frees an object list when the scope ends.
struct Objects {
  GrObjectHandle first = nullptr;
  ~Objects() { OBJ_DisposeList(&first); }
  void Add(GrObjectHandle o) { AppendObjects(&first, o, nullptr, false); }
};
