// The control shell: persisted properties through property bags and binary
// streams (round trips, truncated and corrupt streams, what is applied and
// what is saved), the page's data attribute, object safety, the connection
// errors, and the window's creation against a scripted engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "control/shell/ctlmodule.h"
#include "control/shell/ctlproppage.h"
#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "qor_common/dialog/alert.h"
#include "platform/gdi/pgdidc.h"
#include "platform/gdi/pgdisurface.h"
#include "qor_common/wire/osengcodes.h"

namespace shell_test {

// Converts one UTF-16 unit to one char, so only ASCII text comes through unchanged, which is
// enough for the literals compared here. A plain char16_t pointer is read up to its terminator, so
// a null pointer must not be passed.
std::string N(std::u16string_view t) { return std::string(t.begin(), t.end()); }

// A page in a browser: the WebCGM fragment property the browser keeps.
class FakeBrowser : public COM_DispatchObject<FakeBrowser> {
 public:
  static const COM_DispTable kDispTable;
  std::u16string fragment;
};
// The arguments arrive in declaration order, so a[0] is the property's name. Another name or an
// empty fragment leaves the result untouched and still returns S_OK, so a caller tells a missing
// property by the result's type and not by the return code.
HRESULT BrowserGet(void* self, VARIANT* a, int, VARIANT* r) {
  auto* b = static_cast<FakeBrowser*>(self);
  if (COM_StringView(a[0].bstrVal) == u"_webCGMFragmentURL" && !b->fragment.empty())
    *r = COM_VariantString(b->fragment);
  return S_OK;
}
// a[0] is the name and a[1] the new value. A value that is not text empties the fragment just as
// an empty text does, and a write to another name is accepted and dropped.
HRESULT BrowserPut(void* self, VARIANT* a, int, VARIANT*) {
  auto* b = static_cast<FakeBrowser*>(self);
  if (COM_StringView(a[0].bstrVal) == u"_webCGMFragmentURL")
    b->fragment = a[1].vt == VT_BSTR ? std::u16string(COM_StringView(a[1].bstrVal)) : u"";
  return S_OK;
}
const COM_DispMember kBrowserMembers[] = {
    {u"GetProperty", 1, DISPATCH_METHOD, VT_VARIANT, 1, 0, {VT_BSTR}, BrowserGet},
    {u"PutProperty", 2, DISPATCH_METHOD, VT_EMPTY, 2, 0, {VT_BSTR, VT_VARIANT}, BrowserPut},
};
// The 2 is the number of rows in kBrowserMembers and has to change with them. The table is defined
// down here because its rows point to the two functions above.
const COM_DispTable FakeBrowser::kDispTable = {kBrowserMembers, 2};

// The container side of the control. A test sets the public fields before it hands the site over,
// and the methods answer from them. The browser pointer is borrowed: the test that made the
// browser owns it and clears the field before letting it go.
class FakeSite : public COM_Object<IQorControlSite> {
 public:
  HRESULT GetAmbientProperty(DISPID id, VARIANT* value) override {
    // User mode is answered only in design mode, and then as false. Otherwise the call ends in
    // DISP_E_MEMBERNOTFOUND, as from a container that lacks the property, and the control has to
    // do without an answer.
    if (id == DISPID_AMBIENT_USERMODE && designMode) {
      *value = COM_VariantBool(false);
      return S_OK;
    }
    if (id == DISPID_AMBIENT_DISPLAYNAME && !displayName.empty()) {
      *value = COM_VariantString(displayName);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  void OnModalDialog(bool starting) override { modal.push_back(starting); }
  HRESULT GetObjectData(BSTR* data) override {
    // S_FALSE stands for a page without a data attribute, and *data is left as it was. Otherwise
    // the caller gets a newly allocated string.
    if (objectData.empty()) return S_FALSE;
    *data = COM_AllocString(objectData);
    return S_OK;
  }
  HRESULT GetBrowser(IDispatch** out) override {
    *out = browser;
    if (!browser) return E_NOINTERFACE;
    // The reference is added for the caller, who releases it. Without a browser *out has already
    // been set to null.
    browser->AddRef();
    return S_OK;
  }
  void OnModified() override {}
  std::u16string displayName, objectData;
  bool designMode = false;
  FakeBrowser* browser = nullptr;
  std::vector<bool> modal;
};

// The alert hook is a plain function with no context argument, so it finds the running test's list
// through this pointer. ShellTest sets it in SetUp and clears it in TearDown; while it is null
// RecordAlert drops the text.
std::vector<std::string>* g_alerts = nullptr;
int32_t RecordAlert(const char16_t* text) {
  if (g_alerts) g_alerts->push_back(N(text));
  return 1;
}

// ---- the records alone -------------------------------------------------------------------------

TEST(PropertyStream, RoundTripsEveryFieldAndTellsTruncatedFromCorrupt) {
  // Several values are chosen away from the defaults (tools 0 against 1, events 0x3FFF against
  // 383, rotAngle 45.5 against -1), so that a field the reader skips shows up. 45.5 has an exact
  // binary form, which allows the comparison with EXPECT_EQ.
  CtlPersisted p;
  p.src = u"parts/pump.cgm";
  p.view = u"Top";
  p.cmd = u"-print";
  p.border = 1;
  p.tools = 0;
  p.scale = 250;
  p.rotAngle = 45.5;
  p.events = 0x3FFF;
  p.currFile = u"/tmp/x.cgm";
  p.useful = kCtlUsefulView;
  p.valign = u"right";
  CtlStockProps stock{0x123456, 1, 0};
  COM_Ptr<IStream> out(COM_NewMemoryStream());
  ASSERT_EQ(CTL_WritePropertyStream(out.Get(), stock, p), kNoErr);
  uint32_t size = 0;
  const uint8_t* bytes = COM_MemoryStreamBytes(out.Get(), &size);
  ASSERT_NE(bytes, nullptr);
  // A copy, so that the cut, corrupted and patched streams below are built from bytes the test
  // owns and can change.
  const std::vector<uint8_t> saved(bytes, bytes + size);

  CtlPersisted q;
  CtlStockProps s2;
  COM_Ptr<IStream> in(COM_NewMemoryStreamOf(saved.data(), size));
  ASSERT_EQ(CTL_ReadPropertyStream(in.Get(), &s2, &q), kNoErr);
  EXPECT_EQ(q.src, p.src);
  EXPECT_EQ(q.view, p.view);
  EXPECT_EQ(q.cmd, p.cmd);
  EXPECT_EQ(q.tools, 0);
  EXPECT_EQ(q.scale, 250);
  EXPECT_EQ(q.rotAngle, 45.5);
  EXPECT_EQ(q.events, 0x3FFF);
  EXPECT_EQ(q.currFile, p.currFile);
  EXPECT_EQ(q.useful, kCtlUsefulView);
  EXPECT_EQ(q.valign, u"right");
  EXPECT_EQ(s2.backColor, 0x123456u);
  EXPECT_EQ(s2.borderStyle, 1);
  EXPECT_EQ(s2.enabled, 0);

  // Every cut short of the end is the end of the stream; what came before
  // the cut is kept.
  for (uint32_t cut = 0; cut < size; ++cut) {
    // New records for each cut: with reused ones, a src left from a longer read could hide that
    // this read lost it.
    CtlPersisted r;
    CtlStockProps s3;
    COM_Ptr<IStream> part(COM_NewMemoryStreamOf(saved.data(), cut));
    ASSERT_EQ(CTL_ReadPropertyStream(part.Get(), &s3, &r), kErrEndOfData) << cut;
    // SRC is the first string. 12 bytes come before it, then 4 for its length and 2 for each of
    // the 14 characters of "parts/pump.cgm", so from a cut at 44 bytes on it must have been read
    // whole.
    if (cut >= 12 + 4 + 2 * 14) EXPECT_EQ(r.src, p.src) << cut;
  }

  // A string longer than any property, and a version no control wrote.
  std::vector<uint8_t> corrupt(saved.begin(), saved.begin() + 12);
  // These bytes stand where the length of SRC belongs and read as 0x7FFFFFFF in little-endian
  // order. No characters follow, yet the answer must be kErrBadFile and not kErrEndOfData: the
  // length has to be judged before the reader tries to fetch that much.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
  corrupt.insert(corrupt.end(), huge, huge + 4);
  COM_Ptr<IStream> bad(COM_NewMemoryStreamOf(corrupt.data(), static_cast<uint32_t>(corrupt.size())));
  EXPECT_EQ(CTL_ReadPropertyStream(bad.Get(), &s2, &q), kErrBadFile);
  std::vector<uint8_t> version = saved;
  // Only this byte of the leading 12 is changed and the rest is a complete stream, so the refusal
  // can come from the version alone.
  version[2] = 2;
  COM_Ptr<IStream> old(COM_NewMemoryStreamOf(version.data(), size));
  EXPECT_EQ(CTL_ReadPropertyStream(old.Get(), &s2, &q), kErrBadFile);
}

TEST(PropertyBag, NamesMatchInAnyCaseAndAbsentOnesKeepTheirDefaults) {
  COM_Ptr<IPropertyBag> bag(COM_NewPropertyBag());
  VARIANT v = COM_VariantString(u"a.cgm");
  bag->Write(u"src", &v);
  COM_VariantClear(&v);
  // The text has to arrive as the number 250 in p.scale, so the reader converts it.
  v = COM_VariantString(u"250");  // a page's PARAM values are texts
  bag->Write(u"Scale", &v);
  COM_VariantClear(&v);
  CtlPersisted p;
  CtlStockProps stock;
  CTL_ReadPropertyBag(bag.Get(), &stock, &p);
  EXPECT_EQ(p.src, u"a.cgm");
  EXPECT_EQ(p.scale, 250);
  EXPECT_EQ(p.tools, 1);
  EXPECT_EQ(p.events, 383);
  EXPECT_EQ(p.rotAngle, -1);
  EXPECT_EQ(p.fixed, u"No");
  // An absent SCALE is 0: it leaves the view size alone.
  COM_Ptr<IPropertyBag> empty(COM_NewPropertyBag());
  // p still holds 250 from the first bag. Reading 0 now shows that an absent property is
  // overwritten with its default and does not keep what the record held before.
  CTL_ReadPropertyBag(empty.Get(), &stock, &p);
  EXPECT_EQ(p.scale, 0);
}

// The swap shows in the rows: "bottom" and "Top" are taken from halign and "RIGHT" from valign,
// while "left" in halign gives kFitMiddle and "middle" in valign gives kFitCentre. "stretch" is
// another word for "fit", and three empty words give no bits.
TEST(PropertyBag, FitWordsIgnoreCaseAndTakeTheSwappedAxes) {
  const struct {
    const char16_t *mapping, *halign, *valign;
    uint32_t bits;
  } cases[] = {
      {u"FILL", u"", u"", kFitFill},        {u"fit", u"", u"", kFitFit},
      {u"stretch", u"", u"", kFitFit},      {u"", u"bottom", u"", kFitBottom},
      {u"", u"Top", u"", kFitTop},          {u"", u"left", u"", kFitMiddle},
      {u"", u"", u"middle", kFitCentre},    {u"", u"", u"RIGHT", kFitRight},
      {u"", u"", u"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CTL_FitFlags(c.mapping, c.halign, c.valign), c.bits) << N(c.mapping) << N(c.halign);
}

TEST(ObjectSafety, TheTableOfResults) {
  CQorCtrl* c = CTL_NewControl();
  uint32_t supported = 0, enabled = 0;
  EXPECT_EQ(c->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(c->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 3u);
  // An interface the control lacks still reports 3 and 3.
  supported = enabled = 0;
  // Both numbers were set to zero first, so the 3s must have been written by this failing call.
  EXPECT_EQ(c->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 3u);
  // The first number selects options and the second gives their values. Selecting nothing succeeds
  // even for an interface the control lacks. On IID_IDispatch, 3 with 1 fails because it would
  // switch option 2 off, 4 with 4 because option 4 is not supported; 1 with 3 passes, since the
  // bit outside the selection does not count.
  EXPECT_EQ(c->SetInterfaceSafetyOptions(IID_IClassFactory, 0, 0), S_OK);
  EXPECT_EQ(c->SetInterfaceSafetyOptions(IID_IClassFactory, 1, 1), E_NOINTERFACE);
  EXPECT_EQ(c->SetInterfaceSafetyOptions(IID_IDispatch, 3, 1), E_FAIL);
  EXPECT_EQ(c->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL);
  EXPECT_EQ(c->SetInterfaceSafetyOptions(IID_IDispatch, 1, 3), S_OK);
  c->Release();
}

TEST(Module, MakesControlsByClassAndProgIdAndNamesTheTypes) {
  CTL_ModuleInit();
  CLSID clsid{};
  ASSERT_EQ(COM_ClassFromProgId(u"qorviewx.qorviewxctrl.1", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_QorViewXCtrl);
  IQorControl* control = nullptr;
  ASSERT_EQ(COM_CreateInstance(CLSID_QorViewXCtrl, nullptr, IID_IQorControl,
                               reinterpret_cast<void**>(&control)),
            S_OK);
  COM_Ptr<IPersistStreamInit> persist = COM_Query<IPersistStreamInit>(control);
  ASSERT_TRUE(persist);
  CLSID saved{};
  EXPECT_EQ(persist->GetClassID(&saved), S_OK);
  EXPECT_TRUE(saved == CLSID_QorViewXCtrl);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  // The queried pointer holds a reference of its own and is dropped before the control's.
  persist.Reset();
  control->Release();
  IUnknown* outer = nullptr;
  // Aggregation is refused for a non-null outer object. What is passed is just the address of the
  // local pointer, not a real object, so the refusal has to come before anything is called through
  // it.
  EXPECT_EQ(COM_CreateInstance(CLSID_QorViewXCtrl, reinterpret_cast<IUnknown*>(&outer),
                               IID_IUnknown, reinterpret_cast<void**>(&outer)),
            CLASS_E_NOAGGREGATION);

  EXPECT_EQ(N(CTL_MimeTypeOfExtension(u".CGM")), "image/cgm;Version=4;ProfileId=WebCGM");
  EXPECT_EQ(N(CTL_MimeTypeOfExtension(u".qor")), "application/x-qorview");
  // An unknown extension gives a null pointer, so the result must be checked before it is turned
  // into a string. The extension itself matches in any case, as ".CGM" shows.
  EXPECT_EQ(CTL_MimeTypeOfExtension(u".png"), nullptr);
}

// A container asks the control for its property pages and misc status and
// makes the page from the id it is given.
TEST(Module, TheControlNamesItsPropertyPageAndMiscStatus) {
  CTL_ModuleInit();
  IQorControl* control = nullptr;
  ASSERT_EQ(COM_CreateInstance(CLSID_QorViewXCtrl, nullptr, IID_IQorControl,
                               reinterpret_cast<void**>(&control)),
            S_OK);
  COM_Ptr<IQorControlInfo> info = COM_Query<IQorControlInfo>(control);
  ASSERT_TRUE(info);
  uint32_t count = 0;
  // With no array and a capacity of 0 the call only reports how many ids there are and returns
  // S_FALSE. A null array with a capacity of 1 is an error. Given room for 2, it returns S_OK and
  // sets the count to the 1 id it wrote.
  EXPECT_EQ(info->GetPropPageIDs(nullptr, 0, &count), S_FALSE);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(info->GetPropPageIDs(nullptr, 1, &count), E_POINTER);
  CLSID pages[2] = {};
  ASSERT_EQ(info->GetPropPageIDs(pages, 2, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_TRUE(pages[0] == CLSID_QorViewXPropPage);
  IQorPropertyPage* page = nullptr;
  ASSERT_EQ(COM_CreateInstance(pages[0], nullptr, IID_IQorPropertyPage,
                               reinterpret_cast<void**>(&page)),
            S_OK);
  BSTR caption = nullptr;
  EXPECT_EQ(page->GetCaption(&caption), S_OK);
  EXPECT_EQ(N(caption), "General");
  COM_FreeString(caption);
  page->Release();

  uint32_t status = 0;
  EXPECT_EQ(info->GetMiscStatus(kCtlAspectContent, &status), S_OK);
  EXPECT_EQ(status, 0x20191u);
  EXPECT_EQ(info->GetMiscStatus(kCtlAspectContent, nullptr), E_POINTER);
  EXPECT_EQ(info->GetActivationPolicy(), kCtlActivateOnDrag);
  EXPECT_EQ(info->GetControlFlags(), kCtlFlagNoFlickerActivate);
  info.Reset();
  control->Release();
}

// The shared library as a host loads it: its factory makes a control that
// answers scripts by name.
TEST(Module, TheLibraryGivesItsFactory) {
  // RTLD_NOW resolves all functions here, so a missing symbol fails with dlerror's text and not at
  // some later call. RTLD_LOCAL keeps the library's names from resolving symbols of libraries
  // loaded later; the entry points are fetched from the handle.
  void* library = dlopen(QOR_CONTROL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
  using CanUnload = HRESULT (*)();
  auto get = reinterpret_cast<GetClassObject>(dlsym(library, "DllGetClassObject"));
  auto canUnload = reinterpret_cast<CanUnload>(dlsym(library, "DllCanUnloadNow"));
  ASSERT_TRUE(get && canUnload && dlsym(library, "DllRegisterServer"));
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(&CLSID_QorViewXCtrl, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IDispatch* control = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control)),
            S_OK);
  // The live factory and control keep the library in use. Once both are released below, the same
  // question must answer S_OK, so a leaked reference shows there.
  EXPECT_EQ(canUnload(), S_FALSE);
  VARIANT version;
  COM_VariantInit(&version);
  ASSERT_EQ(COM_InvokeByName(control, u"GetVersion", DISPATCH_METHOD, nullptr, 0, &version), S_OK);
  EXPECT_EQ(N(COM_StringView(version.bstrVal)), "7.3.10.22");
  COM_VariantClear(&version);
  control->Release();
  factory->Release();
  EXPECT_EQ(canUnload(), S_OK);
  // The library stays loaded: the process-wide state its platform layer
  // keeps lives as long as the process, as in a host.
}

// ---- against an engine -------------------------------------------------------------------------

void Script(const FakeRequest& r, int32_t, FakeAnswer* a) {
  // The engine's answer to any request other than the view offset is a plain 0.
  a->result = 0;
  if (r.Method() == EngMethodGetViewOffset) {
    a->Block(r);
    // The three floats are the two offsets and the view size. The tests rely on them: 12.5 comes
    // back as OFFSETX in a save, and 2.8346457 is the view size that counts as 100 percent.
    a->PutF32(kEngFieldR, 12.5f);
    a->PutF32(kEngFieldR + 4, -3);
    a->PutF32(kEngFieldR + 8, 2.8346457f);
    a->result = kEngMethodDone;
  }
}

// Shared ground for the tests with a control. Each test decides whether an engine is there by
// calling StartEngine before it sets the client site, and stores its control in ctrl_, which
// TearDown closes and releases.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine path does not exist, so a test that skips StartEngine finds no engine to connect
    // to.
    MakeTestFolders("qorshelltest", "/nonexistent/QorEngine73", &root_);
    alerts_.clear();
    g_alerts = &alerts_;
    OSD_SetAlertHook(RecordAlert);
    site_ = new FakeSite;
  }
  // The control goes first, while the site and the fake engine it talks to are still there. The
  // alert hook is removed only after that, so a box raised during closing still lands in the list.
  void TearDown() override {
    if (ctrl_) {
      ctrl_->Close();
      ctrl_->Release();
    }
    site_->Release();
    if (started_) fake_.Stop();
    OSD_SetAlertHook(nullptr);
    g_alerts = nullptr;
    RemoveTestFolders(root_);
  }
  void StartEngine() {
    // A failed ASSERT leaves only this helper and the test runs on. started_ then stays false, so
    // TearDown does not stop an engine that did not start.
    ASSERT_TRUE(fake_.Start());
    started_ = true;
  }
  // The caller owns the returned bag; the tests put it into a COM_Ptr. The values are written as
  // texts, the form in which a page's parameters arrive, and are cleared after the write, so the
  // bag must hold its own copy.
  IPropertyBag* Bag(std::vector<std::pair<const char16_t*, const char16_t*>> params) {
    IPropertyBag* bag = COM_NewPropertyBag();
    for (auto& [name, value] : params) {
      VARIANT v = COM_VariantString(value);
      bag->Write(name, &v);
      COM_VariantClear(&v);
    }
    return bag;
  }

  FakeEngine fake_{Script};
  bool started_ = false;
  FakeSite* site_ = nullptr;
  CQorCtrl* ctrl_ = nullptr;
  std::vector<std::string> alerts_;
  std::string root_;
};

TEST_F(ShellTest, NoEngineIsReportedOnceAsAnErrorBox) {
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  EXPECT_FALSE(ctrl_->m_connected);
  ASSERT_EQ(alerts_.size(), 1u);
  // rfind with position 0 is a test for "starts with". The next check asks for a longer text than
  // this beginning, so something must follow the word Error without the test fixing what.
  EXPECT_EQ(alerts_[0].rfind("Can not find or start QorView Server. Error ", 0), 0u);
  EXPECT_NE(alerts_[0].size(), std::string("Can not find or start QorView Server. Error ").size());
  // The engine start was wrapped in the container's modal state.
  EXPECT_EQ(site_->modal, (std::vector<bool>{true, false}));
}

TEST_F(ShellTest, PersistedPropertiesAreAppliedInRange) {
  StartEngine();
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  ASSERT_TRUE(ctrl_->m_connected);
  // Drops the requests of the connection, so that what is collected after Load was caused by Load.
  fake_.Take();
  COM_Ptr<IPropertyBag> bag(Bag({{u"SCALE", u"250"}, {u"events", u"15872"},
                                 {u"fixed", u"Yes"}, {u"halign", u"bottom"},
                                 {u"onload", u"start"}}));
  ASSERT_EQ(ctrl_->Load(bag.Get(), nullptr), S_OK);
  const std::vector<FakeRequest> sent = fake_.Take();
  bool scaleSent = false, toolsSent = false;
  for (const FakeRequest& r : sent) {
    // SCALE is a percentage and the engine takes a view size, with 2.8346457 for 100 percent: 250
    // becomes about 7.0866. The comparison has a tolerance because the wire carries a float.
    if (r.Method() == EngMethodSetViewOffset &&
        std::fabs(r.F32(kEngFieldR + 8) - 250 * 2.8346457f / 100) < 1e-4)
      scaleSent = true;
    if (r.Method() == EngMethodConfigTools) toolsSent = true;
  }
  EXPECT_TRUE(scaleSent);
  EXPECT_TRUE(toolsSent);
  // EVENTS beyond 15871 stays in the field but is not applied.
  EXPECT_EQ(ctrl_->m_props.events, 15872);
  EXPECT_EQ(ctrl_->m_eventMask, 383u);
  EXPECT_EQ(ctrl_->m_fitFlags, kFitBottom);
  EXPECT_EQ(ctrl_->m_onload, u"start");
  EXPECT_FALSE(ctrl_->m_propertiesPending);
  // Loading from a bag leaves the control dirty, unlike a new control, which answers S_FALSE.
  EXPECT_EQ(ctrl_->IsDirty(), S_OK);
}

TEST_F(ShellTest, ADataAttributeReplacesThePropertyList) {
  StartEngine();
  FakeBrowser* browser = new FakeBrowser;
  site_->browser = browser;
  const std::string drawing = root_ + "/from-data.cgm";
  // Leaves an empty file behind, so that the data attribute names a file that exists.
  std::fclose(std::fopen(drawing.c_str(), "w"));
  site_->objectData = std::u16string(drawing.begin(), drawing.end());
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  ASSERT_TRUE(ctrl_->m_inBrowser);
  COM_Ptr<IPropertyBag> bag(Bag({{u"SRC", u"param.cgm"}, {u"SCALE", u"300"}}));
  ASSERT_EQ(ctrl_->Load(bag.Get(), nullptr), S_OK);
  EXPECT_EQ(ctrl_->m_props.src, site_->objectData);
  // 100 and not 300: the whole parameter list gives way to the data attribute, not just its SRC.
  EXPECT_EQ(ctrl_->m_props.scale, 100);
  EXPECT_EQ(ctrl_->m_source, site_->objectData);
  // The site holds no reference of its own, and the control is closed only later, in TearDown. The
  // pointer is cleared first so that a late GetBrowser cannot hand out a released object.
  site_->browser = nullptr;
  browser->Release();
}

TEST_F(ShellTest, AStreamThatEndsEarlyIsKeptButNotApplied) {
  StartEngine();
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  CtlPersisted p;
  p.events = 0x40;
  p.src = u"";
  COM_Ptr<IStream> out(COM_NewMemoryStream());
  ASSERT_EQ(CTL_WritePropertyStream(out.Get(), CtlStockProps{}, p), kNoErr);
  uint32_t size = 0;
  const uint8_t* bytes = COM_MemoryStreamBytes(out.Get(), &size);
  // Cut in the middle of _SCRNRES, after EVENTS.
  COM_Ptr<IStream> cut(COM_NewMemoryStreamOf(bytes, size - 30));
  // Load returns S_OK although the reader alone reports kErrEndOfData for a cut stream. The two
  // checks below show the difference: the field has the 0x40 that was read, while the active mask
  // is still the default 383.
  ASSERT_EQ(ctrl_->Load(cut.Get()), S_OK);
  EXPECT_EQ(ctrl_->m_props.events, 0x40);
  EXPECT_EQ(ctrl_->m_eventMask, 383u);
  // The whole stream is applied.
  COM_Ptr<IStream> whole(COM_NewMemoryStreamOf(bytes, size));
  ASSERT_EQ(ctrl_->Load(whole.Get()), S_OK);
  EXPECT_EQ(ctrl_->m_eventMask, 0x40u);
}

TEST_F(ShellTest, ASaveDescribesTheViewAndEmptiesThePageOnlyProperties) {
  StartEngine();
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  COM_Ptr<IPropertyBag> in(Bag({{u"MAPPING", u"fit"}, {u"ONLOAD", u"go"}, {u"FIXED", u"yes"}}));
  ASSERT_EQ(ctrl_->Load(in.Get(), nullptr), S_OK);
  // Set by hand, as no document is opened here; the save has to bring it back as _CURRFILE.
  ctrl_->m_localPath = u"/d/pump.cgm";
  COM_Ptr<IPropertyBag> out(COM_NewPropertyBag());
  ASSERT_EQ(ctrl_->Save(out.Get(), true, true), S_OK);
  EXPECT_EQ(ctrl_->IsDirty(), S_FALSE);
  auto text = [&](const char16_t* name) {
    VARIANT v;
    COM_VariantInit(&v);
    // The type set before Read is the type asked for, so numbers come back as text and can be
    // compared with literals such as "2006". The "?" below marks a property that came back as
    // another type.
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    EXPECT_EQ(out->Read(name, &v, nullptr), S_OK) << N(name);
    std::string s = v.vt == VT_BSTR ? N(COM_StringView(v.bstrVal)) : "?";
    COM_VariantClear(&v);
    return s;
  };
  for (const char16_t* name : {u"ONLOAD", u"FIXED", u"MAPPING", u"HALIGN", u"VALIGN"})
    EXPECT_EQ(text(name), "") << N(name);
  EXPECT_EQ(text(u"_CURRFILE"), "/d/pump.cgm");
  EXPECT_EQ(text(u"_USEFUL"), "2006");
  EXPECT_EQ(text(u"OFFSETX"), "12.5");
  // The view size in the scripted answer turned back into a percentage: 2.8346457 gives 100,
  // compared with a tolerance because of the float arithmetic.
  EXPECT_NEAR(std::stod(text(u"SCALE")), 100, 1e-4);
  EXPECT_EQ(text(u"VIEW"), "$EXTENT");
}

// In a container's design mode the control shows its name on its back
// colour, black on white, from 4 pixels inside its corner.
TEST_F(ShellTest, DesignModeShowsTheNameOnTheBackColour) {
  site_->designMode = true;
  site_->displayName = u"Pump";
  ctrl_ = CTL_NewControl();
  ctrl_->SetClientSite(site_);
  // No engine is started here; whatever alerts setting the site raised are not part of this test.
  alerts_.clear();
  ctrl_->m_stock.backColor = 0x0000FF00;  // green, as an OLE colour
  PG_Surface* surface = PG_NewSurface(120, 40, 32, nullptr, 0, false);
  ASSERT_NE(surface, nullptr);
  PG_DC* dc = PG_CreateSurfaceDC(surface);
  // Rect is ordered top, left, bottom, right, so this is the full surface, 120 wide and 40 high.
  ASSERT_EQ(ctrl_->Draw(dc, Rect{0, 0, 40, 120}, kCtlDrawScreen), S_OK);
  int black = 0, white = 0, green = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const PG_Color c = PG_GetPixel(surface, x, y);
      const bool inText = x >= 4 && y >= 4 && x < 60 && y < 30;
      // A black or white pixel outside the text box takes 1000 off its count, which puts a count
      // of up to 1020 below what the checks ask for. Pixels of other colours, such as smoothed
      // glyph edges, are not counted.
      if (c == PG_RGB(0, 0, 0)) black += inText ? 1 : -1000;
      else if (c == PG_RGB(255, 255, 255)) white += inText ? 1 : -1000;
      else if (c == PG_RGB(0, 255, 0)) ++green;
    }
  // The corner and the right part are the back colour; the name's cell is
  // white with black glyphs, and nothing of either lies outside it.
  EXPECT_EQ(PG_GetPixel(surface, 0, 0), PG_RGB(0, 255, 0));
  EXPECT_EQ(PG_GetPixel(surface, 119, 39), PG_RGB(0, 255, 0));
  EXPECT_GT(black, 20);
  EXPECT_GT(white, 20);
  EXPECT_GT(green, 120 * 40 / 2);
  PG_DeleteDC(dc);
  PG_DisposeSurface(surface);
}

TEST_F(ShellTest, APrintFitsTheScreensViewAndPlaysTheEnginesRecording) {
  StartEngine();
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  // 200 wide and 100 high. The page's 401 x 201 is twice that plus one pixel each way, and the
  // extra pixel must not enter the scale: 401 / 200 would give 2.005, far outside the tolerance of
  // the check below.
  ctrl_->m_clientRect = {0, 0, 100, 200};
  PG_Surface* page = PG_NewSurface(401, 201, 32, nullptr, 0, false);
  ASSERT_NE(page, nullptr);
  PG_DC* dc = PG_CreateSurfaceDC(page);
  fake_.Take();
  ASSERT_EQ(ctrl_->Draw(dc, Rect{0, 0, 201, 401}, kCtlDrawPrinter), S_OK);
  bool copied = false;
  float scale = 0;
  for (const FakeRequest& r : fake_.Take()) {
    if (r.kind == EngMsgCopyView) copied = true;
    // Keeps the last view size sent, if there are several.
    if (r.Method() == EngMethodSetViewOffset) scale = r.F32(kEngFieldR + 8);
  }
  EXPECT_TRUE(copied);
  // Twice the screen's size at the same resolution: twice the view size
  // the engine reported (100 percent).
  EXPECT_NEAR(scale, 2 * 2.8346457f, 1e-4);
  // The busy count has to be back at zero after the print.
  EXPECT_EQ(ctrl_->m_busy, 0);
  PG_DeleteDC(dc);
  PG_DisposeSurface(page);
}

TEST_F(ShellTest, AResetClosesTheDocumentAndRestoresTheDefaults) {
  StartEngine();
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  // Moves the mask away from its default, so that 383 at the end proves the reset. The open
  // document is set up by hand in the fields that follow, without a file being opened.
  ctrl_->ConfigEvents(0);
  ctrl_->m_documentOpen = 1;
  ctrl_->m_engine->Connection()->currentDocument = u"/d/a.cgm";
  ctrl_->m_props.src = u"a.cgm";
  fake_.Take();
  ASSERT_EQ(ctrl_->InitNew(), S_OK);
  bool closed = false;
  for (const FakeRequest& r : fake_.Take()) closed |= r.kind == EngMsgCloseFile;
  EXPECT_TRUE(closed);
  EXPECT_EQ(ctrl_->m_eventMask, 383u);
  EXPECT_EQ(ctrl_->m_props.src, u"");
  // A reset gives 100, whereas a bag without SCALE gives 0.
  EXPECT_EQ(ctrl_->m_props.scale, 100);
  EXPECT_FALSE(ctrl_->m_documentOpen);
}

TEST_F(ShellTest, TheWindowTellsTheEngineAndTakesThePageFragment) {
  StartEngine();
  FakeBrowser* browser = new FakeBrowser;
  browser->fragment = u"#name(qorvp_Top,view_context)";
  site_->browser = browser;
  ctrl_ = CTL_NewControl();
  ASSERT_EQ(ctrl_->SetClientSite(site_), S_OK);
  std::vector<std::string> events;
  // Records the ids of the events in the order they arrive. Events are delivered by id through
  // Invoke, so looking up names can stay unimplemented.
  struct Sink : COM_Object<IDispatch> {
    std::vector<DISPID> ids;
    HRESULT GetIDsOfNames(const char16_t* const*, uint32_t, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
      ids.push_back(id);
      return S_OK;
    }
  };
  Sink* sink = new Sink;
  COM_Ptr<IConnectionPoint> point;
  ASSERT_EQ(ctrl_->FindConnectionPoint(kIID_DQorViewXEvents, point.Put()), S_OK);
  uint32_t cookie = 0;
  point->Advise(sink, &cookie);
  fake_.Take();

  PW_ClassInfo parentClass{"ShellTestParent", PW_DefWindowProc, 0, nullptr};
  PW_RegisterClass(&parentClass);
  PW_CreateInfo info{};
  info.className = "ShellTestParent";
  info.rect = {0, 0, 300, 400};
  const PW_Window parent = PW_CreateWindow(&info);
  ASSERT_NE(parent, 0u);
  ctrl_->SetExtent(100, 100);
  uint32_t window = 0;
  // Top, left, bottom, right again: 300 wide and 200 high, the size that must reach both the
  // control's rectangle and the one on the engine's connection, without the offset of 10.
  ASSERT_EQ(ctrl_->CreateControlWindow(parent, Rect{10, 10, 210, 310}, &window), S_OK);
  EXPECT_EQ(ctrl_->Window(), window);
  EXPECT_EQ(sink->ids, std::vector<DISPID>{kCtlEventInitFinished});
  // An extent of exactly 100 x 100 gives way to the window's size.
  EXPECT_EQ(ctrl_->m_clientRect.right, 300);
  EXPECT_EQ(ctrl_->m_clientRect.bottom, 200);
  const Rect given = ctrl_->m_engine->Connection()->clientRect;
  EXPECT_EQ(given.right, 300);
  EXPECT_EQ(given.bottom, 200);
  EXPECT_EQ(ctrl_->m_fragmentProperty, u"#name(qorvp_Top,view_context)");
  // The control takes the fragment and empties the browser's property, so the same fragment is not
  // found there a second time.
  EXPECT_EQ(browser->fragment, u"");
  EXPECT_EQ(ctrl_->m_engine->Connection()->controlWindow, window);

  // In a browser the first click makes the control UI active and gives it
  // the focus; closing ends the activation.
  PW_SetFocus(parent);
  EXPECT_FALSE(ctrl_->m_uiActive);
  // The right button counts as a click too.
  PW_SendMessage(window, PWM_RBUTTONDOWN, 0, PW_MakeLParam(5, 5));
  EXPECT_TRUE(ctrl_->m_uiActive);
  EXPECT_EQ(PW_GetFocus(), window);

  // TearDown closes the control once more, so Close must bear being called twice. The sink is
  // still connected at this point and is unadvised and released only afterwards.
  ctrl_->Close();
  EXPECT_FALSE(ctrl_->m_uiActive);
  EXPECT_EQ(ctrl_->Window(), 0u);
  EXPECT_FALSE(PW_IsWindow(window));
  point->Unadvise(cookie);
  sink->Release();
  PW_DestroyWindow(parent);
  site_->browser = nullptr;
  browser->Release();
}

}  // namespace shell_test
