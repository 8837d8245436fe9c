// alert.h: the caution alert, the one alert of the toolkit: a modal dialog
// of template 220 with the warning icon, the text and OK, through which
// invalid input and other toolkit failures are told.
#pragma once

#include <cstdint>

#include "qor_common/dialog/dialog.h"

struct AlertRecord {
  int32_t textItem;
  int32_t defaultItem;
  int32_t cancelItem;
  char16_t text[256];
  char16_t title[256];
  const void* icon;   // the icon image (resource/osresource.h OSImage)
};

constexpr int32_t kCautionAlertId = 220;
constexpr int32_t kStrCaution = 10053;

// 1 when OK ended the alert, -1 otherwise.
int32_t OSD_CautionAlert(const char16_t* text);
// "Invalid value." (or the unknown-problem text when that is missing),
// formatted with the message when it holds "%s"/"%ls", else followed by it.
int32_t OSD_InvalidValueAlert(const char16_t* message);
// The text OSD_InvalidValueAlert shows (at most 255 units).
void OSD_ComposeInvalidValueText(char16_t* out, const char16_t* message);
// The filter of the alert templates: -1 for item hits, 0 otherwise.
int32_t OSD_AlertFilter(Handle dialog, int32_t message, void* userData, int16_t* item);

// Tests: when set, the caution alert hands its text to the hook, which
// answers in its place (1 for OK).
using OSD_AlertHook = int32_t (*)(const char16_t* text);
OSD_AlertHook OSD_SetAlertHook(OSD_AlertHook hook);
