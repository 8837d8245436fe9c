// cgmpicture.cpp: metafile and picture delimiters into layers, placement,
// backgrounds and the page; the import's layers; escapes and application
// data.
#include "engine/cgm/cgmpicture.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmclip.h"
#include "engine/cgm/cgminterp.h"
#include "engine/cgm/cgmnamematch.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/doctables.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/transforms/grtransform.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/records/viewentry.h"
#include "engine/geometry/curves/objtransform.h"
#include "engine/links/views/viewports.h"
#include "qor_common/gdi/geometry/geomaths.h"
#include "qor_common/gdi/geometry/georects.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/ostext.h"

namespace {

// The descriptor handlers these run around.
CgmElementHandler gBeginMetafile, gEndMetafile, gBeginPicture, gBeginBody, gEndPicture;

std::u16string_view LayerName(GrObjectHandle layer) {
  const auto* l = OBJ_Rec<GrLayerObject>(layer);
  const char16_t* end = std::find(l->name, l->name + kLayerNameChars, u'\0');
  return std::u16string_view(l->name, static_cast<size_t>(end - l->name));
}

// The current picture's layer, by the name it was made under: an unnamed
// picture's layer is named after its number, not after the empty name.
GrObjectHandle FindPictureLayer(CgmReaderRecord* rec) {
  if (!rec->window || rec->pictureLayerName.empty()) return nullptr;
  return FindCgmImportLayer(rec, rec->pictureLayerName);
}

// ---- background --------------------------------------------------------------------

// Whether the picture's background is drawn: mode 0 unless it is white or
// black (BACKGROUND COLOUR already dropped a white one), mode 2 always,
// other modes never.
bool BackgroundDrawn(const CgmReaderRecord* rec) {
  int mode = rec->options.backgroundMode & ~0x10;
  if (!rec->hasBackground) return false;
  if (mode == 2) return true;
  if (mode != 0) return false;
  const CgmColour& c = rec->background;
  if (c.model == 4) {
    bool cmyLow = c.c[0] < 0.0001f && c.c[1] < 0.0001f && c.c[2] < 0.0001f;
    return !(cmyLow && (c.c[3] < 0.0001f || std::fabs(c.c[3] - 1) < 0.0001f));
  }
  if (c.index >= 0) return true;
  bool white = c.c[0] > 0.9999f && c.c[1] > 0.9999f && c.c[2] > 0.9999f;
  bool black = c.c[0] < 0.0001f && c.c[1] < 0.0001f && c.c[2] < 0.0001f;
  return !white && !black;
}

// The rectangle of the picture's extent: filled with the background colour
// behind the picture when the background is drawn, and clipping the
// picture when its objects reach outside the extent (unless the settings
// switch picture clipping off). Without either it is not kept.
// The union of a chain's boxes as they stand (END PICTURE has just measured
// the picture's objects; measuring them again would walk the whole drawing
// once more) and the chain's last member, found in the same walk. False when
// the chain has no extent.
bool MeasuredChainBounds(GrObjectHandle chain, FloatBounds* out, GrObjectHandle* last) {
  FloatBounds3D box = kEmptyFloatBounds3D;
  for (GrObjectHandle o = chain; o; o = OBJ_Header(o)->next) {
    *last = o;
    UnionObjectBounds(o, &box, false);
  }
  if (OBJ_BoundsEmpty(&box)) return false;
  *out = {box.minY, box.minX, box.maxY, box.maxX};
  return true;
}

// The picture's background becomes the animated background of the
// document's root: its colour with opacity -1 when it is drawn, 0 when
// not; white and 0 without document tables.
void SetAnimationBackground(CgmReaderRecord* rec, bool drawn, const DocTables* tables) {
  GrObjectHandle root = GetDocRootObject(CgmDocument(rec));
  const CgmSequenceSeam* seam = CGM_SequenceSeam();
  if (!root || !seam->setRootBackground) return;
  uint16_t rgb[3] = {255, 255, 255};
  float opacity = 0;
  if (tables) {
    const ColorSpec colour = CgmColourToSpec(rec, rec->background);
    ColorSpecToRGB255(tables, &colour, rgb);
    opacity = drawn ? -1.0f : 0.0f;
  }
  seam->setRootBackground(root, rgb, opacity);
}

int MakePictureBackground(CgmReaderRecord* rec, GrObjectHandle layer) {
  DocTables tables;
  const bool haveTables = CgmGetTables(rec, &tables);
  bool drawn = BackgroundDrawn(rec);
  SetAnimationBackground(rec, drawn, haveTables ? &tables : nullptr);
  if (!layer || !haveTables) return kNoErr;
  GrObjectHandle rect = nullptr;
  int status = AddCgmExtentRectangle(&rect, rec);
  if (status != kNoErr) return status;
  if (drawn) {
    ColorSpec colour = CgmColourToSpec(rec, rec->background);
    colour.reference = GetDocColorForSpec(colour, rec);
    FillSpec fill;
    InitFillSpec(&fill);
    SetFillSpecSolid(&fill, &colour);
    SetObjectFillSpec(rect, &fill);
    CgmNoteSolidFill(rec, colour);
  }
  FloatBounds extent{}, objects{};
  CgmChainBounds(rec, rect, &extent);
  GrObjectHandle children = OBJ_FirstChild(layer);
  GrObjectHandle last = nullptr;
  bool clip = !(rec->options.backgroundMode & 0x10) && children &&
              MeasuredChainBounds(children, &objects, &last) &&
              !GEO_BoundsInside(0.01, &extent, &objects);
  if (clip && OBJ_ReserveChildren(rect) != kNoErr) {
    DeleteObjectList(&rect, false, false, false);
    return kErrMemory;
  }
  if (clip) {
    // Every object of the layer goes under the rectangle (room reserved).
    OBJ_TakeChildren(layer);
    (void)SetCgmClipChildren(rect, children);
  } else if (!drawn) {
    DeleteObjectList(&rect, false, false, false);
    return kNoErr;
  }
  // Behind the picture: the end of the layer's children (found above when
  // they were measured, else the end the placing kept).
  if (!clip && !last) last = CgmLayerTail(rec, layer);
  if (!clip && last) {
    OBJ_Header(rect)->parent = layer;
    OBJ_Header(rect)->previous = last;
    OBJ_Header(last)->next = rect;
  } else if (int st = AddChildren(layer, rect, false)) {
    DeleteObjectList(&rect, false, false, false);
    return st;
  }
  // The rectangle now ends the layer's list: the metafile's end finds the
  // end there instead of walking the whole drawing to it.
  rec->layerTail = rect;
  rec->layerTailOwner = layer;
  return kNoErr;
}

// ---- handlers ----------------------------------------------------------------------

int BeginCgmMetafile(CgmReaderRecord* rec, int cls, int id) {
  int status = gBeginMetafile ? gBeginMetafile(rec, cls, id) : kNoErr;
  if (status != kNoErr || !rec->window) return status;
  // The document keeps the metafile's name (at most 256 characters).
  std::u16string_view name;
  if (DocumentRecord* doc = CgmDocument(rec); doc && CgmParamText(rec->params, 0, &name) == kNoErr) {
    Handle copy = nullptr;
    if (STR_NewTextHandle(&copy, std::u16string(name.substr(0, 256)).c_str()) == kNoErr) {
      if (doc->metafileName) SL_DisposeHandle(doc->metafileName);
      doc->metafileName = copy;
    }
  }
  // The document's layers wait aside while the pictures make theirs.
  if (!rec->setAsideLayers) {
    rec->setAsideLayers = GetDocFirstObject(CgmDocument(rec));
    SetDocFirstObject(CgmDocument(rec), nullptr);
    CgmLayersChanged(rec);
    RenameKeptLayers(rec);
  }
  return kNoErr;
}

int EndCgmMetafile(CgmReaderRecord* rec, int cls, int id) {
  int status = gEndMetafile ? gEndMetafile(rec, cls, id) : kNoErr;
  if (status != kNoErr) return status;
  FinishCgmImportLayers(rec);
  FitCgmPage(rec);
  // Links that name one of the metafile's view contexts lead to that view.
  if (rec->window) RepairDocViewPortLinks(CgmDocument(rec), false);
  return kNoErr;
}

// The attributes a picture starts with: the metafile's defaults. Our own
// writer's metafiles before converter 2.05 expect them to carry over from
// the picture before.
void ResetPictureAttributes(CgmReaderRecord* rec) {
  if (rec->ownWriter && rec->converterVersion < 205) return;
  for (CgmColourRecord& c : rec->attrs.colours) {
    c.currentColour = c.defaultColour;
    c.currentIndex = c.defaultIndex;
  }
  for (int kind = 1; kind <= 3; kind++) {
    CgmWidthRecord& w = rec->attrs.widths[kind - 1];
    for (int m = 0; m < 4; m++) w.currentSize[m] = w.defaultSize[m];
    w.currentType = w.defaultType;
    ResetCgmPenCache(kind, rec);
  }
}

int BeginCgmPicture(CgmReaderRecord* rec, int cls, int id) {
  int status = gBeginPicture ? gBeginPicture(rec, cls, id) : kNoErr;
  if (status != kNoErr) return status;
  ResetPictureAttributes(rec);
  // Each picture starts with the background of colour index 0; in
  // background mode 0 a white one is no background of its own.
  if (!rec->attrs.colourTable.empty()) {
    const CgmColour& c = rec->attrs.colourTable[0].current;
    bool white = c.model == 4 ? (c.c[0] < 0.0001f && c.c[1] < 0.0001f && c.c[2] < 0.0001f &&
                                 c.c[3] < 0.0001f)
                              : (c.c[0] > 0.999f && c.c[1] > 0.999f && c.c[2] > 0.999f);
    rec->background = c;
    rec->hasBackground = !((rec->options.backgroundMode & ~0x10) == 0 && white);
  }
  if (rec->metafileVersion <= 2) {
    int16_t t = rec->options.defaultRestrictedTextType;
    rec->attrs.restrictedTextType = t == 2 ? 2 : t == 3 ? 4 : 1;
  } else {
    rec->attrs.restrictedTextType = 1;
  }
  bool selected = IsPictureSelected(rec);
  if (rec->pictureLayers) {
    std::u16string name = rec->currentPicture.substr(0, 32);
    if (name.empty()) {
      name = u"Picture ";
      for (char c : std::to_string(rec->pictureCounter)) name.push_back(static_cast<char16_t>(c));
    }
    rec->pictureLayerName = selected ? name : std::u16string();
    if (selected) RecordCgmLayerName(rec, name, 1);
    if (selected && rec->window) {
      if (!GetImportLayer(rec, name)) return kErrMemory;
      rec->madePictureLayer = true;
    }
  }
  rec->savedSwitches = rec->options.elementSwitches;
  // Every element of an unselected picture is dropped up to END PICTURE.
  if (!selected) rec->options.elementSwitches = 0;
  return kNoErr;
}

int BeginCgmPictureBody(CgmReaderRecord* rec, int cls, int id) {
  int status = gBeginBody ? gBeginBody(rec, cls, id) : kNoErr;
  if (status != kNoErr) return status;
  const double* e = rec->current.vdcExtent;
  double w = e[2] - e[0], h = e[3] - e[1];
  double side = std::fabs(w) > std::fabs(h) ? w : h;
  // A scaled width of 1 is a thousandth of the picture's larger side.
  rec->nominalMarkerSize = std::fabs(side) * rec->docScale / 100;
  rec->nominalLineWidth = rec->nominalEdgeWidth = rec->nominalMarkerSize / 10;
  FloatBounds& b = rec->extentBounds;
  for (int k = 0; k < 2; k++) {
    float x = static_cast<float>(e[2 * k] * rec->docScale);
    float y = static_cast<float>(e[2 * k + 1] * rec->docScale);
    b.minX = std::min(b.minX, x);
    b.maxX = std::max(b.maxX, x);
    b.minY = std::min(b.minY, y);
    b.maxY = std::max(b.maxY, y);
  }
  return kNoErr;
}

int EndCgmPicture(CgmReaderRecord* rec, int cls, int id) {
  int status = gEndPicture ? gEndPicture(rec, cls, id) : kNoErr;
  bool selected = IsPictureSelected(rec);
  rec->options.elementSwitches = rec->savedSwitches;
  if (status != kNoErr) return status;
  status = EndCgmClipGroup(rec);
  if (status != kNoErr) return status;
  if (!selected || !NeedsPicturePlacement(rec) || !rec->window) return kNoErr;
  GrObjectHandle layer = FindPictureLayer(rec);
  status = PlaceCgmPicture(rec, nullptr);
  if (status != kNoErr || !layer) return status;
  status = PlaceCgmPicture(rec, OBJ_FirstChild(layer));
  if (status != kNoErr) return status;
  // The background reads the objects' boxes only to decide on clipping;
  // otherwise the measuring of the whole drawing after the read does it
  // (a walk of every object saved per picture). Our own writer's clean-up
  // reads boxes before that, so its files are measured here as before.
  const bool boxesRead = !(rec->options.backgroundMode & 0x10) || rec->ownWriter;
  DocTables tables;
  if ((boxesRead || !rec->measuredAfterRead) && CgmGetTables(rec, &tables))
    UpdateObjectBounds(layer, &tables, 0);
  status = MakePictureBackground(rec, layer);
  if (status != kNoErr) return status;
  // The picture's layer goes last and becomes the active one.
  MoveImportLayerLast(rec, layer);
  ActivateImportLayer(rec, layer);
  return kNoErr;
}

// The layer the InterCAP writer names: found, or made and recorded.
int MakeNamedLayer(CgmReaderRecord* rec, const std::u16string& name) {
  if (!rec->window) return kNoErr;
  if (!FindCgmImportLayer(rec, name)) RecordCgmLayerName(rec, name, 4);
  return GetImportLayer(rec, name) ? kNoErr : kErrMemory;
}

// ESCAPE: the ATA layer escape and picture in picture.
int ApplyCgmEscape(CgmReaderRecord* rec, int, int) {
  int32_t ident = 0;
  int s = CgmParamInt(rec->params, 0, &ident);
  if (s != kNoErr) return s;
  if (ident == 22) {
    // Decoded only for the writers that use it (binary files).
    int32_t mode = 0;
    CgmColour colour;
    if (CgmParamInt(rec->params, 1, &mode) != kNoErr ||
        CgmParamColour(rec->params, 2, &colour) != kNoErr)
      return kNoErr;
    rec->transparentCellOn = static_cast<int16_t>(mode);
    rec->transparentCellRawIndex = colour.index;
    rec->transparentCellDirect = colour;
    rec->transparentCellColour = GetDocColorForSpec(CgmColourToSpec(rec, colour), rec);
    return kNoErr;
  }
  if (ident != -4000) return kNoErr;
  std::u16string_view name;
  s = CgmParamText(rec->params, 1, &name);
  if (s != kNoErr) return s;
  if (rec->interCap) {
    if (rec->description.find(u"ATA") == std::u16string::npos) return kNoErr;
    // That writer names the current layer; later objects go on it.
    std::u16string layer(name.substr(0, kLayerNameChars - 1));
    rec->currentLayerName = layer;
    rec->layerToActivate = layer;
    return MakeNamedLayer(rec, layer);
  }
  if (!IsCgmAtaProfile(rec)) return kNoErr;
  int32_t state[4] = {0, 0, 0, 52};
  for (int k = 0; k < 4; k++) CgmParamInt(rec->params, 2 + k, &state[k]);
  for (int kind = 1; kind <= 3; kind++) {
    SetCgmAttributeType(rec, kind, 1);
    ResetCgmPenCache(kind, rec);
  }
  RecordCgmLayerName(rec, name, 3);
  if (!rec->window) return kNoErr;
  GrObjectHandle layer = GetImportLayer(rec, name);
  if (!layer) return kErrMemory;
  if (state[3] & 0x2) rec->layerToActivate.assign(LayerName(layer));
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  for (int k = 0; k < 3; k++) l->color[k] = static_cast<uint16_t>((state[k] >> 8) & 0xFF);
  l->reserved = (state[3] & 0x1) ? 1 : 0;
  l->visible = (state[3] & 0x4) ? 1 : 0;
  l->locked = (state[3] & 0x8) ? 1 : 0;
  l->printable = (state[3] & 0x10) ? 1 : 0;
  l->exportable = (state[3] & 0x20) ? 1 : 0;
  return kNoErr;
}

// APPLICATION DATA -5138 of the InterCAP writer names the current layer.
int ApplyCgmApplicationData(CgmReaderRecord* rec, int, int) {
  int32_t ident = 0;
  if (!rec->interCap || CgmParamInt(rec->params, 0, &ident) != kNoErr || ident != -5138)
    return kNoErr;
  std::u16string_view text;
  int s = CgmParamText(rec->params, 1, &text);
  if (s != kNoErr) return s;
  std::u16string layer(text.substr(0, kLayerNameChars - 1));
  rec->currentLayerName = layer;
  rec->layerToActivate = layer;
  return MakeNamedLayer(rec, layer);
}

CgmElementHandler Registered(int cls, int id) { return CgmRegisteredHandler(cls, id); }

}  // namespace

