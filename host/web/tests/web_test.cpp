// The web host's guards and its JSON: what a hostile page or local user
// can send must be refused, and what a page sends must read exactly; pages
// of the real engine: the requests wspage.h shows are answered, one page at
// a screen's size does not hold another's requests, and a page larger than
// a screen is refused.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "control/client/engconnection.h"
#include "host/qorview/qvbrowser.h"
#include "host/web/wsaccess.h"
#include "host/web/wsindex.h"
#include "host/web/wsjson.h"
#include "host/qorview/qvcontrol.h"
#include "host/web/wspage.h"
#include "host/web/wsui.h"
#include "platform/gdi/pgdidc.h"
#include "platform/window/pwcontrols.h"
#include "platform/window/pwdialog.h"
#include "platform/window/pwinput.h"
#include "qor_common/strings/oscharset.h"

namespace web_test {

TEST(WebJson, ReadsRequestsExactly) {
  WSJ_Value v;
  std::string error;
  ASSERT_TRUE(WSJ_Parse(R"( {"id":7,"op":"invoke","args":[1.5,-2,true,false,null,"a\"b\\c\n\u00e9\ud83d\ude00",{"$obj":3}],"e":[]} )",
                        &v, &error))
      << error;
  ASSERT_EQ(v.kind, kWSJObject);
  EXPECT_EQ(v.Member(u"id")->number, 7);
  EXPECT_EQ(v.Member(u"op")->text, u"invoke");
  const WSJ_Value& args = *v.Member(u"args");
  ASSERT_EQ(args.items.size(), 7u);
  EXPECT_EQ(args.items[0].number, 1.5);
  EXPECT_EQ(args.items[1].number, -2);
  EXPECT_TRUE(args.items[2].boolean);
  EXPECT_EQ(args.items[3].kind, kWSJBool);
  EXPECT_EQ(args.items[4].kind, kWSJNull);
  EXPECT_EQ(args.items[5].text, u"a\"b\\c\n\u00e9\U0001F600");
  EXPECT_EQ(args.items[6].Member(u"$obj")->number, 3);
  EXPECT_EQ(v.Member(u"missing"), nullptr);
  // UTF-8 in the text itself reads as the same UTF-16.
  ASSERT_TRUE(WSJ_Parse("\"\xc3\xa9\xf0\x9f\x98\x80\"", &v, &error));
  EXPECT_EQ(v.text, u"\u00e9\U0001F600");
}

