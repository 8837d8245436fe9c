// fecmdline.cpp: the documents of the command line (fecmdline.h).
#include "engine/frontend/fecmdline.h"

#include "engine/document/model/document.h"
#include "engine/frontend/feprint.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/feview.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

FE_DocumentReportProc gReport = nullptr;

// Opens one file into a document window of its own and draws it there.
FE_DocumentOutcome OpenOne(FileRecord* file) {
  FE_DocumentOutcome out{kDocEntryOpen, OS_NativePath(file->path), kNoErr, 0, {}};
  // A missing file or a folder is told as such (the open would only find no
  // document in it); no reader's status goes with it.
  if (const std::string problem = OS_FileProblem(out.path.c_str()); !problem.empty()) {
    out.status = problem == "no such file" ? kErrExists : kErrOpenAccess;
    out.line = "cannot open " + out.path + ": " + problem;
    return out;
  }
  {
    WindowRef window = 0;
    out.status = OpenFileIntoView(file, &window);
    if (out.status == kNoErr && !window) out.status = kErrExists;  // gone meanwhile
    DocumentRecord* doc = out.status == kNoErr ? GetDocumentRecord(window) : nullptr;
    // A document the set-up could not finish (an object left without its
    // id for want of memory) is not shown half named: it is closed and
    // told as not opened.
    if (out.status == kNoErr) {
      out.status = SetUpDocumentView(doc, 0);
      if (out.status != kNoErr) CloseDocumentWindow(window);
    }
    // Nor is one whose drawing could not be measured for its view (a box
    // found no memory): it would be framed by boxes left stale.
    if (out.status == kNoErr) {
      Rect client{};
      Win_GetClientRect(&client, window);
      out.status = LayoutDocView(window, doc, client, true);
      if (out.status != kNoErr) CloseDocumentWindow(window);
    }
    if (out.status == kNoErr) {
      out.window = window;
      DrawDocumentWindow(window);
    }
  }
  out.line = out.status == kNoErr
                 ? "opened " + out.path
                 : "cannot open " + out.path + ": " + OS_ReadFailureReason(out.path.c_str(), out.status);
  return out;
}

// Opens one file, prints it fitted on one sheet without header or footer,
// and closes it again: a document named to print is not kept on screen.
FE_DocumentOutcome PrintOne(FileRecord* file) {
  FE_DocumentOutcome out = OpenOne(file);
  out.kind = kDocEntryPrint;
  if (out.status != kNoErr) {
    out.line = "cannot print" + out.line.substr(std::string("cannot open").size());
    return out;
  }
  PrintRequestRecord record;
  EngRequestHeader header = ENG_DefaultHeader();
  header.docWindow = out.window;
  FE_DefaultPrintRecord(header, &record);
  out.status = FE_PrintWithPrinter(out.window, GetDocumentRecord(out.window), &record, false);
  CloseDocumentWindow(out.window);
  out.window = 0;
  out.line = out.status == kNoErr ? "printed " + out.path
                                  : "cannot print " + out.path + ": the printer failed " +
                                        OS_StatusBrackets(out.status);
  return out;
}

}  // namespace

std::vector<FE_DocumentOutcome> FE_OpenCommandLineDocuments(DocList list) {
  std::vector<FE_DocumentOutcome> outcomes;
  for (int32_t i = 0; i < OS_CountDocEntries(list); ++i) {
    const DocEntry entry = OS_GetDocEntry(list, i);
    if (entry.kind == kDocEntryOpen) {
      outcomes.push_back(OpenOne(static_cast<FileRecord*>(entry.data)));
    } else if (entry.kind == kDocEntryPrint) {
      outcomes.push_back(PrintOne(static_cast<FileRecord*>(entry.data)));
    } else if (entry.kind == kDocEntryRest) {
      const std::string rest = STR_U16ToUtf8(static_cast<const char16_t*>(entry.data));
      outcomes.push_back(FE_DocumentOutcome{
          kDocEntryRest, rest, kErrBadArg, 0,
          "ignored the rest of the command line, from a switch the engine does not know: " + rest +
              " " + OS_StatusBrackets(kErrBadArg)});
    }
  }
  return outcomes;
}

void FE_SetDocumentReportProc(FE_DocumentReportProc proc) { gReport = proc; }

bool FE_HandleOpenDocuments(EventRecord* event) {
  const std::vector<FE_DocumentOutcome> outcomes =
      FE_OpenCommandLineDocuments(reinterpret_cast<DocList>(event->message));
  int status = kNoErr;
  std::string text;
  for (const FE_DocumentOutcome& o : outcomes) {
    if (status == kNoErr) status = o.status;
    text += o.line + "\n";
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, o.status, u"QorEngine, %s\r\n",
                STR_Utf8ToU16(o.line).c_str());
  }
  if (gReport && !outcomes.empty()) gReport(outcomes);
  OS_AnswerOpenDocuments(status, text);
  return true;
}