// ---- placement and page --------------------------------------------------------------

bool NeedsPicturePlacement(const CgmReaderRecord* rec) {
  return rec->pictureLayers != 0 && rec->converterVersion < 135;
}

void CgmExtentOrientation(const CgmReaderRecord* rec, double* angle, int16_t* kind) {
  const double* e = rec->current.vdcExtent;
  bool xr = e[2] < e[0], yr = e[3] < e[1];
  *angle = xr ? (yr ? 180 : 90) : (yr ? 0 : -1);
  *kind = xr && yr ? kTransformRotate : (xr || yr) ? kTransformMirror : 0;
}

int PlaceCgmPicture(CgmReaderRecord* rec, GrObjectHandle chain) {
  if (!NeedsPicturePlacement(rec) || !rec->window) return kNoErr;
  double tx = rec->current.vdcExtent[0] * rec->docScale;
  double ty = rec->current.vdcExtent[1] * rec->docScale;
  // Without a chain the document's view ports are placed as the picture is.
  if (std::fabs(tx) > 0.0001 || std::fabs(ty) > 0.0001) {
    if (chain) {
      MoveObjectsInPlane(chain, false, nullptr, kMoveGeometry | kMoveFill | kMoveAllLayers, -tx, -ty);
      rec->boxesShifted = true;
    } else {
      OffsetViewPorts(CgmDocument(rec), -tx, -ty);
    }
  }
  double angle = -1;
  int16_t kind = 0;
  CgmExtentOrientation(rec, &angle, &kind);
  if (kind == 0) return kNoErr;
  if (!chain) {
    SetObjectTransformation(0, 0, 0, 1, 1, 1, 0, 0, angle, kind);
    Matrix3 m{};
    MTX_GetCurrent3(&m);
    TransformViewPorts(CgmDocument(rec), &m);
    return kNoErr;
  }
  ViewEntry view{};
  CgmGetCurrentView(rec, &view);
  SetObjectTransformation(0, 0, 0, 1, 1, 1, 0, 0, angle, kind);
  const int status = TransformObjects(&view, chain, false, false, kXformGeometry | kXformFill | kXformAllLayers);
  rec->boxesShifted = true;
  return status;
}

