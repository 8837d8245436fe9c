// exporttext.cpp: glyph outlines of text objects for the writers.
#include "engine/render/export/exporttext.h"

#include "engine/render/painters/textpaths.h"
#include "qor_common/gdi/font/fontlist.h"

bool EXP_TextToOutlineObjects(GrObjectHandle text, GrObjectHandle* list) {
  // The glyphs come from the current port's device: an export run without
  // a window has none.
  FontMeasureState saved{};
  GPort lent = FNT_BeginMeasure(&saved);
  const bool made = OutlineTextToPaths(text, list);
  FNT_EndMeasure(&saved, lent);
  return made;
}
