// fecmdline.h: the documents named on the engine's command line.
//
// The engine's command line, and the command line a second start hands over
// to the running engine, names documents to open and to print. The viewer
// opens each document to open into a new document window of its own, sets
// it up as it sets up a document a control opened, fits the whole drawing
// into the window (800 x 600) and draws it there: the engine's own view of
// the document, kept until the engine quits. A document whose set-up
// cannot finish (no memory to name its layers and groups) is closed again
// and told as not opened. A document to print is opened
// the same way, printed fitted on the printer the preferences choose, and
// closed again. The rest of a command line behind a switch the engine does
// not know is refused.
//
// How each document went is said in one line: "opened <path>", or
// "cannot open <path>: <reason> [<status>]" in the words of
// qor_common/files/osfilereason.h ("printed <path>" and "cannot print ..."
// for documents to print). The lines go to the log, to a report
// procedure the program installs (the engine program prints them on
// stderr), and back to a second start that handed the command line over
// (OS_AnswerOpenDocuments), so that whoever named the documents learns what
// became of them.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/osshell.h"

// How one entry of the command line went.
struct FE_DocumentOutcome {
  int32_t kind;         // kDocEntryOpen, kDocEntryPrint or kDocEntryRest
  std::string path;     // UTF-8 path as handed to the OS (kDocEntryRest: the rest of the line)
  int status;           // 0 done, else the failure's status
  WindowRef window;     // the new document window, 0 when none
  std::string line;     // what is said about it (see above)
};

// Opens the documents of the list in order and says how each went; the
// list's empty entry gives no outcome.
std::vector<FE_DocumentOutcome> FE_OpenCommandLineDocuments(DocList list);

// The report procedure: called once per open-documents event that named
// anything, with every outcome. Null: only the log and the answer.
using FE_DocumentReportProc = void (*)(const std::vector<FE_DocumentOutcome>& outcomes);
void FE_SetDocumentReportProc(FE_DocumentReportProc proc);

// EVT_OPEN_DOCUMENTS as the viewer's event handler serves it: the documents
// opened, the lines logged and reported, and the answer given (the first
// failure's status). True.
bool FE_HandleOpenDocuments(EventRecord* event);