GrObjectHandle NewCgmExtentRectangle(CgmReaderRecord* rec) {
  const double* e = rec->current.vdcExtent;
  float x0 = static_cast<float>(std::min(e[0], e[2]) * rec->docScale);
  float x1 = static_cast<float>(std::max(e[0], e[2]) * rec->docScale);
  float y0 = static_cast<float>(std::min(e[1], e[3]) * rec->docScale);
  float y1 = static_cast<float>(std::max(e[1], e[3]) * rec->docScale);
  FloatPoint3D corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  GrObjectHandle rect = NewRectangleObject(corners, 1, kNoKey);
  if (rect) ApplyCgmPen(rect, rec, kNoKey, 1);
  return rect;
}

int AddCgmExtentRectangle(GrObjectHandle* out, CgmReaderRecord* rec) {
  *out = nullptr;
  GrObjectHandle rect = NewCgmExtentRectangle(rec);
  if (!rect) return kErrMemory;
  if (int status = PlaceCgmPicture(rec, rect)) {
    DeleteObjectList(&rect, false, false, false);
    return status;
  }
  *out = rect;
  return kNoErr;
}

void FitCgmPage(CgmReaderRecord* rec) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return;
  WindowPrefs prefs = doc->prefs.window;
  const FloatBounds& b = rec->extentBounds;
  if (b.maxX < b.minX || b.maxY < b.minY) return;
  double w = GEO_RoundTo(3, std::max<double>(b.maxX - b.minX, 10));
  double h = GEO_RoundTo(3, std::max<double>(b.maxY - b.minY, 10));
  // The window is measured at the document's own zoom, not at whatever view
  // the drawing globals were last loaded with (another document's, or none).
  LoadDocViewGlobals(doc);
  Rect client{};
  Win_GetClientRect(&client, rec->window);
  FloatBounds world{};
  MAP_RectToWorldBounds(&world, &client);
  double cw = world.maxX - world.minX, ch = world.maxY - world.minY;
  prefs.scrollX = static_cast<float>((w - cw) / 2);
  prefs.scrollY = static_cast<float>((h + ch) / 2);
  prefs.extentX = static_cast<float>(w);
  prefs.extentY = static_cast<float>(h);
  SetDocWindowPrefs(doc, &prefs);
  LoadDocViewGlobals(GetDocumentRecord(rec->window));
  if (NeedsPicturePlacement(rec)) return;
  doc->originX = b.minX;
  doc->originY = b.minY;
  if (std::fabs(b.minX) > 0.01 || std::fabs(b.minY) > 0.01) {
    OffsetViewPorts(doc, -b.minX, -b.minY);
    rec->boxesShifted = true;
    for (GrObjectHandle o = GetDocFirstObject(CgmDocument(rec)); o; o = OBJ_Header(o)->next) {
      if (OBJ_Header(o)->state == kObjDeleted) continue;
      if (OBJ_Type(o) == GROBJ_LAYER)
        MoveObjectsInPlane(OBJ_FirstChild(o), false, nullptr,
                           kMoveGeometry | kMoveFill | kMoveAllLayers, -b.minX, -b.minY);
      else
        MoveObjectInPlane(o, -b.minX, -b.minY, nullptr, kMoveGeometry | kMoveFill);
    }
  }
}

