// importlimits.cpp: the budget and progress of the import under way.
#include "base/qorassert.h"
#include "engine/document/import/importlimits.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "base/qortypes.h"
#include "qor_common/log/oslog.h"

namespace {

// Keeps one record of the import under way and refuses further work once that record has failed.
// The outermost ImportScope opens the record and clears it again, the charge functions add to its
// counters through Charge, and Fail stores the first failure, which later charges, nesting checks
// and progress calls return. The limits and the hook live outside the record and so outlast a
// scope. Usage and failure text are kept apart as well, for callers that ask after the scope has
// closed.
ImportLimits gLimits;
IMP_ProgressHook gHook = nullptr;

// The import under way (scopes nest: only the outermost one counts).
struct Import {
  bool open = false;
  std::u16string name;
  int64_t fileBytes = 0;
  ImportUsage used{};
  int status = 0;
  std::chrono::steady_clock::time_point nextProgress{};
};
Import gImport;
std::u16string gLastFailure;
ImportUsage gLastUsage{};

std::u16string Number(int64_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Fails the import (the first failure stays) and says why in the log.
int Fail(int status, const std::u16string& why) {
  if (gImport.status != 0) return gImport.status;
  gImport.status = status;
  gLastFailure = why;
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
              u"QorEngine, import of %s stopped: %s\r\n", gImport.name.c_str(), why.c_str());
  return status;
}

int Charge(int64_t* used, int64_t count, int64_t limit, const char16_t* what) {
  if (!gImport.open) return kNoErr;
  if (gImport.status != 0) return gImport.status;
  // A negative count becomes 0, so that it cannot give budget back.
  if (count < 0) count = 0;
  // Compares with the room left instead of adding first, so a huge count cannot overflow the sum.
  // With a limit of 100 and 90 used, 10 passes and 11 fails; a refused count is not added.
  if (count > limit - *used) return Fail(kErrImportBudget, u"more than " + Number(limit) + u" " + what);
  *used += count;
  return kNoErr;
}

}  // namespace

ImportLimits* IMP_Limits() { return &gLimits; }

void IMP_ResetLimits() { gLimits = ImportLimits{}; }

bool IMP_SetLimitsFromText(const char* text) {
  if (!text || !*text) return true;
  // Parsing fills a copy, so a bad item late in the text discards the good ones before it. Keys
  // that are not named keep their present values.
  ImportLimits l = gLimits;
  const std::string all(text);
  size_t at = 0;
  // The test is <= so that a trailing comma yields one more, empty item, which has no '=' and
  // rejects the text.
  while (at <= all.size()) {
    const size_t end = std::min(all.find(',', at), all.size());
    const std::string item = all.substr(at, end - at);
    const size_t eq = item.find('=');
    // At most 18 digits: the largest such number is below 10^18 and fits int64_t, so the sum below
    // needs no overflow check.
    if (eq == std::string::npos || eq + 1 >= item.size() || item.size() - eq - 1 > 18) return false;
    int64_t value = 0;
    for (size_t i = eq + 1; i < item.size(); ++i) {
      if (item[i] < '0' || item[i] > '9') return false;
      value = value * 10 + (item[i] - '0');
    }
    if (value <= 0) return false;
    const std::string key = item.substr(0, eq);
    if (key == "floor") l.expandedFloor = value;
    else if (key == "ratio") l.expansionRatio = value;
    else if (key == "expanded") l.expandedTotal = value;
    else if (key == "objects") l.objects = value;
    else if (key == "points") l.points = value;
    else if (key == "pixels") l.pixels = value;
    else if (key == "nesting") l.nesting = static_cast<int32_t>(std::min<int64_t>(value, kImportMaxNesting));
    else return false;
    at = end + 1;
  }
  gLimits = l;
  return true;
}

// outer_ is taken from the flag before the body sets it. An inner scope therefore leaves name,
// file size and counters as the outer one set them.
ImportScope::ImportScope(const char16_t* name, int64_t fileBytes) : outer_(!gImport.open) {
  if (!outer_) return;
  gImport = Import{};
  gImport.open = true;
  gImport.name = name ? name : u"";
  gImport.fileBytes = std::max<int64_t>(fileBytes, 0);
  gImport.nextProgress = std::chrono::steady_clock::now();
  gLastFailure.clear();
}

