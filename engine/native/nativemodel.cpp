// nativemodel.cpp: the model view state block 0xFC00 and what groups and
// layers do with model states and meshes after they are read
// (nativerecords.h).
//
// A group that shows a 3D model keeps the model's view state: the key of
// the model's file among the document's referenced files, its assembly
// tree, the changes made to single nodes, per-node values, and how the
// model is seen. The roots of the assembly tree are stored by the path of
// the model's file relative to the document's own file, so that a drawing
// moved with its models still finds them; a root is named by that file.
// Children are stored from the last to the first and read back to the
// front, so they keep their order; ids are given again in reading order.
#include <algorithm>
#include <cstring>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/model/modelview.h"
#include "engine/native/nativefields.h"
#include "engine/native/nativeread.h"
#include "engine/native/nativerecords.h"
#include "engine/render/export/exportmesh.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"
#include "qor_common/url/osurl.h"

namespace {

constexpr int16_t kProjectionViewCode = 909;
constexpr uint16_t kLegacyColourFlag = 0x800;
constexpr int32_t kPathChars = 512;  // 511 characters kept
// Assemblies nest a few dozen levels; a file that nests deeper is damaged,
// and reading it must not run the stack out.
constexpr int kMaxAssemblyDepth = 256;
// A child on file: name count, flags, state, sixteen f64, child count.
constexpr int32_t kChildBytes = 1 + 4 + 4 + 128 + 4;

// ---- assembly trees ----------------------------------------------------------------------------

int ReadAssemblyChildren(NatIn& in, AssemblyNode* parent, int depth) {
  if (depth > kMaxAssemblyDepth) return kErrBadFile;
  int32_t count = 0;
  in.count(count, kChildBytes);
  for (int32_t i = 0; i < count && in.ok(); ++i) {
    AssemblyNode child;
    MakeAssemblyNode(&child, nullptr, false);
    in.name(child.name, kAssemblyNameChars);
    in.i32(child.flags);
    in.i32(child.state);
    for (double& v : child.transform.m) in.f64(v);
    if (in.ok()) in.fail(ReadAssemblyChildren(in, &child, depth + 1));
    // The file holds them from the last to the first.
    if (in.ok()) in.fail(AddAssemblyChild(parent, &child, true));
    DisposeAssemblyNode(&child);  // what was not moved into the parent
  }
  return in.status();
}

void WriteAssemblyChildren(NatOut& out, Handle children) {
  const int32_t n = CountAssemblyNodes(children);
  out.i32(n);
  for (int32_t i = n - 1; i >= 0 && out.ok(); --i) {
    const AssemblyNode& c = AssemblyNodes(children)[i];
    out.name(c.name, kAssemblyNameChars);
    out.i32(c.flags);
    out.i32(c.state);
    for (double v : c.transform.m) out.f64(v);
    WriteAssemblyChildren(out, c.children);
  }
}

// The folder base of relative paths: the file being read or written.
void StreamFilePath(const NativeStreamState* s, char16_t* out) {
  out[0] = 0;
  if (s->file) OS_GetFilePath(out, s->file);
}

int ReadAssemblyRoots(NativeStreamState* s, NatIn& in, ModelViewState* state) {
  int32_t roots = 0;
  in.count(roots, 8);
  char16_t base[kPathChars];
  StreamFilePath(s, base);
  for (int32_t i = 0; i < roots && in.ok(); ++i) {
    AssemblyNode root;
    MakeAssemblyNode(&root, nullptr, true);
    char16_t path[kPathChars] = {};
    if (s->version <= 1792) {
      in.name(path, kPathChars);
    } else {
      Handle text = nullptr;
      in.fail(ReadNativeString(in.wide(), in.file(), &text));
      const auto* t = static_cast<const char16_t*>(SL_HandleData(text));
      for (int32_t k = 0; t && k < kPathChars - 1 && t[k]; ++k) path[k] = t[k];
      SL_DisposeHandle(text);
    }
    if (in.ok() && path[0]) {
      ResolveRelativePath(path, kPathChars, base);
      OS_FileNameFromPath(path, root.name, kAssemblyNameChars);
    }
    if (in.ok()) in.fail(ReadAssemblyChildren(in, &root, 1));
    if (in.ok()) {
      root.lowestId = root.highestId = root.id;
      SeedAssemblyIdRanges(root.children);
      ComputeAssemblyIdRanges(root.children, &root.lowestId, &root.highestId);
      const int st = state->assembly ? SL_AppendToHandle(state->assembly, &root, sizeof(root))
                                     : SL_NewHandleFromBytes(sizeof(root), &state->assembly, &root);
      if (st == kNoErr) continue;
      in.fail(kErrMemory);
    }
    DisposeAssemblyNode(&root);
  }
  return in.status();
}

void WriteAssemblyRoots(NativeStreamState* s, NatOut& out, const ModelViewState* state) {
  const int32_t n = CountAssemblyNodes(state->assembly);
  out.i32(n);
  char16_t base[kPathChars];
  StreamFilePath(s, base);
  for (int32_t i = 0; i < n && out.ok(); ++i) {
    char16_t path[kPathChars] = {};
    FileReferenceEntry entry{};
    if (FindFileReference(NAT_StreamDocument(s), state->fileKey, &entry) >= 0 && entry.file) {
      OS_GetFilePath(path, entry.file);
      if (base[0]) MakeRelativePath(base, path, kPathChars);
    }
    out.fail(WriteNativeString(out.file(), path, out.wide()));
    WriteAssemblyChildren(out, AssemblyNodes(state->assembly)[i].children);
  }
}

// ---- node changes and texts ---------------------------------------------------------------------

int ReadNodeChanges(NativeStreamState* s, NatIn& in, ModelViewState* state) {
  int32_t n = 0;
  in.count(n, 8);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    ModelNodeOverride e{};
    in.fail(ReadModelNodeOverride(s->file, &e, in.wide()));
    if (!in.ok()) break;
    if (e.kind == 0) continue;  // an empty entry holds nothing
    const int st = state->overrides ? SL_AppendToHandle(state->overrides, &e, sizeof(e))
                                    : SL_NewHandleFromBytes(sizeof(e), &state->overrides, &e);
    if (st != kNoErr) {
      FreeModelNodeOverride(&e);
      in.fail(kErrMemory);
    }
  }
  return in.status();
}

