// grduplicate.cpp: deep copies of objects and lists.
#include "engine/document/model/grduplicate.h"

#include <cstdio>
#include <cstring>

#include "engine/document/records/docseams.h"
#include "engine/document/records/grpathstore.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/gdi/pixmap/colortable.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

bool IsContainer(int type) {
  return type == GROBJ_GROUP || type == GROBJ_LAYER || type == GROBJ_3DGROUP;
}

int DupHandle(Handle src, Handle* out) {
  *out = nullptr;
  if (!src) return 0;
  return SL_DuplicateHandle(src, out) != 0 || !*out ? kErrMemory : 0;
}
// Into a record's handle field (the record does not move: only the new
// handle is made).
int DupHandle(Handle src, HandleRef* out) {
  Handle copy = nullptr;
  const int st = DupHandle(src, &copy);
  *out = copy;
  return st;
}

int DupPtr(const void* src, int32_t size, Ptr* out) {
  *out = nullptr;
  if (!src || size <= 0) return 0;
  if (OSM_NewPtrNoClear(size, out) != 0 || !*out) return kErrMemory;
  std::memcpy(*out, src, static_cast<size_t>(size));
  return 0;
}

}  // namespace

int ClearCopiedHandles(GrObjectHandle copy) {
  if (!copy) return kErrRefused;
  GrObjectHeader* h = OBJ_Header(copy);
  // The side record is still the original's: the copy has none of its own
  // until a handle is duplicated into it.
  h->extras = nullptr;
  switch (h->type) {
    case GROBJ_MESH: {
      auto* m = OBJ_Rec<GrMeshObject>(copy);
      m->mesh = nullptr;
      m->drawVertices = nullptr;
      m->stripLengths = nullptr;
      Ptr header = nullptr;
      if (OSM_NewPtr(sizeof(MeshHeader), &header) != 0 || !header) return kErrMemory;
      m = OBJ_Rec<GrMeshObject>(copy);
      m->mesh = static_cast<MeshHeader*>(header);
      break;
    }
    case GROBJ_TEXT: {
      auto* t = OBJ_Rec<GrTextObject>(copy);
      t->text = nullptr;
      // No side block until it is copied (the zero rest in place of one).
      if (t->restKind == kTextRestOwn) t->restKind = kTextRestZero;
      t->side = nullptr;
      t->sideParts = 0;
      t->frameBlock = nullptr;  // the default frame until the frame is copied
      break;
    }
    case GROBJ_RASTER:
      OBJ_Rec<GrRasterObject>(copy)->pixmap = nullptr;
      OBJ_Rec<GrRasterObject>(copy)->pixmap2 = nullptr;
      break;
    case GROBJ_INFONODE:
      OBJ_Rec<GrInfoNodeObject>(copy)->text = nullptr;
      break;
    default:
      break;
  }
  return 0;
}

int DuplicateMeshData(GrObjectHandle source, GrObjectHandle copy) {
  const auto* s = OBJ_Rec<GrMeshObject>(source);
  auto* c = OBJ_Rec<GrMeshObject>(copy);
  c->drawVertexCount = s->drawVertexCount;
  c->stripCount = s->stripCount;
  c->style = s->style;
  int st = DupHandle(s->drawVertices, &c->drawVertices);
  if (st == 0) st = DupHandle(s->stripLengths, &c->stripLengths);
  if (st != 0) return st;
  const MeshHeader* sm = s->mesh;
  MeshHeader* cm = c->mesh;
  if (!sm || !cm) return 0;
  cm->triangleCount = sm->triangleCount;
  cm->pointCount = sm->pointCount;
  cm->recordSize = sm->recordSize;
  if ((st = DupHandle(sm->triangles, &cm->triangles)) != 0) return st;
  if ((st = DupHandle(sm->points, &cm->points)) != 0) return st;
  if (sm->pairs && sm->pairCount > 0) {
    Ptr pairs = nullptr;
    if (OSM_NewPtr(sm->pairCount * int32_t(sizeof(MeshPair)), &pairs) != 0 || !pairs) {
      return kErrMemory;
    }
    cm->pairs = static_cast<MeshPair*>(pairs);
    cm->pairCount = sm->pairCount;  // zeroed pairs free safely if a copy below fails
    for (int32_t i = 0; i < sm->pairCount; ++i) {
      cm->pairs[i].count = sm->pairs[i].count;
      if ((st = DupHandle(sm->pairs[i].data, &cm->pairs[i].data)) != 0) return st;
    }
  }
  if (sm->records && sm->recordCount > 0) {
    const int32_t stride = sm->recordSize >= int32_t(sizeof(Ptr)) ? sm->recordSize : sizeof(Ptr);
    Ptr records = nullptr;
    if (OSM_NewPtr(stride * sm->recordCount, &records) != 0 || !records) return kErrMemory;
    cm->records = records;
    cm->recordCount = sm->recordCount;
    const auto* from = static_cast<const uint8_t*>(sm->records);
    auto* to = static_cast<uint8_t*>(records);
    for (int32_t i = 0; i < sm->recordCount; ++i) {
      // Each record's first word is a block it owns; the rest is plain data.
      std::memcpy(to + i * stride + sizeof(Ptr), from + i * stride + sizeof(Ptr),
                  static_cast<size_t>(stride) - sizeof(Ptr));
      Ptr owned = nullptr, dup = nullptr;
      std::memcpy(&owned, from + i * stride, sizeof(owned));
      if (owned && (st = DupPtr(owned, OSM_GetPtrSize(owned), &dup)) != 0) return st;
      std::memcpy(to + i * stride, &dup, sizeof(dup));
    }
  }
  return 0;
}

