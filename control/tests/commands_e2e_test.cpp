// The main engine commands against the real engine program, on a drawing
// of named objects in layers.
#include <gtest/gtest.h>

#include <string>

#include "control/client/engcmds.h"
#include "control/tests/enginefixture.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"

namespace commands_e2e_test {

using Text = std::u16string;

Text ObjectsDrawing() {
  std::string path = QOR_SOURCE_ROOT;
  path += "/engine/frontend/tests/data/objects.cgm";
  return Text(path.begin(), path.end());
}

TEST_F(ControlTest, MainCommandsAgainstTheEngine) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  EXPECT_FALSE(EngCmd_CloseFile(conn));  // nothing open yet
  EXPECT_EQ(EngCmd_UpdateView(conn, Rect{0, 0, 300, 400}), 0);
  const Text drawing = ObjectsDrawing();
  ASSERT_GE(EngCmd_OpenLink(conn, drawing.c_str()), 0);
  ASSERT_NE(conn->docWindow, 0u);

  // The view: extent, offset, a move kept by the engine, the zoom percent.
  float w = 0, h = 0;
  ASSERT_EQ(EngCmd_GetExtent(conn, &w, &h), 0);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  float x = 0, y = 0, scale = 0;
  ASSERT_EQ(EngCmd_GetViewOffset(conn, &x, &y, &scale), 0);
  EXPECT_GT(scale, 0);
  EXPECT_EQ(EngCmd_SetViewOffset(conn, x + 5, -1e31f, -1e31f), 0);
  float x2 = 0;
  ASSERT_EQ(EngCmd_GetViewOffset(conn, &x2, nullptr, nullptr), 0);
  EXPECT_NEAR(x2, x + 5, 0.01);
  EXPECT_GT(EngCmd_GetViewSize(conn), 0);
  EXPECT_EQ(EngCmd_UpdateView(conn, Rect{0, 0, 320, 400}), 0);
  EXPECT_EQ(EngCmd_ShowObjects(conn, 2), 0);

  // The document and its objects.
  Text t;
  ASSERT_TRUE(EngCmd_GetMetafileID(conn, &t));
  EXPECT_EQ(t, u"objects");
  EXPECT_EQ(EngCmd_GetMetafileVersion(conn), 4);
  ASSERT_TRUE(EngCmd_GetObjectName(conn, u"id(bolt)", &t));
  EXPECT_EQ(t, u"Bolt M8");
  ASSERT_TRUE(EngCmd_GetParent(conn, u"nut", &t));
  EXPECT_EQ(t, u"assembly");
  EXPECT_EQ(EngCmd_GetChildCount(conn, u"assembly"), 2);
  ASSERT_TRUE(EngCmd_GetObjectType(conn, u"nut", &t));
  EXPECT_EQ(t, u"grobject");
  ASSERT_TRUE(EngCmd_GetAttrValue(conn, u"bolt", u"length", &t));
  EXPECT_EQ(t, u"2.5000");
  EXPECT_EQ(EngCmd_GetIntegerAttrValue(conn, u"bolt", u"weight"), 12);
  EXPECT_TRUE(EngCmd_SetIntegerAttrValue(conn, u"bolt", u"weight", 40));
  EXPECT_EQ(EngCmd_GetIntegerAttrValue(conn, u"bolt", u"weight"), 40);
  EXPECT_EQ(EngCmd_CountLinks(conn, u"bolt"), 1);
  ASSERT_TRUE(EngCmd_GetLinkByIndex(conn, u"bolt", 1, &t));
  EXPECT_EQ(t, u"#id(nut)");
  // The link menu: past its title and separator to the one link.
  PW_SetIdleProc([] { PW_InjectKey(PVK_ESCAPE); });
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_RETURN);
  EXPECT_EQ(EngCmd_ChooseLink(conn, u"bolt"), 1);
  PW_SetIdleProc(nullptr);
  EXPECT_TRUE(EngCmd_HighlightObject(conn, u"bolt", 18, EngColor{255, 0, 0}));
  EXPECT_GT(EngCmd_GetObjectCount(conn), 0);
  EXPECT_GE(EngCmd_GetAllObjectCount(conn), EngCmd_GetObjectCount(conn));

  // Layers: counted, named, hidden and shown again.
  EXPECT_EQ(EngCmd_GetLayerCount(conn), 4);
  ASSERT_TRUE(EngCmd_GetLayerName(conn, 2, &t));
  EXPECT_EQ(t, u"Parts");
  bool visible = false, hasObjects = false;
  ASSERT_TRUE(EngCmd_GetLayerVisibility(conn, u"Parts", &visible, &hasObjects));
  EXPECT_TRUE(visible);
  EXPECT_TRUE(hasObjects);
  EXPECT_TRUE(EngCmd_SetLayerVisibility(conn, u"Parts", false));
  ASSERT_TRUE(EngCmd_GetLayerVisibility(conn, u"Parts", &visible, &hasObjects));
  EXPECT_FALSE(visible);
  EXPECT_FALSE(EngCmd_SetLayerVisibility(conn, u"Nowhere", true));

  // The DOM: names of nodes, and a node's children as a list.
  ASSERT_TRUE(EngCmd_NodeName(conn, u"L_parts", &t));
  EXPECT_EQ(t, u"layer");
  EngStringList children;
  EXPECT_EQ(EngCmd_ChildNodes(conn, u"assembly", &children), 2);
  EXPECT_EQ(children.size(), 2u);

  // Unassigned methods fail; preferences round trip.
  EXPECT_FALSE(EngCmd_SetNodeValue(conn, u"nut", u"x"));
  EXPECT_TRUE(EngCmd_SetPreference(conn, u"anti_aliasing", u"1"));
  ASSERT_TRUE(EngCmd_GetPreference(conn, u"anti_aliasing", &t));
  EXPECT_EQ(t, u"1");

  EXPECT_EQ(EngCmd_ReloadPicture(conn), 0);
  EXPECT_NE(conn->docWindow, 0u);
  EXPECT_TRUE(EngCmd_CloseFile(conn));
  EXPECT_EQ(conn->docWindow, 0u);
  EXPECT_FALSE(EngCmd_GetObjectName(conn, u"id(bolt)", &t));  // no document: fails
  EngCloseConnection(conn);
}

}  // namespace commands_e2e_test

