// cgminterior.cpp: solid and hatch interiors, and the fill walk over a
// primitive's closed objects.
#include "engine/cgm/cgminterior.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/cgm/cgminterpolated.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/document.h"
#include "engine/document/records/objectfill.h"
#include "qor_common/strings/ostext.h"

namespace {

bool HasFill(int type) { return type == 1 || type == 2 || type == 3 || type == 5 || type == 8; }

}  // namespace

int ApplyFillToClosedObjects(GrObjectHandle chain, const FillSpec* fill) {
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next) {
    const int type = OBJ_Type(o);
    if (type == GROBJ_GROUP || type == GROBJ_LAYER) {
      if (int s = ApplyFillToClosedObjects(OBJ_FirstChild(o), fill); s != kNoErr) return s;
      continue;
    }
    if (!HasFill(type)) continue;
    FillSpec copy;
    InitFillSpec(&copy);
    if (CopyFillSpec(fill, &copy) != kNoErr) return kErrMemory;
    SetObjectFillSpec(o, &copy);
  }
  return kNoErr;
}

int32_t FindCgmHatching(const DocTables* tables, int32_t hatchIndex) {
  if (!tables || hatchIndex == 0) return -1;
  int32_t key = FindHatchingByCgmIndex(tables, hatchIndex);
  if (key > 0) return key;
  // The standard hatchings and the metafile's definitions are both named by
  // the index's magnitude.
  char16_t name[kEntryNameChars] = u"CGM_Hatching_";
  STR_AppendIntW(name, std::abs(hatchIndex), false);
  const int32_t at = FindHatchingByName(tables, name);
  if (at < 0) return -1;
  return static_cast<const HatchingEntry*>(SL_HandleData(tables->hatchings))[at].key;
}

int ApplyCgmHatch(int32_t hatchIndex, CgmReaderRecord* rec, GrObjectHandle chain,
                  const ColorSpec& fillColour) {
  if (!rec->options.hatchSwitch || !chain) return kNoErr;
  DocTables t;
  if (!rec->window || !CgmGetTables(rec, &t)) return kNoErr;
  // A negative index the metafile never defined names nothing, not the
  // standard hatching that happens to share its number.
  const auto& defined = rec->attrs.definedHatches;
  if (hatchIndex < 0 && std::find(defined.begin(), defined.end(), hatchIndex) == defined.end())
    return kNoErr;
  const int32_t key = FindCgmHatching(&t, hatchIndex);
  if (key <= 0) return kNoErr;
  FillSpec fill;
  InitFillSpec(&fill);
  FillKeyPair pair{key, nullptr};
  SetFillSpecReference(&pair, &fill, kFillHatching);
  // The lines take the fill colour; the gaps show the auxiliary colour
  // unless TRANSPARENCY lets what lies below show through.
  bool ok = fillColour.reference == kColorRefNone || SetFillSpecForeground(&fill, &fillColour);
  if (ok && rec->attrs.transparency != 1) {
    const ColorSpec back = CgmColourToSpec(rec, rec->attrs.auxiliary);
    ok = SetFillSpecBackground(&fill, &back);
  }
  const FloatPoint3D reference{rec->attrs.fillReference.x, rec->attrs.fillReference.y, 0};
  const FloatPoint3D second{0, 0, 0};
  ok = ok && SetFillSpecPoints(&reference, &fill, &second);
  int status = ok ? ApplyFillToClosedObjects(chain, &fill) : kErrMemory;
  ClearFillSpec(&fill);
  return status;
}

int ApplyCgmInteriorStyle(CgmReaderRecord* rec, GrObjectHandle obj, const CgmClosedStyle& style) {
  switch (style.interiorStyle) {
    case 1: {
      if (style.fill.reference == kColorRefNone) return kNoErr;
      FillSpec fill;
      InitFillSpec(&fill);
      SetFillSpecSolid(&fill, &style.fill);
      CgmNoteSolidFill(rec, style.fill);
      return ApplyFillToClosedObjects(obj, &fill);
    }
    case 2: return ApplyCgmPattern(rec, obj, style.patternIndex);
    case 3: return ApplyCgmHatch(style.hatchIndex, rec, obj, style.fill);
    case 6: return ApplyCgmInterpolatedInterior(rec, obj);
    default: return kNoErr;  // hollow, empty, geometric pattern
  }
}
