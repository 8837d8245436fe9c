// BOM lists: a stored list read into a drawing, the links kept in step when
// callouts and objects go away, and damaged list blocks.
#include "engine/document/model/bomlist.h"
#include "engine/document/info/tests/infotest.h"
#include "qor_common/strings/ostext.h"

namespace {

// A document with one layer holding two callouts (ids 100, 101) and three
// objects with information (ids 200, 201, 202).
struct BomDoc {
  Doc doc;
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  GrObjectHandle callouts[2];
  GrObjectHandle objects[3];
  BomDoc() {
    PushObject(&doc->objects.drawing, layer);
    for (int i = 0; i < 2; ++i) {
      callouts[i] = NewCalloutObject(1);
      OBJ_Header(callouts[i])->id = 100 + i;
      AddChildren(layer, callouts[i], false);
    }
    for (int i = 0; i < 3; ++i) {
      objects[i] = InfoGroup(u"", u"part");
      OBJ_Header(objects[i])->id = 200 + i;
      AddChildren(layer, objects[i], false);
    }
  }
};

// One list: id, flags, columns (value, length), name, items of
// (item id, text, callout id, object ids), each followed by its column bytes.
struct ItemSpec {
  int32_t id;
  int32_t callout;
  std::vector<int32_t> objects;
};
Bytes ListBytes(int32_t id, int32_t flags, std::vector<int32_t> columnLengths,
                std::vector<ItemSpec> items, bool wide) {
  Bytes b;
  b.i32(id).i32(flags).i32(static_cast<int32_t>(columnLengths.size()));
  for (size_t c = 0; c < columnLengths.size(); ++c) b.i32(static_cast<int32_t>(c)).i32(columnLengths[c]);
  b.text(u"Parts list", true).i32(static_cast<int32_t>(items.size()));
  for (const ItemSpec& it : items) {
    b.i32(id).i32(it.id).text(u"Item text", wide).i32(it.callout).i32(static_cast<int32_t>(it.objects.size()));
    for (int32_t o : it.objects) b.i32(o);
    for (int32_t len : columnLengths) b.zeros(len);
  }
  return b;
}

}  // namespace

TEST_F(InfoTest, BomStreamReadIntoTheDrawing) {
  for (bool wide : {false, true}) {
    BomDoc d;
    // Two lists: a plain one with columns of 4 and 12 bytes after every item
    // (item 2 names a missing callout and a missing object), then an
    // internal one whose item without a callout is dropped.
    Bytes b = ListBytes(5, 0, {4, 12}, {{1, 100, {200, 201}}, {2, 999, {201, 777}}}, wide);
    const Bytes second = ListBytes(6, 1, {}, {{1, 101, {202}}, {2, 0, {200}}}, wide);
    b.b.insert(b.b.end(), second.b.begin(), second.b.end());
    TempFile file;
    file.SetBytes(b.b);
    FileRecord* f = file.Open(kFileOpenRead);
    BomList lists[2] = {};
    ASSERT_EQ(BOM_ReadBomList(lists, 2, d.layer, f, wide), 0);
    int64_t left = -1;
    OS_GetBytesLeft(f, &left);
    EXPECT_EQ(left, 0) << "the column bytes are skipped";
    file.Close();

    EXPECT_EQ(Str(lists[0].name), u"Parts list");
    ASSERT_EQ(BOM_CountItems(&lists[0]), 2);
    BomItem* it = BOM_Items(&lists[0]);
    EXPECT_EQ(Str(it[0].text), u"Item text");
    EXPECT_EQ(it[0].callout, d.callouts[0]);
    EXPECT_EQ(OBJ_Rec<GrCalloutObject>(d.callouts[0])->bomItemId, 1);
    EXPECT_EQ(it[1].callout, nullptr);
    EXPECT_EQ(CountBomItemObjects(&it[0]), 2);
    EXPECT_EQ(CountBomItemObjects(&it[1]), 1);
    EXPECT_EQ(CountObjectBomConnections(d.objects[1]), 2) << "one object in two items";
    ASSERT_EQ(BOM_CountItems(&lists[1]), 1);
    EXPECT_EQ(BOM_Items(&lists[1])[0].itemId, 1);
    EXPECT_EQ(CountObjectBomConnections(d.objects[0]), 1) << "the dropped item let go of its object";

    // Installed as the document's lists, the links are kept in step.
    BOM_RemoveAll(d.doc->bomList);
    SL_NewHandleFromBytes(sizeof(lists), &d.doc->bomList, lists);
    EXPECT_EQ(BOM_GetItem(0, 0, nullptr), nullptr);
    EXPECT_EQ(BOM_GetItem(5, 3, nullptr), nullptr);
    EXPECT_EQ(BOM_GetItem(9, 1, nullptr), nullptr);
    EXPECT_EQ(GetBomItemCallout(5, 1, nullptr), d.callouts[0]);
    GrObjectHandle shared = d.objects[1];
    GrObjectHandle layerHead = OBJ_FirstChild(d.layer);
    DeleteObject(&shared, &layerHead, false);
    (void)OBJ_SetFirstChild(d.layer, layerHead);
    EXPECT_EQ(CountBomItemObjects(BOM_GetItem(5, 1, nullptr)), 1);
    EXPECT_EQ(CountBomItemObjects(BOM_GetItem(5, 2, nullptr)), 0);

    // Deleting a callout: a plain list keeps the item without its callout,
    // an internal list loses the item and the object its pair.
    GrObjectHandle c0 = d.callouts[0], c1 = d.callouts[1];
    layerHead = OBJ_FirstChild(d.layer);
    DeleteObject(&c0, &layerHead, false);
    DeleteObject(&c1, &layerHead, false);
    (void)OBJ_SetFirstChild(d.layer, layerHead);
    ASSERT_NE(BOM_GetItem(5, 1, nullptr), nullptr);
    EXPECT_EQ(BOM_GetItem(5, 1, nullptr)->callout, nullptr);
    EXPECT_EQ(BOM_GetItem(6, 1, nullptr), nullptr);
    EXPECT_EQ(CountObjectBomConnections(d.objects[2]), 0);
  }
}

