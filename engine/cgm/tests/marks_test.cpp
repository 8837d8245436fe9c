// Marks smaller than a device pixel still show when drawn: dot markers of
// a size below a pixel, zero-length polylines and polylines
// shorter than a pixel with a pen of some width, and tiny filled circles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/tests/cgmdocfixture.h"
#include "engine/cgm/tests/cgmrender.h"

namespace {

std::vector<uint8_t> Picture(const std::string& body) {
  const std::string text =
      "BEGMF \"t\"; MFVERSION 3; VDCTYPE REAL; COLRVALUEEXT 0 0 0 255 255 255; BEGPIC \"p\"; "
      "SCALEMODE METRIC 1.0; COLRMODE DIRECT; LINEWIDTHMODE ABS; MARKERSIZEMODE ABS; "
      "VDCEXT (0,0) (100,100); BEGPICBODY; LINECOLR 0 0 0; MARKERCOLR 0 0 0; " +
      body + " ENDPIC; ENDMF;";
  return std::vector<uint8_t>(text.begin(), text.end());
}

using CgmMarks = CgmDocumentTest;

// At one pixel per millimetre every mark covers less than a pixel centre's
// worth of area; each still leaves a dark pixel where it lies.
TEST_F(CgmMarks, MarksSmallerThanAPixelShow) {
  struct Case {
    const char* what;
    const char* body;
  } cases[] = {
      {"dot marker", "MARKERTYPE 1; MARKERSIZE 1.0; MARKER (50.4,50.4);"},
      {"zero-length polyline", "LINEWIDTH 0.6; LINE (50.4,50.4) (50.4,50.4);"},
      {"polyline shorter than a pixel", "LINEWIDTH 2.3; LINE (50.2,50.4) (50.4,50.4);"},
      {"small plus marker", "MARKERTYPE 2; MARKERSIZE 0.4; MARKER (50.4,50.4);"},
      {"small filled circle", "INTSTYLE SOLID; FILLCOLR 0 0 0; CIRCLE (50.4,50.4) 0.2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRef w = Open();
    ASSERT_EQ(ReadCgmInto(w, Picture(c.body), kCgmEncodingClearText).faulty, 0);
    CgmRendered picture(w);
    EXPECT_GE(picture.count(0x000000, 48, 48, 53, 53), 1);
    EXPECT_EQ(picture.count(0x000000, 0, 0, 100, 100), picture.count(0x000000, 48, 48, 53, 53))
        << "nothing elsewhere";
    CloseDocumentWindow(w);
  }
}

}  // namespace
