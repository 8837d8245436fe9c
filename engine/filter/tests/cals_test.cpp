// CALS reader: Group 4 pages (the coded data cut out of a libtiff file)
// decoded pixel for pixel as netpbm decodes the same data, turned upright
// as the orientation says (references turned by netpbm's pamflip); the
// detection's keyword rules; headers refused with their statuses.
#include <gtest/gtest.h>

#include <string>

#include "engine/document/import/importlimits.h"
#include "engine/filter/cals/calsfilter.h"
#include "engine/filter/tests/rastertestutil.h"

namespace cals_test {

using rastertest::Bytes;

// Owns the map it decodes: the constructor runs the decoder and the destructor disposes of the
// result, so an object must not be copied. A refused file leaves its reason in status.
struct Decoded {
  PixMap pm = nullptr;
  double dpi = 0;
  int status = 0;
  explicit Decoded(const Bytes& b) { status = CALS_DecodePixmap(b.data(), int64_t(b.size()), &pm, &dpi); }
  ~Decoded() { PM_DisposePixMap(&pm); }
};

TEST(CalsReader, DecodesAndTurnsUpright) {
  struct Case {
    const char* file;
    const char* reference;
  } cases[] = {
      {"page.cal", "bw-g4.tif.ppm"},
      {"page-upper.cal", "bw-g4.tif.ppm"},
      {"page-090.cal", "page-090.cal.ppm"},
      {"page-180.cal", "page-180.cal.ppm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes b = rastertest::ReadData(c.file);
    // The type argument may be null when the caller wants just the yes or no; Detection passes a
    // real one.
    EXPECT_TRUE(CALS_IsCalsData(b.data(), int64_t(b.size()), nullptr));
    Decoded d(b);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(PM_GetPixelType(d.pm), kPixelTypeBilevel);
    EXPECT_EQ(d.dpi, 200);
    EXPECT_TRUE(rastertest::SamePixels(d.pm, rastertest::ReadPpm(c.reference)));
  }
}

// A header of the given records, blank-padded, then `data` bytes.
Bytes Cals(const std::vector<std::string>& records, size_t data = 16) {
  Bytes b;
  for (const std::string& r : records) {
    Bytes rec(r.begin(), r.end());
    // A record is exactly 128 bytes: shorter text is filled with blanks, longer text would be cut.
    rec.resize(128, ' ');
    b.insert(b.end(), rec.begin(), rec.end());
  }
  // The first resize fills the header area to 2048 bytes, room for 16 records, and the second adds
  // zero bytes as data. Four records take 512 bytes, so 1536 blanks follow them.
  b.resize(2048, ' ');
  b.resize(2048 + data, 0);
  return b;
}

std::vector<std::string> Good(const std::string& orient = "000,270",
                              const std::string& counts = "002480,003508",
                              const std::string& type = "1", const std::string& density = "0300") {
  // The defaults make a header that is accepted, so a test that changes one argument knows which
  // field caused the result.
  return {"rtype: " + type, "rorient: " + orient, "rpelcnt: " + counts, "rdensty: " + density};
}

TEST(CalsReader, HeaderValues) {
  CalsHeader h;
  const Bytes b = Cals(Good());
  CALS_ParseHeader(b.data(), &h);
  EXPECT_EQ(h.pixelsPerLine, 2480);
  EXPECT_EQ(h.lines, 3508);
  EXPECT_EQ(h.density, 300);  // 2480 x 3508 at 300 dpi: 209.97 x 297.01 mm
  EXPECT_EQ(h.pathDirection, 0);
  EXPECT_EQ(h.lineDirection, 270);
  // A pair without a comma leaves both fields as they were.
  const Bytes noComma = Cals({"rorient: 090 270", "rpelcnt: 10"});
  // The same h is parsed again. It held 2480 pixels per line, so the 0 expected below shows that
  // counts do not carry over from an earlier parse.
  CALS_ParseHeader(noComma.data(), &h);
  EXPECT_EQ(h.pathDirection, 0);
  EXPECT_EQ(h.lineDirection, 270);
  EXPECT_EQ(h.pixelsPerLine, 0);
  // Turned by 90 degrees: width and height exchanged.
  Decoded turned(Cals(Good("090,270", "000040,000010", "1", "0200")));
  ASSERT_EQ(turned.status, 0);
  Rect r{};
  PM_GetBounds(turned.pm, &r);
  // The header gives 40 pixels per line and 10 lines; a path direction of 90 makes that 10 wide
  // and 40 high.
  EXPECT_EQ(r.right - r.left, 10);
  EXPECT_EQ(r.bottom - r.top, 40);
}

TEST(CalsReader, Detection) {
  // Blank records are passed over, but a malformed record or a 32-character keyword makes the
  // answer no, even though the missing keywords follow it. A header with no data byte after it is
  // also turned down.
  struct Case {
    const char* what;
    Bytes file;
    bool cals;
  } cases[] = {
      {"four keywords", Cals(Good()), true},
      {"upper case", Cals({"RTYPE: 1", "RORIENT: 000,270", "RPELCNT: 1,1", "RDENSTY: 200"}), true},
      {"empty records between", Cals({"rtype: 1", " ", "rorient: 0,270", "", "rpelcnt: 1,1", "rdensty: 1"}), true},
      {"exactly 2,048 bytes", Cals(Good(), 0), false},
      {"one keyword missing", Cals({"rtype: 1", "rorient: 0,270", "rpelcnt: 1,1"}), false},
      {"after a malformed record", Cals({"rtype: 1", "rorient: 0,270", "bad record", "rpelcnt: 1,1", "rdensty: 1"}), false},
      {"no blank after the colon", Cals({"rtype:1", "rorient: 0,270", "rpelcnt: 1,1", "rdensty: 1"}), false},
      {"keyword of 32 characters", Cals({std::string(32, 'k') + ": x", "rtype: 1", "rorient: 0,270", "rpelcnt: 1,1", "rdensty: 1"}), false},
  };
  for (const Case& c : cases) {
    int type = 0;
    EXPECT_EQ(CALS_IsCalsData(c.file.data(), int64_t(c.file.size()), &type), c.cals) << c.what;
    // The type is written on a match and stays 0 otherwise.
    EXPECT_EQ(type, c.cals ? kFileTypeCals : 0) << c.what;
  }
}

TEST(CalsReader, BadHeadersRefused) {
  // The count of 40000 is refused because it exceeds 32767, the largest signed 16-bit value.
  struct Case {
    const char* what;
    Bytes file;
    int status;
  } cases[] = {
      {"raster type 2", Cals(Good("000,270", "10,10", "2")), -127},
      {"no density", Cals(Good("000,270", "10,10", "1", "0")), 129},
      {"no counts", Cals({"rtype: 1", "rorient: 000,270", "rdensty: 200"}), 129},
      {"path direction 45", Cals(Good("045,270", "10,10")), 129},
      {"line direction 180", Cals(Good("000,180", "10,10")), 129},
      {"count above 16 bits", Cals(Good("000,270", "40000,10")), 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened before the decode so that IMP_Usage counts for this case alone; 0 pixels at the end
    // means the header was refused before the map was charged.
    ImportScope scope(u"bad.cal", int64_t(c.file.size()));
    Decoded d(c.file);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.pm, nullptr);
    EXPECT_EQ(IMP_Usage().pixels, 0);
  }
}

}  // namespace cals_test
