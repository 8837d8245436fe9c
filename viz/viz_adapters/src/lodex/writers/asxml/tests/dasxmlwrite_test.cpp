// The Author State XML writer beyond the golden document: the old dialect,
// leaf props, the refused documents and items, and texts that would break
// the XML (every file checked with xmllint).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "testsupport/tstemp.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfauthorstate.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"

namespace dasxmlwrite_test {

// Builds small documents in memory, turns them into text with dasDocumentText and looks for the
// expected fragments. The Text helper also saves each accepted document to the fixture's temporary
// folder and runs xmllint over it, so a test fails on malformed XML even where its own fragments
// match, and also where xmllint is not installed. A refused document comes back as a marker that
// no real document can equal, since those start with the XML declaration.
class AsXml : public ::testing::Test {
 protected:
  AsXml() { dpgSetConsole(0); }
  // The document's text, which xmllint must accept.
  std::string Text(const dvfAsDocument& d) {
    std::string text;
    if (!dasDocumentText(d, &text)) return "<refused>";
    const std::string path = dir / "doc.hna";
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(std::system(("xmllint --noout --nonet " + path + " 2>/dev/null").c_str()), 0) << text;
    return text;
  }
  TS_TempDir dir{"asxml"};
};

TEST_F(AsXml, OldDialect) {
  dvfAsDocument d;
  d.fileType = 1;
  dvfAsItem set;
  set.type = DVF_AS_SET;
  dvfAsProp p;
  p.name = "arm";
  // The visibility flags say that a setting exists; the visible bits, left clear here, would say
  // that it is on. Both settings are therefore false.
  p.flags = DVF_AS_SELF_VISIBILITY | DVF_AS_CHILD_VISIBILITY | DVF_AS_POST_STEP |
            (uint32_t(DVF_AS_TRANSPARENT) << DVF_AS_SELF_RENDER_SHIFT);
  p.shapeSource = "arm.ol";
  dvfAsView v;
  v.name = "top";
  // The type is set without the perspective bit, which makes the view orthographic.
  v.flags = DVF_AS_VIEW_TYPE | DVF_AS_VIEW_PAN;
  v.pan[0] = 1;
  p.views.push_back(v);
  set.props.push_back(p);
  d.items.push_back(set);
  const std::string text = Text(d);
  EXPECT_NE(text.find("<hna xmlns:grp=\"http://schemas.qorview.org/hna/grp\" version=\"2.0\">"),
            std::string::npos) << text;
  EXPECT_NE(text.find("    <prop name=\"arm\">\n"), std::string::npos) << text;
  // Invisible self and children agree: the setting recurses.
  EXPECT_NE(text.find("<visible value=\"false\" recurse=\"true\" imode=\"poststep\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<style rendermode=\"transparent\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<shapesource url=\"arm.ol\"/>"), std::string::npos) << text;
  // The indent shows the nesting: item 2, prop 4, camera 6, pan 8 spaces.
  EXPECT_NE(text.find("<camera name=\"top\" type=\"orthographic\">\n"
                      "        <pan x=\"1.000000\" y=\"0.000000\"/>\n"
                      "      </camera>"),
            std::string::npos) << text;
}

TEST_F(AsXml, LeafPropsScalesAndOrientations) {
  dvfAsDocument d;
  d.fileType = 7;
  dvfAsItem movie;
  movie.type = DVF_AS_MOVIE;
  // With a name and no settings, this prop must be closed in its start tag.
  dvfAsProp leaf;
  leaf.name = "only a name";
  movie.props.push_back(leaf);
  dvfAsProp turned;
  turned.flags = DVF_AS_ORIENTATION | DVF_AS_SCALE | DVF_AS_CHILD_VISIBILITY;
  // The sine and cosine of 45 degrees, half the angle: a turn of 90 degrees about z.
  turned.orientation[2] = turned.orientation[3] = std::sqrt(0.5);
  // The other two factors keep their default of 1, so the scale is uneven and needs all three
  // attributes.
  turned.scale[2] = 3;
  movie.props.push_back(turned);
  d.items.push_back(movie);
  const std::string text = Text(d);
  EXPECT_NE(text.find("    <component name=\"only a name\"/>\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<orientation x=\"0.000000\" y=\"0.000000\" z=\"1.000000\" a=\"90.000000\"/>"),
            std::string::npos) << text;
  EXPECT_NE(text.find("<scale x=\"1.000000\" y=\"1.000000\" z=\"3.000000\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<visible child=\"false\"/>"), std::string::npos) << text;
}

TEST_F(AsXml, RefusedDocumentsAndItems) {
  // A new document has file type 0, which is refused.
  dvfAsDocument d;
  EXPECT_EQ(Text(d), "<refused>");
  EXPECT_EQ(dpgMessages.lastError, 11077);
  d.fileType = 3;
  dvfAsItem unset, unknown, take;
  unknown.type = 9;
  // Copies `take` before its type is set; the copy is dropped with its unknown parent in any case.
  unknown.children.push_back(take);
  take.type = DVF_AS_TAKE;
  take.flags = DVF_AS_ITEM_TIME;  // a take carries no time: reported, not written
  dvfAsScript empty;
  empty.id = "nothing";
  take.scripts.push_back(empty);
  d.items = {unset, unknown, take};
  const std::string text = Text(d);
  EXPECT_EQ(text.find("set"), std::string::npos) << text;
  // The take's only script has no body, so the item still closes in its start tag.
  EXPECT_NE(text.find("  <take/>\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("time"), std::string::npos) << text;
  EXPECT_EQ(text.find("script"), std::string::npos) << text;
  // The unset item raises 11075 first and the unknown one 11076; the warning about the take's time
  // must not replace that number.
  EXPECT_EQ(dpgMessages.lastError, 11076);

  // The zeroed entry has no document, which is checked before the null conversion is used.
  dvfAuthorState entry{};
  EXPECT_EQ(dasFileWrite(nullptr, nullptr, &entry, dir.c_str()), -1);
  EXPECT_EQ(dpgMessages.lastError, 11078);
}

TEST_F(AsXml, TextsThatWouldBreakTheFileAreEscaped) {
  // Makes the bytes below count as UTF-8, so that C3 A9 passes through while the lone FF becomes
  // '?'.
  dpgSetDataCharSet(DPG_CS_UTF8);
  dvfAsDocument d;
  d.fileType = 4;
  dvfAsItem scene;
  scene.type = DVF_AS_SCENE;
  scene.name = "a\"b'<c>&\x01\tend\xff\xc3\xa9";
  dvfAsScript s;
  // "]]>" may not stand in element content; escaping each '>' breaks it up.
  s.bodies.push_back({"", false, "if (a < b && c > d) {\n]]>\x02\n}"});
  scene.scripts.push_back(s);
  d.items.push_back(scene);
  const std::string text = Text(d);
  EXPECT_NE(text.find("name=\"a&quot;b'&lt;c&gt;&amp;?&#9;end?\xc3\xa9\""), std::string::npos) << text;
  EXPECT_NE(text.find("<body>if (a &lt; b &amp;&amp; c &gt; d) {<br/>]]&gt;?<br/>}</body>"), std::string::npos)
      << text;
}

}  // namespace dasxmlwrite_test
