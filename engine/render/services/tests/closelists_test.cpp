// The fill lists objects keep between frames go in the share group that
// made them, whatever context is current and whatever the drawing mode is
// when they are let go of; closing a document window never makes a context
// for this; and an object whose list went with its group builds it again
// rather than calling (or deleting) a list of another group under its id.
#include <gtest/gtest.h>

#include <memory>

#include "engine/document/model/document.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/records/grobject.h"
#include "engine/document/tests/docapp.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/services/tests/renderparts.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "testsupport/tstemp.h"

namespace {

class CloseLists : public ::testing::Test {
 protected:
  // The shell up to its message loop (window ports come with the drawing
  // platform), in a run folder of the suite's own.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TS_TempDir>("qorcloselists");
    ASSERT_TRUE(folder_->ok());
    env_ = std::make_unique<TS_ScopedEnv>("XDG_RUNTIME_DIR", folder_->c_str());
    StartDocumentApp();
    Win_PostInitApplication();
  }
  static void TearDownTestSuite() {
    OGL_DisposeSharedContext();
    StopDocumentApp();
    env_.reset();
    folder_.reset();
  }
  // The renderer frees lists only where it fills through OpenGL.
  void SetUp() override {
    saved_ = *OBJ_GetHooks();
    AddRendererForTests();
    gl2D_ = RDV_SetGLFor2D(true);
  }
  void TearDown() override {
    CloseTestDocumentWindows();
    RDV_SetGLFor2D(gl2D_);
    OBJ_SetHooks(&saved_);
  }

  // Runs fn with the window port's context current (made when it has none).
  template <typename Fn>
  static void InContextOf(WindowRef w, Fn fn) {
    GPort port = Win_GetWindowPort(w);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(OSG_SetPort(port), 0);
    if (!OGL_PortHasContext(port)) ASSERT_EQ(OGL_NewPortContext(port), 0);
    ASSERT_EQ(OGL_SetPortContext(port), 0);
    fn();
    OGL_ClearContext(port);
    OSG_RestorePort(port);
  }
  static GLuint NewList(WindowRef w) {
    GLuint list = 0;
    InContextOf(w, [&] {
      list = glGenLists(1);
      glNewList(list, GL_COMPILE);
      glEndList();
    });
    return list;
  }
  // A list made in the window's context and kept under *slot, as the
  // renderer keeps an object's fill; returns the list's id.
  static GLuint KeepList(WindowRef w, int32_t* slot) {
    GLuint list = 0;
    InContextOf(w, [&] {
      list = glGenLists(1);
      glNewList(list, GL_COMPILE);
      glEndList();
      EXPECT_TRUE(OGL_KeepList(slot, list));
    });
    return list;
  }
  static bool IsList(WindowRef w, GLuint list) {
    bool is = false;
    InContextOf(w, [&] { is = glIsList(list) == GL_TRUE; });
    return is;
  }
  // A filled polygon (with a fill block, so a slot for its list).
  static GrObjectHandle NewPolygon() {
    GrObjectHandle poly = NewObject(3, GROBJ_POLYGON);
    EXPECT_NE(poly, nullptr);
    EXPECT_NE(OBJ_FillForWrite(poly), nullptr);
    return poly;
  }
  // A polygon of the window's document keeping a fill list made in the
  // window's context (none when keep is false); returns the list's id.
  static GLuint AddPolygon(WindowRef w, bool keep) {
    GrObjectHandle poly = NewPolygon();
    const GLuint list = keep ? KeepList(w, OBJ_FillListSlot(poly)) : 0;
    AppendObjects(&GetDocumentRecord(w)->objects.drawing, poly, nullptr, false);
    return list;
  }
  // Takes the port's context away, as a one-frame device or a closed view
  // does: the lists live on in the contexts that share them.
  static void DropContext(WindowRef w) {
    OGL_DisposePortContext(Win_GetWindowPort(w));
    ASSERT_FALSE(OGL_PortHasContext(Win_GetWindowPort(w)));
  }

 private:
  ObjectHooks saved_{};
  bool gl2D_ = false;
  static inline std::unique_ptr<TS_TempDir> folder_;
  static inline std::unique_ptr<TS_ScopedEnv> env_;
};

