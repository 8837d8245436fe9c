// Tests of the tree walk: the order in which objects reach the painters,
// which layers and objects are left out, the selection pass, status
// propagation and the content tests. A recording painter logs object ids.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/device/recdevice.h"
#include "engine/render/passes/renderpasses.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/strings/ostext.h"

namespace {

std::vector<std::string> gLog;
int gFailAt = 0;          // an outline call for this id answers 77
int gFillStatus = 0;      // what fills answer

int Outline(RenderRecord*, GrObjectHandle obj, bool in3D) {
  int id = OBJ_Header(obj)->id;
  gLog.push_back((in3D ? "3d:" : "") + std::to_string(id));
  return id == gFailAt ? 77 : 0;
}
int Fill(RenderRecord*, GrObjectHandle obj) {
  gLog.push_back("fill:" + std::to_string(OBJ_Header(obj)->id));
  return gFillStatus;
}

class Walk : public ::testing::Test {
 protected:
  std::unique_ptr<DocumentRecord> doc = std::make_unique<DocumentRecord>();
  RenderPainters savedPainters{};
  RenderServices savedServices{};
  uint32_t savedMode = DrawModeFlags;

  void SetUp() override {
    gLog.clear();
    gFailAt = 0;
    gFillStatus = 0;
    RenderPainters p{};
    p.outline = &Outline;
    savedPainters = RND_SetPainters(&p);
    savedServices = RND_SetServices(nullptr);
    FloatBounds all{-1e6f, -1e6f, 1e6f, 1e6f};
    RND_SetVisibleArea(&all);
  }
  void TearDown() override {
    OBJ_DisposeList(&doc->objects.drawing);
    RND_SetPainters(&savedPainters);
    RND_SetServices(&savedServices);
    DrawModeFlags = savedMode;
  }

  GrObjectHandle Layer(const char16_t* name, bool visible = true, bool printable = true,
                       bool exportable = true) {
    GrObjectHandle l = NewObject(0, GROBJ_LAYER);
    EXPECT_NE(l, nullptr);
    GrLayerObject* r = OBJ_Rec<GrLayerObject>(l);
    STR_CopyBoundedW(r->name, name, kLayerNameChars - 1);
    r->visible = visible;
    r->printable = printable;
    r->exportable = exportable;
    AppendObjects(&doc->objects.drawing, l, nullptr, false);
    return l;
  }
  // An object of the type with the id, placed in the box (x0, y0)-(x1, y1).
  GrObjectHandle Obj(GrObjectHandle owner, int16_t type, int32_t id, float x0 = 0, float y0 = 0,
                     float x1 = 10, float y1 = 10) {
    GrObjectHandle o = NewObject(type == GROBJ_3DGROUP ? 0 : 1,
                                 type == GROBJ_3DGROUP ? GROBJ_GROUP : type);
    EXPECT_NE(o, nullptr);
    GrObjectHeader* h = OBJ_Header(o);
    h->type = type;
    h->id = id;
    OBJ_SetBounds(o, FloatBounds3D{y0, x0, y1, x1, 0, 0});
    AddChildren(owner, o, false);
    return o;
  }
  int Run(uint32_t modeFlags = 0, uint32_t draws = kDeviceDraws2D) {
    RenderRecord rec;
    Rect clip{0, 0, 100, 100};
    InitRenderRecord(&rec, doc.get(), &clip, modeFlags);
    rec.tables = doc->tables;
    RecordingDevice device(draws);
    rec.device = device.device();
    return DrawDocumentTree(&rec, nullptr);
  }
  std::string Log() const {
    std::string s;
    for (const std::string& e : gLog) s += (s.empty() ? "" : " ") + e;
    return s;
  }
};

TEST_F(Walk, FirstMembersEndOnTop) {
  GrObjectHandle l1 = Layer(u"one");
  GrObjectHandle l2 = Layer(u"two");
  Obj(l1, GROBJ_POLYLINE, 1);
  Obj(l1, GROBJ_POLYLINE, 2);
  Obj(l2, GROBJ_POLYLINE, 3);
  GrObjectHandle g = Obj(l2, GROBJ_GROUP, 4);
  Obj(g, GROBJ_POLYLINE, 5);
  Obj(g, GROBJ_RECTANGLE, 6);
  Obj(l2, GROBJ_INFONODE, 7);
  // Last layer first, each list from its last member: the first layer's
  // first object is painted last. Information nodes paint nothing.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Log(), "6 5 3 2 1");
}

TEST_F(Walk, LeftOutObjects) {
  GrObjectHandle l = Layer(u"one");
  Obj(l, GROBJ_POLYLINE, 1);
  GrObjectHandle dead = Obj(l, GROBJ_POLYLINE, 2);
  OBJ_Header(dead)->state = kObjDeleted;
  GrObjectHandle deadGroup = Obj(l, GROBJ_GROUP, 3);
  Obj(deadGroup, GROBJ_POLYLINE, 4);
  OBJ_Header(deadGroup)->state = kObjDeleted;
  Obj(l, GROBJ_POLYLINE, 5, 500, 500, 510, 510);  // outside the visible area
  Obj(l, GROBJ_LINE, 6);
  Obj(l, GROBJ_3DGROUP, 7);                        // no 3-D in a device-context pass
  GrObjectHandle hidden = Obj(l, GROBJ_POLYLINE, 8);
  FloatBounds area{0, 0, 100, 100};
  RND_SetVisibleArea(&area);
  RenderServices sv{};
  static GrObjectHandle sHidden;
  sHidden = hidden;
  sv.visibilityAttribute = [](GrObjectHandle o) { return o == sHidden ? 0 : -1; };
  RND_SetServices(&sv);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Log(), "6 1");
  // Exporting and printing leave simple lines out.
  gLog.clear();
  EXPECT_EQ(Run(kRenderExport), 0);
  EXPECT_EQ(Log(), "1");
  gLog.clear();
  DrawModeFlags |= kDrawPrinting;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Log(), "1");
  DrawModeFlags &= ~kDrawPrinting;
  // Running animations switch culling off.
  sv.playerFlags = [](Handle) -> uint32_t { return 1; };
  RND_SetServices(&sv);
  doc->animationPlayer = reinterpret_cast<Handle>(&sv);  // any non-null player
  gLog.clear();
  RenderRecord rec;
  Rect clip{0, 0, 100, 100};
  InitRenderRecord(&rec, doc.get(), &clip, 0);
  rec.animationPlayer = doc->animationPlayer;
  EXPECT_EQ(DrawDocumentTree(&rec, nullptr), 0);
  EXPECT_EQ(Log(), "6 5 1");
  doc->animationPlayer = nullptr;
}

