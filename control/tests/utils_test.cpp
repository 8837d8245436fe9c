// The control's helpers: view and object links, paths, and its additions
// to the shared services.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "control/client/engutils.h"
#include "qor_common/strings/oscharset.h"
#include "platform/window/pwmenu.h"

namespace utils_test {

using Text = std::u16string;

TEST(ViewLinks, MakeAndParse) {
  char16_t out[2048];
  struct Case {
    const char16_t* file;
    const char16_t* view;
    const char16_t* expected;
  } cases[] = {
      {u"a.cgm", u"top", u"a.cgm#name(qorvp_top,view_context)"},
      {u"a.cgm", u"", u"a.cgm#name(qorvp_$EXTENT,view_context)"},
      {u"a.cgm", nullptr, u"a.cgm#name(qorvp_$EXTENT,view_context)"},
      {u"a.cgm#id(3)", u"top", u"a.cgm#id(3)"},  // a fragment is kept as it is
      {u"photo.png", u"top", u"photo.png"},      // not a drawing of the control
      {u"page.html", u"top", u"page.html"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(EngMakeViewLink(out, c.file, c.view));
    EXPECT_EQ(Text(out), c.expected);
  }
  // The two forms' failures: one clears the text, the other leaves it.
  out[0] = u'x';
  out[1] = 0;
  EXPECT_FALSE(EngMakeViewLink(out, nullptr, u"v"));
  EXPECT_EQ(Text(out), u"");
  out[0] = u'x';
  EXPECT_FALSE(EngMakeViewLinkKeep(out, nullptr, u"v"));
  EXPECT_EQ(Text(out), u"x");
  EXPECT_FALSE(EngMakeViewLink(nullptr, u"a.cgm", u"v"));

  char16_t object[2048], view[2048];
  ASSERT_TRUE(EngParseViewLink(u"a.cgm#name(qorvp_Front,view_context)", object, view));
  EXPECT_EQ(Text(view), u"Front");
  EXPECT_EQ(Text(object), u"qorvp_Front");
  ASSERT_TRUE(EngParseViewLink(u"a.cgm#id(pump)", object, view));
  EXPECT_EQ(Text(object), u"pump");
  EXPECT_EQ(Text(view), u"");
  EXPECT_FALSE(EngParseViewLink(u"a.cgm#name(front,view_context)", object, view));
  EXPECT_EQ(Text(object), u"");
  EXPECT_FALSE(EngParseViewLink(u"a.cgm", object, view));
  EXPECT_FALSE(EngParseViewLink(u"a.cgm#pictseqno(2)", object, view));
}

TEST(ObjectFragments, IdNameAndHighlightAll) {
  char16_t out[64];
  ASSERT_TRUE(EngMakeObjectFragment(12, u"ignored", out, false));
  EXPECT_EQ(Text(out), u"id(12)");
  ASSERT_TRUE(EngMakeObjectFragment(0, u"valve", out, true));
  EXPECT_EQ(Text(out), u"name(valve,highlight_all)");
  EXPECT_FALSE(EngMakeObjectFragment(0, u"", out, true));
  EXPECT_EQ(Text(out), u"");
  const Text longName(200, u'n');
  ASSERT_TRUE(EngMakeObjectFragment(0, longName.c_str(), out, false));
  EXPECT_EQ(Text(out).size(), 63u);  // cut to the 64-unit field
}

TEST(Paths, FoldersAndSlashes) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
  } cases[] = {
      {u"/home/u/a.cgm", u"/home/u/"}, {u"C:\\dir\\a.cgm", u"C:\\dir\\"},
      {u"C:a.cgm", u"C:"},             {u"a.cgm", u""},
      {u"mixed/dir\\a", u"mixed/dir\\"},
  };
  for (const Case& c : cases) {
    char16_t out[64];
    EngFolderOfPath(c.path, out);
    EXPECT_EQ(Text(out), c.folder);
  }
  char16_t t[] = u"a\\b/c\\d";
  EXPECT_EQ(EngSlashesToForward(t), t + 7);
  EXPECT_EQ(Text(t), u"a/b/c/d");
  EngSlashesToBackward(t);
  EXPECT_EQ(Text(t), u"a\\b\\c\\d");
  EXPECT_EQ(EngSlashesToForward(nullptr), nullptr);
}

