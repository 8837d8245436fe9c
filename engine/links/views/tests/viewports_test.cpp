// View-port lists and the safety checks of links: names, look-ups, moves,
// damaged lists, URL schemes and file links that leave their folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/links/targets/linktarget.h"
#include "engine/document/dtd/object2cgm.h"
#include "engine/links/views/viewports.h"
#include "qor_common/memory/osmemhandles.h"

namespace viewports_test {

using Text = std::u16string;

// Zero-filling supplies the terminators and a layer count of 0. The copy loops have no bound, so
// both texts must be shorter than their fields. The rectangle's members run y before x, unlike the
// parameters.
ViewPortHeader Entry(const char16_t* name, const char16_t* key, float x0, float y0, float x1, float y1) {
  ViewPortHeader h{};
  for (int i = 0; name[i]; ++i) h.name[i] = name[i];
  for (int i = 0; key[i]; ++i) h.keyName[i] = key[i];
  h.rect = FloatBounds{y0, x0, y1, x1};
  return h;
}

TEST(ViewPorts, NamesKeysAndMoves) {
  Handle list = nullptr;
  ViewPortHeader a = Entry(u"qorvp_1", u"Front", 0, 0, 10, 10);
  ViewPortHeader b = Entry(u"qorvp_3", u"Seite 1", 5, 5, 20, 20);
  ViewPortLayer layers[2] = {};
  layers[0].name[0] = u'L';
  layers[0].flags = kViewLayerVisible;
  layers[1].name[0] = u'M';
  // The count must be set before adding, since it tells how many records of the layers array
  // belong to the entry.
  b.layerCount = 2;
  ASSERT_EQ(AddViewPortToList(&list, &a, nullptr), 0);
  ASSERT_EQ(AddViewPortToList(&list, &b, layers), 0);
  EXPECT_EQ(CountViewPorts(list), 2);
  // Each header takes 280 bytes and each layer 132, so the list holds 280 + 280 + 264 = 824 bytes.
  // Changing either struct changes this stored layout.
  EXPECT_EQ(SL_GetHandleSize(list), 280 + 280 + 2 * 132);

  char16_t name[kViewPortNameChars];
  // 1 and 3 are taken, so the lowest free number is 2.
  UniqueViewPortName(list, name);
  EXPECT_EQ(Text(name), u"qorvp_2");
  // An entry without a name gets the free one.
  ViewPortHeader c = Entry(u"", u"Top view", 1, 1, 2, 2);
  ASSERT_EQ(AddViewPortToList(&list, &c, nullptr), 0);
  EXPECT_EQ(Text(ViewPortAt(list, 2)->name), u"qorvp_2");

  // The result points into the list's own block, so it is used before the next entry is added,
  // which can move that block.
  ViewPortHeader* found = FindViewPortByKey(list, u"Seite 1");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->layerCount, 2u);
  EXPECT_EQ(ViewPortLayers(found)[0].flags, kViewLayerVisible);
  EXPECT_EQ(FindViewPortByKey(list, u"seite 1"), nullptr);  // exact
  EXPECT_EQ(FindViewPortByKey(list, u""), nullptr);

  char16_t key[kViewPortNameChars];
  // The safe form of each key is what gets compared, and the original key is returned. "Top view"
  // with its space therefore matches nothing, although a key is spelled that way.
  EXPECT_TRUE(FindViewPortBySafeName(list, u"Top_view", key));
  EXPECT_EQ(Text(key), u"Top view");
  EXPECT_FALSE(FindViewPortBySafeName(list, u"Top view", key));

  // The second entry had minX 5 and maxY 20, which become 5 + 2.5 = 7.5 and 20 - 1 = 19.
  OffsetViewPortList(list, 2.5, -1);
  EXPECT_FLOAT_EQ(ViewPortAt(list, 1)->rect.minX, 7.5f);
  EXPECT_FLOAT_EQ(ViewPortAt(list, 1)->rect.maxY, 19.0f);

