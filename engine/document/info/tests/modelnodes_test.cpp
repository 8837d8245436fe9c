// Model node paths, override and animated-value merges, and their stored
// entries at each file version, cut at every length.
#include <cstring>

#include "engine/document/info/tests/infotest.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelstate.h"
#include "qor_common/strings/ostext.h"

namespace {

// Builds a path with one element per name, the topmost node first. Each element counts as the sole
// sibling of its name, and its label is its index, so labels differ along the path. The caller
// owns the handle and the name texts in it, and releases both with FreeModelNodePath.
Handle Path(std::vector<std::u16string> names) {
  Handle p = nullptr;
  SL_NewHandle(static_cast<int32_t>(names.size() * sizeof(ModelNodePathElement)), &p, true);
  for (size_t i = 0; i < names.size(); ++i) {
    ModelNodePathElement& e = ModelNodePathElements(p)[i];
    STR_NewTextHandle(&e.name, names[i].c_str());
    e.siblings = 1;
    e.position = 1;
    e.label = static_cast<int32_t>(i);
  }
  return p;
}

// The value starts zeroed, so a test sets just the fields it needs; an override of kind 16 made
// here hides its node, as visible is 0. Each call makes a path of its own, so no two overrides
// share a handle.
ModelNodeOverride Ov(int32_t kind, std::vector<std::u16string> path) {
  ModelNodeOverride o{};
  o.kind = kind;
  o.path = Path(path);
  return o;
}

// One override of each kind that memory keeps, with values in every field.
std::vector<ModelNodeOverride> EveryKind() {
  std::vector<ModelNodeOverride> out;
  for (int32_t k = 1; k <= kOverrideLastKind; ++k) {
    // These two kinds exist in old files alone: reading turns them into transforms, and adding one
    // to a list is refused.
    if (k == kOverrideOldRotate || k == kOverrideOldScale) continue;
    ModelNodeOverride o = Ov(k, {u"top", u"frame.asm.1", u"bolt.prt"});
    auto& v = o.v;
    switch (k) {
      case 1: v.translate[0] = 1.5f, v.translate[1] = -2, v.translate[2] = 3; break;
      case 4: for (int i = 0; i < 16; ++i) v.transform.m[i] = i * 0.25; break;
      case 9: v.k9.i = 7, v.k9.b = 200, v.k9.f[2] = 9.5f; break;
      case 11: {
        const float pts[4] = {1, 2, 3, 4};
        // Sixteen bytes are the four floats of pts; SameValue compares the same length.
        SL_NewHandleFromBytes(16, &v.attached.points, pts);
        v.attached.i = -3;
        v.attached.a.m[5] = 2;
        v.attached.b.m[15] = 4;
        v.attached.f[3] = 0.5f;
        break;
      }
      case 13:
        STR_NewTextHandle(&v.label.text, u"Label");
        v.label.m.m[8] = 1;
        v.label.i = 12;
        break;
      case 14: v.color = {{0.1f, 0.2f, 0.3f, 0.4f}, -1, 0.5f}; break;
      case 16: v.visible = 0; break;
      case 17: v.i = 99; break;
      default: break;
    }
    out.push_back(o);
  }
  return out;
}

// Compares the kind, the path and the value fields that EveryKind fills, not every field of the
// value. A field newly filled there needs its comparison here, or a loss in the file would go
// unnoticed.
bool SameValue(const ModelNodeOverride& a, const ModelNodeOverride& b) {
  if (a.kind != b.kind || !ModelNodePathsEqual(a.path, b.path)) return false;
  switch (a.kind) {
    case 11:
      // The sizes are compared first, so the 16 bytes are not looked at when the two lengths
      // differ.
      return SL_GetHandleSize(a.v.attached.points) == SL_GetHandleSize(b.v.attached.points) &&
             std::memcmp(SL_HandleData(a.v.attached.points), SL_HandleData(b.v.attached.points), 16) == 0 &&
             a.v.attached.i == b.v.attached.i && a.v.attached.a.m[5] == b.v.attached.a.m[5] &&
             a.v.attached.b.m[15] == b.v.attached.b.m[15] && a.v.attached.f[3] == b.v.attached.f[3];
    case 13:
      return STR_CompareW(static_cast<char16_t*>(SL_HandleData(a.v.label.text)),
                          static_cast<char16_t*>(SL_HandleData(b.v.label.text))) == 0 &&
             a.v.label.i == b.v.label.i && a.v.label.m.m[8] == b.v.label.m.m[8];
    case 1: return std::memcmp(a.v.translate, b.v.translate, 12) == 0;
    case 4: return std::memcmp(&a.v.transform, &b.v.transform, sizeof(Matrix4)) == 0;
    case 9: return a.v.k9.i == b.v.k9.i && a.v.k9.b == b.v.k9.b && a.v.k9.f[2] == b.v.k9.f[2];
    case 14: return std::memcmp(&a.v.color, &b.v.color, sizeof(ColorSpec)) == 0;
    case 16: return a.v.visible == b.v.visible;
    case 17: return a.v.i == b.v.i;
    // EveryKind sets no value for the remaining kinds, so an equal kind and path are enough.
    default: return true;
  }
}

}  // namespace

