// fixtureface.h: the pinned face that text drawing is tested with, for the
// text tests here and the renderer's and the export's text tests: the real
// font layer over data/fixture_font.ttf ("Qor cmap_both"), and text format
// 1 setting it at 24 points, centred.
//
//   static void SetUpTestSuite() { ASSERT_TRUE(fixtureface::Start()); }
//   static void TearDownTestSuite() { fixtureface::Stop(); }
//   void SetUp() override { ASSERT_TRUE(fixtureface::Use()); ... }
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/document/model/grbuild.h"
#include "engine/document/model/textobject.h"
#include "platform/font/pfont.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/portfont.h"

namespace fixtureface {

// The face's font id, set by Use().
inline uint16_t gId = 0;

// data/fixture_font.ttf beside this header.
inline std::string Path() {
  return QOR_SOURCE_ROOT "/engine/document/texts/tests/data/fixture_font.ttf";
}

// Adds the face, starts the font service, builds the font list and the
// system fonts: once a test program (a suite's or an environment's set-up).
inline ::testing::AssertionResult Start() {
  if (!PF_AddFontFile(Path().c_str()))
    return ::testing::AssertionFailure() << "cannot add " << Path();
  FNT_StartFontService();
  if (const int st = FNT_BuildFontList(); st != 0)
    return ::testing::AssertionFailure() << "font list: status " << st;
  OSG_InitSystemFonts();
  return ::testing::AssertionSuccess();
}

// Undoes Start.
inline void Stop() {
  OSG_DisposeSystemFonts();
  FNT_DisposeGlobalFontList();
}

// Text format 1: the face at 24 points, centred; no other format exists.
inline bool Format(int32_t id, TextFormatEntry* out) {
  if (id != 1) return false;
  *out = TextFormatEntry{};
  out->key = 1;
  out->style = TextStyle{gId, 0, 24, kTEAutoLineSpacing, 0, 0, 0};
  out->alignment = 1;
  return true;
}

// Texts are laid out through the font layer itself with Format; sets gId.
// The caller sets TE_ParagraphStyleSlot back to null when done.
inline ::testing::AssertionResult Use() {
  gId = static_cast<uint16_t>(FNT_GetFontID(u"Qor cmap_both"));
  if (gId == 0xFFFF)
    return ::testing::AssertionFailure() << "the fixture face is not in the font list";
  TE_SetFontProcs(nullptr);
  TE_ParagraphStyleSlot = Format;
  return ::testing::AssertionSuccess();
}

// Run attributes of the face at 24 points.
inline TextAttributes Attrs() {
  TextAttributes a;
  InitTextAttributes(&a);
  a.styleInfo.style.fontId = gId;
  a.styleInfo.style.size = 24;
  return a;
}

}  // namespace fixtureface