TEST_F(InfoTest, DefaultBomListAndWrittenLists) {
  Doc doc;
  ASSERT_EQ(BOM_CountLists(doc->bomList), 1);
  const BomList& def = BOM_Lists(doc->bomList)[0];
  EXPECT_EQ(def.id, 1);
  EXPECT_EQ(def.flags, 3);

  BomDoc d;
  Bytes b = ListBytes(5, 0, {4}, {{1, 100, {200}}, {2, 101, {201, 202}}}, true);
  TempFile file;
  file.SetBytes(b.b);
  BomList lists[1] = {};
  FileRecord* f = file.Open(kFileOpenRead);
  ASSERT_EQ(BOM_ReadBomList(lists, 1, d.layer, f, true), 0);
  f = file.Open(kFileOpenWrite);
  ASSERT_EQ(BOM_WriteBomList(lists, 1, f, true), 0);
  EXPECT_EQ(file.Bytes(), b.b);
  BOM_DeleteListOfItems(lists[0].items);
  SL_DisposeHandle(lists[0].columns);
  EXPECT_EQ(CountObjectBomConnections(d.objects[2]), 0);
}

TEST_F(InfoTest, DamagedBomBlocksFreeWhatTheyRead) {
  BomDoc d;
  const Bytes whole = ListBytes(5, 1, {4, 12}, {{1, 100, {200, 201}}, {2, 101, {202}}}, true);
  TempFile file;
  for (size_t cut = 0; cut < whole.b.size(); ++cut) {
    file.SetBytes(std::vector<uint8_t>(whole.b.begin(), whole.b.begin() + cut));
    FileRecord* f = file.Open(kFileOpenRead);
    BomList list[1] = {};
    EXPECT_NE(BOM_ReadBomList(list, 1, d.layer, f, true), 0) << "cut " << cut;
    EXPECT_EQ(list[0].items, nullptr);
    EXPECT_EQ(list[0].columns, nullptr);
    for (GrObjectHandle o : d.objects) EXPECT_EQ(CountObjectBomConnections(o), 0) << "cut " << cut;
    file.Close();
  }
  struct Crafted {
    Bytes bytes;
    int status;
  } crafted[] = {
      {Bytes().i32(5).i32(0).i32(0x10000000), -14},                         // columns
      {Bytes().i32(5).i32(0).i32(1).i32(0).i32(-8).text(u"", true).i32(0), -127},  // column length
      {Bytes().i32(5).i32(0).i32(0).text(u"", true).i32(0x7FFFFFFF), -14},  // items
      {Bytes().i32(5).i32(0).i32(0).text(u"", true).i32(-1), -127},
      {Bytes().i32(5).i32(0).i32(0).text(u"", true).i32(1).i32(5).i32(1).text(u"", true).i32(0).i32(0x3FFFFFFF), -14},
  };
  for (const Crafted& c : crafted) {
    file.SetBytes(c.bytes.b);
    FileRecord* f = file.Open(kFileOpenRead);
    BomList list[1] = {};
    EXPECT_EQ(BOM_ReadBomList(list, 1, d.layer, f, true), c.status);
    EXPECT_EQ(list[0].items, nullptr);
    file.Close();
  }
}
