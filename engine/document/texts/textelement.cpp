// textelement.cpp: the element callback of text objects' texts: the run
// colours kept in the text's items (make, free, copy, compare, read, write;
// a block being freed may be shared, see textcolorshare.h),
// and fragments and colour states while a text object is drawn (textdraw).
#include <cstring>

#include "engine/document/model/doccolors.h"
#include "engine/document/records/textcolorshare.h"
#include "engine/document/texts/textdraw.h"
#include "engine/document/model/textobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"

namespace {

int32_t gWriteVersion = 0x7FFFFFFF;

// The largest magnitude a real of a native drawing may have (the native
// reader's bound for every real it reads, colours' among them).
constexpr float kStoredRealLimit = 1e32f;

// A colour as stored. Its reals are outside bytes: a NaN or an infinity
// would reach the conversions to 8-bit channels when the text is drawn or
// exported, so such a value (or one beyond the bound) makes the bytes
// unreadable, as it does every other colour of a native drawing. Values
// outside 0..1 are kept, as theirs are, and clamped where converted.
bool ReadColor(FileRecord* f, ColorSpec* c) {
  for (float& v : c->values)
    if (OS_ReadCheckedFloat32BE(f, &v, -kStoredRealLimit, kStoredRealLimit) != 0) return false;
  return OS_ReadLongBE(f, &c->reference) == 0 &&
         OS_ReadCheckedFloat32BE(f, &c->tint, -kStoredRealLimit, kStoredRealLimit) == 0;
}

bool WriteColor(FileRecord* f, ColorSpec c) {
  // Files before version 1536 know no direct RGB colour.
  if (c.reference == kColorRefRGB && gWriteVersion < 1536) {
    uint16_t rgb[3];
    RGBToRGB255(c.values, rgb);  // clamped to 0..255
    RGB255ToCMYK(rgb, c.values);
    c.reference = kColorRefCMYK;
  }
  return OS_WriteFloat32sBE(c.values, f, 4) == 0 && OS_WriteLongBE(f, c.reference) == 0 &&
         OS_WriteFloat32BE(f, c.tint) == 0;
}

const TextRunColors* Colors(Handle h) {
  return h && SL_GetHandleSize(h) >= int32_t(sizeof(TextRunColors))
             ? static_cast<const TextRunColors*>(SL_HandleData(h))
             : nullptr;
}

}  // namespace

void TXO_SetWriteVersion(int32_t version) { gWriteVersion = version; }

bool TextElementProc(TEHandle text, int32_t message, void* element, void* data) {
  switch (message) {
    case kTEMsgMakeData: {
      auto* out = static_cast<Handle*>(element);
      if (!out) return false;
      TextRunColors c{kNoColorSpec, kBlackColorSpec};
      if (data) std::memcpy(&c, data, sizeof(c));
      return SL_NewHandleFromBytes(sizeof(c), out, &c) == 0;
    }
    case kTEMsgFreeData: {
      // The block may be one that other texts share.
      auto* h = static_cast<Handle*>(element);
      if (!h) return false;
      TXC_ReleaseRunColors(h);
      return true;
    }
    case kTEMsgCopyData: {
      auto* out = static_cast<Handle*>(data);
      if (!out) return false;
      *out = nullptr;
      return !element || SL_DuplicateHandle(static_cast<Handle>(element), out) == 0;
    }
    case kTEMsgCompareData: {
      auto* result = static_cast<bool*>(element);
      auto* pair = static_cast<Handle*>(data);
      if (!result || !pair) return false;
      if (pair[0] == pair[1]) {
        *result = true;
      } else {
        const TextRunColors* a = Colors(pair[0]);
        const TextRunColors* b = Colors(pair[1]);
        // Only the text colours decide: the second colour does not show.
        *result = a && b && std::memcmp(&a->text, &b->text, sizeof(ColorSpec)) == 0;
      }
      return true;
    }
    case kTEMsgReadData: {
      auto* f = static_cast<FileRecord*>(element);
      auto* out = static_cast<Handle*>(data);
      if (!f || !out) return false;
      *out = nullptr;
      TextRunColors c{};
      if (!ReadColor(f, &c.second) || !ReadColor(f, &c.text)) return false;
      // Read but not kept for want of memory: true with no data, so that
      // the reader tells this from bytes it could not read.
      (void)SL_NewHandleFromBytes(sizeof(c), out, &c);
      return true;
    }
    case kTEMsgWriteData: {
      auto* f = static_cast<FileRecord*>(element);
      TextRunColors c{kNoColorSpec, kBlackColorSpec};
      if (const TextRunColors* p = Colors(static_cast<Handle>(data))) c = *p;
      return f && WriteColor(f, c.second) && WriteColor(f, c.text);
    }
    case kTEMsgDraw:
      return data && TXD_DrawFragment(text, static_cast<TERunInfo*>(element),
                                      static_cast<TextDrawData*>(data));
    case kTEMsgItemState:
      return data && TXD_ColorState(static_cast<Handle>(element), static_cast<TextDrawData*>(data));
    default:
      return false;  // the engine's default applies
  }
}

bool TextScriptProbeProc(TEHandle, int32_t message, void* element, void* data) {
  if (message != kTEMsgVisitRun || !element || !data) return false;
  const auto* run = static_cast<const TERunInfo*>(element);
  if (run->text && run->count > 0) {
    const int script = STR_ScriptOfText(run->text, run->count);
    if (script != 0 && script != 256) *static_cast<bool*>(data) = true;
  }
  return true;
}