int DuplicateRasterData(GrObjectHandle copy, GrObjectHandle source) {
  const auto* s = OBJ_Rec<GrRasterObject>(source);
  PixMap a = nullptr, b = nullptr;
  if (s->pixmap && PM_DuplicatePixMap(PM_GetPixelType(s->pixmap), &a, s->pixmap) != 0) {
    return kErrMemory;
  }
  OBJ_Rec<GrRasterObject>(copy)->pixmap = a;
  if (s->pixmap2 && PM_DuplicatePixMap(PM_GetPixelType(s->pixmap2), &b, s->pixmap2) != 0) {
    return kErrMemory;
  }
  OBJ_Rec<GrRasterObject>(copy)->pixmap2 = b;
  if (a) {
    PM_SetTransparency(a, PM_GetTransparency(s->pixmap));
    ColorTable table = PM_GetColorTable(s->pixmap);
    if (table && !PM_GetColorTable(a)) {
      ColorTable dup = nullptr;
      if (CT_DuplicateColorTable(table, &dup) != 0 || !dup) return kErrMemory;
      PM_SetColorTable(dup, a);
    }
  }
  return 0;
}

int DuplicateTypeData(GrObjectHandle source, GrObjectHandle copy) {
  switch (OBJ_Type(source)) {
    case GROBJ_INFONODE:
      return DupHandle(OBJ_Rec<GrInfoNodeObject>(source)->text,
                       &OBJ_Rec<GrInfoNodeObject>(copy)->text);
    case GROBJ_MESH:
      return DuplicateMeshData(source, copy);
    case GROBJ_TEXT: {
      TEHandle text = OBJ_Rec<GrTextObject>(source)->text;
      if (!text) return 0;
      TEHandle dup = nullptr;
      const int st = TE_Duplicate(text, &dup);
      if (st != 0) return st;
      OBJ_Rec<GrTextObject>(copy)->text = dup;
      return 0;
    }
    case GROBJ_RASTER:
      return DuplicateRasterData(copy, source);
    case GROBJ_GROUP:
    case GROBJ_LAYER:
    case GROBJ_CALLOUT:
    case GROBJ_3DGROUP:
      return 0;
    case GROBJ_POLYLINE:
    case GROBJ_RECTANGLE:
    case GROBJ_POLYGON:
    case GROBJ_LINE:
    case GROBJ_ELLIPSE:
    case GROBJ_THREAD:
    case GROBJ_HALFTHREAD: {
      // The copy's side block (CopyObjectRecord's, holding no more than
      // the object's style and box) gives way to a copy of the source's.
      if (int st = GRP_DuplicateSide(copy, source)) return st;
      const int32_t n = OBJ_PointCount(copy);
      for (int32_t i = 0; i < n; ++i) OBJ_SetSegSelected(copy, i, 0);
      return 0;
    }
    default: {
      const int32_t n = OBJ_PointCount(copy);
      for (int32_t i = 0; i < n; ++i) OBJ_SetSegSelected(copy, i, 0);
      return 0;
    }
  }
}