int ReadNodeTexts(NativeStreamState* s, NatIn& in, ModelViewState* state) {
  int32_t n = 0;
  in.count(n, 8);
  for (int32_t i = 0; i < n && in.ok(); ++i) {
    AnimatedNodeValue e{};
    in.fail(ReadAnimatedNodeValue(s->file, &e, in.wide()));
    if (!in.ok()) break;
    const int st = state->nodeValues ? SL_AppendToHandle(state->nodeValues, &e, sizeof(e))
                                     : SL_NewHandleFromBytes(sizeof(e), &state->nodeValues, &e);
    if (st != kNoErr) {
      FreeModelNodePath(e.path);
      SL_DisposeHandle(e.name);
      in.fail(kErrMemory);
    }
  }
  return in.status();
}

// ---- the view part: the same fields on both sides --------------------------------------------------

template <class IO, class S>
void DisplayShape(IO& io, S& d, uint32_t version) {
  io.u16(d.flags);
  io.u16(d.value2);
  io.i32(d.pens[0]);
  io.i32(d.pens[1]);
  if (version >= 2565) {
    io.i32(d.value4);
    io.color(d.color);
  }
  io.real(d.value6);
  io.i32(d.value7);
}

template <class IO, class S>
void ViewShape(IO& io, S& s) {
  for (double& v : s.matrix.m) io.f64(v);
  io.i32(s.viewKind);
  io.i32(s.modelNumber);
  io.real(s.offsetX);
  io.real(s.offsetY);
  io.real(s.viewParameter);
  io.u16(reinterpret_cast<uint16_t&>(s.viewCode));
}

