// textattrs.h: the layouts of the colours a text object keeps in its text's
// items (TextRunColors) and of the attribute set through which callers read
// and change text objects (TextAttributes).
//
// The callout record embeds a TextAttributes for its label override, so the
// layout is fixed together with the object records; gathering, applying and
// comparing attributes belong to the text objects' module.
#pragma once

#include <cstdint>

#include "engine/document/records/colorspec.h"
#include "qor_common/gdi/text/textengine.h"

// Colours of the runs that follow a text item.
struct TextRunColors {
  ColorSpec second;  // default reference -256 (none)
  ColorSpec text;    // default 0, 0, 0, 1, reference 2, tint 1
};

// Mixed values: -512 (i32, f32), 0xFE00 (u16), -1 (Handles), 0 (bytes).
struct TextAttributes {
  TEStyleInfo styleInfo;
  int16_t hAlign;  // -1 origin at the right, 0 left, 1 centre
  int16_t vAlign;  // 2 middle, 3 bottom, 4 first baseline, other: top
  float textValue;
  float frameLineWidth;  // mm; -256 no frame outline
  ColorSpec second;
  ColorSpec text;
  ColorSpec frameOutline;
  ColorSpec frameFill;
  float frameWidth;
  float frameHeight;
  uint8_t frameKind;        // 0 rectangle, other: circle
  uint8_t frameFollowsBox;  // 1 the frame is the box
};
