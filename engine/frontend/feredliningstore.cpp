// feredliningstore.cpp: the redlining store (engine/native/redlinestore.h)
// installed behind the front end's seams: its index read at start-up and
// freed at exit, each document's mark-up stored when its window closes,
// loaded when its location arrives, exported, imported, cleared, and pruned
// by age at each connect.
#include "engine/frontend/feredliningstore.h"

#include <string>

#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/feseams.h"
#include "engine/native/nativelayers.h"
#include "engine/native/redlinestore.h"
#include "qor_common/osutils/osdatetime.h"

namespace {

// The pen and text style follow the preferences as they are now.
void TakeStyleFromPrefs() {
  const ViewerPrefs* p = FE_GetPrefs();
  RedliningStyle style{};
  style.lineWidth = p->lineWidth > 0 ? p->lineWidth : 0.25;
  style.red = static_cast<uint8_t>(p->red > 255 ? 255 : p->red);
  style.green = static_cast<uint8_t>(p->green > 255 ? 255 : p->green);
  style.blue = static_cast<uint8_t>(p->blue > 255 ? 255 : p->blue);
  for (size_t i = 0; i + 1 < sizeof(style.fontName) / sizeof(style.fontName[0]) && p->fontName[i]; ++i)
    style.fontName[i] = p->fontName[i];
  style.fontSize = p->fontSize;
  RED_SetStyle(&style);
}

int StoreDocument(uint32_t w) {
  TakeStyleFromPrefs();
  return StoreDocumentRedlining(GetDocumentRecord(w));
}

bool StoredFile(uint32_t w, char16_t* out, size_t capacity) {
  std::u16string path;
  if (!GetStoredRedliningFile(GetDocumentRecord(w), &path) || path.size() + 1 > capacity) return false;
  path.copy(out, path.size());
  out[path.size()] = 0;
  return true;
}

void LoadStored(uint32_t w, const char16_t* location) {
  TakeStyleFromPrefs();
  LoadDocumentRedlining(GetDocumentRecord(w), location);
}

void Clear() { ClearRedliningStore(); }

int ImportLayer(FileRecord* file, const char16_t* layerName, double dx, double dy, uint32_t w) {
  Handle request = NAT_LayerRequest(layerName);
  if (!request) return kErrMemory;
  const float offset[2] = {static_cast<float>(dx), static_cast<float>(dy)};
  TakeStyleFromPrefs();
  DocumentRecord* doc = GetDocumentRecord(w);
  const int st = ImportLayersFromFile(doc, file, request, offset);
  SL_DisposeHandle(request);
  if (st == kNoErr) {
    GetRedliningLayer(doc, false);
    ApplyRedliningTextStyle(doc);
  }
  return st;
}

}  // namespace

const FE_RedliningStore* FE_NativeRedliningStore() {
  static constexpr FE_RedliningStore kStore = {StoreDocument, StoredFile, LoadStored, Clear,
                                               nullptr, ImportLayer};
  return &kStore;
}

void FE_StoreClosingRedlining(WindowRef w) { StoreDocument(w); }

void FE_PurgeRedlining(int32_t year, int32_t month, int32_t day) {
  DateTimeRecord limit{};
  if (!OS_GetLocalTime(&limit)) return;
  limit.year = static_cast<uint16_t>(year);
  limit.month = static_cast<uint8_t>(month);
  limit.day = static_cast<uint8_t>(day);
  PruneRedliningStore(&limit);
}

void FE_OpenRedliningIndex() { LoadRedliningIndex(); }
void FE_CloseRedliningIndex() { DisposeRedliningIndex(); }
