// dialogtemplate.h: dialog templates, text files of our own under
// resources/dialogs/<id>.dlg (embedded at build time).
//
// One statement per line; '#' starts a comment line; strings are in double
// quotes (UTF-8, with \" \\ \n escapes); numbers are decimal or 0x hex:
//
//   dialog <id> "<class>" <style> "<font face>" <points> <x> <y> <cx> <cy> "<title>"
//   control "<class>" <id> <style> <ex-style> <x> <y> <cx> <cy> "<text>"
//
// The dialog line comes first; coordinates are dialog units; an empty
// class is the window system's built-in dialog class.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/pwdialog.h"

// The template's pointers lead into its own strings: it is never copied.
struct OSD_Template {
  OSD_Template() = default;
  OSD_Template(const OSD_Template&) = delete;
  OSD_Template& operator=(const OSD_Template&) = delete;
  PW_DialogTemplate tmpl{};  // points into the fields below
  int32_t id = 0;
  std::string className, fontFace;
  std::u16string title;
  std::vector<std::string> itemClasses;
  std::vector<std::u16string> itemTexts;
  std::vector<PW_DialogItemTemplate> items;
};

// Loads and parses a template. 0; kErrResource when there is none; 142 (a bad
// file) for a line that cannot be read.
int OSD_LoadTemplate(int32_t dialogId, OSD_Template* out);
// Parses template text (for tests); 0 or kErrBadFile.
int OSD_ParseTemplate(const char* text, size_t size, OSD_Template* out);
