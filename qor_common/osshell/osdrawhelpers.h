// osdrawhelpers.h: two small drawing helpers of the user-interface toolkit
// that draw through the current port: a text cut to a width with "...",
// and the face of a pop-up button with its arrow.
//
// Both draw nothing when there is no current port or no Rect. They belong
// to the user-interface thread, like the ports.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Draws the text (zero-terminated UTF-16) at the current port's pen
// position in its font and fore colour, advancing the pen. When the text is
// wider than the Rect (right - left), characters are removed from its end
// until what is left followed by "..." fits that width, and that is drawn
// instead; a character written as a surrogate pair is removed whole. When
// not even "..." fits, "..." alone is drawn. The Rect only gives the width:
// the text is not clipped to it. A null or empty text draws nothing.
void OS_DrawTruncatedText(const Rect* rect, const char16_t* text);

// Flags of OS_DrawPopupArrow.
constexpr uint32_t kPopupArrowPressed = 0x1;   // the button is held down
constexpr uint32_t kPopupArrowDisabled = 0x100;  // arrow in the grey-text colour

// Draws the 3D frame of a pop-up button over the Rect (raised, or sunken
// when pressed), then a right-pointing triangle 4 pixels wide and 8 high
// centred in the Rect, moved one pixel right and down when pressed, in the
// grey-text system colour when disabled and the window-text colour
// otherwise. The port's fore colour is kept.
void OS_DrawPopupArrow(const Rect* rect, uint32_t flags);
