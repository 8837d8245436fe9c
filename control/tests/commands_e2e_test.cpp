// The main engine commands against the real engine program, on a drawing
// of named objects in layers.
#include <gtest/gtest.h>

#include <string>

#include "control/engcmds.h"
#include "control/tests/enginefixture.h"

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
  EXPECT_EQ(EngCmd_ChooseLink(conn, u"bolt"), 1);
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
