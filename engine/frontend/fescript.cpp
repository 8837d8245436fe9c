// fescript.cpp: the scripted method families installed together.
#include "engine/frontend/fescript.h"

#include "engine/frontend/feanimation.h"
#include "engine/frontend/fecommands.h"
#include "engine/frontend/fedocmethods.h"
#include "engine/frontend/fedomstyle.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feviewmethods.h"

// Runs the installers of the scripted method families one after another on the calling thread. It
// keeps no state and gets no status back, so a caller learns nothing here about how an installer
// fared.
void FE_InstallScriptMethods() {
  FE_InstallStringCommands();
  FE_InstallObjectTreeMethods();
  FE_InstallAttributeMethods();
  FE_InstallGraphicAttributeMethod();
  FE_InstallHighlightMethods();
  FE_InstallObjectEditMethods();
  FE_InstallDomMethods();
  FE_InstallViewMethods();
  FE_InstallDocumentMethods();
  FE_InstallCalloutMethods();
  FE_InstallRedliningMethods();
  FE_InstallAnimation();
  FE_InstallDomStyleMethods();
}