ImportScope::~ImportScope() {
  if (!outer_) return;
  QOR_ASSERT(gImport.open);
  // The usage must be copied before the record is reset.
  gLastUsage = gImport.used;
  gImport = Import{};
}

int ImportScope::status() const { return gImport.status; }

struct ImportAsideState {
  Import import;
};

ImportAside::ImportAside() : saved_(std::make_unique<ImportAsideState>()) {
  saved_->import = std::move(gImport);
  // The move leaves the open flag and the counters in place, so the record has to be reset before
  // charges see no open import.
  gImport = Import{};
}

ImportAside::~ImportAside() {
  // A scope opened in between must have closed by now, since the next line overwrites its record.
  QOR_ASSERT(!gImport.open);
  gImport = std::move(saved_->import);
}

int IMP_ChargeExpanded(int64_t bytes) {
  const ImportLimits& l = gLimits;
  // The ratio applies beyond the floor; the product cannot overflow for any
  // file size this platform gives.
  int64_t limit = l.expandedFloor;
  // The division checks that size times ratio fits the total before it is multiplied. With the
  // defaults a 1 MiB file gets the 256 MiB floor, a 2 MiB file 400 MiB, and a 30 MiB file the
  // whole 4 GiB.
  if (gImport.fileBytes > 0 && l.expansionRatio > 0 &&
      gImport.fileBytes <= l.expandedTotal / l.expansionRatio)
    limit = std::max(limit, gImport.fileBytes * l.expansionRatio);
  else if (gImport.fileBytes > 0 && l.expansionRatio > 0)
    limit = l.expandedTotal;
  // Needed when the total has been set below the floor.
  limit = std::min(limit, l.expandedTotal);
  return Charge(&gImport.used.expanded, bytes, limit, u"bytes expanded from the file");
}

int IMP_ChargeObjects(int64_t count) {
  return Charge(&gImport.used.objects, count, gLimits.objects, u"objects");
}

int IMP_ChargePoints(int64_t count) {
  return Charge(&gImport.used.points, count, gLimits.points, u"points");
}

int IMP_ChargePixels(int64_t count) {
  return Charge(&gImport.used.pixels, count, gLimits.pixels, u"pixels");
}

int IMP_CheckNesting(int64_t depth) {
  // The document's walks keep a stack of this depth.
  QOR_ASSERT(gLimits.nesting <= kImportMaxNesting);
  if (gImport.open && gImport.status != 0) return gImport.status;
  if (depth <= gLimits.nesting) return kNoErr;
  const std::u16string why = u"structures nested more than " + Number(gLimits.nesting) + u" deep";
  // With no import open there is no record to fail, so the refusal is logged and returned but not
  // remembered.
  if (!gImport.open) {
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"QorEngine, reading stopped: %s\r\n", why.c_str());
    return kErrImportTooDeep;
  }
  return Fail(kErrImportTooDeep, why);
}

int IMP_Status() { return gImport.open ? gImport.status : kNoErr; }

int IMP_Progress(int64_t done, int64_t total) {
  if (!gImport.open) return kNoErr;
  if (gImport.status != 0) return gImport.status;
  if (!gHook) return kNoErr;
  const auto now = std::chrono::steady_clock::now();
  if (now < gImport.nextProgress) return kNoErr;
  // Counted from the time taken before the hook runs, so the hook's own duration is part of the
  // interval.
  gImport.nextProgress = now + std::chrono::milliseconds(kImportProgressMs);
  int32_t permille = -1;
  // Clamping first keeps the result within 0 to 1000: 30 of 120 gives 250, 150 of 120 gives 1000.
  if (total > 0) permille = static_cast<int32_t>(std::clamp<int64_t>(done, 0, total) * 1000 / total);
  if (gHook(permille)) return kNoErr;
  return Fail(kErrCancelled, u"cancelled by the control that asked for it");
}

// All zeros once the scope has closed; IMP_LastUsage keeps the totals.
ImportUsage IMP_Usage() { return gImport.used; }

ImportUsage IMP_LastUsage() { return gLastUsage; }

std::u16string IMP_LastFailure() { return gLastFailure; }

void IMP_SetProgressHook(IMP_ProgressHook hook) { gHook = hook; }
