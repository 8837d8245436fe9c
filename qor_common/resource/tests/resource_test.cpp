// Tests of the string table, the status-to-message rule and the image
// resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_common/resource/osembedded.h"
#include "qor_common/resource/osresource.h"

namespace {

// Checks string resources, error messages and embedded images against values written out in the
// tests. Text tests go through two helpers that call the loader on a garbage-filled stack buffer
// and hand back a string plus the status, so one call yields both things to compare. Table-driven
// tests walk local case arrays and stream the failing id, code or line into the message. Image
// tests compare pointers as well as pixels, because loaders are expected to hand out shared images
// rather than fresh copies.
std::u16string Load(int32_t id, int* status = nullptr) {
  char16_t buffer[kStringResourceChars];
  std::memset(buffer, 0x55, sizeof buffer);  // garbage: an empty result must be written
  int s = OS_LoadStringResource(buffer, id);
  if (status) *status = s;
  // The conversion to a string stops at the first zero unit. The fill leaves units of 0x5555 and
  // no zero, so a loader that wrote no terminator would make this read run off the buffer.
  return buffer;
}

// Unlike in Load, status is written unconditionally here and must not be null.
std::u16string ErrorText(int code, int* status) {
  char16_t buffer[kStringResourceChars];
  std::memset(buffer, 0x55, sizeof buffer);
  *status = OS_GetErrorText(buffer, code);
  return buffer;
}

TEST(StringTable, EveryEntryParsesLoadsAndFits) {
  EXPECT_EQ(OS_StringTableBadLine(), 0);
  int32_t count = OS_CountStringResources();
  // The loop below proves nothing on an empty table, so a low count ends the test here.
  ASSERT_GT(count, 150);
  // Starting at 0 also requires the first id to be positive.
  int32_t previous = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = OS_GetStringResourceId(i);
    EXPECT_GT(id, previous) << "ids ascend and are unique";
    previous = id;
    int status = -1;
    std::u16string text = Load(id, &status);
    EXPECT_EQ(status, 0) << id;
    EXPECT_FALSE(text.empty()) << id;
    // The size leaves out the terminator, so the longest text allowed is 255 units, or 256 with
    // its zero.
    EXPECT_LT(text.size(), 256u) << id;
  }
}

// Every id that the rest of the system names, loaded from the built table.
TEST(StringTable, IdsNamedBySystemAreAllPresent) {
  std::vector<int32_t> ids = {2048, 2051, 2148, 2160, 2161, 2169, 2540, 2541, 10010, 10011,
                              10030, 10031, 10053};
  for (int32_t id = 10060; id <= 10065; ++id) ids.push_back(id);
  // These are the ids of negative statuses: status -50 has its text at 10500 + 50 = 10550.
  for (int code : {1, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 30, 31, 32,
                   33, 34, 35, 36, 37, 38, 39, 50, 55, 60, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
                   75, 76, 77, 78, 127})
    ids.push_back(10500 + code);
  // Positive codes are offset from 9000 instead, so code 140 has its text at 9140.
  for (int code : {140, 142, 143, 192, 196, 199, 200, 201, 202, 205, 206, 207, 208, 209, 210,
                   211, 212, 213, 214, 215, 216, 217})
    ids.push_back(9000 + code);
  for (int32_t id = 9700; id <= 9710; ++id) ids.push_back(id);
  for (int32_t id = 15513; id <= 15532; ++id) ids.push_back(id);
  for (int32_t id : {15535, 15536, 15537, 15538, 15539, 15540, 15541, 15542, 15543, 15544, 15546})
    ids.push_back(id);
  // Covers 16473 to 16508.
  for (int32_t n = 1; n <= 36; ++n) ids.push_back(16472 + n);
  for (int32_t id : ids) {
    int status = -1;
    // The text is dropped, since only the status tells whether the id exists.
    Load(id, &status);
    EXPECT_EQ(status, 0) << "string " << id << " is missing";
  }
}