TEST_F(InfoTest, NodeNamesAndPaths) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"bolt.prt.2", u"bolt.prt.5", true},   {u"frame.asm.1", u"frame.asm.12", true},
      {u"frame.ASM.1", u"frame.asm.3", true},  {u"frame.asm", u"frame.asm.1", false},
      {u"nut.prt.1", u"bolt.prt.1", false},    {u"plain", u"plain", true},
      {u"plain", u"Plain", false},              {u"a.asm.x", u"a.asm.y", false},
  };
  // The number after .prt or .asm does not count, nor does the case of the extension: bolt.prt.2
  // matches bolt.prt.5. A missing number does count, so frame.asm differs from frame.asm.1, and so
  // does a tail that is no number, as in a.asm.x. Plain names are compared with their case.
  for (const Case& c : cases) EXPECT_EQ(!ModelNodeNamesDiffer(c.a, c.b), c.same) << int(c.a[0]);

  Handle top = Path({u"top"}), deep = Path({u"top", u"frame.asm.1", u"bolt"}),
         other = Path({u"top", u"frame.asm.7", u"bolt"});
  // The two paths differ in frame.asm.1 and frame.asm.7 alone, so path equality follows the same
  // name rule.
  EXPECT_TRUE(ModelNodePathsEqual(deep, other));
  EXPECT_TRUE(ModelNodePathIsBelow(deep, top));
  EXPECT_FALSE(ModelNodePathIsBelow(top, deep));
  // Below means strictly below: a path is not below itself.
  EXPECT_FALSE(ModelNodePathIsBelow(deep, deep));
  FreeModelNodePath(top);
  FreeModelNodePath(deep);
  FreeModelNodePath(other);

  // Paths built from a tree count same-named live siblings.
  GrObjectHandle group = InfoGroup(u"", u"asm");
  GrObjectHandle a = InfoGroup(u"", u"bolt.prt.1"), b = InfoGroup(u"", u"nut"),
                 c = InfoGroup(u"", u"bolt.prt.2");
  // The label is set as text and arrives in the path element as the number 17; the group has no
  // label and gets 0.
  SetObjectInfoNumberLabel(OBJ_Info(c), u"17");
  AddChildren(group, a, false);
  AddChildren(group, b, false);
  AddChildren(group, c, false);
  Handle path = nullptr;
  // The path runs from the group down to c, both included, hence two elements. Both bolt.prt.1 and
  // bolt.prt.2 count as the same name while nut does not, so c is the second of two, with
  // positions counted from 1.
  ASSERT_EQ(BuildModelNodePath(c, &path, group), 0);
  ASSERT_EQ(ModelNodePathCount(path), 2);
  const ModelNodePathElement* e = ModelNodePathElements(path);
  EXPECT_EQ(e[0].siblings, 1);
  EXPECT_EQ(e[0].label, 0);
  EXPECT_EQ(e[1].siblings, 2);
  EXPECT_EQ(e[1].position, 2);
  EXPECT_EQ(e[1].label, 17);
  FreeModelNodePath(path);
  // The other way round fails, as the group does not lie below c.
  EXPECT_EQ(BuildModelNodePath(group, &path, c), -127);
  OBJ_DisposeList(&group);
}

