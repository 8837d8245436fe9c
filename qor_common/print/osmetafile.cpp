// osmetafile.cpp: metafile ports record SVG (osprint.h).
#include "qor_common/print/osprint.h"

#include <string>

#include "platform/print/pprintdc.h"

namespace {

PG_DC* CreateRecorder(PG_DC* reference, const Rect* rect, const Rect* /*frame*/) {
  // A metafile has the resolution of the device it was made for.
  int32_t dpi = reference ? PG_GetDeviceCaps(reference, PG_CAP_LOGPIXELSX) : 0;
  if (dpi <= 0) dpi = 96;
  return PP_NewSvgRecorder(rect->right - rect->left, rect->bottom - rect->top, dpi);
}

Handle CloseRecorder(PG_DC* dc) {
  std::string svg;
  if (!PP_CloseSvgRecorder(dc, &svg) || svg.size() > INT32_MAX) return nullptr;
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(static_cast<int32_t>(svg.size()), &h, svg.data()) != kNoErr)
    return nullptr;
  return h;
}

}  // namespace

void OSP_InstallMetafileRecorder(bool install) {
  static const OSG_MetafileMaker kSvg{CreateRecorder, CloseRecorder};
  OSG_SetMetafileMaker(install ? &kSvg : nullptr);
}
