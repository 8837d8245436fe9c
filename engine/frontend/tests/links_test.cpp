// Links through the real engine: a control opens a drawing with a WebCGM
// fragment (method 2) and the view goes to the object the fragment names;
// a fragment alone moves the view of the control's document; a link of a
// scheme that is not allowed opens nothing.
#include <cmath>

#include "engine/frontend/tests/scriptengine.h"

namespace links_test {

// The zoom at which the nut and its margin fill the client's height.
constexpr float kNutZoom = 299 / (20.2f * 1.1f);

class LinkMethods : public ScriptEngineTest {
 protected:
  float Zoom(uint32_t doc) {
    ScriptCall view(EngMethodGetViewOffset, doc);
    EXPECT_EQ(Send(view), 10);
    return view.RFloat(kEngFieldR + 8);
  }
};

TEST_F(LinkMethods, FragmentsChooseTheView) {
  const uint32_t whole = Open(Fixture("objects.cgm"));
  ASSERT_NE(whole, 0u) << Errors();
  const float wholeZoom = Zoom(whole);
  Close(whole);

  // The nut's 20 x 20 mm (and the half of its pen around them), with a
  // margin of a twentieth of that on every side, fill the 300 pixels of
  // the client's height (the first to the last: 299 pixels apart).
  const uint32_t doc = Open(Fixture("objects.cgm") + "#id(nut)");
  ASSERT_NE(doc, 0u) << Errors();
  const float nutZoom = Zoom(doc);
  EXPECT_GT(nutZoom, wholeZoom * 2);
  EXPECT_NEAR(nutZoom, kNutZoom, 0.2f);

  // A fragment alone stays in the control's document: the whole drawing.
  ScriptCall extent(EngMethodOpenLink, doc);
  extent.R(u"#id(nut,full)");
  EXPECT_EQ(Send(extent), 10);
  EXPECT_NEAR(Zoom(doc), wholeZoom, wholeZoom * 0.05f);
  ScriptCall back(EngMethodOpenLink, doc);
  back.R(u"#name(Nut)");
  EXPECT_EQ(Send(back), 10);
  EXPECT_FLOAT_EQ(Zoom(doc), nutZoom);
  Close(doc);
}

TEST_F(LinkMethods, LinksOfOtherSchemesOpenNothing) {
  for (const char16_t* link : {u"javascript:alert(1)", u"#id(nut)"}) {
    ScriptCall c(EngMethodOpenLink, 0);
    c.R(link);
    EXPECT_EQ(Send(c), -1);
  }
}

}  // namespace links_test

#include "engine/frontend/felinks.h"
#include "qor_common/memory/osmemhandles.h"

namespace links_test {

// A WebCGM link's destination and behaviour as the CGM reader hands them up.
TEST(CgmLinks, DestinationAndBehaviourBecomeTheStoredLink) {
  struct {
    const char16_t* destination;
    const char16_t* behaviour;
    const char16_t* stored;  // null: no link
  } const kCases[] = {
      {u"other.cgm#id(a)", u"_blank", u"other.cgm#pictseqno(1,_blank).id(a)"},
      {u"other.cgm#id(a)", u"", u"other.cgm#id(a)"},
      {u"#id(x,highlight)", u"", u"#id(x,full+newHighlight)"},  // the legacy word, converted
      {u"#name(qorvp_Top)", u"", u"#name(qorvp_Top)"},
      {u"page.html#top", u"main", u"page.html#top;T;main"},
      {u"", u"_blank", nullptr},
  };
  for (const auto& c : kCases) {
    Handle h = nullptr;
    const int status = FE_EncodeCgmLink(c.destination, c.behaviour, &h);
    if (!c.stored) {
      EXPECT_NE(status, 0);
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(SL_HandleData(h))), c.stored)
        << STR_U16ToUtf8(c.destination);
    SL_DisposeHandle(h);
  }
}

}  // namespace links_test

namespace links_test {

// A click on the bolt, whose link names the nut, brings the nut into view.
TEST_F(LinkMethods, ClickOnAHotspotFollowsItsLink) {
  // Opened on the bolt (the line from (10, 10) to (50, 10) mm): the line
  // runs through the middle of the 400 x 300 client.
  const uint32_t doc = Open(Fixture("objects.cgm") + "#id(bolt,zoom)");
  ASSERT_NE(doc, 0u) << Errors();
  const float boltZoom = Zoom(doc);
  auto click = [&](Point p) {
    EngRequestHeader h = ENG_DefaultHeader();
    h.controlWindow = 0x7001;
    h.client = Rect{0, 0, 300, 400};
    h.kind = EngKindInput;
    h.recordSize = kEngInputSize;
    h.docWindow = doc;
    h.toolOptions = 0;  // no tool: a click follows links
    std::vector<uint8_t> record(kEngInputSize, 0);
    ENG_EncodeHeader(h, record.data());
    ENG_PutI32(record.data() + 72, p.x);
    ENG_PutI32(record.data() + 76, p.y);
    return SendRequest(EngMsgClick, record, nullptr);
  };
  // The control reads what was hit from the channel memory's hit record.
  uint8_t* memory = OS_OpenSharedMemory(pid_);
  ASSERT_NE(memory, nullptr);
  uint8_t* hitArea = memory + kChannelHitRecordOffset;
  ENG_PutU32(hitArea, 0);
  EXPECT_EQ(click(Point{200, 20}), 0);  // above the bolt: nothing
  EXPECT_EQ(Zoom(doc), boltZoom);
  EXPECT_EQ(ENG_GetU32(hitArea), 0u) << "no hit record without a hit";
  EXPECT_EQ(click(Point{200, 150}), 12);
  // The followed link still leaves the bolt's hit record for the control's
  // events (read before a method reply block covers it).
  EngHitInfo hit{};
  EXPECT_EQ(ENG_DecodeHit(hitArea, kEngHitAreaSize, &hit), 1);
  EXPECT_EQ(std::u16string(hit.id), u"bolt");
  EXPECT_EQ(hit.linkCount, 1);
  OS_CloseSharedMemory();
  EXPECT_NEAR(Zoom(doc), kNutZoom, 0.2f);  // the nut fills the client's height
  Close(doc);
}

}  // namespace links_test
