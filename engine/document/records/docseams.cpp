// docseams.cpp: the procedures that other object modules install for the
// tables, with the defaults that keep the tables working alone.
#include "engine/document/records/docseams.h"

#include <cstring>

#include "engine/document/records/grpathstore.h"
#include "qor_common/gdi/pixmap/pixmap.h"

namespace {

// Copies one record that owns nothing beyond its bytes and its children, or
// a raster image with its pixel maps. -127 for a record that owns more.
int CopyPlainObject(GrObjectHandle source, GrObjectHandle* out);

// Recurses with CopyPlainObject, which copies one record and calls back here for its children. The
// copies keep a null parent; AddChildren sets it later, and a top-level list stays without one. A
// failure part way frees the copies made so far, so the caller gets a whole list or null.
int CopyListDefault(GrObjectHandle first, GrObjectHandle* out) {
  *out = nullptr;
  GrObjectHandle last = nullptr;
  for (GrObjectHandle h = first; h; h = OBJ_Header(h)->next) {
    GrObjectHandle copy = nullptr;
    const int status = CopyPlainObject(h, &copy);
    if (status != 0) {
      OBJ_DisposeList(out);
      *out = nullptr;
      return status;
    }
    // Links run both ways. The first copy keeps the null previous that CopyPlainObject gave it.
    if (last) {
      OBJ_Header(last)->next = copy;
      OBJ_Header(copy)->previous = last;
    } else {
      *out = copy;
    }
    last = copy;
  }
  return 0;
}

int CopyPlainObject(GrObjectHandle source, GrObjectHandle* out) {
  *out = nullptr;
  // hdr is read again for the children after several allocations; that holds because making a
  // handle never moves another handle's data.
  const GrObjectHeader* hdr = OBJ_Header(source);
  const int type = hdr->type;
  // The range test relies on the numeric order of the GROBJ_ constants: a type numbered between
  // these two would count as plain.
  const bool plain = (type >= GROBJ_POLYLINE && type <= GROBJ_BEZIER) || type == GROBJ_GROUP ||
                     type == GROBJ_LAYER || type == GROBJ_RASTER;
  if (!plain || OBJ_Info(source) || OBJ_AnimState(source) || OBJ_ModelState(source) ||
      OBJ_Sequences(source))
    return kErrBadHandle;
  // A solid fill passes, and so does a hatching whose definition is null; a hatching with its own
  // placement points is refused.
  if (OBJ_Fill(source)->definition) return kErrBadHandle;
  Handle copy = nullptr;
  if (SL_DuplicateHandle(source, &copy) != 0 || !copy) return kErrMemory;
  GrObjectHeader* c = OBJ_Header(copy);
  // Must come before any OBJ_DisposeList(&copy): with the source's next still in place, the
  // disposal would run on into the source's siblings.
  c->next = c->previous = c->parent = nullptr;
  c->extras = nullptr;  // the source's, holding no more than a side block (checked above)
  (void)OBJ_SetFirstChild(copy, nullptr);  // the source's (no side record now: needs none)
  // Every block the copy still shares with its source is let go before the
  // first step that can fail: disposing a half-made copy frees what it names.
  GrDrawHeader* draw = OBJ_Draw(copy);
  if (draw) draw->fillBlock = nullptr;
  PixMap maps[2] = {nullptr, nullptr};
  if (type == GROBJ_RASTER) {
    auto* r = OBJ_Rec<GrRasterObject>(copy);
    maps[0] = r->pixmap;
    maps[1] = r->pixmap2;
    r->pixmap = r->pixmap2 = nullptr;
  }
  if (GRP_HasSide(type) && GRP_DuplicateSide(copy, source) != 0) {
    OBJ_DisposeList(&copy);
    return kErrMemory;
  }
  if (draw && OBJ_CopyFill(copy, OBJ_Fill(source)) != 0) {
    OBJ_DisposeList(&copy);
    return kErrMemory;
  }
  if (type == GROBJ_RASTER) {
    auto* r = OBJ_Rec<GrRasterObject>(copy);
    for (int i = 0; i < 2; ++i) {
      PixMap dup = nullptr;
      // A null map stays null in the copy. Each duplicate is stored in the record at once, so if
      // the second fails, disposing the copy frees the first too.
      if (maps[i] && PM_DuplicatePixMap(PM_GetPixelType(maps[i]), &dup, maps[i]) != 0) {
        OBJ_DisposeList(&copy);
        return kErrMemory;
      }
      (i == 0 ? r->pixmap : r->pixmap2) = dup;
    }
  }
  if (OBJ_HeaderFirstChild(hdr)) {
    GrObjectHandle children = nullptr;
    const int status = CopyListDefault(OBJ_HeaderFirstChild(hdr), &children);
    if (status != 0) {
      OBJ_DisposeList(&copy);
      return status;
    }
    // AddChildren reserves the slot before it links anything, so on failure the children are still
    // a separate list and need their own disposal.
    if (int kept = AddChildren(copy, children, false)) {
      OBJ_DisposeList(&children);
      OBJ_DisposeList(&copy);
      return kept;
    }
  }
  *out = copy;
  return 0;
}

DocCopyObjectListProc gCopyList = nullptr;

int32_t GetKeyDefault(GrObjectHandle) { return 0; }
void SetKeyDefault(GrObjectHandle, int32_t) {}
bool IdDefault(GrObjectHandle, char16_t*, int32_t) { return false; }
const DocInfoKeyProcs kDefaultInfoProcs = {GetKeyDefault, SetKeyDefault, IdDefault};
// No member is ever null, so the callers below test only the object.
DocInfoKeyProcs gInfoProcs = kDefaultInfoProcs;

}  // namespace