// Blanks may stand before the id and after the closing quote, but at least one must separate the
// id from the opening quote. The largest id is 2147483647, the top of int32_t; one more has to be
// refused rather than wrap to a negative id.
TEST(StringTable, LinesGoodAndBad) {
  struct Case {
    const char* line;
    bool good;
    int32_t id;
    const char* text;
  } cases[] = {
      {"12 \"plain\"", true, 12, "plain"},
      {"  7\t\"tab before\"  \t", true, 7, "tab before"},
      {"3 \"\"", true, 3, ""},
      {"4 \"a\\\"b\\\\c\\nd\\te\\rf\"", true, 4, "a\"b\\c\nd\te\rf"},
      {"5 \"ends in an escape\\\\\"", true, 5, "ends in an escape\\"},
      {"6 \"\\\"\"", true, 6, "\""},
      {"2147483647 \"top\"", true, 2147483647, "top"},
      {"2147483648 \"too big\"", false, 0, ""},
      {"8 \"a\"b\"", false, 0, ""},          // a quote not escaped inside
      {"8 \"a\"\"", false, 0, ""},
      {"8 \"bad \\q escape\"", false, 0, ""},
      {"8 \"lone at the end\\\"", false, 0, ""},  // the last quote is escaped: no close
      {"8 \"text\" more", false, 0, ""},
      {"8\"no gap\"", false, 0, ""},
      {"x \"no id\"", false, 0, ""},
      {"8 unquoted", false, 0, ""},
      {"8 \"", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    int32_t id = -1;
    std::string text;
    EXPECT_EQ(OS_ParseStringTableLine(c.line, std::strlen(c.line), &id, &text), c.good) << c.line;
    // For refused lines the id and text in the case are fillers and are not compared.
    if (!c.good) continue;
    EXPECT_EQ(id, c.id) << c.line;
    EXPECT_EQ(text, c.text) << c.line;
  }
}

TEST(StringTable, TextsAndMissingIds) {
  struct Case {
    int32_t id;
    std::u16string text;
    int status;
  } cases[] = {
      {10010, u"Tarnwick QorView - 7.3", 0},
      {2051, u" Copy", 0},             // leading blank kept
      {9207, u"File not imported. Check HnToQor.log file for details. ", 0},  // trailing blank kept
      {10060, u"\n\nThe expression '%ls' is invalid!", 0},
      {16507, u"Skipped element (Class, No., Size, Count):", 0},
      {16465, u"", kErrResource},  // the default BOM list name is not an engine string
      {4074, u"Pause ", 0},            // the pause-step prefix: trailing blank kept
      {4075, u"", kErrResource},
      {0, u"", kErrResource},
      {-1, u"", kErrResource},
  };
  for (const Case& c : cases) {
    int status = 99;
    // Load must run before the next line, because it sets the status checked there.
    EXPECT_EQ(Load(c.id, &status), c.text) << c.id;
    EXPECT_EQ(status, c.status) << c.id;
  }
}

// Zero and negative codes map to 10500 minus the code, so -127 gives 10627; the positive codes map
// to 9000 plus the code, so 702 gives 9702. The id is computed even when the table has no such
// string: -2 gives 10502, and only fetching the text reports kErrResource.
TEST(ErrorText, StatusesBecomeMessages) {
  struct Case {
    int code;
    int32_t id;
    std::u16string text;
    int status;
  } cases[] = {
      {-50, 10550, u"The memory is full.\nPlease close some windows or allocate more memory!", 0},
      {0, 10500, u"", kErrResource},
      {-2, 10502, u"", kErrResource},
      {-127, 10627, u"An unknown problem has occured.", 0},
      {-67, 10567, u"A problem with a font has occured.", 0},
      {140, 9140,
       u"This file has been written in an QorDraw format which I can not read.\nPresumably you "
       u"will be able to open this file with a newer version of QorDraw.",
       0},
      {702, 9702, u"Animation: Wrong attribute type.", 0},
      {-16, 10516, u"The file '%ls' can not be found.", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OS_ErrorTextId(c.code), c.id) << c.code;
    int status = 99;
    EXPECT_EQ(ErrorText(c.code, &status), c.text) << c.code;
    EXPECT_EQ(status, c.status) << c.code;
  }
  int status = 0;
  EXPECT_NE(ErrorText(206, &status).find(u"hnGlue10.dll"), std::u16string::npos);
  EXPECT_EQ(status, 0);
}

TEST(Embedded, TableIsSortedAndSearchable) {
  ASSERT_GT(kResEmbeddedFileCount, 0u);
  // Strictly less rules out duplicate names as well as disorder, which is why the lookup below can
  // demand the address of the very same entry.
  for (size_t i = 1; i < kResEmbeddedFileCount; ++i)
    EXPECT_LT(std::strcmp(kResEmbeddedFiles[i - 1].name, kResEmbeddedFiles[i].name), 0);
  for (size_t i = 0; i < kResEmbeddedFileCount; ++i) {
    EXPECT_EQ(RES_FindEmbedded(kResEmbeddedFiles[i].name), &kResEmbeddedFiles[i]);
    // A zero byte follows the data of each entry and is not counted in its size.
    EXPECT_EQ(kResEmbeddedFiles[i].data[kResEmbeddedFiles[i].size], 0);
  }
  EXPECT_EQ(RES_FindEmbedded("strings"), nullptr);
  EXPECT_EQ(RES_FindEmbedded(nullptr), nullptr);
}

TEST(Icons, SystemIconsByIdAndSharedImages) {
  const OSImage *question, *error, *warning, *info3, *info5, *info10;
  // The pointers start uninitialized, so each load is an ASSERT: a failure ends the test before
  // any of them is compared or followed.
  ASSERT_EQ(OS_LoadIconResource(&question, 1), 0);
  ASSERT_EQ(OS_LoadIconResource(&error, 2), 0);
  ASSERT_EQ(OS_LoadIconResource(&info3, 3), 0);
  ASSERT_EQ(OS_LoadIconResource(&warning, 4), 0);
  ASSERT_EQ(OS_LoadIconResource(&info5, 5), 0);
  ASSERT_EQ(OS_LoadIconResource(&info10, 10), 0);
  EXPECT_EQ(info3, info5);  // any other small id is the information icon
  EXPECT_EQ(info3, info10);
  EXPECT_NE(question, info3);
  EXPECT_NE(error, warning);
  // info5 and info10 are left out because they were just shown to be the same image as info3.
  for (const OSImage* image : {question, error, warning, info3}) {
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
  }
  // Pixels are blue, green, red, alpha: the warning triangle is yellow.
  const uint8_t* px = warning->pixels + (24 * 32 + 6) * 4;
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 200);
  EXPECT_EQ(px[2], 250);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(warning->pixels[3], 0);  // the corner is transparent
}

