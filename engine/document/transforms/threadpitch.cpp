// threadpitch.cpp: thread pitches from the document's thread preferences
// (threadpitch.h).
#include "engine/document/transforms/threadpitch.h"

#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"

// Tests the second threshold before the first, since a diameter above both would otherwise take
// the middle pitch. Both tests are strict, so a diameter exactly on a threshold takes the lower
// band's pitch.
double GetAutoLineWidth(const DocumentRecord* doc, int type, double size, double width) {
  if (width != 0 && width != -1) return width;
  if (!doc || (type != GROBJ_THREAD && type != GROBJ_HALFTHREAD)) return 0;
  const float* v = doc->prefs.thread.values + (type == GROBJ_HALFTHREAD ? 5 : 0);
  const double diameter = 2 * size;
  if (diameter > v[1]) return v[4];
  if (diameter > v[0]) return v[3];
  return v[2];
}