DocCopyObjectListProc DOC_SetCopyObjectListProc(DocCopyObjectListProc proc) {
  DocCopyObjectListProc previous = gCopyList;
  gCopyList = proc;
  return previous;
}

int DOC_CopyObjectList(GrObjectHandle first, GrObjectHandle* out) {
  *out = nullptr;
  if (!first) return 0;
  return gCopyList ? gCopyList(first, out) : CopyListDefault(first, out);
}

// Starts from the defaults, not from the procedures set before: passing only get puts set and id
// back to their defaults.
void DOC_SetInfoKeyProcs(const DocInfoKeyProcs* procs) {
  gInfoProcs = kDefaultInfoProcs;
  if (!procs) return;
  if (procs->get) gInfoProcs.get = procs->get;
  if (procs->set) gInfoProcs.set = procs->set;
  if (procs->id) gInfoProcs.id = procs->id;
}
int32_t DOC_GetObjectEntryKey(GrObjectHandle obj) { return obj ? gInfoProcs.get(obj) : 0; }
void DOC_SetObjectEntryKey(GrObjectHandle obj, int32_t key) {
  if (obj) gInfoProcs.set(obj, key);
}
// The text is ended first, so a false result leaves an empty string unless the procedure wrote to
// it.
bool DOC_GetObjectInfoId(GrObjectHandle obj, char16_t* out, int32_t cap) {
  if (out && cap > 0) out[0] = 0;
  return obj && out && cap > 0 && gInfoProcs.id(obj, out, cap);
}

namespace {
DocViewPortLinkProc gViewPortLink = nullptr;
}  // namespace

DocViewPortLinkProc DOC_SetViewPortLinkProc(DocViewPortLinkProc proc) {
  DocViewPortLinkProc previous = gViewPortLink;
  gViewPortLink = proc;
  return previous;
}

int DOC_EncodeViewPortLink(const char16_t* file, const char16_t* viewPort, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!gViewPortLink || !file || !viewPort) return kErrBadHandle;
  return gViewPortLink(file, viewPort, out);
}

namespace {
DocCgmLinkProc gCgmLink = nullptr;
}  // namespace

DocCgmLinkProc DOC_SetCgmLinkProc(DocCgmLinkProc proc) {
  DocCgmLinkProc previous = gCgmLink;
  gCgmLink = proc;
  return previous;
}

// Null while none is installed, so the caller has to test it before calling.
DocCgmLinkProc DOC_GetCgmLinkProc() { return gCgmLink; }