TEST_F(InfoTest, OverrideMerges) {
  Handle list = nullptr;
  ModelNodeOverride t1 = Ov(1, {u"top", u"a"}), t2 = Ov(1, {u"top", u"a"}), t3 = Ov(1, {u"top", u"a"});
  t1.v.translate[0] = 1;
  t2.v.translate[0] = 2;
  t3.v.translate[0] = 4;
  ASSERT_EQ(AddModelNodeOverride(&list, &t1), 0);
  // A translation that follows one of the same node is added into it: 1 + 2 = 3 in a single entry.
  ASSERT_EQ(AddModelNodeOverride(&list, &t2), 0);
  ASSERT_EQ(CountModelNodeOverrides(list), 1);
  EXPECT_EQ(ModelNodeOverrides(list)[0].v.translate[0], 3);
  ModelNodeOverride between = Ov(14, {u"top", u"a"});
  AddModelNodeOverride(&list, &between);
  // The list is now a translation by 3, a colour and a translation by 4. Just the last entry is
  // open to merging, which keeps the order of the changes.
  AddModelNodeOverride(&list, &t3);
  EXPECT_EQ(CountModelNodeOverrides(list), 3) << "a colour between keeps translations apart";

  // Hiding an assembly drops the hidden entries below it; showing it again
  // leaves no visibility entry.
  ModelNodeOverride hideSub = Ov(16, {u"top", u"asm", u"part"}), hideAsm = Ov(16, {u"top", u"asm"}),
                    showAsm = Ov(16, {u"top", u"asm"});
  showAsm.v.visible = 1;
  // The hidden part becomes the fourth entry. Hiding the assembly then removes it and takes its
  // place, so the count stays at 4 and the path at index 3 has two elements, not three.
  AddModelNodeOverride(&list, &hideSub);
  AddModelNodeOverride(&list, &hideAsm);
  ASSERT_EQ(CountModelNodeOverrides(list), 4);
  EXPECT_EQ(ModelNodePathCount(ModelNodeOverrides(list)[3].path), 2);
  AddModelNodeOverride(&list, &showAsm);
  EXPECT_EQ(CountModelNodeOverrides(list), 3);

  // Kind 2 is one of the old kinds, which a list in memory does not accept.
  ModelNodeOverride old = Ov(2, {u"top"});
  EXPECT_EQ(AddModelNodeOverride(&list, &old), -127);
  Handle copy = nullptr;
  ASSERT_EQ(DuplicateModelNodeOverrides(list, &copy), 0);
  EXPECT_EQ(CountModelNodeOverrides(copy), 3);
  // The copy has paths and values of its own, so both lists are disposed of.
  DisposeModelNodeOverrides(copy);
  DisposeModelNodeOverrides(list);
}

TEST_F(InfoTest, OverrideEntriesAtEachVersion) {
  // The rows lie on both sides of two format changes. Kind 16 gets its own form after 1792 and by
  // 2565; kinds 17 and 18 are written after 2565 and by 2594.
  struct Version {
    int32_t version;
    bool keeps17;      // kinds 17 and 18 are written
    bool oldVisibility;  // kind 16 goes as 5 without its byte
  } versions[] = {{1792, false, true}, {2565, false, false}, {2594, true, false}};
  for (const Version& ver : versions) {
    for (bool wide : {false, true}) {
      std::vector<ModelNodeOverride> all = EveryKind();
      TempFile file;
      FileRecord* f = file.Open(kFileOpenWrite);
      // Writing reports success for a kind that the version leaves out, so the reading loop has to
      // skip the same kinds or it would compare each entry with the wrong original.
      for (const auto& o : all) ASSERT_EQ(WriteModelNodeOverride(f, &o, ver.version, wide), 0);
      // A zero in the place of the kind ends the entries; the reader returns success with kind 0
      // for it.
      OS_WriteLongBE(f, 0);  // the end
      file.Close();
      f = file.Open(kFileOpenRead);
      for (const auto& o : all) {
        if (!ver.keeps17 && (o.kind == 17 || o.kind == 18)) continue;
        ModelNodeOverride got;
        // The wide flag is not taken from the file here: the reader has to be given the value that
        // the writer had.
        ASSERT_EQ(ReadModelNodeOverride(f, &got, wide), 0) << ver.version << " kind " << o.kind;
        if (o.kind == 16 && ver.oldVisibility) {
          EXPECT_EQ(got.kind, 5);
        } else {
          EXPECT_TRUE(SameValue(o, got)) << ver.version << " kind " << o.kind;
        }
        FreeModelNodeOverride(&got);
      }
      ModelNodeOverride end;
      // Meeting the end mark exactly here shows that the reads used up as many bytes as the writes
      // made.
      EXPECT_EQ(ReadModelNodeOverride(f, &end, wide), 0);
      EXPECT_EQ(end.kind, 0);
      file.Close();
      for (auto& o : all) FreeModelNodeOverride(&o);
    }
  }
}

TEST_F(InfoTest, OldOverrideKindsBecomeTransforms) {
  TempFile file;
  Bytes b;
  // The entry by hand: kind 3, a path of one element with its name and three numbers, then the
  // three scale factors as floats.
  b.i32(3).i32(1).text(u"top", true).i32(1).i32(1).i32(0);
  const float scale[3] = {2, 3, 4};
  for (float s : scale) {
    uint32_t bits;
    // The file holds a float as its 32-bit pattern, so the bits are copied and not converted: 2
    // must not be written as the integer 2.
    std::memcpy(&bits, &s, 4);
    b.i32(static_cast<int32_t>(bits));
  }
  file.SetBytes(b.b);
  FileRecord* f = file.Open(kFileOpenRead);
  ModelNodeOverride got;
  ASSERT_EQ(ReadModelNodeOverride(f, &got, true), 0);
  EXPECT_EQ(got.kind, kOverrideTransform);
  // The factors 2, 3 and 4 land on the diagonal of the 4 by 4 matrix, at 0, 5 and 10.
  EXPECT_EQ(got.v.transform.m[0], 2);
  EXPECT_EQ(got.v.transform.m[5], 3);
  EXPECT_EQ(got.v.transform.m[10], 4);
  FreeModelNodeOverride(&got);
  file.Close();

  // These kinds lie just outside the known range on either side. The zero after them is an empty
  // path, so the kind alone causes the refusal.
  for (int32_t kind : {19, -1}) {
    file.SetBytes(Bytes().i32(kind).i32(0).b);
    f = file.Open(kFileOpenRead);
    EXPECT_EQ(ReadModelNodeOverride(f, &got, true), -127);
    file.Close();
  }
}

