// fesetup.cpp: preparing a newly opened document for the viewer (fesetup.h).
#include "engine/frontend/fesetup.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/records/grcompact.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/frontend/fetoolbar.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/oswindows.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/tick/ptick.h"

namespace {

// Bit of the information flags that marks an automatic group id.
constexpr int32_t kAutoGroupFlag = 0x40000000;

std::u16string Number(int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

int NameObject(GrObjectHandle o, const std::u16string& id, const char16_t* name, const char16_t* type,
               int32_t flags) {
  GrObjectHeader* h = OBJ_Header(o);
  const int32_t number = h->id ? h->id : NextFreeObjectId(nullptr);
  Handle info = nullptr;
  int status = NewObjectInfoWithAutoId(&info, number);
  if (status == 0) status = SetObjectInfoId(info, id.c_str());
  if (status == 0 && name && name[0]) status = SetObjectInfoName(info, name);
  if (status == 0 && type) status = SetObjectInfoType(type, info);
  if (status != 0) {
    DisposeObjectInfo(info);
    return status;
  }
  INFO_Header(info)->hotspotFlags |= flags;
  if (OBJ_SetInfo(o, info) != 0) {
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  return 0;
}

int AssignList(DocumentRecord* doc, GrObjectHandle first) {
  int32_t layerCounter = 1;
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    PTK_Tick();
    if (!OBJ_IsLive(o)) continue;
    if (GrObjectHandle child = OBJ_FirstChild(o)) {
      const int status = AssignList(doc, child);
      if (status != 0) return status;
    }
    if (OBJ_Info(o)) continue;
    const int16_t type = OBJ_Type(o);
    int status = 0;
    if (type == GROBJ_LAYER) {
      const std::u16string id = u"AUTOLAYER_" + Number(layerCounter++);
      char16_t name[kLayerNameChars + 1] = {};
      std::char_traits<char16_t>::copy(name, OBJ_Rec<GrLayerObject>(o)->name, kLayerNameChars);
      status = NameObject(o, id, name, nullptr, 0);
    } else if (type == GROBJ_GROUP || type == GROBJ_3DGROUP || type == GROBJ_CALLOUT) {
      // (Native drawings of versions above 2564 would keep their callouts'
      // stored ids; no reader of them exists, so every callout is named.)
      const std::u16string id = u"AUTOGROUP_" + Number(OBJ_Header(o)->id);
      status = NameObject(o, id, nullptr, u"grnode", kAutoGroupFlag);
    }
    if (status != 0) return status;
  }
  return 0;
}

// Objects of other states than live and deleted had a transient mark from
// the reader; deleted objects stay deleted (clearing their state would bring
// them back).
void ClearStates(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    PTK_Tick();
    GrObjectHeader* h = OBJ_Header(o);
    if (h->state != kObjLive && h->state != kObjDeleted) h->state = 0;
    ClearStates(OBJ_HeaderFirstChild(h));
  }
}

bool ExtentUsable(const FloatBounds3D& e) {
  return e.maxX > e.minX && e.maxY > e.minY && e.maxZ >= e.minZ && e.maxX < kEmptyBoundsMin &&
         e.minX > kEmptyBoundsMax;
}

// The objects' extent with the line widths of the document's tables. False
// for an empty drawing (*status 0) or one whose boxes could not all be
// stored (*status the walk's): boxes left stale frame nothing.
bool DrawingBounds(DocumentRecord* doc, FloatBounds* out, int* status) {
  *status = UpdateDocBounds(doc, &doc->tables, 4);
  // The pens widen nearly every path's box, which moves each path's record
  // to the next size class: the pages they left are packed again.
  OBJ_CompactRecords(doc->objects.drawing);
  if (*status != kNoErr) return false;
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax,
                    kEmptyBoundsMax, kEmptyBoundsMin};
  UnionListBounds(doc->objects.drawing, &box, false);
  if (OBJ_BoundsEmpty(&box)) return false;
  *out = FloatBounds{box.minY, box.minX, box.maxY, box.maxX};
  return true;
}

}  // namespace

int AssignAutoIds(DocumentRecord* doc, GrObjectHandle first) {
  if (!doc) return kErrBadArg;
  ObjDocumentScope scope(doc);
  return AssignList(doc, first);
}

