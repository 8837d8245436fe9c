// feanimation.h: the animation side of the front end: the animation
// methods of the method interface, the animation timers of document
// windows, the player every opened document gets, and the clock read that
// comes before each paint (the player and its model are
// engine/src/animation).
//
// UI thread only.
#pragma once

#include "engine/document/document.h"

// Installs the animation module (AnimInstall), the handlers of methods 65,
// 66, 67, 71-75 and 81-83, the timer events' hook, the animated state
// behind the link services (style overrides, root background, highlight
// colour) and the start of animations by links. Idempotent.
void FE_InstallAnimation();
// Gives a document just opened its player (its automatic sequences
// scheduled, play not yet started).
void FE_DocumentOpened(WindowRef docWindow);
// Reads the document's animation clock and processes the due events, so
// that the paint that follows draws the current moment.
void FE_BeforePaint(DocumentRecord* doc);