namespace commands_e2e_test {

// The DOM, texts and redlining commands against the engine: what one
// command writes, another reads back.
TEST_F(ControlTest, DomTextAndRedliningCommandsAgainstTheEngine) {
  EngConnection* conn = Open();
  ASSERT_NE(conn, nullptr);
  EngCmd_UpdateView(conn, Rect{0, 0, 300, 400});
  const Text drawing = ObjectsDrawing();
  ASSERT_GE(EngCmd_OpenLink(conn, drawing.c_str()), 0);
  Text t;

  // Attributes in a namespace, written and read by node, namespace, name.
  EXPECT_TRUE(EngCmd_SetAttributeNS(conn, u"bolt", u"urn:parts", u"p:grade", u"8.8"));
  ASSERT_TRUE(EngCmd_GetAttributeNS(conn, u"bolt", u"urn:parts", u"grade", &t));
  EXPECT_EQ(t, u"8.8");
  EXPECT_FALSE(EngCmd_SetAttributeNS(conn, u"bolt", u"urn:parts", u"grade", u"10.9"));

  // Lists both ways: values, names, attributes.
  EngStringList values;
  EXPECT_EQ(EngCmd_GetAppStructureAttr(conn, u"bolt", u"screentip", &values), 1);
  EXPECT_EQ(values, EngStringList{u"A bolt of steel"});
  // A link is three values: they all go with the request, and the
  // engine keeps the link in its canonical form.
  const EngStringList link = {u"#id(washer)", u"the washer", u"_blank"};
  EXPECT_GE(EngCmd_SetAppStructureAttr(conn, u"bolt", u"linkuri", &link), 0);
  EXPECT_EQ(EngCmd_CountLinks(conn, u"bolt"), 1);
  ASSERT_TRUE(EngCmd_GetLinkByIndex(conn, u"bolt", 1, &t));
  EXPECT_EQ(t, u"#pictseqno(1,_blank).id(washer)");
  EngStringList named;
  EXPECT_EQ(EngCmd_GetAppStructuresByName(conn, u"Nut", &named), 1);
  EXPECT_EQ(named, EngStringList{u"nut"});
  EngStringList first;
  EXPECT_GE(EngCmd_AttributeCount(conn, u"bolt"), 3);
  EXPECT_EQ(EngCmd_AttributeItem(conn, u"bolt", 0, &first), 1);
  EXPECT_EQ(first, EngStringList{u"apsid"});
  EXPECT_GT(EngCmd_RemoveAppStructureAttr(conn, u"bolt", u"screentip"), 0);

  // Style properties of a node, and a highlight of a list of nodes.
  EXPECT_GT(EngCmd_SetStyleProperty(conn, u"nut", u"fill-color", u"#FF0000"), 0);
  // The engine keeps no readable style values: an empty answer.
  EXPECT_TRUE(EngCmd_GetStyleProperty(conn, u"nut", u"fill-color", &t));
  const EngStringList both = {u"nut", u"washer"};
  EngCmd_Highlight(conn, u"", &both, u"newHighlight");
  EXPECT_TRUE(EngCmd_GetRootObject(conn, &t));  // the engine still serves

  // Texts made and deleted; tips set and read.
  ASSERT_TRUE(EngCmd_CreateText(conn, 10, 10, u"Note", u"Arial", 12, 0, 0, u"id(note9)", &t));
  EXPECT_EQ(t, u"note9");
  ASSERT_TRUE(EngCmd_NodeName(conn, u"note9", &t));
  EXPECT_EQ(t, u"grobject");
  EXPECT_TRUE(EngCmd_DeleteObjectById(conn, u"note9"));
  EXPECT_FALSE(EngCmd_NodeName(conn, u"note9", &t) && !t.empty());
  EXPECT_TRUE(EngCmd_SetObjectTip(conn, u"nut", u"A nut"));
  ASSERT_TRUE(EngCmd_GetObjectTip(conn, u"nut", 0, &t));
  EXPECT_EQ(t, u"A nut");

  // Redlining on and off: the active tool follows the engine's state.
  EXPECT_TRUE(EngCmd_StartRedlining(conn, 0));
  EXPECT_TRUE(conn->activeTool & kToolRedliningOn);
  EXPECT_TRUE(EngCmd_StopRedlining(conn));
  EXPECT_FALSE(conn->activeTool & kToolRedliningOn);
  EXPECT_EQ(EngCmd_CountAnimations(conn), 0);
  EngCloseConnection(conn);
}

}  // namespace commands_e2e_test