TEST_F(InfoTest, CutAndCraftedEntriesFailCleanly) {
  // Every cut of an attached-record entry and of an animated value.
  std::vector<ModelNodeOverride> all = EveryKind();
  // With the old kinds 2 and 3 left out, the kinds run 1, 4, 5 and so on, which puts kind 11 at
  // index 8. The assertion guards this count. The reference points into the vector, so the
  // overrides are freed at the very end.
  const ModelNodeOverride& attached = all[8];
  ASSERT_EQ(attached.kind, 11);
  AnimatedNodeValue value{Path({u"top", u"arm"}), nullptr, 2.5, kAnimSet};
  STR_NewTextHandle(&value.name, u"angle");
  TempFile file;
  FileRecord* f = file.Open(kFileOpenWrite);
  ASSERT_EQ(WriteModelNodeOverride(f, &attached, 3000, true), 0);
  const std::vector<uint8_t> ovBytes = file.Bytes();
  f = file.Open(kFileOpenWrite);
  ASSERT_EQ(WriteAnimatedNodeValue(f, &value, false), 0);
  const std::vector<uint8_t> anBytes = file.Bytes();

  // The cuts run from no bytes to one byte short of the whole entry, so each of them lacks
  // something.
  for (size_t cut = 0; cut < ovBytes.size(); ++cut) {
    file.SetBytes(std::vector<uint8_t>(ovBytes.begin(), ovBytes.begin() + cut));
    f = file.Open(kFileOpenRead);
    ModelNodeOverride got;
    const int st = ReadModelNodeOverride(f, &got, true);
    // With no bytes at all the reader may either fail or report the end with kind 0. From the
    // first byte on, a cut entry has to give an error.
    EXPECT_TRUE(cut == 0 ? st != 0 || got.kind == 0 : st != 0) << "cut " << cut;
    // After a failure the reader has to leave no path behind, since the caller frees nothing in
    // that case; the names read before the cut are the reader's to release.
    EXPECT_EQ(got.path, nullptr);
    file.Close();
  }
  for (size_t cut = 0; cut < anBytes.size(); ++cut) {
    file.SetBytes(std::vector<uint8_t>(anBytes.begin(), anBytes.begin() + cut));
    f = file.Open(kFileOpenRead);
    AnimatedNodeValue got;
    EXPECT_NE(ReadAnimatedNodeValue(f, &got, false), 0) << "cut " << cut;
    EXPECT_EQ(got.path, nullptr);
    EXPECT_EQ(got.name, nullptr);
    file.Close();
  }
  // The uncut bytes are read last, to show that the failures above came from the cuts and not from
  // the entry itself.
  file.SetBytes(anBytes);
  f = file.Open(kFileOpenRead);
  AnimatedNodeValue back;
  ASSERT_EQ(ReadAnimatedNodeValue(f, &back, false), 0);
  EXPECT_TRUE(ModelNodePathsEqual(back.path, value.path));
  EXPECT_EQ(back.value, 2.5);
  EXPECT_EQ(back.mode, kAnimSet);
  FreeModelNodePath(back.path);
  SL_DisposeHandle(back.name);
  file.Close();

  // Counts far beyond the bytes that follow are refused before allocating.
  struct Crafted {
    // The first two rows spoil the count of path elements. The other three have an empty path and
    // spoil the count that follows it, for the points of kind 11 and the text of kind 13.
    std::vector<uint8_t> bytes;
    // A count too large for the input gives -14, a negative one -127.
    int status;
  } crafted[] = {
      {Bytes().i32(1).i32(0x7FFFFFFF).b, -14},
      {Bytes().i32(1).i32(-4).b, -127},
      {Bytes().i32(11).i32(0).i32(0x10000000).b, -14},
      {Bytes().i32(11).i32(0).i32(-1).b, -127},
      {Bytes().i32(13).i32(0).i32(0x7FFFFFFF).b, -14},
  };
  for (const Crafted& c : crafted) {
    file.SetBytes(c.bytes);
    f = file.Open(kFileOpenRead);
    ModelNodeOverride got;
    EXPECT_EQ(ReadModelNodeOverride(f, &got, true), c.status);
    file.Close();
  }
  FreeModelNodePath(value.path);
  SL_DisposeHandle(value.name);
  for (auto& o : all) FreeModelNodeOverride(&o);
}