TEST(WebJson, RefusesWhatIsNotJson) {
  const char* const bad[] = {
      "", "{", "[1,]", "{\"a\" 1}", "{\"a\":1,}", "01", "1.", "-", "1e", "tru", "nul",
      "\"open", "\"\\x\"", "\"\\u12g4\"", "\"a\tb\"", "[1] 2", "{a:1}",
      "\"\xc0\xaf\"",          // an overlong '/'
      "\"\xed\xa0\x80\"",      // a surrogate in UTF-8
      "\"\xe2\x82\"",          // cut short
      "\"\xf5\x80\x80\x80\"",  // past U+10FFFF
  };
  for (const char* text : bad) {
    WSJ_Value v;
    std::string error;
    EXPECT_FALSE(WSJ_Parse(text, &v, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  // Nesting is bounded: a page cannot run the server's stack down.
  std::string deep(kWSJMaxDepth + 1, '[');
  deep += std::string(kWSJMaxDepth + 1, ']');
  WSJ_Value v;
  EXPECT_FALSE(WSJ_Parse(deep, &v, nullptr));
  EXPECT_TRUE(WSJ_Parse(deep.substr(1, deep.size() - 2), &v, nullptr));
}

TEST(WebJson, WritesAnyTextAsTheSameString) {
  const std::u16string texts[] = {u"", u"plain", u"q\"b\\", u"\n\t\x01", u"\u00e9\u20ac",
                                  u"\U0001F600", std::u16string(1, char16_t(0xD800)) + u"x"};
  for (const std::u16string& t : texts) {
    WSJ_Value v;
    ASSERT_TRUE(WSJ_Parse(WSJ_Quote(t), &v, nullptr)) << WSJ_Quote(t);
    EXPECT_EQ(v.text, t) << WSJ_Quote(t);
  }
  EXPECT_EQ(WSJ_Quote(u"\x01"), "\"\\u0001\"");
  EXPECT_EQ(WSJ_Number(12), "12");
  EXPECT_EQ(WSJ_Number(-0.25), "-0.25");
  EXPECT_EQ(WSJ_Number(0.1), "0.10000000000000001");
  EXPECT_EQ(WSJ_Number(1.0 / 0.0), "null");
}

// The address printed at the start: the page asked for when the root has
// it, else the catalogue when it is there, else the root (its index or the
// listing); names reach the listing escaped.
TEST(WebIndex, TheStartAddressIsAPageTheRootHolds) {
  const std::string root = ::testing::TempDir() + "/web-index-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  std::ofstream(root + "/b.html") << "b";
  std::ofstream(root + "/a.htm") << "a";
  std::ofstream(root + "/drawing.cgm") << "not a page";
  ASSERT_EQ(mkdir((root + "/folder.html").c_str(), 0700), 0);
  EXPECT_EQ(WSI_Pages(root), (std::vector<std::string>{"a.htm", "b.html"}));
  std::string path, error;
  EXPECT_TRUE(WSI_StartPage(root, "b.html", "catalogue.html", &path, &error));
  EXPECT_EQ(path, "b.html");
  EXPECT_TRUE(WSI_StartPage(root, "", "catalogue.html", &path, &error));
  EXPECT_EQ(path, "");
  EXPECT_TRUE(WSI_StartPage(root, "", "b.html", &path, &error));
  EXPECT_EQ(path, "b.html");
  EXPECT_FALSE(WSI_StartPage(root, "../b.html", "", &path, &error));
  EXPECT_NE(error.find("its pages: a.htm, b.html"), std::string::npos) << error;
  EXPECT_FALSE(WSI_StartPage(root, "folder.html", "", &path, &error));
  EXPECT_EQ(WSI_Html("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(QVH_EncodeUrlPath("sub/a b&c?#.html"), "sub/a%20b&c%3F%23.html");
  const std::string listing = WSI_Listing({"<b>.html"}, "T0K");
  EXPECT_NE(listing.find("<a href=\"/%3Cb%3E.html?token=T0K\">&lt;b&gt;.html</a>"), std::string::npos)
      << listing;
  EXPECT_NE(WSI_NotFoundPage("<x>", "T0K").find("<code>&lt;x&gt;</code>"), std::string::npos);
  for (const char* name : {"b.html", "a.htm", "drawing.cgm"}) std::remove((root + "/" + name).c_str());
  rmdir((root + "/folder.html").c_str());
  rmdir(root.c_str());
}

TEST(WebAccess, TokensAreFreshAndComparedWhole) {
  const std::string a = WSA_NewToken(), b = WSA_NewToken();
  ASSERT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(WSA_TokenMatches(a, a));
  EXPECT_FALSE(WSA_TokenMatches(a, b));
  EXPECT_FALSE(WSA_TokenMatches(a, a.substr(0, 63)));
  EXPECT_FALSE(WSA_TokenMatches(a, a + "0"));
  EXPECT_FALSE(WSA_TokenMatches(a, ""));
  EXPECT_FALSE(WSA_TokenMatches("", ""));
}

TEST(WebAccess, OnlyPagesOfThisServerOpenSockets) {
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8123", "127.0.0.1:8123", true},
      {"http://localhost:8123", "localhost:8123", true},
      {"http://localhost:8123", "127.0.0.1:8123", false},  // another origin than the host
      {"http://127.0.0.1:8124", "127.0.0.1:8123", false},  // another port
      {"http://evil.example", "127.0.0.1:8123", false},
      {"http://evil.example:8123", "evil.example:8123", false},  // a rebound name
      {"null", "127.0.0.1:8123", false},                          // a file: page
      {"", "127.0.0.1:8123", false},
      {"https://127.0.0.1:8123", "127.0.0.1:8123", false},
      {"http://127.0.0.1:8123", "127.0.0.1:81234", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSA_SameOrigin(c.origin, c.host, 8123), c.allowed) << c.origin << " " << c.host;
}

TEST(WebAccess, QueryValues) {
  EXPECT_EQ(WSA_QueryValue("token=abc", "token"), "abc");
  EXPECT_EQ(WSA_QueryValue("a=1&token=abc&b=2", "token"), "abc");
  EXPECT_EQ(WSA_QueryValue("xtoken=abc", "token"), "");
  EXPECT_EQ(WSA_QueryValue("tokenx=abc", "token"), "");
  EXPECT_EQ(WSA_QueryValue("token", "token"), "");
  EXPECT_EQ(WSA_QueryValue("", "token"), "");
}

TEST(WebPage, DrawingsOnlyFromUnderTheRoot) {
  const std::string root = ::testing::TempDir() + "/web-root-" + std::to_string(getpid());
  const std::string outside = root + "-outside";
  ASSERT_EQ(system(("mkdir -p " + root + "/sub " + outside).c_str()), 0);
  std::ofstream(root + "/a.cgm") << "x";
  std::ofstream(root + "/sub/b.cgm") << "x";
  std::ofstream(outside + "/secret.cgm") << "x";
  ASSERT_EQ(symlink((outside + "/secret.cgm").c_str(), (root + "/link.cgm").c_str()), 0);
  std::string path;
  EXPECT_TRUE(WSP_ResolveUnderRoot(root, "a.cgm", &path));
  EXPECT_EQ(path.substr(path.size() - 6), "/a.cgm");
  EXPECT_TRUE(WSP_ResolveUnderRoot(root, "sub/b.cgm", &path));
  for (const char* name : {"", "/etc/passwd", "../x", "sub/../../x", "sub\\..\\..\\x", "..",
                           "link.cgm", "missing.cgm"}) {
    path = "unchanged";
    EXPECT_FALSE(WSP_ResolveUnderRoot(root, name, &path)) << name;
    EXPECT_EQ(path, "unchanged") << name;
  }
  ASSERT_EQ(system(("rm -rf " + root + " " + outside).c_str()), 0);
}

// A chooser in a page offers the root's files, as its filter allows, and
// takes back only a name under the root; a link reaches the page only as a
// file of the root or a web page.
TEST(WebUi, ChoosersAndLinksStayInsideTheRoot) {
  const std::string root = ::testing::TempDir() + "/web-ui-" + std::to_string(getpid());
  const std::string outside = root + "-outside";
  ASSERT_EQ(system(("mkdir -p " + root + "/sub " + root + "/.hidden " + outside).c_str()), 0);
  for (const char* name : {"/a_rl.qvd", "/b.cgm", "/page.html", "/sub/c_RL.QOR", "/.hidden/d_rl.qvd"})
    std::ofstream(root + name) << "x";
  std::ofstream(outside + "/secret_rl.qvd") << "x";
  ASSERT_EQ(symlink((outside + "/secret_rl.qvd").c_str(), (root + "/link_rl.qvd").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (root + "/out").c_str()), 0);

  EXPECT_EQ(WSU_RootFiles(root, u"Redlining files|*_rl.qor;*_rl.qvd||"),
            (std::vector<std::string>{"a_rl.qvd", "sub/c_RL.QOR"}));
  EXPECT_EQ(WSU_RootFiles(root, u""), (std::vector<std::string>{"a_rl.qvd", "b.cgm", "page.html", "sub/c_RL.QOR"}));
  EXPECT_EQ(WSU_RootFiles(root, u"All|*.*|"), WSU_RootFiles(root, u""));

  struct Choice {
    const char16_t* name;
    bool save;
    const char* file;  // under the root; null: refused
  } choices[] = {
      {u"a_rl.qvd", false, "/a_rl.qvd"},       {u"sub/c_RL.QOR", false, "/sub/c_RL.QOR"},
      {u"missing.qvd", false, nullptr},        {u"../web-ui-x", false, nullptr},
      {u"/etc/passwd", false, nullptr},        {u"link_rl.qvd", false, nullptr},
      {u"out/secret_rl.qvd", false, nullptr},  {u"sub", false, nullptr},
      {u"new", true, "/new.txt"},              {u"sub/new.qvd", true, "/sub/new.qvd"},
      {u"a_rl.qvd", true, "/a_rl.qvd"},        {u"out/x.txt", true, nullptr},
      {u"../x.txt", true, nullptr},            {u"link_rl.qvd", true, nullptr},
      {u"sub/", true, nullptr},                {u"", true, nullptr},
  };
  char real[PATH_MAX];
  ASSERT_NE(realpath(root.c_str(), real), nullptr);
  for (const Choice& c : choices) {
    std::string path = "unchanged";
    EXPECT_EQ(WSU_ChosenFile(root, c.name, c.save, u"txt", &path), c.file != nullptr)
        << STR_U16ToUtf8(c.name) << " save " << c.save;
    EXPECT_EQ(path, c.file ? std::string(real) + c.file : "unchanged") << STR_U16ToUtf8(c.name);
  }

  const std::string base = real;
  struct Link {
    std::u16string url;
    const char16_t* frame;
    const char* message;  // the start of what the page is sent; null: refused
  } links[] = {
      {STR_Utf8ToU16(base + "/b.cgm#id(p)"), u"_blank",
       R"j({"type":"navigate","name":"b.cgm","fragment":"#id(p)","drawing":true,"target":"_blank"})j"},
      {STR_Utf8ToU16(base + "/page.html"), u"",
       R"j({"type":"navigate","name":"page.html","fragment":"","drawing":false,"target":""})j"},
      {STR_Utf8ToU16(base + "/sub/c_RL.QOR"), u"side",
       R"j({"type":"navigate","name":"sub/c_RL.QOR","fragment":"","drawing":true,"target":"side"})j"},
      {u"https://example.org/a.html#x", u"_top",
       R"j({"type":"navigate","url":"https://example.org/a.html#x","target":"_top"})j"},
      {u"HTTP://example.org/", u"", R"j({"type":"navigate","url":"HTTP://example.org/","target":""})j"},
      {STR_Utf8ToU16("file://" + base + "/b.cgm"), u"", nullptr},
      {u"javascript:alert(1)", u"", nullptr},
      {STR_Utf8ToU16(outside + "/secret_rl.qvd"), u"", nullptr},
      {STR_Utf8ToU16(base + "/../" + outside.substr(outside.rfind('/') + 1) + "/secret_rl.qvd"), u"", nullptr},
      {STR_Utf8ToU16(base + "/out/secret_rl.qvd"), u"", nullptr},
      {STR_Utf8ToU16(base + "/missing.cgm"), u"", nullptr},
      {u"C:\\docs\\b.cgm", u"", nullptr},
  };
  for (const Link& l : links) {
    std::string message, why;
    const bool sent = WSU_NavigationMessage(root, l.url, l.frame, &message, &why);
    EXPECT_EQ(sent, l.message != nullptr) << STR_U16ToUtf8(l.url) << ": " << why;
    if (l.message) EXPECT_EQ(message, l.message);
    else EXPECT_NE(why.find("not followed"), std::string::npos) << why;
  }
  ASSERT_EQ(system(("rm -rf " + root + " " + outside).c_str()), 0);
}

// What the page is sent of a menu and of a dialog, and what it sends back:
// the entries with their ids, states and submenus; the controls at their
// places with their values; values and a click applied as a person's.
TEST(WebUi, MenusAndDialogsAsThePageDrawsThem) {
  PWC_RegisterClasses();
  const PW_Menu menu = PW_CreatePopupMenu(), sub = PW_CreatePopupMenu();
  const PW_MenuItem items[] = {{PMFT_STRING, PMFS_CHECKED, 1, 0, u"&Fit"},
                               {PMFT_SEPARATOR, 0, 2, 0, nullptr},
                               {PMFT_STRING, PMFS_GRAYED, 3, 0, u"Gr\"ay"},
                               {PMFT_STRING, 0, 4, 0, u"Pages"}};
  for (const PW_MenuItem& it : items) ASSERT_TRUE(PW_InsertMenuItem(menu, -1, &it));
  const PW_MenuItem page{PMFT_STRING, 0, 1025, 0, u"Page 1"};
  ASSERT_TRUE(PW_InsertMenuItem(sub, -1, &page));
  ASSERT_TRUE(PW_SetSubMenu(menu, 3, sub));
  EXPECT_EQ(WSU_MenuItems(menu, 0),
            R"([{"id":1,"enabled":true,"checked":true,"text":"&Fit"},{"separator":true},)"
            R"({"id":3,"enabled":false,"checked":false,"text":"Gr\"ay"},)"
            R"({"id":4,"enabled":true,"checked":false,"text":"Pages","items":[)"
            R"({"id":1025,"enabled":true,"checked":false,"text":"Page 1"}]}])");
  // Only what a person could choose is taken from the page.
  EXPECT_TRUE(WSU_MenuOffers(menu, 1));
  EXPECT_TRUE(WSU_MenuOffers(menu, 1025));
  for (uint32_t id : {0u, 2u, 3u, 4u, 99u}) EXPECT_FALSE(WSU_MenuOffers(menu, id)) << id;
  PW_DestroyMenu(menu);
  PW_DestroyMenu(sub);
  // An owner-drawn entry (a tool's picture) goes as the pixels its owner
  // draws, at the size it measures.
  if (!PW_IsClassRegistered("WebUiMenuOwner")) {
    const PW_ClassInfo info{"WebUiMenuOwner", [](PW_Window w, uint32_t message, uintptr_t wParam,
                                                 intptr_t lParam) -> intptr_t {
      if (message == PWM_MEASUREITEM) {
        auto* mi = reinterpret_cast<PW_MeasureItemInfo*>(lParam);
        mi->width = 2;
        mi->height = 1;
        return 1;
      }
      if (message == PWM_DRAWITEM) {
        const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
        PG_Brush* red = PG_CreateSolidBrush(PG_RGB(255, 0, 0));
        const Rect left{0, 0, 1, 1};
        PG_FillRect(di->dc, &left, red);
        PG_DeleteObject(reinterpret_cast<PG_Object*>(red));
        return 1;
      }
      return PW_DefWindowProc(w, message, wParam, lParam);
    }, 0, nullptr};
    ASSERT_TRUE(PW_RegisterClass(&info));
  }
  const PW_CreateInfo ci{"WebUiMenuOwner", nullptr, PWS_POPUP, 0, Rect{}, 0, 0, 0};
  const PW_Window owner = PW_CreateWindow(&ci);
  const PW_Menu tools = PW_CreatePopupMenu();
  const PW_MenuItem tool{PMFT_OWNERDRAW, 0, 9, 0, nullptr};
  ASSERT_TRUE(PW_InsertMenuItem(tools, -1, &tool));
  // Red, then the white paper: FF 00 00 FF FF FF FF FF in base64.
  EXPECT_EQ(WSU_MenuItems(tools, owner),
            R"([{"id":9,"enabled":true,"checked":false,"picture":{"width":2,"height":1,"rgba":"/wAA//////8="}}])");
  PW_DestroyMenu(tools);
  PW_DestroyWindow(owner);

  static std::vector<std::pair<uint32_t, uint32_t>> commands;
  commands.clear();
  const PW_DialogItemTemplate controls[] = {
      {"Edit", u"10", 100, PWS_VISIBLE | PWS_TABSTOP, 0, 10, 10, 60, 12},
      {"Button", u"&Smooth", 101, PWS_VISIBLE | PBS_AUTOCHECKBOX, 0, 10, 26, 60, 10},
      {"ListBox", nullptr, 102, PWS_VISIBLE | PLBS_NOTIFY, 0, 80, 10, 60, 40},
      {"Static", u"hidden", 103, 0, 0, 10, 40, 60, 10},
      {"Button", u"OK", 1, PWS_VISIBLE | PBS_DEFPUSHBUTTON, 0, 10, 60, 40, 14},
      {"Button", u"Off", 104, PWS_VISIBLE, 0, 60, 60, 40, 14},
      {"Button", nullptr, 105, PWS_VISIBLE | PBS_OWNERDRAW, 0, 110, 60, 8, 8},
  };
  const PW_DialogTemplate tmpl{nullptr, u"Settings", PWS_CAPTION | PWS_VISIBLE, 0, 0, 0, 160, 80, nullptr, 0, controls, 7};
  const PW_Window dialog = PW_CreateDialog(&tmpl, 0, [](PW_Window, uint32_t message, uintptr_t wParam,
                                                        intptr_t lParam) -> intptr_t {
    if (message == PWM_COMMAND) commands.emplace_back(wParam & 0xFFFF, (wParam >> 16) & 0xFFFF);
    if (message == PWM_DRAWITEM) {
      // The owner-drawn button: red.
      const auto* di = reinterpret_cast<const PW_DrawItemInfo*>(lParam);
      PG_Brush* red = PG_CreateSolidBrush(PG_RGB(255, 0, 0));
      PG_FillRect(di->dc, &di->rect, red);
      PG_DeleteObject(reinterpret_cast<PG_Object*>(red));
      return 1;
    }
    return message == PWM_INITDIALOG;
  }, 0);
  ASSERT_NE(dialog, 0u);
  PW_EnableWindow(PW_GetDlgItem(dialog, 104), false);
  const PW_Window list = PW_GetDlgItem(dialog, 102);
  PW_SendMessage(list, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"one"));
  PW_SendMessage(list, PLB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"two"));
  const std::string json = "{" + WSU_DialogJson(dialog) + "}";
  WSJ_Value d;
  ASSERT_TRUE(WSJ_Parse(json, &d, nullptr)) << json;
  EXPECT_EQ(d.Member(u"title")->text, u"Settings");
  const std::vector<WSJ_Value>& shown = d.Member(u"items")->items;
  ASSERT_EQ(shown.size(), 6u) << json;  // the hidden static is not shown
  const char16_t* kinds[] = {u"edit", u"check", u"list", u"button", u"button", u"button"};
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].Member(u"kind")->text, kinds[i]) << i;
  EXPECT_EQ(shown[0].Member(u"text")->text, u"10");
  EXPECT_FALSE(shown[1].Member(u"checked")->boolean);
  EXPECT_EQ(shown[2].Member(u"entries")->items.size(), 2u);
  EXPECT_EQ(shown[2].Member(u"selected")->number, -1);
  EXPECT_TRUE(shown[3].Member(u"default")->boolean);
  EXPECT_FALSE(shown[4].Member(u"enabled")->boolean);
  EXPECT_GT(shown[2].Member(u"x")->number, shown[0].Member(u"x")->number);
  EXPECT_GT(shown[3].Member(u"y")->number, shown[1].Member(u"y")->number);
  // The owner-drawn button as its dialog draws it, at its size; asked
  // without pictures, none is painted.
  const WSJ_Value* drawn = shown[5].Member(u"picture");
  ASSERT_NE(drawn, nullptr) << json;
  EXPECT_EQ(drawn->Member(u"width")->number, shown[5].Member(u"width")->number);
  EXPECT_EQ(drawn->Member(u"rgba")->text.substr(0, 5), u"/wAA/");  // red, opaque
  EXPECT_EQ(WSU_DialogJson(dialog, false).find("picture"), std::string::npos);
  EXPECT_EQ(shown[0].Member(u"picture"), nullptr);

  auto apply = [&](const char* request) {
    WSJ_Value r;
    EXPECT_TRUE(WSJ_Parse(request, &r, nullptr)) << request;
    const bool ok = WSU_ApplyDialogRequest(dialog, r);
    QVH_RunWindowMessages();
    return ok;
  };
  EXPECT_TRUE(apply(R"({"values":[{"id":100,"text":"12"},{"id":102,"selected":1}],"click":101})"));
  char16_t text[16];
  PW_GetWindowText(PW_GetDlgItem(dialog, 100), text, 16);
  EXPECT_EQ(std::u16string(text), u"12");
  EXPECT_EQ(PW_SendMessage(list, PLB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(PW_SendMessage(PW_GetDlgItem(dialog, 101), PBM_GETCHECK, 0, 0), PBST_CHECKED);
  const std::vector<std::pair<uint32_t, uint32_t>> heard = {{100, PEN_CHANGE}, {102, PLBN_SELCHANGE}, {101, PBN_CLICKED}};
  EXPECT_EQ(commands, heard);
  // A request that does not fit changes nothing: a disabled or hidden
  // control, an entry past the list, a text for a list.
  commands.clear();
  for (const char* bad : {R"({"click":104})", R"({"click":103})", R"({"click":100})", R"({"click":7})",
                          R"({"values":[{"id":100,"text":"13"},{"id":104,"text":"x"}]})",
                          R"({"values":[{"id":102,"text":"x"}]})", R"({"values":{"id":100}})",
                          R"({"values":[{"id":102,"selected":-1}]})"})
    EXPECT_FALSE(apply(bad)) << bad;
  EXPECT_TRUE(apply(R"({"values":[{"id":102,"selected":5}]})"));  // past the entries: kept as it is
  EXPECT_EQ(PW_SendMessage(list, PLB_GETCURSEL, 0, 0), 1);
  PW_GetWindowText(PW_GetDlgItem(dialog, 100), text, 16);
  EXPECT_EQ(std::u16string(text), u"12");
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(apply(R"({"cancel":true})"));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].first, static_cast<uint32_t>(PW_IDCANCEL));
  PW_DestroyWindow(dialog);
}

TEST(WebPage, NoLargerThanAScreen) {
  struct Case {
    int32_t width, height;
    bool allowed;
  } cases[] = {
      {7680, 4320, true}, {7681, 4320, false}, {7680, 4321, false},  // landscape, just under and over
      {4320, 7680, true}, {4321, 7680, false}, {4320, 7681, false},  // portrait
      {1, 1, true},       {0, 600, false},     {800, -1, false},      {8192, 8192, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSP_PageSizeAllowed(c.width, c.height), c.allowed) << c.width << " x " << c.height;
  std::string error;
  EXPECT_EQ(WSP_NewPage("/", 8192, 8192, &error), nullptr);
  EXPECT_NE(error.find("more than a screen shows"), std::string::npos) << error;
}

// The reply to request `id` among the page's messages, waited for up to
// waitMs ("" none); frames go to *frames. Id -1 takes what is waiting.
std::string ReplyTo(WSP_Page* page, int id, std::vector<WSP_Message>* frames = nullptr,
                    int waitMs = 60000, std::vector<std::string>* texts = nullptr) {
  const std::string tag = "\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    WSP_Message m;
    while (WSP_NextMessage(page, &m)) {
      if (m.binary) {
        if (frames) frames->push_back(m);
      } else if (m.bytes.find(tag) != std::string::npos) {
        return m.bytes;
      } else if (texts) {
        texts->push_back(m.bytes);
      }
    }
    if (id < 0 || std::chrono::steady_clock::now() >= deadline) return "";
    usleep(1000);
  }
}

// A session of the test's own (its engine, preferences and run folder)
// whose root holds the sample and the example catalogue's drawing; at the
// end the engine is shut down and the folder goes.
class PageSession {
 public:
  PageSession() : folder_(::testing::TempDir() + "/web-pages-" + std::to_string(getpid())) {
    const std::string src = QOR_SOURCE_ROOT;
    ok_ = system(("rm -rf " + folder_ + " && mkdir -p " + folder_ + "/run " + folder_ + "/config " +
                  folder_ + "/root && cp " + src + "/samples/sample.cgm " + src +
                  "/host/web/examples/catalogue.cgm " + folder_ + "/root/")
                     .c_str()) == 0;
    setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    setenv("QOR_ENGINE", QOR_ENGINE_PATH, 1);
  }
  ~PageSession() {
    EXPECT_TRUE(WSP_WaitForPages(60000)) << "a page let go did not end its control";
    EngShutdownEngine(nullptr);
    for (int i = 0; i < 1000; ++i) {
      const pid_t p = waitpid(-1, nullptr, WNOHANG);
      if (p < 0 && errno == ECHILD) break;
      if (p == 0) usleep(10 * 1000);
    }
    system(("rm -rf " + folder_).c_str());
  }
  bool ok() const { return ok_; }
  std::string Root() const { return folder_ + "/root"; }

 private:
  std::string folder_;
  bool ok_ = false;
};

// The request lines shown at the top of wspage.h: each is answered, none
// with an error, so that the header shows requests a page can really send.
TEST(WebPage, TheHeadersRequestExamplesAreAnswered) {
  std::ifstream header(std::string(QOR_SOURCE_ROOT) + "/host/web/wspage.h");
  std::vector<std::string> examples;
  for (std::string line; std::getline(header, line);)
    if (line.rfind("//   {", 0) == 0) examples.push_back(line.substr(5, line.rfind('}') - 4));
  ASSERT_GE(examples.size(), 8u);
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(page, nullptr) << error;
  for (size_t i = 0; i < examples.size(); ++i) {
    ASSERT_TRUE(WSP_Request(page, examples[i])) << examples[i];
    const std::string reply = ReplyTo(page, int(i) + 1);
    EXPECT_NE(reply, "") << examples[i];
    EXPECT_EQ(reply.find("\"error\""), std::string::npos) << examples[i] << " -> " << reply;
  }
  WSP_DisposePage(page);
}

// The page is told the control's cursor when it changes, as the CSS cursor
// of the same meaning: "no document" before a drawing is open, another
// once one is, and nothing again while the cursor stays.
TEST(WebPage, ThePageIsToldTheCursorWhenItChanges) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(page, nullptr) << error;
  auto cursorsOfMove = [&](int id) {
    std::vector<std::string> texts, cursors;
    const std::string request =
        R"({"id":)" + std::to_string(id) + R"(,"op":"input","type":"move","x":160,"y":100})";
    EXPECT_TRUE(WSP_Request(page, request));
    EXPECT_NE(ReplyTo(page, id, nullptr, 60000, &texts), "") << id;
    for (const std::string& t : texts)
      if (t.find("\"type\":\"cursor\"") != std::string::npos) cursors.push_back(t);
    return cursors;
  };
  std::vector<std::string> told = cursorsOfMove(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("\"id\":9005,\"css\":\"not-allowed\""), std::string::npos) << told[0];
  EXPECT_TRUE(cursorsOfMove(2).empty());
  ASSERT_TRUE(WSP_Request(page, R"({"id":3,"op":"open","src":"sample.cgm"})"));
  EXPECT_NE(ReplyTo(page, 3).find("\"value\":true"), std::string::npos);
  told = cursorsOfMove(4);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].find("9005"), std::string::npos) << told[0];
  EXPECT_TRUE(cursorsOfMove(5).empty());
  WSP_DisposePage(page);
}

