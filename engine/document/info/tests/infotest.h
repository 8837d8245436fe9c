// Builders shared by the information, layer, model and BOM tests (the
// set-ups every document test uses are in engine/document/tests).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/tests/doctestutil.h"

using InfoTest = DocModelTest;

inline std::u16string Str(const char16_t* s) { return s; }

// A group carrying information with the id and name (either may be empty).
inline GrObjectHandle InfoGroup(const char16_t* id, const char16_t* name) {
  GrObjectHandle g = NewGroupObject();
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  if (id[0]) {
    EXPECT_EQ(SetObjectInfoId(info, id), 0);
  }
  if (name[0]) {
    EXPECT_EQ(SetObjectInfoName(info, name), 0);
  }
  OBJ_SetInfo(g, info);
  return g;
}
