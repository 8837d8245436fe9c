// importlimits.h: what one import may build, how far it has got, and
// whether its control gave up on it.
//
// A file from outside decides what the engine allocates while reading it: a
// small gzip stream can expand to gigabytes, a few bytes can declare a
// raster of billions of pixels or build millions of objects, structures can
// nest deeper than the stack of any walk over the document. So every import
// runs under a budget: the bytes it may expand (any file a floor, beyond it
// in proportion to the file, never more than a total), the objects, points
// and pixels it may make, and how deep its structures may nest. The
// defaults let every real drawing through. Past one of them the import
// fails with kErrImportBudget (kErrImportTooDeep for nesting), the log says
// which limit it met, and the caller frees what was built (the open closes
// the new document).
//
// An import is bracketed by an ImportScope; the open dispatch makes one per
// file. Readers charge what they make as they make it, before they
// allocate. A refused charge fails the scope for good, so a reader only has
// to stop at its next check of IMP_Status() (the CGM reader checks between
// elements). Without a scope charges pass: documents built by the engine
// itself are not imports. Nesting is checked with or without a scope,
// against the same limit: the stack does not ask who nests. The document
// model's walks are recursive; kImportMaxNesting levels is what they are
// built for.
//
// Progress: a reader reports how far it is (IMP_Progress) at its natural
// steps: elements, rows, chunks. At most every kImportProgressMs the
// progress hook runs; the front end serves the busy answer to other
// controls there and learns whether the control that asked for the import
// cancelled it, which fails the scope with kErrCancelled.
//
// UI thread only. Scopes nest: a reader running inside another's import
// (a raster inside a metafile) charges the outer scope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The deepest nesting of structures (and so of groups) an import may build.
constexpr int32_t kImportMaxNesting = 256;
// Least time between two calls of the progress hook.
constexpr int32_t kImportProgressMs = 20;

struct ImportLimits {
  int64_t expandedFloor = int64_t{256} << 20;  // bytes any file may expand to
  int64_t expansionRatio = 200;                // beyond the floor: bytes per byte of the file
  int64_t expandedTotal = int64_t{4} << 30;    // never more than this
  int64_t objects = 5'000'000;
  int64_t points = 50'000'000;
  int64_t pixels = 400'000'000;                // all rasters of the import together
  int32_t nesting = kImportMaxNesting;
};

// The limits of this process's imports (tests lower them); the reset puts
// back the defaults.
ImportLimits* IMP_Limits();
void IMP_ResetLimits();
// Sets limits from text such as "objects=1000,pixels=5000000": the keys
// floor, ratio, expanded (the total), objects, points, pixels and nesting,
// each with a whole number above 0; nesting is never raised above
// kImportMaxNesting, which the stack of the document's walks is built for.
// False (nothing changed) for text that does not read so; true for none.
// The engine takes the text of the environment variable
// QOR_IMPORT_LIMITS at start-up, for drawings beyond the defaults and for
// tests that meet a limit without a file of gigabytes.
bool IMP_SetLimitsFromText(const char* text);

// One import. `name` (the file's, for the log) and `fileBytes` (its size on
// disk, the base of the expansion limit). A scope made while another is
// open joins it.
class ImportScope {
 public:
  ImportScope(const char16_t* name, int64_t fileBytes);
  ~ImportScope();
  ImportScope(const ImportScope&) = delete;
  ImportScope& operator=(const ImportScope&) = delete;
  // 0, or why the import failed (kErrImportBudget, kErrImportTooDeep,
  // kErrCancelled).
  int status() const;

 private:
  bool outer_;
};

// What the engine reads for itself in the middle of an import (its hatch
// library, read at a drawing's first hatched fill) is no part of that
// import: while one lives, no import is open (charges pass, no progress is
// told, the import's failure stops nothing); the import comes back as it was.
class ImportAside {
 public:
  ImportAside();
  ~ImportAside();
  ImportAside(const ImportAside&) = delete;
  ImportAside& operator=(const ImportAside&) = delete;

 private:
  std::unique_ptr<struct ImportAsideState> saved_;
};

// Charges against the open import's budget: 0, or the import's failure
// status (the first refused charge logs which limit was met).
int IMP_ChargeExpanded(int64_t bytes);
int IMP_ChargeObjects(int64_t count);
int IMP_ChargePoints(int64_t count);
int IMP_ChargePixels(int64_t count);
// Whether structures may nest `depth` levels deep: 0 or kErrImportTooDeep.
int IMP_CheckNesting(int64_t depth);
// The open import's status: 0 while it may go on; the failure otherwise.
int IMP_Status();
// The reader has done `done` of `total` (any unit). Runs the progress hook
// when it is due; 0, or the failure status (kErrCancelled once cancelled).
int IMP_Progress(int64_t done, int64_t total);
// What the open import has charged so far, for its tests and messages.
struct ImportUsage {
  int64_t expanded, objects, points, pixels;
};
ImportUsage IMP_Usage();
// What the last import charged in all (kept after its scope closed).
ImportUsage IMP_LastUsage();

// The limit the last failed import met, in words for a message ("more than
// 5000000 objects"); empty when the last import did not fail on a limit.
std::u16string IMP_LastFailure();

// The progress hook: the fraction done in thousandths (-1 when unknown);
// false cancels the import.
using IMP_ProgressHook = bool (*)(int32_t permille);
void IMP_SetProgressHook(IMP_ProgressHook hook);
