// feanimation.h: the animation side of the front end: the animation
// methods of the method interface, the animation timers of document
// windows, the player every opened document gets, and the clock read that
// comes before each paint (the player and its model are
// engine/animation).
//
// UI thread only.
#pragma once

#include "engine/document/model/document.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feseams.h"

// The handlers of methods 65, 66, 67, 71-75 and 81-83.
std::span<const FE_MethodEntry> FE_AnimationMethods();

// What the engine's assembly puts behind the seams (FE_LinkServices,
// LK_LinkServices, FE_EventHooks, the animation run time):
// a script's style override of an object's animated state (true when it
// changed); the root's background override; a link's highlight colour, in
// 16-bit components, kept as 0-255 (no colour clears the object's own); a
// link's "qorani(" starting the named sequence of its object; the
// animation timers, which arrive as timer events of the document window;
// and the colour selected mark-up shows in, the viewer preferences'
// redlining colour.
bool FE_SetAnimatedOverride(GrObjectHandle obj, FE_StyleAttr attr, const FE_StyleValue* value);
bool FE_SetAnimatedRootBackground(GrObjectHandle root, const uint16_t rgb[3], double factor);
void FE_SetAnimatedHighlightColor(GrObjectHandle obj, uint32_t flags, const uint16_t rgb[3]);
bool FE_StartAnimationFromLink(DocumentRecord* doc, const char16_t* object, const char16_t* sequence, bool byId);
bool FE_AnimationTimer(EventRecord* event);
bool FE_PrefsRedliningColor(uint16_t rgb[3]);
// Gives a document just opened its player (its automatic sequences
// scheduled, play not yet started).
void FE_DocumentOpened(DocumentRecord* doc);
// Reads the document's animation clock and processes the due events, so
// that the paint that follows draws the current moment.
void FE_BeforePaint(DocumentRecord* doc);