int CopyObjectRecord(GrObjectHandle source, GrObjectHandle* out) {
  *out = nullptr;
  if (!source) return kErrBadHandle;
  Handle copy = nullptr;
  if (SL_DuplicateHandle(source, &copy) != 0 || !copy) return kErrMemory;
  // Until ClearCopiedHandles has run the copy shares its source's blocks, so
  // a failure there must not free through it.
  int st = ClearCopiedHandles(copy);
  GrObjectHeader* c = OBJ_Header(copy);
  c->next = c->previous = c->parent = nullptr;
  // ClearCopiedHandles has let go of the side record: storing null needs none.
  (void)OBJ_SetFirstChild(copy, nullptr);
  const int type = c->type;
  // The fill's block is the source's until copied below (a callout's too).
  if (GrDrawHeader* d = OBJ_Draw(copy)) d->fillBlock = nullptr;
  // The renderer's cached outline stays with the source's fill block: the
  // copy's fill gets a block of its own.
  switch (type) {
    case GROBJ_MESH:
      OBJ_Rec<GrMeshObject>(copy)->vertexBufferId = 0;
      break;
    case GROBJ_CALLOUT: {
      auto* co = OBJ_Rec<GrCalloutObject>(copy);
      co->bomId = 0;
      co->bomItemId = 0;
      // The shape fill's definition and the tab stops are the source's
      // until copied; deleting either object frees its own.
      co->shapeFill.definition = nullptr;
      InitFillSpec(&co->shapeFill);
      if (co->text.styleInfo.tabStops != TE_MixedHandle()) co->text.styleInfo.tabStops = nullptr;
      break;
    }
    default:
      break;
  }
  if (st == 0) {
    if (OBJ_Draw(source)) st = OBJ_CopyFill(copy, OBJ_Fill(source));
  }
  // A text's matrix, box and frame are part of the record, whatever blocks
  // they are kept in: a copy placed, projected or hit through them (the
  // copies that pick animated objects and their hotspots) must see all of
  // them.
  if (st == 0 && type == GROBJ_TEXT) {
    st = OBJ_CopyTextSide(copy, source);
    if (st == 0) OBJ_Rec<GrTextObject>(copy)->restKind = OBJ_Rec<GrTextObject>(source)->restKind;
    const GrTextFrame frame = *OBJ_TextFrame(OBJ_Rec<GrTextObject>(source));
    if (st == 0) st = OBJ_SetTextFrame(copy, &frame);
  }
  // A path's or ellipse's style and box are part of the record, whatever
  // block a wide style or a z range is kept in.
  if (st == 0 && GRP_HasSide(type)) {
    st = GRP_CopyObjectStyle(copy, source);
    if (st == 0) st = OBJ_SetBounds(copy, OBJ_Bounds(source));
  }
  if (st == 0 && type == GROBJ_CALLOUT) {
    st = CopyFillSpec(&OBJ_Rec<GrCalloutObject>(source)->shapeFill,
                      &OBJ_Rec<GrCalloutObject>(copy)->shapeFill);
    Handle tabs = OBJ_Rec<GrCalloutObject>(source)->text.styleInfo.tabStops;
    if (st == 0 && tabs && tabs != TE_MixedHandle()) {
      Handle dup = nullptr;
      if (SL_DuplicateHandle(tabs, &dup) != 0 || !dup) st = kErrMemory;
      else OBJ_Rec<GrCalloutObject>(copy)->text.styleInfo.tabStops = dup;
    }
  }
  if (st != 0) {
    GrObjectHandle var = copy;
    DeleteObject(&var, nullptr, false);
    return st;
  }
  *out = copy;
  return 0;
}

int DuplicateObject(GrObjectHandle source, GrObjectHandle* out) {
  *out = nullptr;
  if (!source || !OBJ_IsLive(source)) return 0;
  GrObjectHandle copy = nullptr;
  int st = CopyObjectRecord(source, &copy);
  if (st != 0) return st;
  const int type = OBJ_Header(copy)->type;
  st = DuplicateTypeData(source, copy);
  if (st == 0 && OBJ_FirstChild(source)) {
    GrObjectHandle kids = nullptr;
    st = CopyObjectList(OBJ_FirstChild(source), &kids, false, true);
    if (st == 0 && kids && (st = AddChildren(copy, kids, false)) != 0) OBJ_DisposeList(&kids);
  }
  if (st == 0) {
    OBJ_Header(copy)->id = NextFreeObjectId(nullptr);
    if (Handle info = OBJ_Info(source)) {
      Handle dup = nullptr;
      st = DuplicateObjectInfo(info, &dup);
      if (st == 0 && OBJ_SetInfo(copy, dup) != 0) {
        DisposeObjectInfo(dup);
        st = kErrMemory;
      }
      if (st == 0) {
        if (type == GROBJ_LAYER) {
          char text[32];
          std::snprintf(text, sizeof text, "AUTOID_%ld", static_cast<long>(OBJ_Header(copy)->id));
          char16_t wide[32] = {};
          for (int i = 0; text[i]; ++i) wide[i] = static_cast<char16_t>(text[i]);
          st = SetObjectInfoId(dup, wide);
        }
        if (st == 0) MakeAutoIdUnique(copy, nullptr);
      }
    }
  }
  if (st == 0 && OBJ_Sequences(source)) {
    st = OBJ_GetHooks()->copySequences(source, copy);
  }
  if (st == 0 && OBJ_ModelState(source)) {
    Handle dup = nullptr;
    st = DuplicateModelViewState(OBJ_ModelState(source), &dup);
    if (st == 0 && OBJ_SetModelState(copy, dup) != 0) {
      DisposeModelViewState(dup);
      st = kErrMemory;
    }
  }
  if (st != 0) {
    GrObjectHandle var = copy;
    DeleteObject(&var, nullptr, false);
    return st;
  }
  GrObjectHeader* c = OBJ_Header(copy);
  c->state = kObjLive;
  if (type != GROBJ_LAYER) OBJ_SetSelection(copy, 0);
  *out = copy;
  return 0;
}