bool IsCgmAtaProfile(const CgmReaderRecord* rec) {
  if (rec->ownWriter) return true;
  if (rec->interCap) return false;
  return rec->description.find(u"ATA GRAPHICS.GREXCHANGE") != std::u16string::npos;
}

bool IsPictureSelected(const CgmReaderRecord* rec) {
  if (!rec->pictureLayers) return true;
  return rec->options.pictureToImport <= 0 || rec->options.pictureToImport == rec->pictureCounter;
}

// ---- the import's layers ------------------------------------------------------------------

namespace {

bool IsLayer(GrObjectHandle o) { return OBJ_Type(o) == GROBJ_LAYER; }

// The index, made again from the document's list when it was dropped; null
// without a document or memory.
CgmLayerIndex* LayerIndex(CgmReaderRecord* rec) {
  if (!rec->window) return nullptr;
  if (!rec->layerIndex) {
    CgmLayerIndex* made = new (std::nothrow) CgmLayerIndex();
    if (!made) return nullptr;
    rec->layerIndex.reset(made);
  }
  CgmLayerIndex* index = rec->layerIndex.get();
  if (index->valid) return index;
  try {
    index->byName.clear();
    index->repeated.clear();
    index->last = nullptr;
    index->active = nullptr;
    int actives = 0;
    for (GrObjectHandle o = GetDocFirstObject(CgmDocument(rec)); o; o = OBJ_Header(o)->next) {
      index->last = o;
      if (!IsLayer(o)) continue;
      if (OBJ_Rec<GrLayerObject>(o)->active) {
        index->active = o;
        actives++;
      }
      if (!OBJ_IsLive(o)) continue;
      std::u16string name(LayerName(o));
      if (!index->byName.emplace(name, o).second) index->repeated.insert(std::move(name));
    }
    index->activeKnown = actives <= 1;
  } catch (const std::bad_alloc&) {
    index->byName.clear();
    index->repeated.clear();
    return nullptr;
  }
  index->valid = true;
  return index;
}

// A layer was linked in at the front of the document's list.
void NoteLayerAtFront(CgmReaderRecord* rec, GrObjectHandle layer) {
  CgmLayerIndex* index = rec->layerIndex.get();
  if (!index || !index->valid) return;
  try {
    std::u16string name(LayerName(layer));
    auto [at, made] = index->byName.insert_or_assign(name, layer);
    if (!made) index->repeated.insert(std::move(name));
  } catch (const std::bad_alloc&) {
    CgmLayersChanged(rec);
    return;
  }
  if (!index->last) index->last = layer;
  if (OBJ_Rec<GrLayerObject>(layer)->active && index->active != layer) index->activeKnown = false;
}

}  // namespace