TEST(Icons, NumberedIconsAndPictures) {
  const OSImage* image = nullptr;
  ASSERT_EQ(OS_LoadIconResource(&image, 1063), 0);
  EXPECT_EQ(image->width, 16);
  const OSImage* small = nullptr;
  ASSERT_EQ(OS_LoadSIconResource(&small, 1063), 0);
  // Both loaders must give the same object for 1063, not merely equal pixels.
  EXPECT_EQ(small, image);
  ASSERT_EQ(OS_LoadSIconResource(&small, 1064), 0);
  EXPECT_NE(small, image);

  // Starts out non-null, so that finding nullptr afterwards proves the failed call cleared it. It
  // is set again before the next loader for the same reason.
  const OSImage* missing = image;
  EXPECT_EQ(OS_LoadIconResource(&missing, 1065), kErrResource);
  EXPECT_EQ(missing, nullptr);
  missing = image;
  // Id 2 does load through OS_LoadIconResource, so the two loaders differ for small ids.
  EXPECT_EQ(OS_LoadSIconResource(&missing, 2), kErrResource);  // no system icons here
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(OS_LoadPictureResource(&missing, 1063), kErrResource);  // icons are not bitmaps
  // The id would fail here too, as the line above shows, so getting kErrRefused means the null
  // output is reported ahead of the unusable id.
  EXPECT_EQ(OS_LoadPictureResource(nullptr, 1063), kErrRefused);
}

}  // namespace