void InvertPointSelectionInto(GrObjectHandle source, GrObjectHandle copy) {
  if (!(OBJ_Selection(source) & kSelPoints)) return;
  const int32_t n = OBJ_PointCount(source);
  if (OBJ_PointCount(copy) != n) return;
  for (int32_t i = 0; i < n; ++i) {
    OBJ_SetSegSelected(copy, i, OBJ_SegSelected(source, i) ? 0 : 1);
  }
  OBJ_SetSelection(copy, OBJ_Selection(copy) | kSelPoints);
}

int CopyObjectList(GrObjectHandle first, GrObjectHandle* out, bool selectedOnly,
                   bool includeLocked) {
  *out = nullptr;
  GrObjectHandle result = nullptr;
  int st = 0;
  for (GrObjectHandle h = OBJ_LastInList(first); h && st == 0; h = OBJ_Header(h)->previous) {
    const GrObjectHeader* hdr = OBJ_Header(h);
    if (hdr->state == kObjDeleted) continue;
    if (hdr->editLock != 0 && !includeLocked) continue;
    const int32_t sel = OBJ_Selection(h);
    if (!selectedOnly || (sel & (kSelSelectedMask | kSelPoints))) {
      GrObjectHandle copy = nullptr;
      st = DuplicateObject(h, &copy);
      if (st != 0 || !copy) continue;
      if (selectedOnly && !(sel & kSelSelectedMask) && (sel & kSelPoints)) {
        // Keep only the selected part: mark the others and cut them away.
        // The cut adjusts the document's count of point-selected objects,
        // which this copy never entered.
        InvertPointSelectionInto(h, copy);
        ++OBJ_DocState(nullptr)->pointSelectedCount;
        GrObjectHandle pieces = nullptr;
        PushObject(&pieces, copy);
        GrObjectHandle var = copy;
        DeleteSelectedPoints(&var, &pieces);
        // Pieces (the kept runs) now stand in front of the result.
        GrObjectHandle last = OBJ_LastInList(pieces);
        if (last) {
          if (result) {
            OBJ_Header(last)->next = result;
            OBJ_Header(result)->previous = last;
          }
          result = pieces;
        }
        continue;
      }
      PushObject(&result, copy);
    } else if (sel & kSelChildren) {
      GrObjectHandle kids = nullptr;
      st = CopyObjectList(OBJ_HeaderFirstChild(hdr), &kids, true, includeLocked);
      if (st == 0 && kids) {
        SetObjectsParent(kids, nullptr);
        GrObjectHandle last = OBJ_LastInList(kids);
        if (result) {
          OBJ_Header(last)->next = result;
          OBJ_Header(result)->previous = last;
        }
        result = kids;
      }
    }
  }
  if (st != 0) {
    OBJ_DisposeList(&result);
    return st;
  }
  // Cuts can leave emptied records marked deleted: drop them.
  for (GrObjectHandle h = result; h;) {
    GrObjectHandle next = OBJ_Header(h)->next;
    if (OBJ_Header(h)->state == kObjDeleted) {
      GrObjectHandle var = h;
      DeleteObject(&var, &result, false);
    }
    h = next;
  }
  *out = result;
  return 0;
}

int DuplicateAndPush(GrObjectHandle* out, GrObjectHandle source, GrObjectHandle* listHead) {
  const int st = DuplicateObject(source, out);
  if (st == 0 && *out) PushObject(listHead, *out);
  return st;
}

int DUP_CopyListForTables(GrObjectHandle first, GrObjectHandle* out) {
  return CopyObjectList(first, out, false, true);
}