bool RotateDrawing(DocumentRecord* doc, const ViewEntry* view, float angle, int* status) {
  *status = kNoErr;
  if (!doc || !(std::fabs(angle) > 0.0001f) || !std::isfinite(angle)) return false;
  ObjDocumentScope scope(doc);
  FloatBounds area{};
  if (!DrawingBounds(doc, &area, status)) return false;
  const double cx = (double(area.minX) + area.maxX) / 2, cy = (double(area.minY) + area.maxY) / 2;
  Matrix3 saved;
  MTX_GetCurrent3(&saved);
  MTX_ResetCurrent3();
  MTX_Translate(-cx, -cy);
  MTX_Rotate(angle * 3.14159265358979323846 / 180);
  MTX_Translate(cx, cy);
  *status = TransformObjects(view, doc->objects.drawing, false, false,
                             kXformGeometry | kXformFill | kXformAllLayers);
  MTX_SetCurrent3(&saved);
  // An extent kept from the file no longer frames the turned drawing.
  doc->prefs.window.extent = FloatBounds3D{kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax,
                                           kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMin};
  // The turned objects' boxes: one that could not be stored is told as the
  // turn's first refusal would be.
  const int measured = UpdateDocBounds(doc, &doc->tables, 4);
  if (*status == kNoErr) *status = measured;
  return true;
}

int SetUpDocumentView(DocumentRecord* doc, float angle) {
  if (!doc) return kErrBadHandle;
  ObjDocumentScope scope(doc);
  if (!doc->objects.root) {
    const int status = MakeRootObject(doc);
    if (status != 0) return status;
  }
  // The root's children are the document's layers; the root itself is named.
  const int status = AssignList(doc, doc->objects.drawing);
  ClearStates(doc->objects.drawing);
  ViewEntry view{};
  GetDocCurrentView(doc, &view);
  int turned = kNoErr;
  RotateDrawing(doc, &view, angle, &turned);
  // Fills, halos and fine arcs are shown.
  doc->prefs.window.hotspotDisplay = 1;
  return status != kNoErr ? status : turned;
}

void SizeViewToControl(WindowRef docWindow, const Rect& client) {
  Rect outer{}, inner{};
  Win_GetWindowRect(docWindow, &outer);
  Win_GetClientRect(&inner, docWindow);
  const int32_t dx = (outer.right - outer.left) - (inner.right - inner.left);
  const int32_t dy = (outer.bottom - outer.top) - (inner.bottom - inner.top);
  Win_SizeWindow(docWindow, std::max(0, client.right - client.left) + dx,
                 std::max(0, client.bottom - client.top) + dy);
}

namespace {
// Pixels a fitted view keeps free on each side of the area it fills.
constexpr int32_t kFitInset = 1;
}  // namespace

int LayoutDocView(WindowRef docWindow, DocumentRecord* doc, const Rect& client, bool fitWhole,
                  const EngRequestHeader* header) {
  if (!doc) return kErrBadHandle;
  SizeViewToControl(docWindow, client);
  ObjDocumentScope scope(doc);
  WindowPrefs& prefs = doc->prefs.window;
  FloatBounds r{};
  bool have = false;
  int measured = kNoErr;
  // A metafile's stored width and height are not taken as a rectangle from
  // 0, 0: the CGM reader's objects do not lie in it, and the picture came
  // out shifted and cut. Its kept extent or its objects' bounds frame it.
  if (ExtentUsable(prefs.extent)) {
    r = FloatBounds{prefs.extent.minY, prefs.extent.minX, prefs.extent.maxY, prefs.extent.maxX};
    have = true;
  } else if (DrawingBounds(doc, &r, &measured)) {
    prefs.extent = FloatBounds3D{r.minY, r.minX, r.maxY, r.maxX, 0, 0};
    have = true;
  }
  // Not measured, or nothing drawn: the view keeps its preferences.
  if (measured != kNoErr) return measured;
  if (!have) return kNoErr;
  // The view shows the drawing from its corner: scroll offsets are taken
  // from there (FE_VisibleArea adds the corner back), so the objects keep
  // the coordinates their file gave them.
  prefs.extent.minZ = prefs.extent.maxZ = 0;
  prefs.extentX = r.maxX - r.minX;
  prefs.extentY = r.maxY - r.minY;
  if (fitWhole) FE_FitViewInto(&prefs, prefs.extentX, prefs.extentY, client, FE_ShownFitArea(header, client));
  return kNoErr;
}

Rect FE_FitArea(const EngRequestHeader* header, const Rect& client) {
  // Without a bar shown the view fills the client rectangle as it always
  // did: hosts that show no bar (the off-screen renderer, scripts) keep
  // their pictures.
  if (!header) return client;
  // The bar's layout writes the tools that do not fit into the header's
  // shown words: a copy is laid out.
  EngRequestHeader h = *header;
  Rect bar{};
  if (!GetToolbarRect(client, &h, &bar)) return client;
  Rect area = client;
  if (h.toolOptions & kToolOptionsTop)
    area.top = std::max(area.top, bar.bottom);
  else
    area.bottom = std::min(area.bottom, bar.top);
  // A window too low for the bar fits into the whole of it.
  if (area.bottom - area.top < (client.bottom - client.top) / 2) return client;
  // A pixel in from each side: a drawing's far edge fitted onto the last
  // pixel's centre fell past it where the zoom rounded up, and the frame
  // line there was cut off.
  if (area.right - area.left > 2 * kFitInset && area.bottom - area.top > 2 * kFitInset)
    area = Rect{area.top + kFitInset, area.left + kFitInset, area.bottom - kFitInset, area.right - kFitInset};
  return area;
}