GrObjectHandle FindCgmImportLayer(CgmReaderRecord* rec, std::u16string_view name) {
  if (!rec->window) return nullptr;
  CgmLayerIndex* index = LayerIndex(rec);
  if (!index) {
    std::u16string text(name.substr(0, kLayerNameChars));
    return FindLayerByName(GetDocFirstObject(CgmDocument(rec)), text.c_str());
  }
  auto at = index->byName.find(std::u16string(name.substr(0, kLayerNameChars)));
  return at == index->byName.end() ? nullptr : at->second;
}

GrObjectHandle GetCgmActiveLayer(CgmReaderRecord* rec) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return nullptr;
  CgmLayerIndex* index = LayerIndex(rec);
  if (index && index->activeKnown) return index->active;
  return GetActiveLayer(doc);
}

void CgmLayersChanged(CgmReaderRecord* rec) {
  if (rec->layerIndex) rec->layerIndex->valid = false;
}

// Moves a layer of the document's list to its end.
void MoveImportLayerLast(CgmReaderRecord* rec, GrObjectHandle layer) {
  if (!OBJ_Header(layer)->next) return;
  CgmLayerIndex* index = LayerIndex(rec);
  GrObjectHandle first = GetDocFirstObject(CgmDocument(rec));
  UnlinkObject(&first, layer);
  GrObjectHandle last = index ? index->last : nullptr;
  if (!last || last == layer || OBJ_Header(last)->next) {
    last = first;
    while (last && OBJ_Header(last)->next) last = OBJ_Header(last)->next;
  }
  if (last) {
    OBJ_Header(last)->next = layer;
    OBJ_Header(layer)->previous = last;
  } else {
    first = layer;
  }
  SetDocFirstObject(CgmDocument(rec), first);
  if (!index) return;
  index->last = layer;
  // Another layer of the name may now come first.
  if (index->repeated.count(std::u16string(LayerName(layer)))) CgmLayersChanged(rec);
}

