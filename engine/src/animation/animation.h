// animation.h: installing the animation module into the engine.
//
// The object model, the native stream, the CGM reader, the renderer and the
// document model reach animation through their hook tables; AnimInstall
// puts the animation module's procedures there: freeing, copying, moving
// and commanding an object's sequences, the native animation block, the CGM
// sequences structure, the run time's drawing state (the renderer's
// animation services) and the freeing of a document's player. The engine
// and every tool that opens documents call it once at start; tests call it
// before they make sequences. Idempotent.
#pragma once

void AnimInstall();
