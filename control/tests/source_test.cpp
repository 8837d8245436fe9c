// Document sources, opening and links: names resolved beside the current
// source, remote ones downloaded from a loopback server of the test's own
// (a document, a failing and a stalled URL), the media-type test, the
// redlining key, the scripted open and following links, against a scripted
// engine over the real channel and a host browser of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/shell/ctldom.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlsource.h"
#include "control/client/engcmds.h"
#include "control/client/engutils.h"
#include "control/tests/fakeengine.h"
#include "control/tests/scriptcall.h"
#include "control/tests/scriptedcontrol.h"
#include "control/tests/testfolders.h"
#include "platform/download/pdownload.h"
#include "platform/download/tests/loopserver.h"
#include "qor_common/wire/osengcodes.h"

namespace source_test {

using Text = std::u16string;
constexpr size_t kA = kEngFieldA, kR = kEngFieldR;

Text W(const std::string& s) { return Text(s.begin(), s.end()); }
std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Step 1 makes the engine refuse every document.
void Script(const FakeRequest& request, int32_t step, FakeAnswer* answer) {
  if (request.kind != EngMsgMethod) return;
  switch (request.Method()) {
    case EngMethodOpenLink: answer->result = step == 1 ? -2 : 1; break;
    case EngMethodSetDocumentUrl:
    case EngMethodSetScriptedOpen:
    case EngMethodStartOnloadAnimations:
    case EngMethodApplyCompanionFile: answer->result = 1; break;
    default: break;
  }
}

using Call = ScriptCall;
Call Invoke(IDispatch* object, const char16_t* name, uint16_t kind, std::vector<VARIANT> args) {
  return ScriptInvoke(object, name, kind, std::move(args));
}

// The host's browser as the control sees it: the page URL, navigation, and
// the page's script object with the functions the page defines.
class FakeScriptObject : public COM_DispatchObject<FakeScriptObject> {
 public:
  static const COM_DispTable kDispTable;
  std::vector<std::string> calls;  // "name(type of the first argument)"
};
class FakeDocument : public COM_DispatchObject<FakeDocument> {
 public:
  static const COM_DispTable kDispTable;
  FakeScriptObject* script = new FakeScriptObject();
  ~FakeDocument() override { script->Release(); }
};
class FakeBrowser : public COM_DispatchObject<FakeBrowser> {
 public:
  static const COM_DispTable kDispTable;
  Text pageUrl;
  std::vector<std::string> navigations;  // "url|frame"
  FakeDocument* document = new FakeDocument();
  ~FakeBrowser() override { document->Release(); }
};

HRESULT PageFunction(void* self, VARIANT* a, int, VARIANT*) {
  std::string arg = "none";
  if (!COM_VariantIsMissing(&a[0]) && a[0].vt == VT_DISPATCH && a[0].pdispVal) {
    VARIANT type;
    COM_VariantInit(&type);
    COM_InvokeByName(a[0].pdispVal, u"type", DISPATCH_PROPERTYGET, nullptr, 0, &type);
    arg = N(COM_StringView(type.bstrVal));
    COM_VariantClear(&type);
  }
  static_cast<FakeScriptObject*>(self)->calls.push_back("init(" + arg + ")");
  return S_OK;
}
HRESULT GetScript(void* self, VARIANT*, int, VARIANT* r) {
  *r = COM_VariantDispatch(static_cast<FakeDocument*>(self)->script);
  return S_OK;
}
HRESULT GetLocation(void* self, VARIANT*, int, VARIANT* r) {
  *r = COM_VariantString(static_cast<FakeBrowser*>(self)->pageUrl);
  return S_OK;
}
HRESULT GetDocument(void* self, VARIANT*, int, VARIANT* r) {
  *r = COM_VariantDispatch(static_cast<FakeBrowser*>(self)->document);
  return S_OK;
}
HRESULT Navigate(void* self, VARIANT* a, int, VARIANT*) {
  static_cast<FakeBrowser*>(self)->navigations.push_back(N(COM_StringView(a[0].bstrVal)) + "|" +
                                                          N(COM_StringView(a[2].bstrVal)));
  return S_OK;
}
const COM_DispMember kScriptMembers[] = {
    {u"init", 1, DISPATCH_METHOD, VT_EMPTY, 1, 1, {VT_VARIANT}, PageFunction}};
const COM_DispMember kDocumentMembers[] = {
    {u"script", 1, DISPATCH_PROPERTYGET, VT_DISPATCH, 0, 0, {}, GetScript}};
const COM_DispMember kBrowserMembers[] = {
    {u"LocationURL", 1, DISPATCH_PROPERTYGET, VT_BSTR, 0, 0, {}, GetLocation},
    {u"Document", 2, DISPATCH_PROPERTYGET, VT_DISPATCH, 0, 0, {}, GetDocument},
    {u"Navigate", 3, DISPATCH_METHOD, VT_EMPTY, 3, 0, {VT_BSTR, VT_I4, VT_BSTR}, Navigate}};
const COM_DispTable FakeScriptObject::kDispTable = {kScriptMembers, 1};
const COM_DispTable FakeDocument::kDispTable = {kDocumentMembers, 1};
const COM_DispTable FakeBrowser::kDispTable = {kBrowserMembers, 3};

struct Events {
  int propertyChanged = 0;
  std::vector<std::string> files;
};

class SourceTest : public ScriptedControlTest {
 protected:
  SourceTest() : ScriptedControlTest(Script, "qorsourcetest") {}
  void SetUp() override {
    ScriptedControlTest::SetUp();
    setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    docs_ = root_ + "/docs";
    ASSERT_EQ(mkdir(docs_.c_str(), 0700), 0);
    WriteFile(docs_ + "/a.cgm", "first drawing");
    WriteFile(docs_ + "/b.cgm", "second drawing");
    ctrl_->m_hooks.context = &events_;
    ctrl_->m_hooks.propertyChanged = [](void* e) { ++static_cast<Events*>(e)->propertyChanged; };
    ctrl_->m_hooks.fileChanged = [](void* e, const char16_t* name) {
      static_cast<Events*>(e)->files.push_back(N(name));
    };
  }
  void TearDown() override {
    CTL_SetDownloadTimeout(0);
    ScriptedControlTest::TearDown();
    unsetenv("XDG_CACHE_HOME");
  }
  std::vector<FakeRequest> Sent(int32_t method) { return MethodsSent(method); }
  FakeBrowser* AttachBrowser(const Text& page) {
    auto* browser = new FakeBrowser();
    browser->pageUrl = page;
    ctrl_->m_browser = browser;  // the control's reference
    ctrl_->m_inBrowser = 1;
    return browser;
  }

