// hncallbacks.cpp: the engine's callbacks of the 3D import (hncallbacks.h).
#include "engine/filter/hn/hncallbacks.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/modelview.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/export/exportmesh.h"
#include "engine/filter/hn/hnviewi.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr int kMaxNameChars = 512;

GrObjectHandle Obj(void* p) { return static_cast<GrObjectHandle>(p); }
// The context keeps the chain head as an untyped pointer. Viewing that field as a handle lets
// AppendObjects write a new head straight into the context when the chain is empty.
GrObjectHandle* Chain(HNImportContext* c) {
  return reinterpret_cast<GrObjectHandle*>(&c->createdObjects);
}

// Gives null for a null pointer and for an object of another type, so the callbacks below can
// refuse a wrong handle. The type is read from the object itself, so a mesh that has been deleted
// must not be passed.
MeshHeader* Mesh(void* mesh) {
  GrObjectHandle obj = Obj(mesh);
  return obj && OBJ_Type(obj) == GROBJ_MESH ? OBJ_Rec<GrMeshObject>(obj)->mesh : nullptr;
}

// The library's 8-bit names are UTF-8; at most 512 characters reach the
// document.
std::u16string Name16(const char* name) {
  std::u16string text = name ? OS_PathFromUtf8(name) : std::u16string();
  if (text.size() > kMaxNameChars) text.resize(kMaxNameChars);
  return text;
}

// The colour of a mesh: a colour-table entry named after its RGB value
// (one entry per colour, shared by every mesh of that colour), or a direct
// pure blue when the document keeps no colour table.
int MeshColour(DocumentRecord* doc, const float rgb[3], ColorSpec* out) {
  DocTables* t = &doc->tables;
  if (!t->colors) {
    *out = ColorSpec{{0, 0, 1, 0}, kColorRefRGB, 1.0f};
    return kNoErr;
  }
  DocColorEntry e{};
  // Only three values are copied; the fourth stays zero from the initialiser.
  std::memcpy(e.values, rgb, 3 * sizeof(float));
  e.tint = 1.0f;
  e.kind = kDocColorRGB;
  FormatRGBColorName(e.name, rgb, 1.0f);
  const int32_t found = FindDocColorByName(t, e.name);
  // The lookup goes by name alone, and a hit returns the entry's stored values and key instead of
  // the rgb passed in.
  if (found >= 0) {
    const DocColorEntry* have = static_cast<DocColorEntry*>(SL_HandleData(t->colors)) + found;
    *out = ColorSpec{{have->values[0], have->values[1], have->values[2], have->values[3]},
                     have->key, 1.0f};
    return kNoErr;
  }
  // A free key, not the count plus one: keys of a merged or edited table
  // need not be dense, and a taken key would recolour another entry.
  e.key = NewDocColorKey(t);
  if (e.key == 0 || !AddDocColor(t, &e)) return kErrMemory;
  *out = ColorSpec{{rgb[0], rgb[1], rgb[2], 0}, e.key, 1.0f};
  return kNoErr;
}

// Walks the siblings from first and, depth first, their children. It stops at the first object
// with an info record, and an empty chain gives false.
bool AnyInfoBelow(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next)
    if (OBJ_Info(o) || AnyInfoBelow(OBJ_FirstChild(o))) return true;
  return false;
}

// Gives the group an info record with a fresh id and the name. With naming switched off, or a null
// or empty name, the group stays without one and the call still succeeds. Until OBJ_SetInfo
// succeeds the record belongs to this function, so each failure before that disposes it.
int NameGroup(HNImportContext* c, GrObjectHandle group, const char* name) {
  if (!c->preferences.nameGroups || !name || !*name) return kNoErr;
  Handle info = nullptr;
  int st = NewObjectInfoWithAutoId(&info, NextFreeObjectId(static_cast<DocumentRecord*>(c->document)));
  if (st != kNoErr || !info) return st != kNoErr ? st : kErrMemory;
  if (c->preferences.hotspotGroups) INFO_Header(info)->hotspotFlags |= 1;
  st = SetObjectInfoName(info, Name16(name).c_str());
  // The label comes from the context's instance name, not from the group's name, and is left out
  // unless it is a plain integer.
  if (st == kNoErr && HN_IsNumberLabel(c->instanceName))
    st = SetObjectInfoNumberLabel(info, Name16(c->instanceName).c_str());
  if (st != kNoErr) {
    DisposeObjectInfo(info);
    return st;
  }
  DisposeObjectInfo(OBJ_Info(group));
  // Clearing the slot keeps the group from pointing at the disposed record if setting the new one
  // fails.
  OBJ_SetInfo(group, nullptr);
  if (OBJ_SetInfo(group, info) != kNoErr) {
    DisposeObjectInfo(info);
    return kErrMemory;
  }
  return kNoErr;
}

}  // namespace

bool HN_IsNumberLabel(const char* text) {
  if (!text) return false;
  const char* p = text[0] == '-' ? text + 1 : text;
  // This also turns away a lone "-", because the terminator after it sorts below '1'.
  if (*p < '1' || *p > '9') return false;  // no leading zero, no "0", no '+'
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  // The limit is on length, sign included: eleven characters is the length of "-2147483648".
  return std::strlen(text) <= 11;
}

