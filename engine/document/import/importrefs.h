// importrefs.h: which files of the machine an import may read because its
// document names them.
//
// A drawing names other files (an SVG image by path or file URL). Whose
// machine that is depends on where the drawing came from:
//   - kImportRefsLocal: the person opened it from their own disk; a file
//     it names is read where osfileref.h's rule allows (a regular file
//     that is no process's or kernel's, of the kind the reader wants);
//   - kImportRefsUnderRoot: a web page opened it through the web host; only
//     files inside the server's folder (`root`) are read, as the page
//     could reach no others;
//   - kImportRefsNone: it came from the network; the files it names are
//     those of the machine it came from, never this one's, so no local
//     file is read (what the drawing carries itself, a data URI, is).
// A control gives the rule for its opens with the scripted-open request
// before each open; the engine keeps the last rule of each control until
// it disconnects, and an open from a control runs under that control's
// rule (ImportRefScope). An open no control asked for (the engine's
// command line, a second start) is the person's own: local. A rule the
// engine does not know is taken as kImportRefsNone.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "qor_common/files/osfile.h"

enum ImportRefRule : int32_t {
  kImportRefsLocal = 0,
  kImportRefsUnderRoot = 1,
  kImportRefsNone = 2,
};

struct ImportRefPolicy {
  ImportRefRule rule = kImportRefsLocal;
  std::u16string root;  // kImportRefsUnderRoot: the folder files must lie in
};

// The rule a control's opens follow (wire values: unknown ones are none).
void IMP_SetControlRefPolicy(uint32_t controlWindow, int32_t rule, const std::u16string& root);
ImportRefPolicy IMP_ControlRefPolicy(uint32_t controlWindow);
void IMP_ForgetControlRefPolicy(uint32_t controlWindow);

// The rule of the imports run while it lives (scopes nest; the innermost
// holds).
class ImportRefScope {
 public:
  explicit ImportRefScope(const ImportRefPolicy& policy);
  ~ImportRefScope();
  ImportRefScope(const ImportRefScope&) = delete;
  ImportRefScope& operator=(const ImportRefScope&) = delete;

 private:
  ImportRefPolicy saved_;
};
const ImportRefPolicy& IMP_RefPolicy();

// Opens a file the document names, for reading, under the rule in force:
// 0; kErrRefused (nothing opened) when the rule refuses it; else the
// open's status.
int IMP_OpenReference(FileRecord* rec);