// ---- after a group is read ---------------------------------------------------------------------------

// Before 2594 a model's colour lived in its state (flag 0x800); it becomes
// a named entry of the document, given to the objects of the model (or to
// the group of a referenced drawing).
void ApplyLegacyModelColour(NativeStreamState* s, GrObjectHandle group) {
  const ModelViewState* state = MVS_State(OBJ_ModelState(group));
  DocumentRecord* doc = NAT_StreamDocument(s);
  if (!state || !doc || !(state->display.flags & kLegacyColourFlag)) return;
  NamedEntry e{};
  for (int32_t n = 1;; ++n) {
    char16_t name[16] = {};
    STR_AppendIntW(name, n, false);
    std::memcpy(e.name, name, sizeof(name));
    if (FindNamedEntryByName(&doc->tables, e.name) < 0) break;
  }
  e.key = NewNamedEntryKey(&doc->tables);
  e.color = state->display.color;
  e.flags = CountNamedEntries(&doc->tables) == 0 ? 1 : 0;
  if (!AddNamedEntry(&doc->tables, &e)) return;
  if (OBJ_Rec<GrGroupObject>(group)->containerFlags & kContainerLinkedFile) {
    DOC_SetObjectEntryKey(group, e.key);
    return;
  }
  GrObjectHandle first = OBJ_FirstChild(group);
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (OBJ_Type(o) != GROBJ_LAYER) {
      DOC_SetObjectEntryKey(o, e.key);
      continue;
    }
    for (GrObjectHandle k = OBJ_FirstChild(o); k; k = OBJ_Header(k)->next) DOC_SetObjectEntryKey(k, e.key);
  }
}

// Files up to 1792 named parts and assemblies "_XPR" and "_XAS".
void RenameOldNodeNames(GrObjectHandle group) {
  ModelViewState* state = MVS_State(OBJ_ModelState(group));
  if (!state) return;
  ModelNodeOverride* o = ModelNodeOverrides(state->overrides);
  for (int32_t i = 0, n = CountModelNodeOverrides(state->overrides); i < n; ++i) {
    ModelNodePathElement* e = ModelNodePathElements(o[i].path);
    for (int32_t k = 0, m = ModelNodePathCount(o[i].path); k < m; ++k) {
      auto* name = static_cast<char16_t*>(SL_HandleData(e[k].name));
      const int32_t len = name ? static_cast<int32_t>(std::char_traits<char16_t>::length(name)) : 0;
      if (len < 4 || name[len - 4] != u'_' || name[len - 3] != u'X') continue;
      const char16_t* to = nullptr;
      if (name[len - 2] == u'P' && name[len - 1] == u'R') to = u"PRT";
      else if (name[len - 2] == u'A' && name[len - 1] == u'S') to = u"ASM";
      if (to) std::memcpy(name + len - 3, to, 3 * sizeof(char16_t));
    }
  }
}

}  // namespace

int NAT_ModelGroupOpened(NativeStreamState* s, GrObjectHandle group, bool is3D) {
  if (const ModelViewState* state = MVS_State(OBJ_ModelState(group))) {
    if (is3D || state->modelNumber > 0) {
      s->modelNumber = state->modelNumber;
      s->smoothing = state->viewKind;
    }
  }
  CheckModelFileReference(group, NAT_StreamDocument(s));
  return kNoErr;
}

int NAT_ModelGroupRead(NativeStreamState* s, GrObjectHandle group, bool) {
  if (s->version < 2594) ApplyLegacyModelColour(s, group);
  if (s->version <= 1792) RenameOldNodeNames(group);
  return EXP_PrepareGroupMeshes(group, s->smoothing);
}

int NAT_ModelLayerRead(NativeStreamState* s, GrObjectHandle layer) {
  return EXP_SmoothLayerMeshes(layer, s->smoothing);
}