// A drawing cut short opens with what came before the cut, and the open's
// answer is the engine's note for the page to show; a whole one answers true.
TEST(WebPage, AFileCutShortOpensWithANote) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  {
    std::ifstream whole(session.Root() + "/catalogue.cgm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 7372u);
    std::ofstream(session.Root() + "/cut.cgm", std::ios::binary) << bytes.substr(0, 7372);
  }
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(page, nullptr) << error;
  ASSERT_TRUE(WSP_Request(page, R"({"id":1,"op":"open","src":"cut.cgm"})"));
  const std::string cut = ReplyTo(page, 1);
  EXPECT_NE(cut.find("\"value\":\"cut short at byte 7372: only what came before it is shown\""), std::string::npos)
      << cut;
  ASSERT_TRUE(WSP_Request(page, R"({"id":2,"op":"open","src":"catalogue.cgm"})"));
  EXPECT_NE(ReplyTo(page, 2).find("\"value\":true"), std::string::npos);
  WSP_DisposePage(page);
}

// The first text message holding `needle`, waited for up to waitMs ("":
// none); the others go to *texts.
std::string Await(WSP_Page* page, const std::string& needle, std::vector<std::string>* texts,
                  int waitMs = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    WSP_Message m;
    while (WSP_NextMessage(page, &m)) {
      if (m.binary) continue;
      if (m.bytes.find(needle) != std::string::npos) return m.bytes;
      texts->push_back(m.bytes);
    }
    if (std::chrono::steady_clock::now() >= deadline) return "";
    usleep(1000);
  }
}

