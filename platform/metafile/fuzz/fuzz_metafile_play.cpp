// Fuzz target: the metafile player's reader. Any bytes are either refused
// with a status or played into a small context; nothing else may happen
// (no crash, leak, endless loop or undefined behaviour).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/pgdidc.h"
#include "platform/metafile/pmetaplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  PMF_SetLogProc(nullptr);
  PG_DIBInfo info{};
  info.width = 32;
  info.height = -32;
  info.bitsPerPixel = 32;
  uint8_t* bits = nullptr;
  PG_Bitmap* bitmap = PG_CreateDIBSection(&info, &bits);
  PG_DC* dc = PG_CreateMemoryDC(nullptr);
  if (!bitmap || !dc) std::abort();
  PG_SelectObject(dc, PG_Obj(bitmap));
  const Rect rect{0, 0, 32, 32};
  const int status = PMF_PlayMetafileBytes(dc, data, size, &rect);
  if (status != kNoErr && status != kErrBadFile && status != kErrBadArg) std::abort();
  PG_DeleteDC(dc);
  PG_DeleteObject(PG_Obj(bitmap));
  return 0;
}