int ReadModelStateBlock(NativeStreamState* s) {
  if (s->pendingModelState) {
    DisposeModelViewState(s->pendingModelState);
    s->pendingModelState = nullptr;
  }
  Handle h = nullptr;
  if (SL_NewHandle(sizeof(ModelViewState), &h, true) != kNoErr) return kErrMemory;
  ModelViewState* state = MVS_State(h);
  NatIn in(s->file, s->wide != 0);
  in.i32(state->fileKey);
  in.i32(state->reserved);
  if (in.ok()) in.fail(ReadAssemblyRoots(s, in, state));
  if (in.ok()) in.fail(ReadNodeChanges(s, in, state));
  if (in.ok()) in.fail(ReadNodeTexts(s, in, state));
  if (s->version < 2565) {
    // Not stored before 2565: the engine's default model colour.
    state->display.value4 = DOC_ModelDisplayDefaults()->value4;
    state->display.color = DOC_ModelDisplayDefaults()->color;
  }
  DisplayShape(in, state->display, s->version);
  ViewShape(in, *state);
  if (in.ok() && state->viewCode == kProjectionViewCode) {
    if (OSM_NewPtr(sizeof(SavedProjectionView), &state->savedProjection) != kNoErr) in.fail(kErrMemory);
    auto* view = reinterpret_cast<SavedProjectionView*>(state->savedProjection);
    if (in.ok()) {
      in.name(view->name, 32);
      in.real(view->angle1);
      in.real(view->angle2);
    }
  }
  if (!in.ok()) {
    DisposeModelViewState(h);
    return in.status();
  }
  if (NAT_ReadingCompressed()) state->viewKind = 3;
  else if (state->viewKind == 0 || state->viewKind == 1) state->viewKind = 2;
  s->pendingModelState = h;
  return kNoErr;
}

int WriteModelStateBlock(NativeStreamState* s, GrObjectHandle obj) {
  if (!CheckModelFileReference(obj, NAT_StreamDocument(s))) return kNoErr;
  ModelViewState* state = MVS_State(OBJ_ModelState(obj));
  if (!state) return kNoErr;
  // The colour is no longer the state's (named entries hold it): the
  // document's state is reset with the save.
  state->display.value4 = kNoKey;
  state->display.color = ColorSpec{{0, 0, 0, 1}, 1, 1.0f};
  int st = WriteStreamTag(s, kTagModelStateBlock);
  if (st != kNoErr) return st;
  NatOut out(s->file, s->wide != 0);
  out.i32(state->fileKey);
  out.i32(state->reserved);
  WriteAssemblyRoots(s, out, state);
  const int32_t changes = CountModelNodeOverrides(state->overrides);
  out.i32(changes);
  for (int32_t i = 0; i < changes && out.ok(); ++i)
    out.fail(WriteModelNodeOverride(s->file, &ModelNodeOverrides(state->overrides)[i], static_cast<int32_t>(s->version),
                                    out.wide()));
  const int32_t texts = CountAnimatedNodeValues(state->nodeValues);
  out.i32(texts);
  for (int32_t i = 0; i < texts && out.ok(); ++i)
    out.fail(WriteAnimatedNodeValue(s->file, &AnimatedNodeValues(state->nodeValues)[i], out.wide()));
  DisplayShape(out, state->display, s->version);
  ViewShape(out, *state);
  if (out.ok() && state->viewCode == kProjectionViewCode) {
    SavedProjectionView view{};
    if (state->savedProjection) {
      view = *reinterpret_cast<const SavedProjectionView*>(state->savedProjection);
    } else if (const ViewEntry* now = MVS_GetViewServices()->currentProjectionView
                                          ? MVS_GetViewServices()->currentProjectionView()
                                          : nullptr) {
      STR_CopyBoundedW(view.name, now->name, 31);
      view.angle1 = now->xAngle;
      view.angle2 = 360 - now->yAngle;
    } else {
      view.angle2 = 360;
    }
    out.name(view.name, 32);
    out.real(view.angle1);
    out.real(view.angle2);
  }
  return out.status();
}