GrObjectHandle GetImportLayer(CgmReaderRecord* rec, std::u16string_view name) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) return nullptr;
  std::u16string text(name.substr(0, kLayerNameChars - 1));
  GrObjectHandle layer = FindCgmImportLayer(rec, text);
  if (!layer && rec->setAsideLayers) {
    // A layer set aside comes back under its own name or, for the standard
    // and background layers, under their name in any edition's language.
    GrObjectHandle aside = IsStandardLayerName(rec->setAsideLayers, text);
    if (aside) {
      GrObjectHandle chain = rec->setAsideLayers;
      UnlinkObject(&chain, aside);
      rec->setAsideLayers = chain;
      GrObjectHandle first = GetDocFirstObject(doc);
      OBJ_Header(aside)->next = first;
      if (first) OBJ_Header(first)->previous = aside;
      SetDocFirstObject(doc, aside);
      NoteLayerAtFront(rec, aside);
      layer = aside;
    }
  }
  if (!layer) {
    layer = NewLayer(doc, text.c_str());
    if (layer) {
      SetDocFirstObject(doc, OBJ_DocState(doc)->drawing);
      NoteLayerAtFront(rec, layer);
    }
  }
  if (layer) ActivateImportLayer(rec, layer);
  return layer;
}

void ActivateImportLayer(CgmReaderRecord* rec, GrObjectHandle layer) {
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc || !layer) return;
  CgmLayerIndex* index = LayerIndex(rec);
  if (index && index->activeKnown) {
    // Only the layer active so far has the mark to lose.
    if (index->active && index->active != layer)
      OBJ_Rec<GrLayerObject>(index->active)->active = 0;
  } else {
    for (GrObjectHandle o = OBJ_DocState(doc)->drawing; o; o = OBJ_Header(o)->next)
      if (IsLayer(o)) OBJ_Rec<GrLayerObject>(o)->active = 0;
  }
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->active = 1;
  l->visible = 1;
  l->locked = 0;
  if (index) {
    index->active = layer;
    index->activeKnown = true;
  }
}

