// fetoolwords.h: the tool words of the engine's tool bar as the control
// sends them in every request header: which tools are current (word 32),
// allowed (48, 52) and shown (56, 60; a tool's bit in the low half puts it
// on the bar, the same bit 16 higher into the overflow set), and the
// option word (64). These functions adapt the words to the redlining state
// and to the document; the host keeps what the engine answers.
//
// UI thread only.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"
#include "qor_common/wire/osengwire.h"

// Current-tool bits.
constexpr uint32_t kToolWordHand = 0x1;
constexpr uint32_t kToolWordRedlining = 0x100;
constexpr uint32_t kToolWord3DRotate = 0x1000000;

// Option-word bits.
constexpr uint32_t kToolOptionsHostConfigured = 0x8000000;
constexpr uint32_t kToolOptionsAutoHideRedlining = 0x80000000;

// Switches redlining on or off (with toggle; without, only the auto-hide
// layout is applied) and lays the shown words out for the new state: a
// redlining tool that was current gives way to Hand when redlining goes
// off; with auto-hide the redlining tools appear and disappear with it;
// otherwise, unless the host configured the tool set, the shown words take
// the engine's layout for the state. Returns the new current-tool word.
uint32_t ToggleRedliningTools(EngRequestHeader* header, bool toggle);

// Whether an object of the tree from first (deleted ones left out) carries
// animation sequences.
bool FE_TreeHasAnimations(GrObjectHandle first);

// Adapts the shown words to the header's document (with apply and a
// non-zero option word): the redlining layout re-applied while redlining
// is on; 3D Rotate only for a document with 3D groups that does not lock
// rotation (Hand replaces it as the current tool otherwise); the three
// animation tools only for a document with animations.
void ConfigureToolbar(EngRequestHeader* header, bool apply);
// The same with the header window's record, resolved by the caller.
void ConfigureToolbar(EngRequestHeader* header, DocumentRecord* doc, bool apply);
