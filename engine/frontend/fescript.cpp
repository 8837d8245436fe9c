// fescript.cpp: the scripted method families installed together.
#include "engine/frontend/fescript.h"

#include "engine/frontend/fecommands.h"

void FE_InstallScriptMethods() {
  FE_InstallStringCommands();
}
