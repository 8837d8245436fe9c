// linktestutil.h: documents with objects that carry information (ids,
// names, hotspot regions), shared by the link tests.
#pragma once

#include <string>

#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"

namespace linktest {

// A document window whose document has the default layers and a file path.
inline WindowRef OpenDoc(const char16_t* path) {
  WindowRef w = 0;
  EXPECT_EQ(Win_NewWindow(&w, Rect{0, 0, 200, 300}, WIN_KIND_DOCUMENT, u"doc"), 0);
  Handle doc = NewDocumentRecord();
  EXPECT_NE(doc, nullptr);
  EXPECT_TRUE(AddDefaultLayers(DOC_Record(doc)));
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  if (path) {
    FileRecord file{};
    OS_InitFileRecord(path, &file);
    EXPECT_TRUE(SetDocFileStream(GetDocumentRecord(w), &file));
  }
  return w;
}

// A rectangle from (x0, y0) to (x1, y1) on the document's active layer,
// with information of that id and name (either may be empty).
inline GrObjectHandle AddRect(WindowRef w, float x0, float y0, float x1, float y1, const char16_t* id,
                              const char16_t* name, GrObjectHandle layer = nullptr) {
  DocumentRecord* doc = GetDocumentRecord(w);
  ObjDocumentScope scope(doc);
  const FloatPoint3D c[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  GrObjectHandle r = NewRectangleObject(c, 0, -256);
  EXPECT_NE(r, nullptr);
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  if (id && id[0]) EXPECT_EQ(SetObjectInfoId(info, id), 0);
  if (name && name[0]) EXPECT_EQ(SetObjectInfoName(info, name), 0);
  OBJ_SetInfo(r, info);
  RecomputeObjectBounds(r);
  if (layer) AddToLayer(layer, r);
  else AddToActiveLayer(doc, r);
  return r;
}

inline int32_t Flags(GrObjectHandle obj) { return INFO_Header(OBJ_Info(obj))->hotspotFlags; }

}  // namespace linktest