Rect FE_ShownFitArea(const EngRequestHeader* header, const Rect& client) {
  // A control whose window's pixels never reached the engine (one that
  // only calls methods) shows no bar of the engine's over its picture.
  if (!header || !PG_LookupWindowSurface(header->controlWindow, nullptr)) return client;
  return FE_FitArea(header, client);
}

bool FE_FitViewInto(WindowPrefs* prefs, double width, double height, const Rect& client,
                    const Rect& area) {
  if (!FE_FitView(prefs, width, height, area.right - area.left, area.bottom - area.top)) return false;
  // The area's corner lies (dx, dy) pixels right of and below the client's.
  const double z = prefs->zoom;
  prefs->scrollX = float(prefs->scrollX - (area.left - client.left) / z);
  prefs->scrollY = float(prefs->scrollY + (area.top - client.top) / z);
  return true;
}

bool FE_FitView(WindowPrefs* prefs, double width, double height, int32_t cw, int32_t ch) {
  if (!(width > 0) || !(height > 0) || cw <= 0 || ch <= 0) return false;
  // The drawing spans the pixels 0 to cw - 1: its far edge is a point on the
  // last pixel, not on the one past it (a frame's right and bottom lines
  // would fall outside the window).
  const double spanX = cw > 1 ? cw - 1 : cw, spanY = ch > 1 ? ch - 1 : ch;
  const double zoom = std::min(spanX / width, spanY / height);
  if (!std::isfinite(zoom) || !(zoom > 0)) return false;
  prefs->zoom = float(zoom);
  prefs->scrollX = float((width - spanX / zoom) / 2);
  prefs->scrollY = float((height + spanY / zoom) / 2);  // the top edge; world y runs up
  return true;
}

void FE_RefitView(WindowPrefs* p, int32_t oldW, int32_t oldH, int32_t newW, int32_t newH,
                  bool resizeToFit) {
  if (!resizeToFit || newW <= 0 || newH <= 0) return;
  const double z = p->zoom;
  if (oldW <= 0 || oldH <= 0 || !(z > 0) || !std::isfinite(z)) {
    FE_FitView(p, p->extentX, p->extentY, newW, newH);
    return;
  }
  // Old view, new view at the old zoom, and the part of the drawing that was
  // visible (the old view clamped to the drawing). Vertical positions are
  // taken downwards from the drawing's top edge (world y runs up).
  const double H = std::max(0.0, double(p->extentY));
  const double oldL = p->scrollX, oldT = H - p->scrollY;
  const double oldVW = oldW / z, oldVH = oldH / z, newVW = newW / z, newVH = newH / z;
  const double cx = oldL + oldVW / 2, cy = oldT + oldVH / 2;
  const double W = std::max(0.0, double(p->extentX));
  const double visL = std::clamp(oldL, 0.0, W), visR = std::clamp(oldL + oldVW, 0.0, W);
  const double visT = std::clamp(oldT, 0.0, H), visB = std::clamp(oldT + oldVH, 0.0, H);
  const double visW = visR - visL, visH = visB - visT;
  const double rx = newVW / oldVW, ry = newVH / oldVH;
  const double lo = std::min(rx, ry), hi = std::max(rx, ry);
  double factor;
  if (hi * visH < newVH && hi * visW < newVW) {
    factor = hi;
  } else {
    factor = lo;
    if (visW / newVW > 0.0001 && visH / newVH > 0.0001) {
      const double fit = std::min(newVW / visW, newVH / visH);
      if (fit > lo) factor = fit;
    }
  }
  const double nz = z * factor;
  if (!(nz > 0) || !std::isfinite(nz)) return;
  p->zoom = float(nz);
  // The old centre at the centre of the new client area (whole pixels).
  double sx = cx - std::round(newW / 2.0) / nz, sy = cy - std::round(newH / 2.0) / nz;
  const double vw = newW / nz, vh = newH / nz;
  if (visW > 0) {
    if (visL < sx) sx = visL;
    else if (visR > sx + vw) sx += visR - (sx + vw);
  }
  if (visH > 0) {
    if (visB > sy + vh) sy += visB - (sy + vh);
    else if (visT < sy) sy = visT;
  }
  p->scrollX = float(sx);
  p->scrollY = float(H - sy);
}