  Events events_;
  std::string docs_;
};

TEST_F(SourceTest, BareNamesResolveBesideTheSourceAndRemoteOnesAreDownloaded) {
  LoopHttpServer server(root_);
  ASSERT_NE(server.port(), 0);
  Text source, local;

  // Beside a local source: the local file itself.
  ctrl_->m_source = W(docs_ + "/a.cgm#id(x/y)");
  ASSERT_TRUE(ctrl_->FetchSource(u"b.cgm", &source, &local));
  EXPECT_EQ(N(local), docs_ + "/b.cgm");
  EXPECT_EQ(N(source), docs_ + "/b.cgm");

  // Beside a web source: the same folder on the server, downloaded into the
  // cache under the URL's extension.
  const std::string folderUrl = server.Url("docs/");
  ctrl_->m_source = W(folderUrl + "a.cgm");
  ASSERT_TRUE(ctrl_->FetchSource(u"b.cgm", &source, &local));
  EXPECT_EQ(N(source), folderUrl + "b.cgm");
  EXPECT_EQ(N(local).rfind(root_ + "/cache/KORVATH/QorView/", 0), 0u) << N(local);
  EXPECT_EQ(N(local).substr(local.size() - 4), ".cgm");
  EXPECT_EQ(ReadFile(N(local)), "second drawing");

  // file: URLs are read where they are.
  ASSERT_TRUE(ctrl_->FetchSource(W("file://" + docs_ + "/a.cgm").c_str(), &source, &local));
  EXPECT_EQ(N(local), docs_ + "/a.cgm");

  // A failing URL: nothing changes.
  ctrl_->m_source = u"kept";
  ctrl_->m_localPath = u"kept too";
  EXPECT_FALSE(ctrl_->LoadSource(W(folderUrl + "missing.cgm").c_str()));
  EXPECT_EQ(N(ctrl_->m_source), "kept");
  EXPECT_EQ(N(ctrl_->m_localPath), "kept too");
  EXPECT_FALSE(ctrl_->FetchSource(nullptr, &source, &local));
  EXPECT_TRUE(ctrl_->FetchSource(u"", &source, &local));
  EXPECT_TRUE(local.empty());
}

TEST_F(SourceTest, AStalledServerEndsAtTheTimeLimit) {
  LoopStalledServer stalled;
  ASSERT_NE(stalled.port(), 0);
  CTL_SetDownloadTimeout(700);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ctrl_->LoadSource(W(stalled.Url("slow.cgm")).c_str()));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_TRUE(ctrl_->m_source.empty());
  // The abandoned worker stops and leaves no partial file.
  for (int i = 0; i < 100 && PDL_ActiveDownloads() > 0; ++i) usleep(100 * 1000);
  EXPECT_EQ(PDL_ActiveDownloads(), 0);
}

