// The layer, view, callout, preference and redlining methods over the
// channel of the real engine: layers shown and hidden, named views of a
// native drawing, the view's offset, zoom limits and zooming to a
// rectangle, the callouts of a catalogue page, preferences and value
// slots read back, redlining switched, hidden and given notes, and the
// failures of the redlining store's methods while no store is installed.
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "engine/document/tests/docparts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/layers.h"
#include "engine/document/texts/oldrecords.h"
#include "engine/frontend/tests/scriptengine.h"
#include "engine/native/nativesave.h"

namespace {

class DocumentMethods : public ScriptEngineTest {
 protected:
  static int32_t Method(ScriptCall& c) { return Send(c); }
  static std::u16string Text(uint32_t doc, int32_t code, const std::u16string& a, int32_t r = 0) {
    ScriptCall c(code, doc);
    c.A(a).I32(kEngFieldR, r);
    return Send(c) == 10 ? c.RText() : u"<" + STR_Utf8ToU16(std::to_string(c.result)) + u">";
  }
  static int32_t Int(uint32_t doc, int32_t code, const std::u16string& a = u"") {
    ScriptCall c(code, doc);
    c.A(a);
    return Send(c) == 10 ? c.RInt() : INT32_MIN;
  }
  static float Zoom(uint32_t doc) {
    ScriptCall c(EngMethodGetViewOffset, doc);
    return Send(c) == 10 ? c.RFloat(kEngFieldR + 8) : -1;
  }
};

// The rule a control gives before its opens (method 52, field C; the
// folder in field A) decides which files of this machine its documents
// reach: an SVG's picture beside it is drawn for the person's own
// document and inside the web host's folder, not for a document from the
// network nor outside that folder. Another control's rule is its own.
TEST_F(DocumentMethods, ADocumentReachesTheFilesItsControlsRuleAllows) {
  const std::string dir = PrivateConfigHome() + "/../refs-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // A PNG of 2 x 1 pixels.
  static const uint8_t kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x7B, 0x40, 0xE8,
      0xDD, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0x00, 0x04,
      0xFF, 0x01, 0x07, 0x00, 0x01, 0xFF, 0xE2, 0x23, 0x9E, 0x59, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
      0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  std::ofstream(dir + "/p.png", std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  std::ofstream(dir + "/drawing.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='100' "
         "height='100'><image id='pic' width='10' height='5' xlink:href='p.png'/></svg>";
  constexpr uint32_t kControl = 0x7123, kOther = 0x7124;
  auto rule = [](uint32_t control, int32_t code, const std::string& root) {
    ScriptCall c(EngMethodSetScriptedOpen, 0, control);
    c.I32(kEngFieldC, code).A(STR_Utf8ToU16(root));
    return Send(c);
  };
  struct Case {
    const char* what;
    int32_t rule;
    std::string root;
    bool drawn;
  } cases[] = {
      {"the person's own", 0, "", true},
      {"inside the web host's folder", 1, dir, true},
      {"outside the web host's folder", 1, PrivateConfigHome(), false},
      {"from the network", 2, "", false},
      {"a rule the engine does not know", 7, "", false},
  };
  ASSERT_EQ(rule(kOther, 2, ""), 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(rule(kControl, c.rule, c.root), 10);
    ScriptCall open(EngMethodOpenLink, 0, kControl);
    open.R(STR_Utf8ToU16(dir + "/drawing.svg"));
    ASSERT_EQ(Send(open), 10) << Errors();
    const uint32_t doc = ENG_GetU32(open.reply.data() + kEngHdrDocWindow);
    EXPECT_EQ(Text(doc, EngMethodGetObjectID, u"pic"), c.drawn ? u"pic" : u"<-1>");
    Close(doc);
  }
  // The control that said nothing since opens as the person's own.
  ScriptCall open(EngMethodOpenLink, 0, 0x7125);
  open.R(STR_Utf8ToU16(dir + "/drawing.svg"));
  ASSERT_EQ(Send(open), 10);
  const uint32_t doc = ENG_GetU32(open.reply.data() + kEngHdrDocWindow);
  EXPECT_EQ(Text(doc, EngMethodGetObjectID, u"pic"), u"pic");
  Close(doc);
  std::system(("rm -rf " + dir).c_str());
}

TEST_F(DocumentMethods, LayersAreCountedNamedShownAndHidden) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  EXPECT_EQ(Int(doc, EngMethodGetLayerCount), 4);
  // From the last layer of the list back to the first.
  const std::u16string names[] = {u"Background", u"Standard layer", u"Parts", u"Notes"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Text(doc, EngMethodGetLayerName, u"", i), names[i]);
  EXPECT_EQ(Text(doc, EngMethodGetLayerName, u"", 4), u"<-1>");
  EXPECT_EQ(Text(doc, EngMethodGetLayerName, u"", -1), u"<-1>");

  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"BACKGROUND"), 1 << 16);  // visible, empty
  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"Parts"), 1 << 16 | 1);
  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"parts"), INT32_MIN);  // names are exact
  ScriptCall hide(EngMethodSetLayerVisibility, doc);
  hide.A(u"Parts").I16(kEngFieldR, 0).I16(kEngFieldR + 2, 1);
  EXPECT_EQ(Send(hide), 10);
  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"Parts"), 1);
  ScriptCall byte(EngMethodSetLayerVisibility, doc);
  byte.A(u"Parts").I16(kEngFieldR, 1).I16(kEngFieldR + 2, 0);
  EXPECT_EQ(Send(byte), 10);
  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"Parts"), 1 << 16 | 1);
  ScriptCall unknown(EngMethodSetLayerVisibility, doc);
  unknown.A(u"Nowhere").I16(kEngFieldR, 1).I16(kEngFieldR + 2, 1);
  EXPECT_EQ(Send(unknown), -1);

  // A CGM drawing without view contexts has no named views.
  EXPECT_EQ(Int(doc, EngMethodGetViewPortCount), 0);
  EXPECT_EQ(Text(doc, EngMethodGetViewPortName, u"", 0), u"<-1>");
  Close(doc);
}

