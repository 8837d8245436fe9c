// tefontbind.cpp: the text engine's binding to the font layer. Until the
// font layer offers port font selection and measuring, there is no built-in
// binding: the application (or a test) installs its procs with
// TE_SetFontProcs, and without them measuring fails with -67.
#include "qor_common/gdi/text/teprivate.h"

const TEFontProcs* TE_BuiltInFontProcs() { return nullptr; }