struct LayerCase {
  const char* name;
  uint32_t drawMode;   // DrawModeFlags
  uint32_t modeFlags;  // of the record
  bool redliningHidden;
  const char* want;
};

TEST_F(Walk, LayersByOutputKind) {
  GrObjectHandle plain = Layer(u"plain");
  GrObjectHandle hidden = Layer(u"hidden", false, true, true);
  GrObjectHandle noPrint = Layer(u"noprint", true, false, true);
  GrObjectHandle noExport = Layer(u"noexport", true, true, false);
  GrObjectHandle red = Layer(u"__Redlining__");
  Obj(plain, GROBJ_POLYLINE, 1);
  Obj(hidden, GROBJ_POLYLINE, 2);
  Obj(noPrint, GROBJ_POLYLINE, 3);
  Obj(noExport, GROBJ_POLYLINE, 4);
  Obj(red, GROBJ_POLYLINE, 5);
  const LayerCase cases[] = {
      {"screen", 0, 0, false, "5 4 3 1"},
      {"screen, redlining hidden", 0, 0, true, "4 3 1"},
      {"screen through OpenGL", 0, kRenderUsesGL, false, "4 3 1"},
      {"printing", kDrawPrinting, 0, false, "4 2 1"},
      {"print output", kDrawPrinting | kDrawPrintOutput, 0, false, "5 4 2 1"},
      {"print output, hidden redlining", kDrawPrinting | kDrawPrintOutput, 0, true, "5 4 2 1"},
      {"export", 0, kRenderExport, false, "3 2 1"},
  };
  for (const LayerCase& c : cases) {
    gLog.clear();
    DrawModeFlags = c.drawMode;
    doc->redliningHidden = c.redliningHidden;
    EXPECT_EQ(Run(c.modeFlags), 0) << c.name;
    EXPECT_EQ(Log(), c.want) << c.name;
  }
  // A deleted layer is never drawn.
  OBJ_Header(plain)->state = kObjDeleted;
  DrawModeFlags = 0;
  doc->redliningHidden = false;
  gLog.clear();
  Run();
  EXPECT_EQ(Log(), "5 4 3");
}