TEST_F(DocumentMethods, NamedViewsOfANativeDrawing) {
  // A native drawing with two named views, written by the engine's own save.
  const std::string path = TempFolder() + "views.qor";
  {
    AddDocumentModelForTests();
    ASSERT_EQ(DOC_InitDocumentModel(), 0);
    Handle h = NewDocumentWithLayers();
    ASSERT_NE(h, nullptr);
    DocumentRecord* d = DOC_Record(h);
    ObjDocumentScope scope(d);
    std::vector<uint8_t> list;
    for (const char16_t* name : {u"Front", u"Detail"}) {
      ViewPortHeader v{};
      v.size = kViewPortHeaderSize;
      std::memcpy(v.keyName, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
      v.rect = FloatBounds{0, 0, 10, 10};
      const size_t at = list.size();
      list.resize(at + sizeof v);
      std::memcpy(list.data() + at, &v, sizeof v);
    }
    ASSERT_EQ(SL_NewHandleFromBytes(int32_t(list.size()), &d->viewPortList, list.data()), 0);
    AssignViewPortNames(d->viewPortList);
    ASSERT_EQ(SaveNativeFileSafely(d, STR_Utf8ToU16(path).c_str(), nullptr), 0);
    DisposeDocumentRecord(h);
  }
  const uint32_t doc = Open(path);
  ASSERT_NE(doc, 0u) << Errors();
  EXPECT_EQ(Int(doc, EngMethodGetViewPortCount), 2);
  EXPECT_EQ(Text(doc, EngMethodGetViewPortName, u"", 0), u"Front");
  EXPECT_EQ(Text(doc, EngMethodGetViewPortName, u"", 1), u"Detail");
  ScriptCall past(EngMethodGetViewPortName, doc);
  past.I32(kEngFieldR, 2);
  EXPECT_EQ(Send(past), 10);
  EXPECT_EQ(past.RInt(), 2);  // R as it was
  Close(doc);
}

TEST_F(DocumentMethods, TheViewMovesZoomsAndKeepsItsLimits) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  ScriptCall extent(EngMethodGetExtent, doc);
  ASSERT_EQ(Send(extent), 10);
  EXPECT_GT(extent.RFloat(), 0);
  EXPECT_GT(extent.RFloat(kEngFieldR + 4), 0);

  ScriptCall set(EngMethodSetViewOffset, doc);
  set.F32(kEngFieldR, 12.5f).F32(kEngFieldR + 4, -3).F32(kEngFieldR + 8, 2);
  EXPECT_EQ(Send(set), 10);
  ScriptCall get(EngMethodGetViewOffset, doc);
  ASSERT_EQ(Send(get), 10);
  EXPECT_FLOAT_EQ(get.RFloat(), 12.5f);
  EXPECT_FLOAT_EQ(get.RFloat(kEngFieldR + 4), -3);
  EXPECT_FLOAT_EQ(get.RFloat(kEngFieldR + 8), 2);
  ScriptCall nan(EngMethodSetViewOffset, doc);
  nan.F32(kEngFieldR, 1).F32(kEngFieldR + 4, 1).F32(kEngFieldR + 8, std::nanf(""));
  EXPECT_EQ(Send(nan), -1);

  // Zoom limits in percent of the screen's scale, for every document.
  ScriptCall range(EngMethodSetZoomRange, 0);
  range.F32(kEngFieldR, 50).F32(kEngFieldR + 4, 50);
  EXPECT_EQ(Send(range), -1);
  range.F32(kEngFieldR, 25).F32(kEngFieldR + 4, 400);
  EXPECT_EQ(Send(range), 10);
  set.F32(kEngFieldR + 8, 1e6f);
  EXPECT_EQ(Send(set), 10);
  const float top = Zoom(doc);
  set.F32(kEngFieldR + 8, 1e-6f);
  EXPECT_EQ(Send(set), 10);
  const float bottom = Zoom(doc);
  EXPECT_NEAR(top / bottom, 16, 1e-3);

  // Zooming to a rectangle: 40 x 40 mm into the 400 x 300 client.
  range.F32(kEngFieldR, 0.001f).F32(kEngFieldR + 4, 1e9f);
  EXPECT_EQ(Send(range), 10);
  ScriptCall fit(EngMethodZoomToRect, doc);
  fit.B(u"20 90 60 50").I32(kEngFieldR, 0);
  EXPECT_EQ(Send(fit), 10);
  EXPECT_NEAR(Zoom(doc), 7.5f, 1e-3);
  fit.I32(kEngFieldR, 4);  // filling instead of fitting
  EXPECT_EQ(Send(fit), 10);
  EXPECT_NEAR(Zoom(doc), 10.0f, 1e-3);
  ScriptCall nothing(EngMethodZoomToRect, doc);
  nothing.B(u"not a rectangle").I32(kEngFieldR, 0);
  EXPECT_EQ(Send(nothing), 10);
  EXPECT_NEAR(Zoom(doc), 10.0f, 1e-3);

  // The hotspot display word: bits 2 and 4.
  ScriptCall show(EngMethodShowObjects, doc);
  show.I32(kEngFieldR, 2 | 1 | 8);
  EXPECT_EQ(Send(show), 10);
  EXPECT_EQ(Int(doc, EngMethodGetDisplayFlags), 2);
  show.I32(kEngFieldR, 4);
  EXPECT_EQ(Send(show), 10);
  EXPECT_EQ(Int(doc, EngMethodGetDisplayFlags), 4);

  // The tool words of a drawing without 3D groups or animations lose the
  // 3D Rotate and animation tools; with auto-hide (the default options)
  // the redlining tools go too while redlining is off.
  ScriptCall tools(EngMethodConfigTools, doc);
  tools.Header(60, 0x7F).Header(52, 0x7F007F).Header(64, 0x01000000);
  EXPECT_EQ(Send(tools), 10);
  ASSERT_TRUE(tools.HasBlock());
  EXPECT_EQ(tools.ReplyWord(60), 0x7u);
  tools.Header(64, 0x81000000);
  EXPECT_EQ(Send(tools), 10);
  EXPECT_EQ(tools.ReplyWord(60), 0u);
  Close(doc);
}