bool Holds(const std::vector<std::string>& texts, const std::string& needle) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(needle) != std::string::npos; });
}

// A page that draws the control's menus and dialogs is sent them and
// answers them: a right click shows the script's context menu, and only an
// entry a person could choose reaches the script; the About box opens, and
// its OK closes it and ends the call that opened it. A page that draws
// none is not held by them.
TEST(WebPage, MenusAndDialogsGoToThePageThatDrawsThem) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* page = WSP_NewPage(session.Root(), 320, 200, &error, true);
  ASSERT_NE(page, nullptr) << error;
  std::vector<std::string> texts;
  const char* setup[] = {
      R"({"id":1,"op":"open","src":"catalogue.cgm"})",
      R"({"id":2,"op":"invoke","obj":0,"name":"AddContextMenuItem","kind":"method","args":["Fit",true]})",
      R"({"id":3,"op":"invoke","obj":0,"name":"AddContextMenuItem","kind":"method","args":["Off",false]})",
      R"({"id":4,"op":"invoke","obj":0,"name":"CreateContextMenu","kind":"method","args":[]})",
  };
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(WSP_Request(page, setup[i]));
    const std::string reply = ReplyTo(page, i + 1, nullptr, 60000, &texts);
    ASSERT_EQ(reply.find("\"error\""), std::string::npos) << setup[i] << " -> " << reply;
  }
  auto rightClick = [&](int id, int choice) {
    ASSERT_TRUE(WSP_Request(page, R"({"id":)" + std::to_string(id) + R"(,"op":"input","type":"down","x":6,"y":6,"button":3})"));
    ASSERT_TRUE(WSP_Request(page, R"({"id":)" + std::to_string(id + 1) + R"(,"op":"input","type":"up","x":6,"y":6,"button":3})"));
    const std::string menu = Await(page, "\"type\":\"menu\"", &texts);
    WSJ_Value m;
    ASSERT_TRUE(WSJ_Parse(menu, &m, nullptr)) << menu;
    const std::vector<WSJ_Value>& items = m.Member(u"items")->items;
    ASSERT_EQ(items.size(), 2u) << menu;
    EXPECT_EQ(items[0].Member(u"text")->text, u"Fit");
    EXPECT_TRUE(items[0].Member(u"enabled")->boolean);
    EXPECT_FALSE(items[1].Member(u"enabled")->boolean);
    EXPECT_EQ(m.Member(u"x")->number, 6);
    ASSERT_TRUE(WSP_Request(page, R"({"op":"menu","serial":)" + WSJ_Number(m.Member(u"serial")->number) +
                                      R"(,"choice":)" + std::to_string(choice) + "}"));
    EXPECT_NE(ReplyTo(page, id + 1, nullptr, 60000, &texts), "");
  };
  rightClick(5, 2);  // the disabled entry: nothing chosen
  EXPECT_FALSE(Holds(texts, R"("name":"ContextMenuItemHit")"));
  rightClick(7, 1);
  EXPECT_TRUE(Holds(texts, R"("name":"ContextMenuItemHit","args":[1,"Fit"])")) << ::testing::PrintToString(texts);

  ASSERT_TRUE(WSP_Request(page, R"({"id":9,"op":"invoke","obj":0,"name":"AboutBox","kind":"method","args":[]})"));
  const std::string about = Await(page, "\"type\":\"dialog\"", &texts);
  WSJ_Value d;
  ASSERT_TRUE(WSJ_Parse(about, &d, nullptr)) << about;
  const WSJ_Value* ok = nullptr;
  for (const WSJ_Value& item : d.Member(u"items")->items)
    if (item.Member(u"kind")->text == u"button" && item.Member(u"text")->text == u"OK") ok = &item;
  ASSERT_NE(ok, nullptr) << about;
  EXPECT_FALSE(Holds(texts, "\"id\":9,"));  // the call waits for the dialog
  ASSERT_TRUE(WSP_Request(page, R"({"op":"dialog","dialog":)" + WSJ_Number(d.Member(u"dialog")->number) +
                                    R"(,"click":)" + WSJ_Number(ok->Member(u"id")->number) + "}"));
  EXPECT_NE(ReplyTo(page, 9, nullptr, 60000, &texts), "");
  EXPECT_NE(Await(page, R"("type":"dialog","closed":true)", &texts, 5000), "");
  WSP_DisposePage(page);

  WSP_Page* plain = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(plain, nullptr) << error;
  texts.clear();
  ASSERT_TRUE(WSP_Request(plain, R"({"id":1,"op":"open","src":"catalogue.cgm"})"));
  ASSERT_TRUE(WSP_Request(plain, R"({"id":2,"op":"invoke","obj":0,"name":"AboutBox","kind":"method","args":[]})"));
  EXPECT_NE(ReplyTo(plain, 2, nullptr, 60000, &texts), "");
  EXPECT_FALSE(Holds(texts, "\"type\":\"dialog\""));
  WSP_DisposePage(plain);
}