void RenameKeptLayers(CgmReaderRecord* rec) {
  for (GrObjectHandle l = rec->setAsideLayers; l; l = OBJ_Header(l)->next) {
    // Information the document gave its layer stays; a layer without gets
    // the layer identity that the metafile's own layers have.
    if (OBJ_Type(l) != GROBJ_LAYER || OBJ_Info(l)) continue;
    Handle info = nullptr;
    if (NewObjectInfoWithAutoId(&info, OBJ_Header(l)->id) != kNoErr || !info) continue;
    std::u16string name(LayerName(l));
    if ((!name.empty() && SetObjectInfoName(info, name.c_str()) != kNoErr) ||
        SetObjectInfoType(u"layer", info) != kNoErr) {
      DisposeObjectInfo(info);
      continue;
    }
    if (OBJ_SetInfo(l, info) != kNoErr) DisposeObjectInfo(info);
  }
}

void RestoreSetAsideLayers(CgmReaderRecord* rec) {
  GrObjectHandle chain = rec->setAsideLayers;
  rec->setAsideLayers = nullptr;
  if (!chain) return;
  CgmLayersChanged(rec);
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) {
    DeleteObjectList(&chain, false, false, false);
    return;
  }
  // The mark of a layer the document had before the import.
  for (GrObjectHandle l = chain; l; l = OBJ_Header(l)->next)
    if (Handle info = OBJ_Info(l)) INFO_Header(info)->hotspotFlags |= kKeptLayerFlag;
  GrObjectHandle first = GetDocFirstObject(CgmDocument(rec));
  if (!first) {
    SetDocFirstObject(CgmDocument(rec), chain);
    return;
  }
  for (GrObjectHandle l = chain; l; l = OBJ_Header(l)->next) {
    // Ids the pictures' layers took meanwhile are given anew.
    for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
      if (OBJ_Header(o)->id == OBJ_Header(l)->id && OBJ_Header(l)->id != 0) {
        OBJ_Header(l)->id = NextFreeObjectId(doc);
        if (Handle info = OBJ_Info(l)) RenumberAutoId(info, OBJ_Header(l)->id);
        break;
      }
    }
    if (OBJ_Type(l) == GROBJ_LAYER) OBJ_Rec<GrLayerObject>(l)->active = 0;
  }
  AppendObjects(&first, chain, OBJ_KeepParents(), false);
  SetDocFirstObject(CgmDocument(rec), first);
}

void RecordCgmLayerName(CgmReaderRecord* rec, std::u16string_view name, int32_t source) {
  if (CgmApsState* s = CgmAps(rec)) {
    try {
      s->layerHistory.emplace_back(std::u16string(name.substr(0, kLayerNameChars - 1)), source);
    } catch (const std::bad_alloc&) {
      // Without the record the layer is only kept where it might be folded.
    }
  }
}

bool IsRecordedPictureLayer(CgmReaderRecord* rec, GrObjectHandle layer) {
  if (!rec->aps) return false;
  std::u16string_view name = LayerName(layer);
  for (const auto& [recorded, source] : rec->aps->layerHistory)
    if ((source == 1 || source == 3) && recorded == name) return true;
  return false;
}

void DeleteEmptyPictureLayers(CgmReaderRecord* rec) {
  if (!rec->aps || !rec->window) return;
  const auto& history = rec->aps->layerHistory;
  bool others = false;
  for (const auto& entry : history) others |= entry.second != 1;
  if (!others) return;
  CgmLayersChanged(rec);
  // Each time a picture's name was recorded, the first layer of that name
  // goes when it is an empty ordinary layer; the first one that stays ends
  // the removals for the name. One walk of the list does it for all names.
  std::unordered_map<std::u16string, int32_t> recorded;
  try {
    for (const auto& [name, source] : history)
      if (source == 1) recorded[name]++;
  } catch (const std::bad_alloc&) {
    return;  // the empty layers stay
  }
  GrObjectHandle first = GetDocFirstObject(CgmDocument(rec));
  for (GrObjectHandle layer = first; layer;) {
    GrObjectHandle next = OBJ_Header(layer)->next;
    if (IsLayer(layer) && OBJ_IsLive(layer)) {
      auto at = recorded.find(std::u16string(LayerName(layer)));
      if (at != recorded.end() && at->second > 0) {
        bool empty = OBJ_Rec<GrLayerObject>(layer)->kind == 0;
        for (GrObjectHandle o = OBJ_FirstChild(layer); o && empty; o = OBJ_Header(o)->next)
          empty = OBJ_Header(o)->state == kObjDeleted;
        if (empty) {
          at->second--;
          UnlinkObject(&first, layer);
          DeleteObjectList(&layer, false, false, false);
        } else {
          at->second = 0;
        }
      }
    }
    layer = next;
  }
  SetDocFirstObject(CgmDocument(rec), first);
}

