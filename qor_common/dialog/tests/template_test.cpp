// Dialog templates: the text format, what it refuses, and every template
// of the resources loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qor_common/dialog/dialogtemplate.h"

namespace {

// Feeds small template texts to the parser and checks the filled structure, then checks that
// malformed texts are refused and that the stock templates load by id. Parse passes text and
// length to OSD_ParseTemplate; 0 means success throughout. No state is shared between the tests.
int Parse(const std::string& text, OSD_Template* t) {
  return OSD_ParseTemplate(text.data(), text.size(), t);
}

TEST(Templates, ReadsTheDialogAndItsControls) {
  OSD_Template t;
  // The text opens with a comment and an empty line, which must be skipped. The bytes c3 a9 are
  // UTF-8 and must come out as the single UTF-16 unit 00e9.
  ASSERT_EQ(Parse("# a comment\n\n"
                  "dialog 42 \"Cls\" 0x80C80000 \"Face\" 8 1 2 300 200 \"T\\\"itle\"\n"
                  "control \"Button\" 43 0x50010001 0 10 20 30 40 \"O\\\\K \xc3\xa9\"\n",
                  &t),
            0);
  EXPECT_EQ(t.id, 42);
  EXPECT_STREQ(t.tmpl.className, "Cls");
  EXPECT_EQ(t.tmpl.style, 0x80C80000u);
  EXPECT_STREQ(t.tmpl.fontFace, "Face");
  EXPECT_EQ(t.tmpl.cx, 300);
  EXPECT_EQ(std::u16string(t.tmpl.title), u"T\"itle");
  ASSERT_EQ(t.tmpl.itemCount, 1);
  EXPECT_EQ(t.tmpl.items[0].id, 43u);
  EXPECT_EQ(t.tmpl.items[0].cy, 40);
  EXPECT_EQ(std::u16string(t.tmpl.items[0].text), u"O\\K \u00e9");
}

TEST(Templates, RefusesLinesItCannotRead) {
  // Each entry breaks one rule, for example 70000 does not fit 16 bits, ff is not valid UTF-8 and
  // 99999999999 overflows 32 bits.
  const char* bad[] = {
      "",                                                                      // no dialog
      "control \"Button\" 1 0 0 0 0 1 1 \"x\"\n",                              // control first
      "dialog 1 \"\" 0 \"\" 8 0 0 0 10 \"\"\n",                                // no width
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"\" extra\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"unterminated\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"\"\ncontrol \"Button\" 70000 0 0 0 0 1 1 \"\"\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"\"\ncontrol \"Button\" 2 0 0 0 0 -1 1 \"\"\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"\"\ncontrol \"Button\" 2 0 0 0 0 1 1 \"\xff\"\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 10 10 \"\"\nwindow \"x\"\n",
      "dialog 1 \"\" 0 \"\" 8 0 0 99999999999 10 \"\"\n",
  };
  for (const char* text : bad) {
    // A fresh template per text keeps one refusal from colouring the next.
    OSD_Template t;
    EXPECT_NE(Parse(text, &t), 0) << text;
  }
}

TEST(Templates, EveryResourceTemplateLoads) {
  for (int32_t id : {220, 230, 240, 250, 300, 7530}) {
    OSD_Template t;
    ASSERT_EQ(OSD_LoadTemplate(id, &t), 0) << id;
    EXPECT_GT(t.tmpl.itemCount, 0);
  }
  // No template has id 1, so the loader must answer with this exact code.
  OSD_Template none;
  EXPECT_EQ(OSD_LoadTemplate(1, &none), -65);
}

}  // namespace