TEST(WebPage, AHugePageHoldsNoOtherPagesRequests) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  const std::string folder = session.Root();
  std::string error;
  WSP_Page* big = WSP_NewPage(folder, 800, 600, &error);
  ASSERT_NE(big, nullptr) << error;
  WSP_Page* small = WSP_NewPage(folder, 320, 200, &error);
  ASSERT_NE(small, nullptr) << error;
  for (WSP_Page* page : {big, small}) {
    ASSERT_TRUE(WSP_Request(page, R"({"id":1,"op":"open","src":"sample.cgm"})"));
    EXPECT_NE(ReplyTo(page, 1).find("\"value\":true"), std::string::npos);
  }
  // Past a screen: a clear error, and the page keeps its size.
  ASSERT_TRUE(WSP_Request(big, R"({"id":2,"op":"resize","width":8192,"height":8192})"));
  EXPECT_NE(ReplyTo(big, 2).find("more than a screen shows"), std::string::npos);

  // A screen's size: the request is answered, and the new picture is made
  // a slice at a time, each slice as many pixels as a small page's.
  constexpr int32_t kW = 4000, kH = 3000;
  std::vector<WSP_Message> frames;
  ASSERT_TRUE(WSP_Request(big, R"({"id":3,"op":"resize","width":4000,"height":3000})"));
  EXPECT_NE(ReplyTo(big, 3, &frames).find("\"value\":true"), std::string::npos);
  frames.clear();  // the picture as it was before
  // The frames of the new size together are the whole new picture, each
  // row once; meanwhile the other page is answered.
  const WSP_FrameState before = WSP_GetFrameState(big);
  int64_t area = 0;
  for (int i = 0; i < 60000 && area < int64_t{kW} * kH; ++i) {
    ReplyTo(big, -1, &frames);
    area = 0;
    for (const WSP_Message& f : frames) {
      ASSERT_GE(f.bytes.size(), 16u);
      int32_t head[4];
      std::memcpy(head, f.bytes.data(), 16);
      EXPECT_EQ(head[0], 0);
      EXPECT_EQ(head[2], kW);
      area += int64_t{head[2]} * head[3];
    }
    if (i % 50 == 0) {
      ASSERT_TRUE(WSP_Request(small, R"({"id":9,"op":"input","type":"move","x":5,"y":5})"));
      ASSERT_NE(ReplyTo(small, 9), "") << "turn " << i;
    }
    usleep(1000);
  }
  EXPECT_EQ(area, int64_t{kW} * kH);
  const WSP_FrameState state = WSP_GetFrameState(big);
  EXPECT_GT(state.slices - before.slices, 10);
  EXPECT_LE(state.largestSlicePixels, 320 * 1024);
  WSP_DisposePage(small);
  WSP_DisposePage(big);
}