  // A damaged size word ends the walk there; a new entry goes after the
  // whole ones and can be found.
  ViewPortAt(list, 2)->size = 9999;
  EXPECT_EQ(CountViewPorts(list), 2);
  ViewPortHeader d = Entry(u"", u"Back", 0, 0, 1, 1);
  ASSERT_EQ(AddViewPortToList(&list, &d, nullptr), 0);
  // Two whole entries and the new one make 3; the damaged "Top view" no longer counts.
  EXPECT_EQ(CountViewPorts(list), 3);
  EXPECT_NE(FindViewPortByKey(list, u"Back"), nullptr);
  SL_DisposeHandle(list);
}

// The names are out of order and leave a gap at 3, so neither the entry count plus one nor the
// highest number plus one would be right. A null list counts as empty and gives 1. The shared key
// "k" shows that keys may repeat.
TEST(ViewPorts, UniqueNameSkipsTaken) {
  Handle list = nullptr;
  for (const char16_t* n : {u"qorvp_2", u"qorvp_1", u"qorvp_4"}) {
    ViewPortHeader e = Entry(n, u"k", 0, 0, 1, 1);
    ASSERT_EQ(AddViewPortToList(&list, &e, nullptr), 0);
  }
  char16_t name[kViewPortNameChars];
  UniqueViewPortName(list, name);
  EXPECT_EQ(Text(name), u"qorvp_3");
  UniqueViewPortName(nullptr, name);
  EXPECT_EQ(Text(name), u"qorvp_1");
  SL_DisposeHandle(list);
}

TEST(ViewPorts, SafeNames) {
  char16_t out[kViewPortNameChars * 3];
  MakeSafeViewName(out, u"Front view.2 $+-_\u00e9\u4e2d");
  EXPECT_EQ(Text(out), u"Front_view2e2_$+-_e9\u4e2d");
}

// Only listed schemes pass, so a text without any scheme, such as "a.cgm" or "", is refused as
// well. HasUrlScheme asks only about form: "javascript:" is a scheme though not an allowed one,
// and the single letter in "C:" is a drive.
TEST(LinkSafety, UrlSchemes) {
  for (const char16_t* ok : {u"http://a/b", u"HTTPS://a", u"ftp://x", u"mailto:a@b"}) EXPECT_TRUE(IsAllowedLinkUrl(ok));
  for (const char16_t* bad : {u"javascript:alert(1)", u"file:///etc/passwd", u"data:text/html,x", u"vbscript:x",
                              u"telnet://h", u"a.cgm", u""})
    EXPECT_FALSE(IsAllowedLinkUrl(bad));
  EXPECT_TRUE(HasUrlScheme(u"javascript:x"));
  EXPECT_FALSE(HasUrlScheme(u"C:\\drawings\\a.cgm"));
  EXPECT_FALSE(HasUrlScheme(u"a.cgm"));
}

TEST(LinkSafety, FileLinksStayInTheirFolders) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("qor_links_" + std::to_string(getpid()));
  fs::create_directories(root / "docs" / "sub");
  fs::create_directories(root / "shared");
  fs::create_directories(root / "secret");
  const Text doc = (root / "docs" / "main.cgm").u16string();
  char16_t out[kLinkTextUnits];
  // The folder list is global. With it empty, only the document's own folder and those below it
  // are open to links.
  LK_SetAllowedLinkFolders(nullptr, 0);

  EXPECT_EQ(ResolveLinkFile(u"sub/b.cgm", doc.c_str(), out), 0);
  EXPECT_EQ(Text(out), (root / "docs" / "sub" / "b.cgm").u16string());
  // Backslashes count as separators and ".." is folded before the check, so this path ends at
  // docs/c.cgm and is accepted.
  EXPECT_EQ(ResolveLinkFile(u"sub\\..\\c.cgm", doc.c_str(), out), 0);
  EXPECT_EQ(Text(out), (root / "docs" / "c.cgm").u16string());
  EXPECT_EQ(ResolveLinkFile(u"../secret/x.cgm", doc.c_str(), out), kErrRefused);
  // A refusal also empties the output, which still held the path from the call before.
  EXPECT_EQ(Text(out), u"");
  EXPECT_EQ(ResolveLinkFile(u"/etc/passwd", doc.c_str(), out), kErrRefused);
  EXPECT_EQ(ResolveLinkFile(u"http://h/a.cgm", doc.c_str(), out), kErrRefused);
  EXPECT_EQ(ResolveLinkFile(u"", doc.c_str(), out), kErrBadArg);
  // Without a document path there is no folder to measure the link against, so even a plain file
  // name is refused.
  EXPECT_EQ(ResolveLinkFile(u"a.cgm", u"", out), kErrRefused);

  const Text shared = (root / "shared").u16string();
  const char16_t* folders[] = {shared.c_str()};
  // The folder adds to the document's own one. The strings stay alive until the list is cleared at
  // the end of the test.
  LK_SetAllowedLinkFolders(folders, 1);
  EXPECT_EQ(ResolveLinkFile(u"../shared/p.cgm", doc.c_str(), out), 0);
  const Text fileUrl = u"file://" + (root / "shared" / "q.cgm").u16string();
  EXPECT_EQ(ResolveLinkFile(fileUrl.c_str(), doc.c_str(), out), 0);
  EXPECT_EQ(ResolveLinkFile(u"../secret/x.cgm", doc.c_str(), out), kErrRefused);

  // A symbolic link inside an allowed folder that points out of it is refused.
  fs::create_symlink(root / "secret", root / "docs" / "escape");
  std::FILE* f = std::fopen((root / "secret" / "s.cgm").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // By its text this path stays under docs; only following the link shows that the file is in
  // secret.
  EXPECT_EQ(ResolveLinkFile(u"escape/s.cgm", doc.c_str(), out), kErrRefused);
  LK_SetAllowedLinkFolders(nullptr, 0);
  fs::remove_all(root);
}

}  // namespace viewports_test