TEST_F(InfoTest, AnimatedValuesOnTheModelGroup) {
  GrObjectHandle model = InfoGroup(u"", u"model");
  OBJ_Rec<GrGroupObject>(model)->containerFlags = kContainerLinkedFile;
  ASSERT_EQ(AttachModelViewState(model, 1), 0);
  GrObjectHandle arm = InfoGroup(u"", u"arm");
  AddChildren(model, arm, false);
  // Worked through: adding 2 to nothing gives 2, adding 3 gives 5, setting gives 1.5 whatever was
  // there, and the reset gives 0 and ignores its 9. All four steps change the same single entry,
  // which also remembers the last mode.
  const struct {
    int32_t mode;
    double value;
    double expected;
  } steps[] = {{kAnimAdd, 2, 2}, {kAnimAdd, 3, 5}, {kAnimSet, 1.5, 1.5}, {kAnimReset4, 9, 0}};
  for (const auto& s : steps) {
    ASSERT_EQ(SetAnimatedNodeValue(arm, u"angle", s.mode, s.value), 0);
    // The value is set on arm but kept in the state of its parent, the model group, under the path
    // of the node.
    Handle list = MVS_State(OBJ_ModelState(model))->nodeValues;
    ASSERT_EQ(CountAnimatedNodeValues(list), 1);
    EXPECT_EQ(AnimatedNodeValues(list)[0].value, s.expected);
    EXPECT_EQ(AnimatedNodeValues(list)[0].mode, s.mode);
  }
  // Value names are compared with their case, so Angle starts a second entry beside angle.
  SetAnimatedNodeValue(arm, u"Angle", kAnimSet, 1);
  EXPECT_EQ(CountAnimatedNodeValues(MVS_State(OBJ_ModelState(model))->nodeValues), 2);

  Handle copy = nullptr;
  ASSERT_EQ(DuplicateModelViewState(OBJ_ModelState(model), &copy), 0);
  EXPECT_EQ(CountAnimatedNodeValues(MVS_State(copy)->nodeValues), 2);
  DisposeModelViewState(copy);
  OBJ_DisposeList(&model);
}

TEST_F(InfoTest, ModelViewsAndFileReferences) {
  GrObjectHandle g = NewGroupObject();
  ASSERT_EQ(AttachModelViewState(g, 0), 0);
  ModelViewState* s = MVS_State(OBJ_ModelState(g));
  EXPECT_EQ(s->viewCode, 902);
  // A move as small as 0.00005 is dropped: neither the offset nor the matrix changes.
  MoveModelView(g, 0.00005, 0);
  EXPECT_EQ(s->offsetX, 0);
  EXPECT_EQ(s->matrix.m[6], 0);
  MoveModelView(g, 2, 1);
  EXPECT_EQ(s->offsetX, 2);
  EXPECT_EQ(s->matrix.m[6], 2) << "without a model number the matrix moves too";
  s->modelNumber = 1;
  EXPECT_TRUE(HasModelNumber(g));
  // The search starts at 1, finds it taken by the group itself and gives 2.
  EXPECT_EQ(NextFreeModelNumber(1, g), 2);
  EXPECT_EQ(FindObjectByModelNumber(g, 1), g);
  OBJ_DisposeList(&g);

  Doc doc;
  TempFile present;
  const std::u16string path = OS_PathFromUtf8(present.path().c_str());
  present.SetBytes({1, 2, 3});
  FileRecord* rec = nullptr;
  OS_NewFileRecord(&rec, path.c_str());
  FileRecord* missing = nullptr;
  // The name of the existing file with a tail added, so that no such file is there.
  OS_NewFileRecord(&missing, (path + u".none").c_str());
  int32_t k1 = 0, k2 = 0, k3 = 0;
  ASSERT_EQ(FindOrAddFileReference(&k1, rec, doc.get(), 2), 0);
  // The same path again gives the key it already has, so the table ends with two entries for three
  // calls. A missing file gets an entry too, with its state saying so.
  ASSERT_EQ(FindOrAddFileReference(&k2, rec, doc.get(), 2), 0);
  ASSERT_EQ(FindOrAddFileReference(&k3, missing, doc.get(), 2), 0);
  EXPECT_EQ(k1, 1);
  EXPECT_EQ(k2, 1);
  EXPECT_EQ(k3, 2);
  ASSERT_EQ(CountFileReferences(doc->fileReferences), 2);
  FileReferenceEntry e;
  // The result is the index of the entry, not its key: key 1 stands at index 0 and key 2 at index
  // 1. A negative result means that there is no such entry.
  ASSERT_EQ(FindFileReference(doc.get(), 1, &e), 0);
  EXPECT_EQ(e.state, kFileRefFound);
  EXPECT_EQ(e.size, 3);
  ASSERT_EQ(FindFileReference(doc.get(), 2, &e), 1);
  EXPECT_EQ(e.state, kFileRefMissing);
  Handle copy = nullptr;
  ASSERT_EQ(DuplicateFileReferenceTable(doc->fileReferences, &copy), 0);
  EXPECT_EQ(CountFileReferences(copy), 2);
  DisposeFileReferenceTable(copy);

  GrObjectHandle linked = NewGroupObject();
  OBJ_Rec<GrGroupObject>(linked)->containerFlags = kContainerLinkedFile;
  // The table has no key 5. The check then strips the group of its model state and its linked
  // flag, leaving an ordinary group.
  AttachModelViewState(linked, 5);
  EXPECT_FALSE(CheckModelFileReference(linked, doc.get()));
  EXPECT_EQ(OBJ_ModelState(linked), nullptr);
  EXPECT_EQ(OBJ_Rec<GrGroupObject>(linked)->containerFlags, 0);
  OBJ_DisposeList(&linked);
  OS_DisposeFileRecord(rec);
  OS_DisposeFileRecord(missing);
}

