// fescript.h: the methods a host script calls on the engine's documents:
// the string command interface, the object and attribute methods, and the
// layer, view, callout, preference and redlining methods.
//
// UI thread only.
#pragma once

// Installs the handlers of every scripted method family (idempotent).
void FE_InstallScriptMethods();