void HN_FillCallbacks(HNImportContext* c) {
  c->fnCreateMesh = HN_CreateMesh;
  c->fnFinishMesh = HN_FinishMesh;
  c->fnBeginObject = HN_BeginObject;
  c->fnEndObject = HN_EndObject;
  c->fnAddStructureNode = HN_AddStructureNode;
  c->fnProgress = HN_Progress;
  c->fnAddViewable = HN_AddViewable;
  c->fnIsStructureWanted = HN_IsStructureWanted;
  c->fnGetMeshFaces = HN_GetMeshFaces;
  c->fnGetMeshVertices = HN_GetMeshVertices;
  c->fnSetMeshVertexCount = HN_SetMeshVertexCount;
  c->fnGetMeshFaceCount = HN_GetMeshFaceCount;
  c->fnLogMessage = HN_LogMessage;
}

void* HN_CreateMesh(HNImportContext* c, int32_t n) {
  // With at most 67108864 triangles, the 3 * n vertices come to 201326592, which still fits an
  // int.
  if (n <= 0 || n > (1 << 26)) return nullptr;
  // The import's budget is charged before anything is allocated.
  if (IMP_ChargeObjects(1) != kNoErr || IMP_ChargePoints(int64_t{3} * n) != kNoErr) return nullptr;
  const SegmentStyle style{c->linePen, 1, -256};
  GrObjectHandle obj = NewMeshObject(3 * n, n, &style);
  if (!obj) return nullptr;
  OBJ_Rec<GrMeshObject>(obj)->meshFlags |= 0x800 | 0x200;
  return obj;
}

// Settles colour, vertex room, pen, fill and bounds before the mesh joins the chain. A failure
// after the handle check therefore deletes an object that no chain holds yet, and the library must
// not use that mesh again.
int16_t HN_FinishMesh(HNImportContext* c, void* mesh, const float rgbt[4]) {
  GrObjectHandle obj = Obj(mesh);
  MeshHeader* m = Mesh(mesh);
  auto* doc = static_cast<DocumentRecord*>(c->document);
  if (!m || !doc) return kErrBadHandle;
  OBJ_Rec<GrMeshObject>(obj)->meshValue = rgbt[3];
  ColorSpec colour;
  int st = MeshColour(doc, rgbt, &colour);
  if (st == kNoErr) {
    // The library used fewer vertices than it was given room for.
    const int32_t used = std::max<int32_t>(0, std::min(m->pointCount, SL_GetHandleSize(m->points) /
                                                                         int32_t(sizeof(FloatPoint3D))));
    st = SL_SetHandleSize(m->points, used * int32_t(sizeof(FloatPoint3D)));
  }
  if (st != kNoErr) {
    DeleteObject(&obj, nullptr, false);
    return static_cast<int16_t>(st);
  }
  // An import reads into the document of a window: its record's pens.
  OBJ_Rec<GrMeshObject>(obj)->style.pen = AddPenForColor(doc, &colour, 0);
  FillSpec fill;
  InitFillSpec(&fill);  // SetFillSpecSolid clears what it is given first
  SetFillSpecSolid(&fill, &colour);
  SetObjectFillSpec(obj, &fill);
  ComputeMeshBounds(obj);
  AppendObjects(Chain(c), obj, nullptr, true);
  return kNoErr;
}

// The marker is kept nowhere in the context, so the library has to hand it back to the matching
// end. That is what lets begins nest: each level holds the chain of the level outside it.
void* HN_BeginObject(HNImportContext* c) {
  void* marker = c->createdObjects;
  c->createdObjects = nullptr;
  return marker;
}

int16_t HN_EndObject(HNImportContext* c, void* marker, const char* name) {
  // Nothing was made since the begin, so no empty group appears and the outer chain simply comes
  // back.
  if (!c->createdObjects) {
    c->createdObjects = marker;
    return kNoErr;
  }
  int st = IMP_ChargeObjects(1);
  GrObjectHandle group = st == kNoErr ? NewGroupObject() : nullptr;
  if (!group && st == kNoErr) st = kErrMemory;
  if (st == kNoErr) st = NameGroup(c, group, name);
  if (st == kNoErr) {
    AddChildren(group, Obj(c->createdObjects), false);
    // The group now owns these objects. Without clearing the head, the failure path below would
    // dispose them a second time through the context.
    c->createdObjects = nullptr;
    // A group counts as an assembly when it has an info record itself and something beneath it has
    // one too. A named group holding just plain meshes keeps its type.
    if (OBJ_Info(group) && AnyInfoBelow(OBJ_FirstChild(group)))
      st = SetObjectInfoType(u"Assembly", OBJ_Info(group));
  }
  if (st == kNoErr) st = EXP_PrepareGroupMeshes(group, c->preferences.smoothingMode);
  if (st != kNoErr) {
    // The group takes with it whatever it holds; what was made since the
    // begin goes too.
    if (group) DeleteObject(&group, nullptr, false);
    GrObjectHandle made = Obj(c->createdObjects);
    if (made) OBJ_DisposeList(&made);
    c->createdObjects = marker;
    return static_cast<int16_t>(st);
  }
  RecomputeObjectBounds(group);
  // AppendObjects may change the head: with a null marker the group itself becomes the chain.
  // Hence the local copy, stored back afterwards.
  GrObjectHandle chain = Obj(marker);
  AppendObjects(&chain, group, nullptr, false);
  c->createdObjects = chain;
  return kNoErr;
}

