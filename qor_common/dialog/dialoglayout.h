// dialoglayout.h: the layout every dialog gets while it initialises, and
// centring. The platform's templates mean their coordinates as pixels, so
// the layout that the window system made from dialog units is converted
// back (sx, sy: pixels per horizontal and vertical dialog unit of the
// dialog's font); templates 7500-10999 keep their dialog-unit layout and
// only get their group boxes fixed.
#pragma once

#include "qor_common/osshell/osevents.h"

void OSD_RelayoutDialog(WindowRef dialog);
void OSD_FixGroupLines(WindowRef dialog);
// Over the owner (the screen when there is none or it is minimised), kept
// on the screen.
void OSD_CentreDialog(WindowRef dialog);
// A child window's whole rectangle (frame included) in the dialog's client
// coordinates.
Rect OSD_ChildRect(WindowRef dialog, WindowRef child);
// x = round(v / scale) with the rounding of the layout (adding 0.501 and
// truncating), for the tests of the arithmetic.
int32_t OSD_LayoutRound(int32_t v, double scale);