TEST_F(Walk, SelectionPassDrawsSelectedObjectsAndTheWayToThem) {
  GrObjectHandle l = Layer(u"one");
  Obj(l, GROBJ_POLYLINE, 1);
  GrObjectHandle g = Obj(l, GROBJ_GROUP, 2);
  Obj(g, GROBJ_POLYLINE, 3);
  GrObjectHandle inner = Obj(g, GROBJ_POLYLINE, 4);
  GrObjectHandle selGroup = Obj(l, GROBJ_GROUP, 5);
  Obj(selGroup, GROBJ_POLYLINE, 6);
  EXPECT_EQ(Run(kRenderSelectionPass), 0);
  EXPECT_EQ(Log(), "");  // nothing selected: nothing drawn
  OBJ_SetSelection(g, kSelChildren);
  OBJ_SetSelection(inner, kSelSelected);
  OBJ_SetSelection(selGroup, kSelSelectedAlt);
  EXPECT_EQ(Run(kRenderSelectionPass), 0);
  // A selected group draws all its members; inside a partly selected group
  // only the selected member.
  EXPECT_EQ(Log(), "6 4");
}

TEST_F(Walk, FirstFailureEndsTheWalk) {
  GrObjectHandle l1 = Layer(u"one");
  GrObjectHandle l2 = Layer(u"two");
  Obj(l1, GROBJ_POLYLINE, 1);
  Obj(l2, GROBJ_POLYLINE, 2);
  GrObjectHandle g = Obj(l2, GROBJ_GROUP, 3);
  Obj(g, GROBJ_POLYLINE, 4);
  Obj(g, GROBJ_POLYLINE, 5);
  gFailAt = 5;
  DrawModeFlags |= kDrawLayerColor;
  EXPECT_EQ(Run(), 77);
  EXPECT_EQ(Log(), "5");
  EXPECT_EQ(DrawModeFlags & kDrawLayerColor, 0u);  // the layer's bracket is closed
  // A fill that answers non-zero keeps the outline from being drawn and ends
  // the walk with its status.
  RenderPainters p{};
  p.outline = &Outline;
  p.fill = &Fill;
  RND_SetPainters(&p);
  gFailAt = 0;
  gFillStatus = -50;
  gLog.clear();
  EXPECT_EQ(Run(), -50);
  EXPECT_EQ(Log(), "fill:5");
  gFillStatus = 0;
  gLog.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Log(), "fill:5 5 fill:4 4 fill:2 2 fill:1 1");
}

TEST_F(Walk, ContentOfTrees) {
  GrObjectHandle l = Layer(u"one");
  EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), 0u);
  GrObjectHandle g = Obj(l, GROBJ_GROUP, 1);
  EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), 0u);  // groups alone hold nothing
  GrObjectHandle model = Obj(g, GROBJ_3DGROUP, 2);
  EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), kContent3D);
  EXPECT_TRUE(TreeContains3DModel(doc->objects.drawing));
  GrObjectHandle line = Obj(l, GROBJ_POLYLINE, 3);
  EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), kContent2D | kContent3D);
  OBJ_Rec<GrGroupObject>(model)->containerFlags = kContainerModelView;
  Obj(l, GROBJ_3DGROUP, 4);
  Scene3DCounts counts{};
  EXPECT_TRUE(CountScene3DGroups(doc->objects.drawing, &counts));
  EXPECT_EQ(counts.modelGroups, 1);
  EXPECT_EQ(counts.otherGroups, 1);
  EXPECT_EQ(counts.depthMax, 110);
  EXPECT_EQ(counts.depthMin, -110);
  // Deleted objects do not count.
  OBJ_Header(model)->state = kObjDeleted;
  OBJ_Header(line)->state = kObjDeleted;
  OBJ_Header(OBJ_LastInList(OBJ_FirstChild(l)))->state = kObjDeleted;
  EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), 0u);
  EXPECT_FALSE(TreeContains3DModel(doc->objects.drawing));
  EXPECT_FALSE(CountScene3DGroups(doc->objects.drawing, &counts));
}

// A render that draws through OpenGL starts it and asks whether every
// buffer-object entry point was loaded: with Mesa's software OpenGL they
// are, so the mesh feature byte is set and the prepared render asks for
// buffer objects (mode flag 0x1000000); a plain drawing of the plane
// through the device context asks nothing of OpenGL.
TEST_F(Walk, AnOpenGLRenderUsesTheBufferObjectsOpenGLStartedWith) {
  GrObjectHandle l = Layer(u"one");
  Obj(l, GROBJ_POLYLINE, 1);
  RenderRecord plain;
  InitRenderRecord(&plain, doc.get(), nullptr, 0);
  PrepareRenderRecord(&plain);
  EXPECT_FALSE(plain.modeFlags & kRenderUsesGL);
  Obj(l, GROBJ_3DGROUP, 2);
  RenderRecord scene;
  InitRenderRecord(&scene, doc.get(), nullptr, 0);
  PrepareRenderRecord(&scene);
  ASSERT_TRUE(scene.modeFlags & kRenderUsesGL);
  EXPECT_TRUE(RDV_BufferObjectsLoaded());
  EXPECT_EQ(GLMeshFeatures[1], 1);
  EXPECT_EQ(scene.modeFlags & 0x1000000u, 0x1000000u);
}

