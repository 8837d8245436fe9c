// docassembly.h: the document model put together on its own, for the
// programs that run it without the rest of the engine (docdump's scripts)
// and for the tests of the modules that build on it.
//
// The object model, the documents' tables and the text engine reach the
// document model's own services through seams (the object hooks, the
// document hooks, the named-entry key, the documents' view for the object
// model, the text engine's element procedure and paragraph styles, the
// tables' list copier, the DTD lookup). This fills each of them whole with
// what the document model offers, and leaves every entry that belongs to a
// subsystem above it at its default. The engine program does not use it:
// its own assembly (engine/assembly) fills the same tables with the whole
// engine's services.
//
// UI thread only; safe to call again.
#pragma once

void DOC_AssembleModel();