namespace {
int8_t gCapturedMark = 0;
bool gCaptureFails = false;
// The reader of format 2 as the document sees it: the options in force are
// a mark that the test changes.
int CaptureMark(Ptr* out) {
  if (gCaptureFails) return kErrMemory;
  FileSettings2 v{};
  v.a = static_cast<uint8_t>(gCapturedMark);
  v.c = 1.5f;
  // The block has exactly the size of the format's settings, which the test below checks on a
  // copy. The failure asked for by the test returns before this, so nothing is left to free.
  if (OSM_NewPtr(sizeof v, out) != kNoErr) return kErrMemory;
  std::memcpy(*out, &v, sizeof v);
  return kNoErr;
}
// Gives -1 for an entry without settings, while MarkOfEntry gives -2 when the key has no entry, so
// a failed lookup cannot pass for missing settings.
int MarkOf(Ptr settings) { return settings ? static_cast<FileSettings2*>(settings)->a : -1; }
int MarkOfEntry(DocumentRecord* doc, int32_t key) {
  FileReferenceEntry e{};
  return FindFileReference(doc, key, &e) >= 0 ? MarkOf(e.settings) : -2;
}
}  // namespace

// A referenced file keeps the options in force for its format when it was
// first referenced; copies and pasted references carry them, and an update
// replaces them only for the entry's own format.
TEST_F(InfoTest, ReferencedFilesKeepTheirImportSettings) {
  // The capture is registered per format and stays in force beyond the documents, so the test
  // takes it out again before it ends.
  SetImportSettingsCapture(2, CaptureMark);
  TempFile a, b;
  a.SetBytes({1});
  b.SetBytes({2});
  FileRecord *fa = nullptr, *fb = nullptr;
  OS_NewFileRecord(&fa, OS_PathFromUtf8(a.path().c_str()).c_str());
  OS_NewFileRecord(&fb, OS_PathFromUtf8(b.path().c_str()).c_str());
  Doc source, target;
  int32_t cgm = 0, png = 0;
  gCapturedMark = 7;
  ASSERT_EQ(FindOrAddFileReference(&cgm, fa, source.get(), 2), 0);
  ASSERT_EQ(FindOrAddFileReference(&png, fb, source.get(), 13), 0);
  EXPECT_EQ(MarkOfEntry(source.get(), cgm), 7);
  EXPECT_EQ(MarkOfEntry(source.get(), png), -1) << "a format without options keeps none";
  gCapturedMark = 8;
  EXPECT_EQ(MarkOfEntry(source.get(), cgm), 7) << "captured, not referred to";

  Handle copy = nullptr;
  ASSERT_EQ(DuplicateFileReferenceTable(source->fileReferences, &copy), 0);
  FileReferenceEntry original{}, copied{};
  FindFileReferenceInTable(&original, source->fileReferences, cgm);
  FindFileReferenceInTable(&copied, copy, cgm);
  // The copy must own its settings: another block with the same bytes. A shared block would be
  // freed twice, once with each table.
  EXPECT_NE(copied.settings, original.settings);
  ASSERT_EQ(OSM_GetPtrSize(copied.settings), static_cast<int32_t>(sizeof(FileSettings2)));
  EXPECT_EQ(std::memcmp(copied.settings, original.settings, sizeof(FileSettings2)), 0);
  DisposeFileReferenceTable(copy);

  // An update of another format sets only the value.
  Ptr other = nullptr;
  ASSERT_EQ(NewImportSettings(&other, 2), 0);  // mark 8
  // The entry for png has format 13 and the settings are for format 2, so they are not stored and
  // the value alone becomes 5.
  ASSERT_EQ(UpdateFileReferenceSettings(source.get(), other, png, 2, 5), 0);
  FileReferenceEntry e{};
  FindFileReference(source.get(), png, &e);
  EXPECT_EQ(e.value, 5);
  EXPECT_EQ(e.settings, nullptr);
  ASSERT_EQ(UpdateFileReferenceSettings(source.get(), other, cgm, 2, 6), 0);
  EXPECT_EQ(MarkOfEntry(source.get(), cgm), 8);
  // The caller keeps the settings it passed to the update and frees them itself; the entry holds
  // its own.
  FreeImportSettings(other, 2);
  ASSERT_EQ(UpdateFileReferenceSettings(source.get(), nullptr, cgm, 2, 6), 0);
  EXPECT_EQ(MarkOfEntry(source.get(), cgm), -1) << "null settings: none";
  // An unknown key is no error: the call returns 0.
  EXPECT_EQ(UpdateFileReferenceSettings(source.get(), nullptr, 99, 2, 1), 0);

  // Pasted references new to the target bring their settings and value.
  gCapturedMark = 7;
  // The format does not match that of the entry, so the null settings are passed over and just the
  // value is set. The matching update below brings the mark back to 7.
  ASSERT_EQ(UpdateFileReferenceSettings(source.get(), nullptr, cgm, 13, 3), 0);
  Ptr seven = nullptr;
  ASSERT_EQ(NewImportSettings(&seven, 2), 0);
  ASSERT_EQ(UpdateFileReferenceSettings(source.get(), seven, cgm, 2, 3), 0);
  FreeImportSettings(seven, 2);
  // The mark in force is changed before the import, so a 7 in the target can come from the
  // source's entry alone and not from a fresh capture.
  gCapturedMark = 9;
  ASSERT_EQ(ImportFileReferences(source->fileReferences, target.get(), nullptr), 0);
  const int32_t at = FindFileReferenceByPath(target.get(), fa);
  ASSERT_GE(at, 0);
  const FileReferenceEntry& pasted = FileReferenceEntries(target->fileReferences)[at];
  EXPECT_EQ(MarkOf(pasted.settings), 7);
  EXPECT_EQ(pasted.value, 3);

  // A failing capture adds no entry.
  Doc third;
  gCaptureFails = true;
  int32_t key = -1;
  EXPECT_EQ(FindOrAddFileReference(&key, fa, third.get(), 2), kErrMemory);
  // The settings are captured as part of adding the entry, and a failure there must not leave an
  // entry without them.
  EXPECT_EQ(CountFileReferences(third->fileReferences), 0);
  gCaptureFails = false;
  SetImportSettingsCapture(2, nullptr);
  // Starts as a pointer that is not null, so the check shows that the call itself writes null when
  // no capture is installed.
  Ptr none = reinterpret_cast<Ptr>(1);
  ASSERT_EQ(NewImportSettings(&none, 2), 0);
  EXPECT_EQ(none, nullptr) << "no capture installed";
  OS_DisposeFileRecord(fa);
  OS_DisposeFileRecord(fb);
}