// Returns 0 when no node was added, otherwise the node count under the root after the addition.
int32_t HN_AddStructureNode(HNImportContext* c, const char* name, int32_t atFront) {
  if (!HN_IsStructureWanted() || !c->structureRoot) return 0;
  auto* root = static_cast<AssemblyNode*>(c->structureRoot);
  AssemblyNode node;
  MakeAssemblyNode(&node, Name16(name).c_str(), false);
  node.flags |= 1;  // selected
  if (AddAssemblyChild(root, &node, atFront != 0) != kNoErr) return 0;
  return CountAssemblyNodes(root->children);
}

int16_t HN_Progress(HNImportContext* c) {
  if (!c || !c->progressWanted) return kNoErr;
  const double fraction = c->shapesTotal > 0 ? double(c->shapesDone) / c->shapesTotal : 0.0;
  const int32_t percent = static_cast<int32_t>(100.0 * fraction);
  // The stored percentage moves in steps of at least two: from 10, a value of 11 is ignored and 12
  // is kept. The second test lets 100 through after 99.
  if (percent > c->progressPercent + 1 || (percent == 100 && c->progressPercent < 100))
    c->progressPercent = percent;
  // The hook is called every time, whether or not the percentage moved, with -1 as the total while
  // it is unknown. Its result goes back to the library.
  return static_cast<int16_t>(IMP_Progress(c->shapesDone, c->shapesTotal > 0 ? c->shapesTotal : -1));
}

int16_t HN_AddViewable(HNImportContext* c, const char16_t* text) {
  if (!text) return kErrBadArg;
  // The count rises only at the very end. An entry refused halfway is thus not seen by the
  // context's disposal, and the next call reuses its slot.
  const int32_t n = c->viewableCount;
  int st = SL_SetHandleSize(c->viewables, (n + 1) * int32_t(sizeof(HNViewableEntry)));
  if (st != kNoErr) return static_cast<int16_t>(st);
  // The data pointer is fetched after the resize, which may move the block.
  auto* e = static_cast<HNViewableEntry*>(SL_HandleData(c->viewables)) + n;
  std::memset(e, 0, sizeof *e);
  std::u16string t = text;
  // A viewable names a file inside the package; one that would leave the
  // extraction folder is not placed.
  if (t.size() >= 512 || t.find(u"..") != std::u16string::npos || t[0] == u'/' || t[0] == u'\\')
    return kErrBadArg;
  std::memcpy(e->fileText, t.c_str(), (t.size() + 1) * sizeof(char16_t));
  // Without a package the viewable lies beside the file read.
  std::u16string base = c->tempFolder;
  if (!c->extracted) {
    base = c->filePath;
    const size_t slash = base.find_last_of(u"/\\");
    // For "a/b/model.ol" the base becomes "a/b/", and a path without a slash gives an empty base.
    // No separator is added below, so the extraction folder's path must end with its own.
    base.resize(slash == std::u16string::npos ? 0 : slash + 1);
  }
  const std::u16string full = base + t;
  if (full.size() >= 512) return kErrBadArg;
  std::memcpy(e->fullPath, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  FileRecord* file = nullptr;
  st = OS_NewFileRecord(&file, e->fullPath);
  if (st != kNoErr) return static_cast<int16_t>(st);
  // The entry owns the file record from here on; HN_DisposeImportContext frees it.
  e->file = file;
  c->viewableCount = n + 1;
  return kNoErr;
}

bool HN_IsStructureWanted() { return (*HN_ImportOptionFlags() & 1) != 0; }

Handle HN_GetMeshFaces(void* mesh) {
  MeshHeader* m = Mesh(mesh);
  return m ? m->triangles : nullptr;
}

// This is the mesh's own handle, not a copy, and HN_FinishMesh later shrinks it to the vertices
// used.
Handle HN_GetMeshVertices(void* mesh) {
  MeshHeader* m = Mesh(mesh);
  return m ? m->points : nullptr;
}

// The count set here decides how much of the vertex room HN_FinishMesh keeps. A negative count
// becomes 0, and a wrong handle is ignored.
void HN_SetMeshVertexCount(void* mesh, int32_t count) {
  if (MeshHeader* m = Mesh(mesh)) m->pointCount = std::max(0, count);
}

int32_t HN_GetMeshFaceCount(void* mesh) {
  MeshHeader* m = Mesh(mesh);
  return m ? m->triangleCount : 0;
}

int16_t HN_LogMessage(int32_t line, const char16_t* text, int16_t index, int16_t level,
                      int16_t separator) {
  return static_cast<int16_t>(LogImportMessage(line, text, index, level, separator != 0));
}