TEST_F(SourceTest, AFetchedFileTakesTheUrlsExtension) {
  LoopHttpServer server(root_);
  ASSERT_NE(server.port(), 0);
  // An existing file under another extension is copied.
  const std::string cached = root_ + "/cache.bin";
  WriteFile(cached, "cached bytes");
  Text local = W(cached);
  ASSERT_TRUE(ctrl_->DownloadToFile(u"http://h/d/part.cgm", &local));
  EXPECT_EQ(N(local), root_ + "/cache.cgm");
  EXPECT_EQ(ReadFile(N(local)), "cached bytes");
  // The same extension, or none in the URL: the file as it is.
  local = W(cached);
  ASSERT_TRUE(ctrl_->DownloadToFile(u"http://h/get?doc=1", &local));
  EXPECT_EQ(N(local), cached);
  // A missing file: a fresh "qv_" name in its folder gets the download.
  local = W(root_ + "/gone.tmp");
  ASSERT_TRUE(ctrl_->DownloadToFile(W(server.Url("docs/a.cgm")), &local));
  EXPECT_EQ(N(local).rfind(root_ + "/qv_", 0), 0u);
  EXPECT_EQ(N(local).substr(local.size() - 4), ".cgm");
  EXPECT_EQ(ReadFile(N(local)), "first drawing");
  // A failed download leaves no file behind.
  local = W(root_ + "/gone.tmp");
  EXPECT_FALSE(ctrl_->DownloadToFile(W(server.Url("docs/none.cgm")), &local));
  int qvFiles = 0;
  for (const char* pattern : {"/qv_*"})
    qvFiles = std::system(("test $(ls " + root_ + pattern + " | wc -l) -eq 1").c_str());
  EXPECT_EQ(qvFiles, 0);
}