// The export walk's question: a group showing a referenced file of format 1.
TEST_F(InfoTest, ModelFileFormatIsOneOnlyForLinkedGroupsOfThatFormat) {
  TempFile a;
  a.SetBytes({1});
  FileRecord* fa = nullptr;
  OS_NewFileRecord(&fa, OS_PathFromUtf8(a.path().c_str()).c_str());
  Doc doc;
  int32_t one = 0, two = 0;
  ASSERT_EQ(FindOrAddFileReference(&one, fa, doc.get(), 1), 0);
  // The key no longer equals the entry's place in the table, so a lookup that mixed up key and
  // index would fail the cases below.
  FileReferenceEntries(doc->fileReferences)[0].key = 4;  // another path for the second
  OS_DisposeFileRecord(fa);
  fa = nullptr;
  TempFile b;
  b.SetBytes({2});
  OS_NewFileRecord(&fa, OS_PathFromUtf8(b.path().c_str()).c_str());
  ASSERT_EQ(FindOrAddFileReference(&two, fa, doc.get(), 2), 0);
  // The answer is yes when three things meet: the linked flag, an entry for the key and format 1.
  // Each of the other rows takes away one of them.
  struct Case {
    const char* what;
    int32_t flags, key;
    bool want;
  } cases[] = {{"linked, format 1", kContainerLinkedFile, 4, true},
               {"linked, format 2", kContainerLinkedFile, two, false},
               {"linked, no entry", kContainerLinkedFile, 9, false},
               {"not linked", 0, 4, false}};
  for (const Case& c : cases) {
    GrObjectHandle g = NewGroupObject();
    OBJ_Rec<GrGroupObject>(g)->containerFlags = c.flags;
    AttachModelViewState(g, c.key);
    EXPECT_EQ(ModelFileFormatIsOne(g, doc.get()), c.want) << c.what;
    OBJ_DisposeList(&g);
  }
  GrObjectHandle bare = NewGroupObject();
  OBJ_Rec<GrGroupObject>(bare)->containerFlags = kContainerLinkedFile;
  EXPECT_FALSE(ModelFileFormatIsOne(bare, doc.get())) << "no state";
  OBJ_DisposeList(&bare);
  OS_DisposeFileRecord(fa);
}