namespace viewports_test {

TEST(ViewPorts, TransformedWithTheirPicture) {
  Handle list = nullptr;
  ViewPortHeader a = Entry(u"", u"A", 10, 20, 30, 25);
  ASSERT_EQ(AddViewPortToList(&list, &a, nullptr), 0);
  // Mirrored about the vertical axis: x becomes -x.
  const Matrix3 m{{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
  // x from 10 to 30 turns into -10 to -30, so the edges must be put in order again to keep minX
  // below maxX.
  TransformViewPortList(list, &m);
  const FloatBounds& r = ViewPortAt(list, 0)->rect;
  EXPECT_FLOAT_EQ(r.minX, -30);
  EXPECT_FLOAT_EQ(r.maxX, -10);
  EXPECT_FLOAT_EQ(r.minY, 20);
  EXPECT_FLOAT_EQ(r.maxY, 25);
  SL_DisposeHandle(list);
}

// In the first case the extension becomes .cgm and the leading digit of the id is replaced, giving
// "_abc". The highlight word depends on the profile: highlight_all for 2, highlight for 17. The
// window is the third field between semicolons; a file link without one gets "_replace", and a
// link within the document gets none.
TEST(LinkTarget, CgmLinkTexts) {
  struct {
    const char16_t* link;
    bool replace;
    int32_t profile;
    const char16_t* text;
    const char16_t* window;
  } const kCases[] = {
      {u"Drawing.QOR#id(1abc)", true, 18, u"Drawing.cgm#id(_abc)", u""},
      {u"#id(x,zoom+addHighlight)", false, 2, u"#id(x)", u""},  // view_context, the default
      {u"#id(x,addHighlight)", false, 2, u"#id(x,highlight_all)", u""},
      {u"#name(v,newHighlight+full)", false, 17, u"#name(v,highlight)", u""},
      {u"#name(qorvp_Front)", false, 18, u"#name(qorvp_Front)", u""},
      {u"other.qvd;T;_blank", true, 18, u"other.cgm", u"_blank"},
      {u"other.cgm", false, 18, u"other.cgm", u"_replace"},
      {u"", false, 18, u"", u""},
  };
  for (const auto& c : kCases) {
    std::vector<char16_t> out(kCgmLinkUnits, 0);
    EXPECT_EQ(LK_BuildCgmLinkText(c.link, c.replace, c.profile, out.data()), 0);
    EXPECT_EQ(Text(out.data()), c.text) << std::string(c.text, c.text + Text(c.text).size());
    // One buffer carries both results, the link text at its start and the window name at
    // kCgmLinkWindowAt.
    EXPECT_EQ(Text(out.data() + kCgmLinkWindowAt), c.window);
  }
}

}  // namespace viewports_test