// A script without a code page of the kind asked for converts through its
// other code page and the Mac Roman table; one with it converts directly.
TEST(ServiceAdditions, WideToScriptFallback) {
  constexpr int kLatin = 256;
  const char16_t text[] = u"a\u2122\u2026\u00e9";  // a, trade mark, ellipsis, e acute
  char out[32];
  struct Case {
    int disabled;  // the kind whose slot is emptied, 0 none
    int kind;
    std::string want;
  } cases[] = {
      // Windows asked, only Mac Roman there: its specials spelled out.
      {kCodePageKindWindows, kCodePageKindWindows, "a(tm)...\xe9"},
      // Mac asked, only 1252 there: high bytes by the table.
      {kCodePageKindMac, kCodePageKindMac, "a\xaa\xc9\x8e"},
      // Both there: straight into 1252.
      {0, kCodePageKindWindows, "a\x99\x85\xe9"},
  };
  for (const Case& c : cases) {
    STR_ResetScriptTable();
    if (c.disabled) STR_DisableCodePage(kLatin, c.disabled);
    SCOPED_TRACE(c.want);
    const int32_t needed = STR_WideToScriptFallback(kLatin, c.kind, 0, text, nullptr, 0);
    EXPECT_EQ(needed, int32_t(c.want.size()));
    std::memset(out, 0x7F, sizeof out);
    EXPECT_EQ(STR_WideToScriptFallback(kLatin, c.kind, 0, text, out, sizeof out), int32_t(c.want.size()));
    EXPECT_EQ(std::string(out), c.want);
  }
  // Neither code page: nothing.
  STR_DisableCodePage(kLatin, kCodePageKindMac);
  STR_DisableCodePage(kLatin, kCodePageKindWindows);
  out[0] = 'x';
  EXPECT_EQ(STR_WideToScriptFallback(kLatin, kCodePageKindWindows, 0, text, out, sizeof out), 0);
  EXPECT_EQ(out[0], 0);
  STR_ResetScriptTable();
}

TEST(ServiceAdditions, ShortenCompareAndFind) {
  const Text long300 = Text(150, u'a') + Text(150, u'z');
  char16_t out[300];
  ASSERT_EQ(STR_ShortenMiddleW(long300.c_str(), out, 256), 256);
  EXPECT_EQ(Text(out), Text(127, u'a') + u"..." + Text(126, u'z'));
  EXPECT_EQ(STR_ShortenMiddleW(u"short", out, 256), 5);
  EXPECT_EQ(Text(out), u"short");
  EXPECT_EQ(STR_ShortenMiddleW(u"abcdefghij", out, 6), 6);
  EXPECT_EQ(Text(out), u"abcdef");
  EXPECT_EQ(STR_ShortenMiddleW(u"abcdefghij", out, 8), 8);
  EXPECT_EQ(Text(out), u"abc...ij");

  const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
  EXPECT_EQ(SL_CompareBytes(a, a, 3), 1);
  EXPECT_EQ(SL_CompareBytes(a, b, 3), -0x10000);
  EXPECT_EQ(SL_CompareBytes(b, a, 3), 0);
  EXPECT_EQ(SL_CompareBytes(a, b, 2), 1);
  uint8_t c[4] = {9, 9, 9, 9};
  SL_ClearBytes(c, 3);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(c[3], 9);
  const char* path = "dir/sub/file";
  EXPECT_EQ(STR_FindLastA('/', path), path + 7);
  EXPECT_EQ(STR_FindLastA('x', path), nullptr);
}

TEST(ServiceAdditions, OpenDocumentRunsTheOpenerWithoutAShell) {
  EXPECT_EQ(OS_OpenDocument(nullptr), -127);
  EXPECT_EQ(OS_OpenDocument(u""), -127);
  EXPECT_EQ(OS_OpenDocument(u"--help"), -127);
  EXPECT_EQ(OS_OpenDocument(u"/no/such/folder/file.pdf"), -16);
  // "true" as the opener: the document is handed over and the opener ends well.
  OS_SetDocumentOpener("true");
  EXPECT_EQ(OS_OpenDocument(u"/"), 0);
  EXPECT_EQ(OS_OpenDocument(u"https://example.org/a b;rm -rf x"), 0);
  OS_SetDocumentOpener("false");
  EXPECT_EQ(OS_OpenDocument(u"/"), -127);
  OS_SetDocumentOpener("/no/such/opener");
  EXPECT_EQ(OS_OpenDocument(u"/"), -127);
  OS_SetDocumentOpener(nullptr);
}

TEST(ServiceAdditions, VolumeSerialTickAndMenu) {
  char16_t serial[64], label[64];
  ASSERT_EQ(OS_GetVolumeSerial("/", serial, label), 0);
  const Text s(serial);
  EXPECT_NE(s.find(u'-'), Text::npos);
  EXPECT_LE(s.size(), 9u);
  EXPECT_EQ(OS_GetVolumeSerial("", serial, label), -35);
  EXPECT_EQ(OS_GetVolumeSerial("/no/such/root", serial, label), -35);
  const uint32_t t0 = OS_TickCount16();
  usleep(40 * 1000);
  EXPECT_GE(OS_TickCount16() - t0, 2u);
  uint32_t menu = 0;
  ASSERT_EQ(Win_NewPopupMenu(&menu), 0);
  EXPECT_TRUE(PW_IsMenu(menu));
  PW_DestroyMenu(menu);
  EXPECT_EQ(Win_NewPopupMenu(nullptr), -68);
}

}  // namespace utils_test
