// textscene.h: what a painter test that draws text objects changes of the
// process and puts back: the fixture font face and the fill patterns (for
// the whole suite), and the object hooks and the text engine's element
// procedure of text objects (for each test).
#pragma once

#include "engine/document/tests/docparts.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/textobject.h"
#include "engine/document/texts/tests/fixtureface.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/gdi/text/textengine.h"

struct TextScene {
  ObjectHooks savedHooks{};
  TEElementProc savedElement = nullptr;

  // From SetUpTestSuite: false when the fixture face cannot be loaded.
  static bool StartFaces() {
    if (!fixtureface::Start()) return false;
    OSG_InitPatterns();
    return true;
  }
  // From TearDownTestSuite.
  static void StopFaces() {
    OSG_DisposePatterns();
    fixtureface::Stop();
  }
  // From SetUp, before the scene opens: false when the face is not usable.
  bool InstallTexts() {
    if (!fixtureface::Use()) return false;
    savedElement = TE_GetDefaultElementProc();
    savedHooks = *OBJ_GetHooks();
    AddTextObjectsForTests();
    return true;
  }
  // From TearDown, after the scene closed.
  void RestoreTexts() {
    OBJ_SetHooks(&savedHooks);
    TE_SetDefaultElementProc(savedElement);
    TE_ParagraphStyleSlot = nullptr;
  }
};