TEST_F(InfoTest, TransformsComposeAfterThePlacementOfUnnumberedModels) {
  // A placement (scale 2, then a move by 5, 0) followed by a quarter turn:
  // the point (1, 0) goes to (7, 0) and then to (0, 7).
  const Matrix3 turn = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  GrObjectHandle outer = NewGroupObject();
  OBJ_Header(outer)->type = GROBJ_3DGROUP;  // groups become 3D groups, never made as one
  // One child without a model number and one with, under a group that passes the transform on to
  // both.
  GrObjectHandle placed = NewGroupObject();
  GrObjectHandle numbered = NewGroupObject();
  ASSERT_EQ(AttachModelViewState(placed, 0), 0);
  ASSERT_EQ(AttachModelViewState(numbered, 0), 0);
  ModelViewState* p = MVS_State(OBJ_ModelState(placed));
  // Points are rows, so the move stands in elements 6 and 7. The order matters: turning before
  // placing would take (1, 0) to (0, 1) and then to (5, 2), not to (0, 7).
  p->matrix = {{2, 0, 0, 0, 2, 0, 5, 0, 1}};
  MVS_State(OBJ_ModelState(numbered))->modelNumber = 3;
  AddChildren(outer, placed, false);
  AddChildren(outer, numbered, false);
  // The 3D group has no state of its own: its children take the transform.
  TransformModelView(outer, &turn);
  const FloatPoint one{1, 0};
  FloatPoint q{};
  MTX_TransformPoint3(&p->matrix, &one, &q);
  EXPECT_NEAR(q.x, 0, 1e-9);
  EXPECT_NEAR(q.y, 7, 1e-9);
  const Matrix3& n = MVS_State(OBJ_ModelState(numbered))->matrix;
  // The view starts as the identity and has to be exactly that afterwards, so no tolerance is used
  // here.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(n.m[i], kIdentityMatrix3.m[i]) << "numbered models keep their view";
  OBJ_DisposeList(&outer);
}

TEST_F(InfoTest, PastedModelsTakeTheTargetsKeysAndNumbers) {
  TempFile b;
  b.SetBytes({2, 2});
  FileRecord* fb = nullptr;
  OS_NewFileRecord(&fb, OS_PathFromUtf8(b.path().c_str()).c_str());
  Doc source, target;
  int32_t key = 0;
  // The source knows the file under key 3, the target under key 1.
  FindOrAddFileReference(&key, fb, source.get(), 2);
  // The keys are made to differ on purpose; with 1 on both sides, a key left untranslated would
  // not show.
  FileReferenceEntries(source->fileReferences)[0].key = 3;
  FindOrAddFileReference(&key, fb, target.get(), 2);
  ASSERT_EQ(key, 1);

  // The target already shows model 1; the pasted objects use 1 twice and 4.
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  PushObject(&target->objects.drawing, layer);
  // This object belongs to the target and holds number 1, which the pasted objects may not take
  // over.
  GrObjectHandle shown = NewGroupObject();
  AttachModelViewState(shown, 1);
  MVS_State(OBJ_ModelState(shown))->modelNumber = 1;
  AddChildren(layer, shown, false);
  GrObjectHandle pasted = nullptr;
  for (int32_t number : {1, 1, 4}) {
    GrObjectHandle g = NewGroupObject();
    AttachModelViewState(g, 3);
    MVS_State(OBJ_ModelState(g))->modelNumber = number;
    AppendObjects(&pasted, g, nullptr, false);
  }
  // The file is matched by its path, so the target gains no second entry and key 3 becomes 1 in
  // each pasted object.
  ASSERT_EQ(ImportFileReferences(source->fileReferences, target.get(), pasted), 0);
  EXPECT_EQ(CountFileReferences(target->fileReferences), 1);
  std::vector<int32_t> keys, numbers;
  for (GrObjectHandle o = pasted; o; o = OBJ_Header(o)->next) {
    keys.push_back(MVS_State(OBJ_ModelState(o))->fileKey);
    numbers.push_back(MVS_State(OBJ_ModelState(o))->modelNumber);
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 1, 1}));
  // Number 1 is taken, so both objects that shared it move to 2 together and remain one model. The
  // next model gets 3, although its own 4 was free: pasted numbers are given out anew, in order.
  EXPECT_EQ(numbers, (std::vector<int32_t>{2, 2, 3}));
  // The import did not put the pasted objects into the target, so the test disposes of them
  // itself.
  OBJ_DisposeList(&pasted);
  OS_DisposeFileRecord(fb);
}