TEST_F(SourceTest, DrawingMediaTypes) {
  struct Case {
    const char16_t* url;
    bool drawing;
  };
  for (const Case& c : {Case{u"http://h/a.cgm", true}, Case{u"A.CGM", true}, Case{u"/d/b.svg", true},
                        Case{u"c.tif", true}, Case{u"d.qor#id(1)", true}, Case{u"e.hns?x=1", true},
                        Case{u"http://h/page.htm", false}, Case{u"p.png", false}, Case{u"noext", false},
                        Case{u"", false}, Case{u"f.qvd", false}}) {
    EXPECT_EQ(ctrl_->IsDrawingMimeType(c.url), c.drawing) << N(c.url);
  }
  EXPECT_EQ(N(CTL_MimeTypeOf(u"x.cgm")), "image/cgm;Version=4;ProfileId=WebCGM");
}

TEST_F(SourceTest, TheRedliningKeyOfEachKindOfSource) {
  char16_t serial[64], label[64];
  ASSERT_EQ(OS_GetVolumeSerial((docs_ + "/").c_str(), serial, label), 0);
  struct Case {
    std::string source, local, page;
    bool browser;
    std::string key;
  };
  const std::string volume = "{" + N(serial) + "}";
  const Case cases[] = {
      {"http://h/d/a.cgm", "", "", false, "http://h/d/a.cgm"},
      {"C:\\docs\\a.cgm", "", "", false, "file://C:\\docs\\a.cgm"},  // no such volume here
      {docs_ + "/a.cgm", "", "", false, volume + "file://" + docs_ + "/a.cgm"},
      {"b.cgm", "", "http://h/p/page.htm?x=1#top", true, "http://h/p/b.cgm"},
      {"b.cgm", docs_ + "/b.cgm", "file:///pages/page.htm", true, volume + "file://" + docs_ + "/b.cgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (c.browser) AttachBrowser(W(c.page));
    ctrl_->m_source = W(c.source);
    ctrl_->m_localPath = W(c.local);
    ctrl_->SendDocumentUrl();
    const std::vector<FakeRequest> sent = Sent(EngMethodSetDocumentUrl);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(N(sent[0].Text(kR)), c.key);
    if (ctrl_->m_browser) ctrl_->m_browser->Release();
    ctrl_->m_browser = nullptr;
    ctrl_->m_inBrowser = 0;
  }
}

TEST_F(SourceTest, SameAndOtherDocumentsAndFileNames) {
  EXPECT_TRUE(CQorCtrl::IsSameDocument(u"file:///C:/d/A.cgm#id(1)", u"c:\\d\\a.CGM"));
  EXPECT_TRUE(CQorCtrl::IsSameDocument(u"#id(2)", u"x.cgm"));
  EXPECT_FALSE(CQorCtrl::IsSameDocument(u"x.cgm", u"y.cgm"));
  EXPECT_TRUE(CQorCtrl::IsSameDocument(nullptr, nullptr));
  EXPECT_FALSE(CQorCtrl::IsSameDocument(nullptr, u"x.cgm"));

  ctrl_->m_source = u"http://h/d/a.cgm";
  ctrl_->m_localPath = u"/cache/123-a.cgm";
  EXPECT_FALSE(ctrl_->IsOtherDocument(u"#id(1)"));
  EXPECT_FALSE(ctrl_->IsOtherDocument(u"  a.cgm#id(1) "));
  EXPECT_FALSE(ctrl_->IsOtherDocument(u"123-a.cgm"));
  EXPECT_TRUE(ctrl_->IsOtherDocument(u"b.cgm#id(1)"));
  EXPECT_TRUE(ctrl_->IsOtherDocument(nullptr));

  EXPECT_EQ(N(CQorCtrl::FileNameOf(u"C:\\d\\a.cgm#id(1)")), "a.cgm");
  EXPECT_EQ(N(CQorCtrl::FileNameOf(u"/d/b.cgm")), "b.cgm");
  EXPECT_EQ(N(CQorCtrl::FileNameOf(u"#only")), "#only");
  EXPECT_EQ(N(CQorCtrl::FileNameOf(u"")), "");
}

TEST_F(SourceTest, TheScriptedOpenKeepsStateUntilTheEngineTakesTheDocument) {
  const Text a = W(docs_ + "/a.cgm");
  Call ok = Invoke(ctrl_, u"OpenFile", DISPATCH_METHOD, {COM_VariantString(a), COM_VariantString(u"Top")});
  ASSERT_EQ(ok.hr, S_OK) << ok.description;
  EXPECT_EQ(ok.result.boolVal, VARIANT_TRUE);
  std::vector<FakeRequest> sent = fake_.Take();
  // The scripted-open byte goes first, set, then the link with the view, then reset.
  std::vector<int32_t> scripted;
  std::string link;
  for (const FakeRequest& r : sent) {
    if (r.kind != EngMsgMethod) continue;
    if (r.Method() == EngMethodSetScriptedOpen) scripted.push_back(r.Int(kR));
    if (r.Method() == EngMethodOpenLink) link = N(r.Text(kA));
  }
  EXPECT_EQ(scripted, (std::vector<int32_t>{1}));
  EXPECT_EQ(link, docs_ + "/a.cgm#name(qorvp_Top,view_context)");
  EXPECT_EQ(N(ctrl_->m_viewPort), "Top");
  EXPECT_EQ(ctrl_->m_documentOpen, 1);
  EXPECT_EQ(events_.files, std::vector<std::string>{"a.cgm"});
  EXPECT_EQ(events_.propertyChanged, 1);

  // A fragment alone reopens the same file and keeps the source; the home
  // stays the first document's.
  Call frag = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(u"#id(bolt)")});
  EXPECT_EQ(frag.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(N(ctrl_->m_localPath), docs_ + "/a.cgm#id(bolt)");
  EXPECT_EQ(N(ctrl_->m_source), docs_ + "/a.cgm#id(bolt)");
  EXPECT_EQ(N(ctrl_->m_viewPort), "$EXTENT");
  Call b = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(u"b.cgm")});
  EXPECT_EQ(b.result.boolVal, VARIANT_TRUE);
  Call home = Invoke(ctrl_, u"HomeFileName", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(N(COM_StringView(home.result.bstrVal)), docs_ + "/a.cgm#name(qorvp_Top,view_context)");
  COM_VariantClear(&home.result);
  Call name = Invoke(ctrl_, u"FileName", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(N(COM_StringView(name.result.bstrVal)), docs_ + "/b.cgm");
  COM_VariantClear(&name.result);

  // A name that cannot be fetched: FALSE, and the state stays.
  fake_.Take();
  Call missing = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(u"/nowhere/x.cgm")});
  EXPECT_EQ(missing.hr, S_OK);
  EXPECT_EQ(missing.result.boolVal, VARIANT_FALSE);
  EXPECT_EQ(N(ctrl_->m_localPath), docs_ + "/b.cgm");
  EXPECT_TRUE(Sent(EngMethodOpenLink).empty());

  // The engine refuses: error 228; while busy no error, and no document.
  fake_.SetStep(1);
  Call refused = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(a)});
  EXPECT_EQ(refused.scode, kCtlErrOpen);
  EXPECT_EQ(refused.help, 228u);
  EXPECT_EQ(refused.description, "This is not a valid file type - QorView can not open it.");
  EXPECT_EQ(N(ctrl_->m_localPath), docs_ + "/b.cgm");
  ctrl_->m_busy = 1;
  Call quiet = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(a)});
  EXPECT_EQ(quiet.hr, S_OK);
  EXPECT_EQ(quiet.result.boolVal, VARIANT_FALSE);
  EXPECT_TRUE(ctrl_->m_localPath.empty());
  EXPECT_EQ(ctrl_->m_documentOpen, 0);
}