// A crowd of sockets, each of which would make a page with a control of
// its own, cannot take the engine's places: past the cap a page is refused
// at once with an error that names it, and the page that shows a drawing
// keeps it.
TEST(WebPage, PagesPastTheCapAreRefusedAndCostNoPageItsDrawing) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  std::string error;
  WSP_Page* shown = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(shown, nullptr) << error;
  ASSERT_TRUE(WSP_Request(shown, R"({"id":1,"op":"open","src":"sample.cgm"})"));
  ASSERT_NE(ReplyTo(shown, 1).find("\"value\":true"), std::string::npos);
  std::vector<WSP_Page*> crowd;
  int refused = 0;
  for (int i = 0; i < 500; ++i) {
    error.clear();
    if (WSP_Page* page = WSP_NewPage(session.Root(), 64, 48, &error)) {
      crowd.push_back(page);
      continue;
    }
    ++refused;
    EXPECT_NE(error.find("at most " + std::to_string(kWSPDefaultPageCap) + " pages"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(crowd.size(), static_cast<size_t>(kWSPDefaultPageCap - 1));
  EXPECT_EQ(refused, 500 - (kWSPDefaultPageCap - 1));
  EXPECT_LE(WSP_RunningPages(), kWSPDefaultPageCap);
  // Every page let in has its control.
  for (WSP_Page* page : crowd) {
    ASSERT_TRUE(WSP_Settle(page, 60000));
    EXPECT_TRUE(WSP_Tick(page));
  }
  ASSERT_TRUE(WSP_Request(shown, R"({"id":2,"op":"zoom","factor":2})"));
  EXPECT_NE(ReplyTo(shown, 2).find("\"value\":true"), std::string::npos);
  EXPECT_TRUE(WSP_Tick(shown));
  // A page let go makes room once its control has ended.
  WSP_DisposePage(crowd.back());
  crowd.pop_back();
  WSP_Page* next = nullptr;
  for (int i = 0; i < 6000 && !next; ++i) {
    next = WSP_NewPage(session.Root(), 64, 48, &error);
    if (!next) usleep(10 * 1000);
  }
  ASSERT_NE(next, nullptr) << error;
  crowd.push_back(next);
  for (WSP_Page* page : crowd) WSP_DisposePage(page);
  WSP_DisposePage(shown);
}

// A metafile of `count` lines, gzip-compressed: its import runs for
// seconds.
void WriteManyLines(const std::string& path, int count) {
  auto elem = [](std::string* out, int cls, int id, const std::string& params) {
    const uint16_t head = static_cast<uint16_t>(cls << 12 | id << 5 | params.size());
    out->push_back(static_cast<char>(head >> 8));
    out->push_back(static_cast<char>(head & 0xFF));
    *out += params;
    if (params.size() % 2) out->push_back(0);
  };
  std::string start, line, tail;
  elem(&start, 0, 1, std::string("\x01t", 2));                // begin metafile "t"
  elem(&start, 1, 1, std::string("\x00\x04", 2));              // version 4
  elem(&start, 0, 3, std::string("\x01p", 2));                // begin picture "p"
  elem(&start, 0, 4, "");                                     // picture body
  elem(&line, 4, 1, std::string("\0\0\0\0\0\x0a\0\x0a", 8));  // a line (0,0)-(10,10)
  elem(&tail, 0, 5, "");
  elem(&tail, 0, 2, "");
  gzFile gz = gzopen(path.c_str(), "wb1");
  ASSERT_NE(gz, nullptr);
  std::string block;
  for (int i = 0; i < 65536; ++i) block += line;
  gzwrite(gz, start.data(), static_cast<unsigned>(start.size()));
  for (int i = 0; i < count / 65536; ++i) gzwrite(gz, block.data(), static_cast<unsigned>(block.size()));
  gzwrite(gz, tail.data(), static_cast<unsigned>(tail.size()));
  gzclose(gz);
}

// One page imports a drawing that takes long: its control waits for the
// engine on the page's own thread. The server's thread hands the other
// page's requests over at once and that page is answered meanwhile; the
// page let go mid-import has its import cancelled, after which the engine
// serves the other page again.
TEST(WebPage, APageImportingHoldsNoOtherPage) {
  PageSession session;
  ASSERT_TRUE(session.ok());
  WriteManyLines(session.Root() + "/long.cgz", 4 * 1024 * 1024);
  std::string error;
  WSP_Page* slow = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(slow, nullptr) << error;
  WSP_Page* other = WSP_NewPage(session.Root(), 320, 200, &error);
  ASSERT_NE(other, nullptr) << error;
  ASSERT_TRUE(WSP_Request(other, R"({"id":1,"op":"open","src":"sample.cgm"})"));
  EXPECT_NE(ReplyTo(other, 1).find("\"value\":true"), std::string::npos);
  ASSERT_TRUE(WSP_Settle(slow, 60000));

  ASSERT_TRUE(WSP_Request(slow, R"({"id":1,"op":"open","src":"long.cgz"})"));
  usleep(300 * 1000);
  ASSERT_EQ(ReplyTo(slow, 1, nullptr, 0), "") << "the import was over too soon to show anything";
  // Requests of either page are taken at once, and the other page's
  // control answers those it can without the engine.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WSP_Request(slow, R"({"id":2,"op":"release","obj":1})"));
  ASSERT_TRUE(WSP_Request(other, R"({"id":2,"op":"release","obj":1})"));
  ASSERT_TRUE(WSP_Request(other, R"({"id":3,"op":"nothing"})"));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0)
      << "handing requests over held the server";
  EXPECT_NE(ReplyTo(other, 2, nullptr, 5000).find("\"value\":false"), std::string::npos);
  EXPECT_NE(ReplyTo(other, 3, nullptr, 5000).find("unknown op"), std::string::npos);
  EXPECT_EQ(ReplyTo(slow, 1, nullptr, 0), "") << "the other page's answers waited for the import";

  // Let go mid-import: the import is cancelled and the other page's
  // drawing is served again.
  WSP_DisposePage(slow);
  for (int i = 0; i < 20000 && WSP_RunningPages() > 1; ++i) usleep(1000);
  EXPECT_EQ(WSP_RunningPages(), 1) << "the import went on after its page went";
  ASSERT_TRUE(WSP_Request(other, R"({"id":4,"op":"invoke","obj":0,"name":"ZoomIn","kind":"method","args":[]})"));
  EXPECT_NE(ReplyTo(other, 4, nullptr, 20000), "");
  WSP_DisposePage(other);
}

}  // namespace web_test