TEST_F(CloseLists, AClosedDocumentsListsGoWithoutAContextMadeForThem) {
  // Another window's context sees the lists the windows share (and keeps
  // them alive: they go with the last context that shares them).
  WindowRef witness = OpenDocumentWindow();
  WindowRef w = OpenDocumentWindow();
  const GLuint held = AddPolygon(w, true);
  const GLuint kept = NewList(w);
  ASSERT_NE(held, 0u);
  ASSERT_TRUE(IsList(witness, held));
  ASSERT_TRUE(IsList(witness, kept));
  // A third window of the group stays open to the end: it shows whether
  // the lists of the last window to close are gone.
  WindowRef still = OpenDocumentWindow();
  ASSERT_TRUE(IsList(still, held));
  DropContext(w);
  const int64_t before = OGL_PortContextsMade();
  const int64_t waiting = OGL_KeptListsWaiting();
  CloseDocumentWindow(w);
  EXPECT_EQ(OGL_PortContextsMade(), before) << "closing makes no context";
  EXPECT_EQ(OGL_KeptListsWaiting(), waiting + 1);
  // The next context of the group deletes it; the list no object kept is
  // still there.
  EXPECT_FALSE(IsList(witness, held));
  EXPECT_TRUE(IsList(witness, kept));
  EXPECT_EQ(OGL_KeptListsWaiting(), waiting);
  InContextOf(witness, [&] { glDeleteLists(kept, 1); });
  // A port that has its context deletes the lists as the objects go: the
  // window still open in the group no longer sees them.
  const GLuint own = AddPolygon(witness, true);
  AddPolygon(witness, false);  // drawn without OpenGL, or never drawn
  ASSERT_NE(own, 0u);
  ASSERT_TRUE(IsList(still, own));
  const int64_t withContext = OGL_PortContextsMade();
  CloseDocumentWindow(witness);
  EXPECT_EQ(OGL_PortContextsMade(), withContext);
  EXPECT_EQ(OGL_KeptListsWaiting(), waiting) << "deleted at once, not left waiting";
  // Made current, the context would delete a list left waiting: the count
  // above tells that case, this one a list that was never let go of.
  EXPECT_FALSE(IsList(still, own)) << "deleted, not leaked";
}

// The list goes whether OpenGL drawing is still on or was switched off
// since it was made, and whatever context (none here) is current.
TEST_F(CloseLists, AListGoesWhateverTheDrawingModeIsNow) {
  WindowRef w = OpenDocumentWindow();
  GrObjectHandle poly = NewPolygon();
  const GLuint list = KeepList(w, OBJ_FillListSlot(poly));
  ASSERT_TRUE(IsList(w, list));
  RDV_SetGLFor2D(false);
  ReleaseObjectDisplayLists(poly);
  EXPECT_EQ(*OBJ_FillListSlot(poly), 0);
  EXPECT_FALSE(IsList(w, list));
  DeleteObject(&poly, nullptr, false);
}

// When the last context of a share group goes, the lists its objects keep
// went with it, and a group made since hands the same ids out again: the
// object builds its list anew instead of calling another object's, and
// letting it go deletes nothing of the new group.
TEST_F(CloseLists, AListOfAGroupThatIsGoneIsNeitherCalledNorDeleted) {
  WindowRef first = OpenDocumentWindow();
  GrObjectHandle a = NewPolygon();
  const GLuint old = KeepList(first, OBJ_FillListSlot(a));
  ASSERT_NE(old, 0u);
  CloseDocumentWindow(first);  // its window port goes, and the shared context with it
  ASSERT_EQ(OGL_GetState()->sharedContext, nullptr);
  WindowRef second = OpenDocumentWindow();
  GrObjectHandle b = NewPolygon();
  const GLuint fresh = KeepList(second, OBJ_FillListSlot(b));
  // Mesa numbers a new group's lists from the start again.
  EXPECT_EQ(fresh, old);
  InContextOf(second, [&] {
    EXPECT_EQ(OGL_KeptList(*OBJ_FillListSlot(a)), 0u) << "rebuilt, not another object's list";
    EXPECT_EQ(OGL_KeptList(*OBJ_FillListSlot(b)), fresh);
    RDV_ReleaseCachedPath(OBJ_FillListSlot(a));
    EXPECT_TRUE(glIsList(fresh)) << "the other object's list survives";
  });
  EXPECT_EQ(*OBJ_FillListSlot(a), 0);
  DeleteObject(&a, nullptr, false);
  DeleteObject(&b, nullptr, false);
  EXPECT_FALSE(IsList(second, fresh));
}

TEST_F(CloseLists, ADocumentWithoutListsIsClosedWithoutAContext) {
  WindowRef w = OpenDocumentWindow();
  const GLuint list = NewList(w);  // some context was made in the process
  InContextOf(w, [&] { glDeleteLists(list, 1); });
  ASSERT_TRUE(OGL_AnyContextMade());
  DropContext(w);
  AddPolygon(w, false);  // drawn without OpenGL, or never drawn
  const int64_t before = OGL_PortContextsMade();
  CloseDocumentWindow(w);
  EXPECT_EQ(OGL_PortContextsMade(), before);
}

}  // namespace