// The 3D import makes the document's root a 3-D group and puts the layers
// below it: the root's own type counts, kept answer or not.
TEST_F(Walk, ARootThatIsA3DGroupIs3DContent) {
  GrObjectHandle l = Layer(u"one");
  Obj(l, GROBJ_POLYLINE, 1);
  ASSERT_EQ(doc->objects.root, nullptr);
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D);
  GrObjectHandle root = NewObject(0, GROBJ_GROUP);
  ASSERT_NE(root, nullptr);
  OBJ_Header(root)->type = GROBJ_3DGROUP;
  doc->objects.root = root;
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D | kContent3D);
  OBJ_Header(root)->state = kObjDeleted;
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D);
  OBJ_Header(root)->state = kObjLive;
  OBJ_Header(root)->type = GROBJ_GROUP;
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D);
  doc->objects.root = nullptr;
  OBJ_DisposeList(&root);
}

TEST_F(Walk, KeptContentFollowsEveryEdit) {
  // Each edit runs after the document's content was asked for (and kept);
  // the content asked for again is what a walk of the tree finds.
  GrObjectHandle l = Layer(u"one");
  Obj(l, GROBJ_POLYLINE, 1);
  GrObjectHandle g = Obj(l, GROBJ_GROUP, 2);
  GrObjectHandle model = nullptr, loose = nullptr;
  struct Edit {
    const char* what;
    std::function<void()> run;
    uint32_t content;
  };
  const std::vector<Edit> edits = {
      {"nothing", [] {}, kContent2D},
      {"a 3-D group into a group", [&] { model = Obj(g, GROBJ_3DGROUP, 3); }, kContent2D | kContent3D},
      {"it marked deleted", [&] { OBJ_Header(model)->state = kObjDeleted; }, kContent2D},
      {"it live again", [&] { OBJ_Header(model)->state = kObjLive; }, kContent2D | kContent3D},
      {"it unlinked", [&] { UnlinkObject(nullptr, model); }, kContent2D},
      {"it linked after the line by hand", [&] {
         GrObjectHandle line = OBJ_FirstChild(l);
         OBJ_Header(model)->next = OBJ_Header(line)->next;
         OBJ_Header(OBJ_Header(line)->next)->previous = model;
         OBJ_Header(line)->next = model;
         OBJ_Header(model)->previous = line;
       }, kContent2D | kContent3D},
      {"it made a plain group", [&] { OBJ_Header(model)->type = GROBJ_GROUP; }, kContent2D},
      {"the drawing swapped for another list, no link changed", [&] {
         loose = doc->objects.drawing;
         doc->objects.drawing = nullptr;
         Obj(Layer(u"two"), GROBJ_3DGROUP, 4);
         EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent3D);  // kept for the new list
         std::swap(doc->objects.drawing, loose);
       }, kContent2D},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    ClassifyDocumentContent(doc.get());
    e.run();
    EXPECT_EQ(ClassifyDocumentContent(doc.get()), e.content);
    EXPECT_EQ(ClassifyTreeContent(doc->objects.drawing), e.content);
  }
  // While printing, a print clip frame's children count: never kept.
  RenderServices sv{};
  sv.isPrintClipFrame = [](GrObjectHandle o) {
    return (DrawModeFlags & kDrawPrinting) && OBJ_Header(o)->id == 1;
  };
  RND_SetServices(&sv);
  GrObjectHandle frame = OBJ_FirstChild(l);
  Obj(frame, GROBJ_3DGROUP, 5);
  ClassifyDocumentContent(doc.get());
  DrawModeFlags |= kDrawPrinting;
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D | kContent3D);
  DrawModeFlags &= ~kDrawPrinting;
  EXPECT_EQ(ClassifyDocumentContent(doc.get()), kContent2D);
  EXPECT_EQ(ClassifyDocumentContent(nullptr), 0u);
  OBJ_DisposeList(&loose);
}

}  // namespace