void FinishCgmImportLayers(CgmReaderRecord* rec) {
  CgmLayersChanged(rec);
  DocumentRecord* doc = CgmDocument(rec);
  if (!doc) {
    RestoreSetAsideLayers(rec);
    return;
  }
  DeleteEmptyPictureLayers(rec);
  // A metafile that made just one picture (or ATA) layer needs no layer of
  // its own: its objects go to the document's active layer.
  GrObjectHandle taken = nullptr, takenLast = nullptr, folded = nullptr;
  GrObjectHandle first = GetDocFirstObject(CgmDocument(rec));
  if (first && !OBJ_Header(first)->next && OBJ_Type(first) == GROBJ_LAYER &&
      OBJ_Rec<GrLayerObject>(first)->kind == 0 && IsRecordedPictureLayer(rec, first)) {
    // The measuring after the read walks the drawing anyway: the objects'
    // parent is set there, and the folded layer is kept (out of the
    // document) for their links to name a live layer until then. Our own
    // writer's clean-up edits the lists before the measuring: its objects
    // get their parent here.
    const bool settleLater = rec->measuredAfterRead && !rec->ownWriter && !rec->movedFrom;
    if (settleLater) takenLast = CgmLayerTail(rec, first);
    taken = OBJ_TakeChildren(first);
    SetDocFirstObject(CgmDocument(rec), nullptr);
    if (settleLater && taken) folded = first;
    else DeleteObjectList(&first, false, false, false);
  }
  rec->madePictureLayer = false;
  RestoreSetAsideLayers(rec);
  if (taken) {
    GrObjectHandle layer = GetActiveLayer(doc);
    if (!layer) layer = GetDocFirstObject(CgmDocument(rec));
    if (layer && OBJ_Type(layer) == GROBJ_LAYER && folded) {
      OBJ_LinkChildrenInFront(layer, taken, takenLast);
      rec->movedFrom = std::exchange(folded, nullptr);
      rec->movedTo = layer;
      rec->movedLast = takenLast;
    } else if (layer && OBJ_Type(layer) == GROBJ_LAYER) {
      AddChildren(layer, taken, true);
    } else {
      // A document without layers holds the drawing in its top-level list,
      // after what the list held before.
      GrObjectHandle top = GetDocFirstObject(CgmDocument(rec));
      AppendObjects(&top, taken, nullptr, false);
      SetDocFirstObject(CgmDocument(rec), top);
    }
  }
  if (folded) DeleteObjectList(&folded, false, false, false);
  if (!rec->layerToActivate.empty()) {
    if (GrObjectHandle l = FindLayerByName(GetDocFirstObject(CgmDocument(rec)),
                                           rec->layerToActivate.c_str()))
      SetActiveLayer(doc, l);
  }
  if (!GetActiveLayer(doc)) {
    if (GrObjectHandle l = GetStandardLayer(doc)) SetActiveLayer(doc, l);
  }
}

void CgmSettleMovedObjects(CgmReaderRecord* rec) {
  GrObjectHandle from = std::exchange(rec->movedFrom, nullptr);
  GrObjectHandle to = std::exchange(rec->movedTo, nullptr);
  GrObjectHandle last = std::exchange(rec->movedLast, nullptr);
  if (!from) return;
  // The measuring visits a layer's whole list: when the last moved object
  // names the layer, all of them do.
  if (to && SL_HandleData(to) && !(last && SL_HandleData(last) && OBJ_Header(last)->parent == to))
    SetObjectsParent(OBJ_FirstChild(to), to);
  DeleteObjectList(&from, false, false, false);
}

void CgmInstallPictureHandlers() {
  // Runs after the descriptor handlers were registered.
  gBeginMetafile = Registered(0, 1);
  gEndMetafile = Registered(0, 2);
  gBeginPicture = Registered(0, 3);
  gBeginBody = Registered(0, 4);
  gEndPicture = Registered(0, 5);
  CgmRegister(0, 1, BeginCgmMetafile);
  CgmRegister(0, 2, EndCgmMetafile);
  CgmRegister(0, 3, BeginCgmPicture);
  CgmRegister(0, 4, BeginCgmPictureBody);
  CgmRegister(0, 5, EndCgmPicture);
  CgmRegister(6, 1, ApplyCgmEscape);
  CgmRegister(7, 2, ApplyCgmApplicationData);
}