TEST_F(DocumentMethods, CalloutsOfACataloguePage) {
  const uint32_t doc = Open(Fixture("callouts.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  EXPECT_EQ(Int(doc, EngMethodGetCalloutCount), 2);
  std::set<std::u16string> labels;
  for (float i : {0.0f, 1.0f}) {
    ScriptCall c(EngMethodGetCallout, doc);
    c.F32(kEngFieldR, i);
    ASSERT_EQ(Send(c), 10);
    const std::u16string id = c.RText();
    ASSERT_FALSE(id.empty());
    labels.insert(Text(doc, EngMethodGetCalloutLabel, id));
    EXPECT_EQ(Int(doc, EngMethodGetCalloutTargetCount, id), 0);
    EXPECT_EQ(Text(doc, EngMethodGetCalloutTarget, id, 0), u"<-1>");
  }
  EXPECT_EQ(labels, (std::set<std::u16string>{u"5", u"7"}));  // the prefix "No." left off
  ScriptCall none(EngMethodGetCallout, doc);
  none.F32(kEngFieldR, 2);
  ASSERT_EQ(Send(none), 10);
  EXPECT_EQ(none.RText(), u"");
  EXPECT_EQ(Text(doc, EngMethodGetCalloutLabel, u"pump"), u"<-1>");  // no callout
  EXPECT_EQ(Int(doc, EngMethodGetObjectCalloutCount, u"pump"), 0);
  EXPECT_EQ(Text(doc, EngMethodGetObjectCallout, u"pump", 0), u"<-1>");
  Close(doc);
}

TEST_F(DocumentMethods, PreferencesAndValueSlotsReadBackWhatWasSet) {
  auto set = [](const std::u16string& key, const std::u16string& value) {
    ScriptCall c(EngMethodSetPreference, 0);
    c.B(key).R(value);
    return Send(c);
  };
  auto get = [](const std::u16string& key) {
    ScriptCall c(EngMethodGetPreference, 0);
    c.B(key);
    return Send(c) == 10 ? c.RText() : u"<-1>";
  };
  EXPECT_EQ(set(u"redlining_linecolor", u"10,20,30"), 10);
  EXPECT_EQ(get(u"Redlining_LineColor"), u"10,20,30");
  EXPECT_EQ(set(u"hotspot_frame_width", u"1000.5"), -1);
  EXPECT_EQ(set(u"hotspot_frame_width", u"0.001"), 10);
  EXPECT_EQ(get(u"hotspot_frame_width"), u"0.0010");
  EXPECT_EQ(set(u"my_default_toolset_please", u"5,6"), 10);
  EXPECT_EQ(get(u"default_toolset"), u"5,6");
  EXPECT_EQ(set(u"redlining_fontname", u"Liberation Serif"), 10);
  EXPECT_EQ(get(u"redlining_fontname"), u"Liberation Serif");
  const std::u16string gl = get(u"use_opengl_for_2d");
  EXPECT_EQ(set(u"autostart_onload_animations", u"0"), 10);
  EXPECT_EQ(get(u"autostart_onload_animations"), u"0");
  EXPECT_EQ(get(u"use_opengl_for_2d"), gl);
  for (const char16_t* key : {u"display_rule", u"image_resolution", u"no_such_key", u""})
    EXPECT_EQ(get(key), u"<-1>") << STR_U16ToUtf8(key);

  auto store = [](const std::u16string& name, const std::u16string& text) {
    ScriptCall c(EngMethodSetValue, 0);
    c.B(name).R(text);
    return Send(c);
  };
  auto read = [](const std::u16string& name) {
    ScriptCall c(EngMethodGetValue, 0);
    c.B(name);
    return Send(c) == 10 ? c.RText() : u"<-1>";
  };
  EXPECT_EQ(store(u"qorcompose_10", u"ten"), 10);
  EXPECT_EQ(store(u"QorCompose_1", u"one"), 10);
  EXPECT_EQ(store(u"slot_qorcompose_4_x", u"four"), 10);
  EXPECT_EQ(read(u"qorcompose_10"), u"ten");  // not slot 1
  EXPECT_EQ(read(u"qorcompose_1"), u"one");
  EXPECT_EQ(read(u"qorcompose_4"), u"four");
  EXPECT_EQ(read(u"qorcompose_7"), u"");
  EXPECT_EQ(store(u"qorcompose_1", u""), 10);
  EXPECT_EQ(read(u"qorcompose_1"), u"");
  EXPECT_EQ(store(u"no slot", u"x"), 10);
  EXPECT_EQ(store(u"", u"x"), -1);
  EXPECT_EQ(read(u"no slot"), u"<-1>");
  EXPECT_EQ(read(u""), u"<-1>");
}

TEST_F(DocumentMethods, RedliningSwitchesHidesAndTakesNotes) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  // On: the status header reports the redlining bit, and with the auto-hide
  // option the allowed redlining tools appear.
  ScriptCall on(EngMethodStartRedlining, doc);
  on.Header(32, 1);
  EXPECT_EQ(Send(on), 1);
  ASSERT_EQ(on.reply.size(), kEngHeaderSize);
  EXPECT_EQ(on.ReplyWord(24), EngKindHeader);
  EXPECT_EQ(on.ReplyWord(32), 0x101u);
  EXPECT_EQ(on.ReplyWord(56) & 0x3E00u, 0x3E00u & 0xC1D03E2Fu);
  on.Header(32, 0x101);
  EXPECT_EQ(Send(on), -1);  // already on
  ScriptCall notAllowed(EngMethodStartRedlining, doc);
  notAllowed.Header(32, 1).Header(48, 0x1);
  EXPECT_EQ(Send(notAllowed), -1);
  // Off while Circle is current: Hand takes its place.
  ScriptCall off(EngMethodStopRedlining, doc);
  off.Header(32, 0x100 | 0x40000);
  EXPECT_EQ(Send(off), 1);
  EXPECT_EQ(off.ReplyWord(32), 0x1u);
  off.Header(32, 1);
  EXPECT_EQ(Send(off), -1);

  ScriptCall hide(EngMethodHideRedlining, doc);
  hide.I32(kEngFieldR, 1);
  EXPECT_EQ(Send(hide), 10);
  EXPECT_EQ(Send(hide), -1);  // unchanged
  hide.I32(kEngFieldR, 0);
  EXPECT_EQ(Send(hide), 10);

  // A note: a text object in a new redlining layer.
  const std::u16string title = u"Check", text = u"the bolt";
  std::vector<uint8_t> note(kEngNoteMinSize + 2 * text.size(), 0);
  EngRequestHeader h = ENG_DefaultHeader();
  h.controlWindow = 0x7001;
  h.client = Rect{0, 0, 300, 400};
  h.kind = EngKindNote;
  h.recordSize = uint32_t(note.size());
  h.docWindow = doc;
  ENG_EncodeHeader(h, note.data());
  ENG_PutText(note.data() + 72, 256, title.c_str());
  for (int32_t i = 0; i < 4; ++i) ENG_PutI32(note.data() + 584 + 4 * i, std::array<int32_t, 4>{50, 60, 90, 200}[i]);
  for (size_t i = 0; i < text.size(); ++i) ENG_PutU16(note.data() + kEngNoteHeadSize + 2 * i, text[i]);
  EXPECT_EQ(SendRequest(EngMsgStoreNote, note, nullptr), -1);
  EXPECT_EQ(Int(doc, EngMethodGetLayerCount), 5);
  EXPECT_EQ(Int(doc, EngMethodGetLayerVisibility, u"__Redlining__"), 1 << 16 | 1);
  Close(doc);
}

TEST_F(DocumentMethods, TheRedliningStoresMethodsFailWithoutAStore) {
  const uint32_t doc = Open(Fixture("objects.cgm"));
  ASSERT_NE(doc, 0u) << Errors();
  const std::string dir = TempFolder();
  const std::u16string drawing = STR_Utf8ToU16(dir + "copy.cgm"), marks = STR_Utf8ToU16(dir + "copy_rl.qor");
  ScriptCall exportCall(EngMethodExportRedlining, doc);
  exportCall.A(drawing).R(marks);
  EXPECT_EQ(Send(exportCall), -1);
  struct stat st{};
  EXPECT_NE(stat((dir + "copy.cgm").c_str(), &st), 0) << "a half-done export left a file";
  ScriptCall url(EngMethodSetDocumentUrl, doc);
  url.R(u"http://example.org/pump.cgm");
  EXPECT_EQ(Send(url), -1);
  ScriptCall close(EngMethodCloseRedliningStore, doc);
  EXPECT_EQ(Send(close), -1);
  // An import answers 10 for a file scripts may read, imported or not; a
  // path outside the folders, or none, is refused.
  { std::ofstream(dir + "marks.qor") << "not a drawing"; }
  ScriptCall import(EngMethodImportRedlining, doc);
  import.R(STR_Utf8ToU16(dir + "marks.qor"));
  EXPECT_EQ(Send(import), 10);
  import.R(STR_Utf8ToU16(Fixture("objects.cgm")));
  EXPECT_EQ(Send(import), -1);
  import.R(u"");
  EXPECT_EQ(Send(import), -1);
  exportCall.A(STR_Utf8ToU16(Fixture("stolen.cgm")));
  EXPECT_EQ(Send(exportCall), -1);
  Close(doc);
}

}  // namespace
