// The side record of an object's rare handles: made on first use, owned,
// duplicated with the object and freed with it.
#include <gtest/gtest.h>

#include "engine/document/model/grduplicate.h"
#include "engine/document/objects/tests/objtestutil.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/memory/osmemhandles.h"

namespace extras_test {

Handle NamedInfo(const char16_t* id) {
  Handle info = nullptr;
  EXPECT_EQ(NewObjectInfo(&info), 0);
  EXPECT_EQ(SetObjectInfoId(info, id), 0);
  return info;
}

std::u16string InfoId(GrObjectHandle o) {
  char16_t id[64] = {};
  GetObjectInfoId(id, OBJ_Info(o), 63);
  return id;
}

TEST(GrExtras, MadeOnFirstHandleOnly) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
  const int32_t handles = SL_CountHandlesInUse();
  // Clearing what an object never had makes nothing.
  for (GrExtraSlot s : {kObjInfo, kObjAnimState, kObjModelState, kObjSequences}) {
    EXPECT_EQ(OBJ_SetExtra(o, s, nullptr), 0);
    EXPECT_EQ(OBJ_Extra(o, s), nullptr);
  }
  EXPECT_EQ(OBJ_Extras(o), nullptr);
  EXPECT_EQ(SL_CountHandlesInUse(), handles);

  Handle seq = nullptr;
  ASSERT_EQ(SL_NewHandle(16, &seq, true), 0);
  ASSERT_EQ(OBJ_SetSequences(o, seq), 0);
  ASSERT_NE(OBJ_Extras(o), nullptr);
  EXPECT_EQ(OBJ_Sequences(o), seq);
  EXPECT_EQ(OBJ_Info(o), nullptr);
  // The slot of another handle lives in the same record.
  Handle* slot = OBJ_ExtraSlot(o, kObjAnimState);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(OBJ_Extras(o)->sequences, seq);
  OBJ_DisposeList(&o);  // frees the sequences and the record (checked by the leak sanitizer)
}

TEST(GrExtras, FailedFirstUseChangesNothing) {
  GrObjectHandle o = MakePath(GROBJ_POLYLINE, P(0, 0), {P(1, 0)});
  Handle info = NamedInfo(u"a");
  RefuseAll refuse;
  const int st = OBJ_SetInfo(o, info);
  Handle* slot = OBJ_ExtraSlot(o, kObjModelState);
  refuse.Restore();
  EXPECT_EQ(st, kErrMemory);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(OBJ_Info(o), nullptr);
  EXPECT_EQ(OBJ_Extras(o), nullptr);
  // Once the record is there, storing needs no memory.
  ASSERT_EQ(OBJ_SetInfo(o, info), 0);
  Handle other = NamedInfo(u"b");
  RefuseAll refuseAgain;
  DisposeObjectInfo(OBJ_Info(o));
  const int again = OBJ_SetInfo(o, other);
  refuseAgain.Restore();
  EXPECT_EQ(again, 0);
  EXPECT_EQ(InfoId(o), u"b");
  OBJ_DisposeList(&o);
}

// A copy gets a record of its own: clearing or deleting one side leaves the
// other's information whole.
TEST(GrExtras, CopiesOwnTheirRecord) {
  GrObjectHandle group = NewObject(0, GROBJ_GROUP);
  GrObjectHandle plain = MakePath(GROBJ_LINE, P(0, 0), {P(1, 1)});
  ASSERT_EQ(OBJ_SetInfo(group, NamedInfo(u"g")), 0);
  AddChildren(group, plain, false);

  GrObjectHandle copy = nullptr;
  ASSERT_EQ(DuplicateObject(group, &copy), 0);
  ASSERT_NE(OBJ_Extras(copy), nullptr);
  EXPECT_NE(OBJ_Header(copy)->extras, OBJ_Header(group)->extras);
  EXPECT_NE(OBJ_Info(copy), OBJ_Info(group));
  EXPECT_EQ(InfoId(copy), u"g");
  // The child had no rare handles; its copy has no record either.
  EXPECT_EQ(OBJ_Extras(OBJ_FirstChild(copy)), nullptr);

  DisposeObjectInfo(OBJ_Info(group));
  OBJ_SetInfo(group, nullptr);
  EXPECT_EQ(InfoId(copy), u"g");
  OBJ_DisposeList(&group);
  EXPECT_EQ(InfoId(copy), u"g");

  // A copy made while the record held nothing shares nothing either.
  GrObjectHandle second = nullptr;
  DisposeObjectInfo(OBJ_Info(copy));
  OBJ_SetInfo(copy, nullptr);
  ASSERT_EQ(DuplicateObject(copy, &second), 0);
  EXPECT_EQ(OBJ_Extras(second), nullptr);
  OBJ_DisposeList(&copy);
  OBJ_DisposeList(&second);
}

}  // namespace extras_test