TEST_F(SourceTest, SetHomeFetchesWithoutOpeningAndViewPortReopens) {
  const Text b = W(docs_ + "/b.cgm");
  Call refused = Invoke(ctrl_, u"SetHome", DISPATCH_METHOD, {COM_VariantString(b), COM_VariantString(u"")});
  EXPECT_EQ(refused.scode, kCtlErrBadValue);
  Call home = Invoke(ctrl_, u"SetHome", DISPATCH_METHOD, {COM_VariantString(b), COM_VariantString(u"Side")});
  EXPECT_EQ(home.result.boolVal, VARIANT_TRUE);
  EXPECT_TRUE(Sent(EngMethodOpenLink).empty());
  EXPECT_EQ(N(engine_.Connection()->homeFile), docs_ + "/b.cgm#name(qorvp_Side,view_context)");
  Call view = Invoke(ctrl_, u"HomeViewPort", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(N(COM_StringView(view.result.bstrVal)), "Side");
  COM_VariantClear(&view.result);

  // A new view port reopens the current file with it.
  ctrl_->m_localPath = b;
  EXPECT_EQ(Invoke(ctrl_, u"ViewPort", DISPATCH_PROPERTYPUT, {COM_VariantString(u"Front")}).hr, S_OK);
  const std::vector<FakeRequest> opened = Sent(EngMethodOpenLink);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(N(opened[0].Text(kA)), docs_ + "/b.cgm#name(qorvp_Front,view_context)");
  EXPECT_TRUE(ctrl_->m_modified);
  // An empty FileName closes the document.
  EXPECT_EQ(Invoke(ctrl_, u"FileName", DISPATCH_PROPERTYPUT, {COM_VariantString(u"")}).hr, S_OK);
  EXPECT_EQ(ctrl_->m_documentOpen, 0);
  EXPECT_TRUE(ctrl_->m_localPath.empty());
}

TEST_F(SourceTest, TheShellsOpenTakesTheBrowsersFragmentAndRunsTheFileChangedSequence) {
  FakeBrowser* browser = AttachBrowser(u"file:///pages/page.htm");
  ctrl_->m_onload = u"init(this)";
  ctrl_->m_localPath = W(docs_ + "/a.cgm");
  ctrl_->m_source = ctrl_->m_localPath;
  ctrl_->m_viewPort = u"Top";
  ctrl_->m_fragmentProperty = u"http://ignored/x.cgm#id(bolt)";
  ASSERT_TRUE(ctrl_->OpenCurrentDocument(true));
  const std::vector<FakeRequest> opened = Sent(EngMethodOpenLink);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(N(opened[0].Text(kA)), docs_ + "/a.cgm#id(bolt)");  // the view port is not used
  EXPECT_TRUE(ctrl_->m_fragmentProperty.empty());
  EXPECT_EQ(ctrl_->m_homeSet, 0);  // a fragment is no home
  EXPECT_EQ(events_.files, std::vector<std::string>{"a.cgm"});
  EXPECT_EQ(events_.propertyChanged, 1);
  // ONLOAD="init(this)": the page's init gets a load event.
  EXPECT_EQ(browser->document->script->calls, std::vector<std::string>{"init(load)"});

  // Without the FileChanged bit neither event fires. A view port given by
  // a property makes this open the home.
  ctrl_->m_eventMask = 0x1;
  ctrl_->m_viewGiven = 1;
  ASSERT_TRUE(ctrl_->OpenCurrentDocument(true));
  EXPECT_EQ(N(Sent(EngMethodOpenLink).at(0).Text(kA)), docs_ + "/a.cgm#name(qorvp_Top,view_context)");
  EXPECT_EQ(events_.propertyChanged, 1);
  EXPECT_EQ(events_.files.size(), 1u);
  EXPECT_EQ(ctrl_->m_homeSet, 1);
  EXPECT_EQ(N(ctrl_->m_homeView), "Top");

  // A file that is not there: error 204, and the engine's document is closed.
  ctrl_->m_localPath = u"/nowhere/x.cgm";
  try {
    ctrl_->OpenCurrentDocument(false);
    ADD_FAILURE() << "no error raised";
  } catch (const COM_DispatchException& e) {
    EXPECT_EQ(e.scode, kCtlErrOpen);
    EXPECT_EQ(e.helpContext, 204u);
  }
  EXPECT_EQ(ctrl_->m_documentOpen, 0);
}

TEST_F(SourceTest, LinksOpenDrawingsInTheControlAndPagesInTheBrowser) {
  ctrl_->m_source = W(docs_ + "/a.cgm");
  ctrl_->m_localPath = ctrl_->m_source;
  // A relative drawing link opens in the control.
  EXPECT_TRUE(ctrl_->FollowLink(u"b.cgm#id(nut)"));
  std::vector<FakeRequest> opened = Sent(EngMethodOpenLink);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(N(opened[0].Text(kA)), docs_ + "/b.cgm#id(nut)");

  // Inside a browser: a page, and a drawing for another frame, navigate it.
  FakeBrowser* browser = AttachBrowser(u"http://h/p/page.htm");
  EXPECT_TRUE(ctrl_->FollowLink(u"http://h/p/next.htm#part2"));
  EXPECT_TRUE(ctrl_->FollowLink(u"http://h/p/c.cgm#id(1);T;_blank"));
  EXPECT_EQ(browser->navigations,
            (std::vector<std::string>{"http://h/p/next.htm#part2|", "http://h/p/c.cgm#id(1)|_blank"}));
  EXPECT_TRUE(Sent(EngMethodOpenLink).empty());
  // A control kept to a folder hands a drawing of the network to the
  // browser; one of its folder it still opens itself.
  ctrl_->m_sourceRoot = W(docs_);
  browser->navigations.clear();
  EXPECT_TRUE(ctrl_->FollowLink(u"http://h/p/c.cgm"));
  EXPECT_EQ(browser->navigations, (std::vector<std::string>{"http://h/p/c.cgm|"}));
  EXPECT_TRUE(ctrl_->FollowLink(u"b.cgm"));
  EXPECT_EQ(Sent(EngMethodOpenLink).size(), 1u);
  ctrl_->m_sourceRoot.clear();

  // A listener that cancelled the default, or jumps switched off: nothing.
  ctrl_->m_defaultPrevented = 1;
  EXPECT_FALSE(ctrl_->FollowLink(u"b.cgm"));
  ctrl_->m_defaultPrevented = 0;
  engine_.SetLinkFollowing(0);
  EXPECT_FALSE(ctrl_->FollowLink(u"b.cgm"));
  engine_.SetLinkFollowing(1);

  // Outside a browser only web pages reach the desktop's opener, as one
  // argument; local files and other schemes are never handed to it.
  ctrl_->m_browser->Release();
  ctrl_->m_browser = nullptr;
  ctrl_->m_inBrowser = 0;
  const std::string opener = root_ + "/opener.sh", log = root_ + "/opened.txt";
  WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
  chmod(opener.c_str(), 0700);
  OS_SetDocumentOpener(opener.c_str());
  EXPECT_TRUE(ctrl_->FollowLink(u"https://h/manual.htm#s1"));
  EXPECT_FALSE(ctrl_->FollowLink(W("file://" + docs_ + "/run.sh").c_str()));
  EXPECT_FALSE(ctrl_->FollowLink(u"mailto:x@y"));
  OS_SetDocumentOpener(nullptr);
  for (int i = 0; i < 50 && ReadFile(log).empty(); ++i) usleep(100 * 1000);
  EXPECT_EQ(ReadFile(log), "https://h/manual.htm#s1\n");
}

// Where a document came from bounds the files of this machine it reaches:
// a host's folder holds all of a confined control's documents and what
// they name, a page or document from the network names no local file,
// and the engine is told the rule with each open (method 52, field C; the
// folder in field A).
TEST_F(SourceTest, TheFilesADocumentReachesFollowWhereItCameFrom) {
  WriteFile(root_ + "/outside.cgm", "not the host's");
  auto rulesSent = [&]() {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const FakeRequest& r : Sent(EngMethodSetScriptedOpen)) out.push_back({r.Int(kEngFieldC), N(r.Text(kA))});
    return out;
  };
  Text source, local;
  // A confined control: only files inside its folder, and no downloads.
  ctrl_->m_sourceRoot = W(docs_);
  ctrl_->m_source = W(docs_ + "/a.cgm");
  EXPECT_TRUE(ctrl_->FetchSource(u"b.cgm", &source, &local));
  EXPECT_EQ(N(local), docs_ + "/b.cgm");
  for (const std::string& name : {root_ + "/outside.cgm", docs_ + "/../outside.cgm", std::string("/etc/passwd"),
                                  "file://" + root_ + "/outside.cgm", std::string("http://127.0.0.1:9/a.cgm")}) {
    EXPECT_FALSE(ctrl_->FetchSource(W(name).c_str(), &source, &local)) << name;
  }
  fake_.Take();
  Call opened = Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(W(docs_ + "/a.cgm"))});
  EXPECT_EQ(opened.result.boolVal, VARIANT_TRUE);
  EXPECT_EQ(rulesSent(), (std::vector<std::pair<int32_t, std::string>>{{kEngRefsUnderRoot, docs_}}));
  Call outside = Invoke(ctrl_, u"FileName", DISPATCH_PROPERTYPUT, {COM_VariantString(W(root_ + "/outside.cgm"))});
  EXPECT_TRUE(Sent(EngMethodOpenLink).empty());
  // The files a script names for the engine (redlining) as well.
  EXPECT_TRUE(ctrl_->MayNamePath(W(docs_ + "/a.cgm")));
  EXPECT_TRUE(ctrl_->MayNamePath(W(docs_ + "/new.red")));
  EXPECT_FALSE(ctrl_->MayNamePath(W(root_ + "/outside.cgm")));
  EXPECT_FALSE(ctrl_->MayNamePath(W(root_ + "/new.red")));
  EXPECT_FALSE(ctrl_->MayNamePath(u"relative.red"));
  ctrl_->m_sourceRoot.clear();
  EXPECT_TRUE(ctrl_->MayNamePath(W(root_ + "/outside.cgm")));

  // A document of the person's own: its files anywhere.
  Invoke(ctrl_, u"Qor3OpenFile", DISPATCH_METHOD, {COM_VariantString(W(docs_ + "/b.cgm"))});
  EXPECT_EQ(rulesSent(), (std::vector<std::pair<int32_t, std::string>>{{kEngRefsLocal, ""}}));

  // A document from the network: its links to local files go nowhere.
  ctrl_->m_source = u"http://h/docs/a.cgm";
  ctrl_->m_localPath = W(docs_ + "/a.cgm");
  EXPECT_FALSE(ctrl_->FollowLink(W("file://" + docs_ + "/b.cgm").c_str()));
  ctrl_->FollowLink(W(docs_ + "/b.cgm").c_str());  // a path: on the document's server
  EXPECT_TRUE(Sent(EngMethodOpenLink).empty());
  WriteFile(docs_ + "/parts.xml", "<companion/>");
  EXPECT_FALSE(CTL_ApplyCompanionReference(ctrl_, W("xcf(" + docs_ + "/parts.xml)")));

  // A page from the network: what its scripts name stays on the network.
  ctrl_->m_source = W(docs_ + "/a.cgm");
  AttachBrowser(u"http://h/p/page.htm");
  EXPECT_FALSE(ctrl_->FetchSource(W(docs_ + "/b.cgm").c_str(), &source, &local));
  EXPECT_FALSE(ctrl_->FetchSource(W("file://" + docs_ + "/b.cgm").c_str(), &source, &local));
}

}  // namespace source_test
