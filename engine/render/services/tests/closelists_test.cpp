// Closing a document window frees the fill lists its objects keep, in a
// context of the window's made for it when the port has none; a document
// whose objects keep no list is closed without making a context.
#include <gtest/gtest.h>

#include <memory>

#include "engine/document/document.h"
#include "engine/document/grhooks.h"
#include "engine/document/grobject.h"
#include "engine/document/tests/docapp.h"
#include "engine/render/device/renderdevice.h"
#include "engine/render/services/renderservices.h"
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
    InstallRendererServices();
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
  static bool IsList(WindowRef w, GLuint list) {
    bool is = false;
    InContextOf(w, [&] { is = glIsList(list) == GL_TRUE; });
    return is;
  }
  // A filled polygon of the window's document keeping the fill list.
  static void AddPolygon(WindowRef w, GLuint list) {
    GrObjectHandle poly = NewObject(3, GROBJ_POLYGON);
    ASSERT_NE(poly, nullptr);
    OBJ_Rec<GrPathObject>(poly)->draw.pointCount = 3;
    ASSERT_NE(OBJ_FillForWrite(poly), nullptr);
    *OBJ_FillListSlot(poly) = static_cast<int32_t>(list);
    AppendObjects(&GetDocumentRecord(w)->objects.drawing, poly, nullptr, false);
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

TEST_F(CloseLists, AClosedDocumentsListsAreFreedThroughAContextMadeForThem) {
  // Another window's context sees the lists the windows share (and keeps
  // them alive: they go with the last context that shares them).
  WindowRef witness = OpenDocumentWindow();
  WindowRef w = OpenDocumentWindow();
  const GLuint held = NewList(w), kept = NewList(w);
  ASSERT_NE(held, 0u);
  ASSERT_NE(kept, 0u);
  ASSERT_TRUE(IsList(witness, held));
  ASSERT_TRUE(IsList(witness, kept));
  AddPolygon(w, held);
  DropContext(w);
  const int64_t before = OGL_PortContextsMade();
  CloseDocumentWindow(w);
  EXPECT_EQ(OGL_PortContextsMade(), before + 1);
  // The document's list is gone, the one it did not keep is still there.
  EXPECT_FALSE(IsList(witness, held));
  EXPECT_TRUE(IsList(witness, kept));
  InContextOf(witness, [&] { glDeleteLists(kept, 1); });
  // A port that has its context uses it: closing makes none.
  AddPolygon(witness, kept);
  const int64_t withContext = OGL_PortContextsMade();
  CloseDocumentWindow(witness);
  EXPECT_EQ(OGL_PortContextsMade(), withContext);
}

TEST_F(CloseLists, ADocumentWithoutListsIsClosedWithoutAContext) {
  WindowRef w = OpenDocumentWindow();
  const GLuint list = NewList(w);  // some context was made in the process
  InContextOf(w, [&] { glDeleteLists(list, 1); });
  ASSERT_TRUE(OGL_AnyContextMade());
  DropContext(w);
  AddPolygon(w, 0);  // drawn without OpenGL, or never drawn
  const int64_t before = OGL_PortContextsMade();
  CloseDocumentWindow(w);
  EXPECT_EQ(OGL_PortContextsMade(), before);
}

}  // namespace
