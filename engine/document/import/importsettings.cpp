// importsettings.cpp: making, copying and freeing the captured import
// settings of referenced files (importsettings.h).
#include "engine/document/import/importsettings.h"

#include <cstring>

#include "base/qorassert.h"
#include "qor_common/memory/osmemhandles.h"

namespace {

// Maps format codes to the functions that capture their settings, and makes, copies and frees the
// resulting blocks. NewImportSettings goes through the table, while copying and freeing need just
// the block. The first gCaptureCount entries are in use, with no format twice.
struct Capture {
  int16_t format;
  ImportSettingsCapture capture;
};
// A handful of readers install one each.
constexpr int kMaxCaptures = 16;
Capture gCaptures[kMaxCaptures];
int gCaptureCount = 0;

ImportSettingsCapture CaptureOf(int16_t format) {
  for (int i = 0; i < gCaptureCount; ++i)
    if (gCaptures[i].format == format) return gCaptures[i].capture;
  return nullptr;
}

}  // namespace

void SetImportSettingsCapture(int16_t format, ImportSettingsCapture capture) {
  for (int i = 0; i < gCaptureCount; ++i) {
    if (gCaptures[i].format != format) continue;
    if (capture) {
      gCaptures[i].capture = capture;
    } else {
      // The last entry fills the gap, keeping the used entries together; their order does not
      // matter.
      gCaptures[i] = gCaptures[--gCaptureCount];
    }
    return;
  }
  QOR_ASSERT(gCaptureCount < kMaxCaptures);
  if (capture && gCaptureCount < kMaxCaptures) gCaptures[gCaptureCount++] = {format, capture};
}

int NewImportSettings(Ptr* out, int16_t format) {
  *out = nullptr;
  ImportSettingsCapture capture = CaptureOf(format);
  if (!capture) return kNoErr;
  Ptr block = nullptr;
  const int status = capture(&block);
  if (status != kNoErr) {
    // A capture may have allocated before it failed, so its block is freed and *out stays null.
    OSM_DisposePtr(block);
    return status;
  }
  *out = block;
  return kNoErr;
}

int DuplicateImportSettings(Ptr settings, Ptr* out) {
  *out = nullptr;
  if (!settings) return kNoErr;
  const int32_t size = OSM_GetPtrSize(settings);
  Ptr copy = nullptr;
  if (OSM_NewPtrNoClear(size, &copy) != kNoErr) return kErrMemory;
  // A plain byte copy is enough because the lists lie inside the block, found by counts and not by
  // pointers.
  std::memcpy(copy, settings, static_cast<size_t>(size));
  *out = copy;
  return kNoErr;
}

void FreeImportSettings(Ptr settings, int16_t /*format*/) {
  // Every format's lists live in its one block.
  OSM_DisposePtr(settings);
}
