// Model view states, model numbers and the table of referenced files.
#include "engine/document/model/modelstate.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/document/records/assemblynodes.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/model/modelnodes.h"
#include "engine/document/model/modelview.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/strings/ostext.h"

namespace {
// A file table has no stored count: it is whatever number of whole entries of this size fits the
// Handle, so every append must add exactly one full entry.
constexpr int32_t kEntrySize = static_cast<int32_t>(sizeof(FileReferenceEntry));
// The search for a free key in FindOrAddFileReference stops here, so keys run from 1 to 32766.
constexpr int32_t kMaxFileKey = 32766;

bool IsGroup(GrObjectHandle obj) {
  const int t = OBJ_Type(obj);
  return t == GROBJ_GROUP || t == GROBJ_3DGROUP;
}
// Gives a reference into the group record, so callers can clear bits through it. Call it only
// after IsGroup has accepted the object, because the cast to GrGroupObject is not checked here.
int32_t& Flags(GrObjectHandle g) { return OBJ_Rec<GrGroupObject>(g)->containerFlags; }
}  // namespace

// On success the caller owns the new Handle and must either store it in an object or free it with
// DisposeModelViewState.
int NewModelViewState(Handle* out, int32_t fileKey) {
  if (!out) return kErrBadHandle;
  int st = SL_NewHandle(sizeof(ModelViewState), out, true);
  if (st != 0) return st;
  ModelViewState* s = MVS_State(*out);
  s->fileKey = fileKey;
  s->display = *DOC_ModelDisplayDefaults();
  s->matrix = kIdentityMatrix3;
  s->viewCode = 902;
  return 0;
}

void DisposeModelViewState(Handle state) {
  ModelViewState* s = MVS_State(state);
  // A block too small to be a state has no fields that can be read, so only the Handle itself
  // goes.
  if (!s) {
    SL_DisposeHandle(state);
    return;
  }
  DisposeAssemblyNodes(s->assembly);
  DisposeModelNodeOverrides(s->overrides);
  DisposeAnimatedNodeValues(s->nodeValues);
  OSM_DisposePtr(s->savedProjection);
  SL_DisposeHandle(state);
}

// The new state is made before the old one is freed, so when memory runs out here the object keeps
// the state it had.
int AttachModelViewState(GrObjectHandle obj, int32_t fileKey) {
  if (!OBJ_Header(obj)) return kErrBadHandle;
  Handle s = nullptr;
  const int st = NewModelViewState(&s, fileKey);
  if (st != 0) return st;
  // Storing fails only on an object without a side record, whose state was
  // null: nothing is left dangling.
  DisposeModelViewState(OBJ_ModelState(obj));
  if (OBJ_SetModelState(obj, s) != 0) {
    DisposeModelViewState(s);
    return kErrMemory;
  }
  return 0;
}

void DetachModelViewState(GrObjectHandle obj) {
  DisposeModelViewState(OBJ_ModelState(obj));
  OBJ_SetModelState(obj, nullptr);
}

int DuplicateModelViewState(Handle state, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  const ModelViewState* s = MVS_State(state);
  if (!s) return kErrBadHandle;
  Handle copy = nullptr;
  int st = SL_NewHandleFromBytes(sizeof(ModelViewState), &copy, s);
  if (st != 0) return st;
  ModelViewState* c = MVS_State(copy);
  // The byte copy still points at the source's blocks. These fields must be null before any step
  // below can fail, or disposing of the copy would free blocks the source owns.
  c->assembly = c->overrides = c->nodeValues = nullptr;
  c->savedProjection = nullptr;
  Handle h = nullptr;
  st = CopyAssemblyChildren(s->assembly, &h);
  // Stored before the status is looked at, so that whatever was built of the tree is freed
  // together with the copy on failure.
  MVS_State(copy)->assembly = h;
  if (st == 0) st = DuplicateModelNodeOverrides(s->overrides, &MVS_State(copy)->overrides);
  if (st == 0) st = DuplicateAnimatedNodeValues(s->nodeValues, &MVS_State(copy)->nodeValues);
  if (st == 0 && s->savedProjection) {
    Ptr p = nullptr;
    st = OSM_NewPtr(sizeof(SavedProjectionView), &p);
    if (st == 0) std::memcpy(p, s->savedProjection, sizeof(SavedProjectionView));
    MVS_State(copy)->savedProjection = p;
  }
  if (st != 0) {
    DisposeModelViewState(copy);
    return st;
  }
  *out = copy;
  return 0;
}

// Returns the Handle stored in the object, not a copy; the object stays its owner. Only the first
// child is looked at, not deeper levels.
Handle GetModelViewState(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o || OBJ_Type(obj) != GROBJ_3DGROUP) return nullptr;
  if (OBJ_ModelState(obj)) return OBJ_ModelState(obj);
  return OBJ_HeaderFirstChild(o) ? OBJ_ModelState(OBJ_HeaderFirstChild(o)) : nullptr;
}

void MoveModelView(GrObjectHandle obj, double dx, double dy) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o || (std::fabs(dx) < 0.0001 && std::fabs(dy) < 0.0001)) return;
  // The first state found on the way down takes the move and ends the descent. The offsets change
  // for every state, the matrix only without a model number: with number 2 and dx 5, offsetX grows
  // by 5 and the matrix stays as it was.
  if (ModelViewState* s = MVS_State(OBJ_ModelState(obj))) {
    s->offsetX += static_cast<float>(dx);
    s->offsetY += static_cast<float>(dy);
    if (s->modelNumber < 1) {
      s->matrix.m[6] += dx;
      s->matrix.m[7] += dy;
    }
    return;
  }
  if (OBJ_Type(obj) == GROBJ_3DGROUP)
    for (GrObjectHandle c = OBJ_HeaderFirstChild(o); c; c = OBJ_Header(c)->next) MoveModelView(c, dx, dy);
}

// Same descent as MoveModelView: an object with its own state stops it, even when that state has a
// number and is left unchanged.
void TransformModelView(GrObjectHandle obj, const Matrix3* m) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o || !m) return;
  if (ModelViewState* s = MVS_State(OBJ_ModelState(obj))) {
    if (s->modelNumber < 1) MTX_Multiply3(m, &s->matrix, &s->matrix);
    return;
  }
  if (OBJ_Type(obj) == GROBJ_3DGROUP)
    for (GrObjectHandle c = OBJ_HeaderFirstChild(o); c; c = OBJ_Header(c)->next) TransformModelView(c, m);
}

namespace {
bool NumberUsed(GrObjectHandle first, int32_t n) { return FindObjectByModelNumber(first, n) != nullptr; }
}  // namespace

int32_t NextFreeModelNumber(int32_t start, GrObjectHandle first) {
  // The counter is 64 bits wide because a 32-bit one could never exceed 0x7FFFFFFF and the loop
  // would not end. A start below 1 counts as 1, so with 1 and 2 in use a start of 0 gives 3.
  for (int64_t n = start < 1 ? 1 : start; n <= 0x7FFFFFFF; ++n)
    if (!NumberUsed(first, static_cast<int32_t>(n))) return static_cast<int32_t>(n);
  return 0;
}

// Searches depth first: an object, then its children, then its next sibling. Number 0 would match
// the first state without a model number, so callers should pass 1 or more.
GrObjectHandle FindObjectByModelNumber(GrObjectHandle first, int32_t number) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    const ModelViewState* s = MVS_State(OBJ_ModelState(o));
    if (s && s->modelNumber == number) return o;
    if (GrObjectHandle f = FindObjectByModelNumber(OBJ_FirstChild(o), number)) return f;
  }
  return nullptr;
}

bool HasModelNumber(GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o) return false;
  // The object's own state decides alone: if its number is 0 the answer is false, and the first
  // child is not asked.
  if (const ModelViewState* s = MVS_State(OBJ_ModelState(obj))) return s->modelNumber > 0;
  if (IsGroup(obj) && (Flags(obj) & kContainerModelParent) && OBJ_HeaderFirstChild(o))
    if (const ModelViewState* s = MVS_State(OBJ_ModelState(OBJ_HeaderFirstChild(o))))
      return s->modelNumber > 0;
  return false;
}

// ---- referenced files ---------------------------------------------------------------

int32_t CountFileReferences(Handle table) { return table ? SL_GetHandleSize(table) / kEntrySize : 0; }
FileReferenceEntry* FileReferenceEntries(Handle table) {
  return static_cast<FileReferenceEntry*>(SL_HandleData(table));
}

// The settings are freed according to the entry's format, so format must still be the one they
// were made for. Clearing the entry afterwards leaves no pointer to the freed blocks.
void FreeFileReferenceEntry(FileReferenceEntry* e) {
  if (!e) return;
  OS_DisposeFileRecord(e->file);
  FreeImportSettings(e->settings, e->format);
  std::memset(e, 0, sizeof(*e));
}

void DisposeFileReferenceTable(Handle table) {
  for (int32_t i = 0, n = CountFileReferences(table); i < n; ++i)
    FreeFileReferenceEntry(&FileReferenceEntries(table)[i]);
  SL_DisposeHandle(table);
}

int DuplicateFileReferenceTable(Handle table, Handle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  if (!table) return 0;
  const int32_t n = CountFileReferences(table);
  Handle copy = nullptr;
  // After a failure DisposeFileReferenceTable walks all n slots, including those not yet filled,
  // so unfilled slots must hold null pointers.
  int st = SL_NewHandle(n * kEntrySize, &copy, true);
  for (int32_t i = 0; i < n && st == 0; ++i) {
    const FileReferenceEntry& s = FileReferenceEntries(table)[i];
    FileReferenceEntry e = s;
    // Until they are duplicated, the owned pointers must not be those of the source entry. The
    // entry is stored even when a step fails, so its finished parts are freed with the copy.
    e.file = nullptr;
    e.settings = nullptr;
    e.reserved = 0;
    st = OS_DuplicateFileRecord(&e.file, s.file);
    if (st == 0) st = DuplicateImportSettings(s.settings, &e.settings);
    FileReferenceEntries(copy)[i] = e;
  }
  if (st != 0) {
    DisposeFileReferenceTable(copy);
    return st;
  }
  *out = copy;
  return 0;
}

// Paths are compared without regard to case and the first match wins. Returns an index into the
// table, not a key; -1 when there is none.
int32_t FindFileReferenceByPath(DocumentRecord* doc, const FileRecord* file) {
  if (!doc || !file) return -1;
  for (int32_t i = 0, n = CountFileReferences(doc->fileReferences); i < n; ++i) {
    const FileRecord* f = FileReferenceEntries(doc->fileReferences)[i].file;
    if (f && STR_CompareNoCaseW(f->path, file->path) == 0) return i;
  }
  return -1;
}

int32_t FindFileReferenceInTable(FileReferenceEntry* out, Handle table, int32_t key) {
  for (int32_t i = 0, n = CountFileReferences(table); i < n; ++i) {
    if (FileReferenceEntries(table)[i].key != key) continue;
    // A plain copy of the record: its file and settings still belong to the table, so the caller
    // must not free them.
    if (out) *out = FileReferenceEntries(table)[i];
    return i;
  }
  return -1;
}

int32_t FindFileReference(DocumentRecord* doc, int32_t key, FileReferenceEntry* out) {
  return doc ? FindFileReferenceInTable(out, doc->fileReferences, key) : -1;
}

int FindOrAddFileReference(int32_t* outKey, const FileRecord* file, DocumentRecord* doc, int16_t format) {
  if (!outKey || !file || !doc) return kErrBadHandle;
  *outKey = 0;
  const int32_t at = FindFileReferenceByPath(doc, file);
  if (at >= 0) {
    *outKey = FileReferenceEntries(doc->fileReferences)[at].key;
    return 0;
  }
  // Takes the lowest free key, so gaps are filled: with 1, 2 and 4 in use the new entry gets 3.
  int32_t key = 1;
  while (key <= kMaxFileKey && FindFileReference(doc, key, nullptr) >= 0) ++key;
  // Key 0 means "no file" in every state: a table without a free key refuses.
  if (key > kMaxFileKey) return kErrBadHandle;
  FileReferenceEntry e{};
  e.key = key;
  e.value = 1;
  e.format = format;
  int st = OS_DuplicateFileRecord(&e.file, file);
  if (st == 0) st = NewImportSettings(&e.settings, format);
  if (st != 0) {
    FreeFileReferenceEntry(&e);
    return st;
  }
  int32_t size = 0;
  // A file that is missing or whose size can't be read still gets an entry and a success status;
  // its size and date then stay zero.
  if (OS_FileExists(file) && OS_GetFileSizeOf(file, &size) == 0) {
    e.state = kFileRefFound;
    e.size = size;
    OS_GetLocalTime(&e.date);
  } else {
    e.state = kFileRefMissing;
  }
  // Once this succeeds the table owns the blocks in e, which must then not be freed here; until
  // then they are still this function's to free.
  st = doc->fileReferences ? SL_AppendToHandle(doc->fileReferences, &e, kEntrySize)
                           : SL_NewHandleFromBytes(kEntrySize, &doc->fileReferences, &e);
  if (st != 0) {
    FreeFileReferenceEntry(&e);
    return st;
  }
  *outKey = key;
  return 0;
}

int UpdateFileReferenceSettings(DocumentRecord* doc, Ptr settings, int32_t key, int16_t format,
                                int16_t value) {
  const int32_t at = FindFileReference(doc, key, nullptr);
  if (at < 0) return kNoErr;
  FileReferenceEntry* e = &FileReferenceEntries(doc->fileReferences)[at];
  // The value is set before the format test and before the copy, so it changes even when the
  // settings are left alone or the copy fails.
  e->value = value;
  if (e->format != format) return kNoErr;
  Ptr copy = nullptr;
  // Copied before the old settings are freed, so a failure leaves the entry with a usable block.
  const int st = DuplicateImportSettings(settings, &copy);
  if (st != kNoErr) return st;
  FreeImportSettings(e->settings, e->format);
  e->settings = copy;
  return kNoErr;
}

bool ModelFileFormatIsOne(GrObjectHandle obj, DocumentRecord* doc) {
  if (!IsGroup(obj) || !(Flags(obj) & kContainerLinkedFile)) return false;
  const ModelViewState* s = MVS_State(OBJ_ModelState(obj));
  FileReferenceEntry entry{};
  return s && FindFileReference(doc, s->fileKey, &entry) >= 0 && entry.format == 1;
}

// Objects that are not groups, or lack the linked-file flag, pass with true. When no state is left
// the flag is cleared too, so later calls no longer treat the group as linked.
bool CheckModelFileReference(GrObjectHandle obj, DocumentRecord* doc) {
  if (!IsGroup(obj) || !(Flags(obj) & kContainerLinkedFile)) return true;
  const ModelViewState* s = MVS_State(OBJ_ModelState(obj));
  if (s && FindFileReference(doc, s->fileKey, nullptr) < 0) DetachModelViewState(obj);
  if (!OBJ_ModelState(obj)) {
    Flags(obj) &= ~kContainerLinkedFile;
    return false;
  }
  return true;
}

namespace {

struct KeyPair {
  int32_t from, to;
};

// Calls f for each state among first, its following siblings and everything below them, parents
// before children.
template <typename F>
void ForEachState(GrObjectHandle first, F f) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (ModelViewState* s = MVS_State(OBJ_ModelState(o))) f(s);
    ForEachState(OBJ_FirstChild(o), f);
  }
}

// Looks a key up once and does not follow chains: with pairs 1 to 2 and 2 to 3, a key of 1 becomes
// 2, not 3. A key without a pair is returned unchanged.
int32_t Mapped(const std::vector<KeyPair>& pairs, int32_t key) {
  for (const KeyPair& p : pairs)
    if (p.from == key) return p.to;
  return key;
}

}  // namespace

// Works in two passes: the first only collects old and new numbers, the second writes them.
// Objects that shared a number still share one: if the drawing uses 1 and 2, pasted numbers 3, 3
// and 7 become 3, 3 and 4.
int RenumberPastedModels(DocumentRecord* doc, GrObjectHandle objects) {
  if (!doc) return kErrBadHandle;
  std::vector<KeyPair> pairs;
  const ModelViewState* view = MVS_State(doc->view3DState);
  int32_t next = 0;
  bool failed = false;
  ForEachState(objects, [&](ModelViewState* s) {
    if (s->modelNumber <= 0) return;
    for (const KeyPair& p : pairs)
      if (p.from == s->modelNumber) return;
    int32_t n;
    // With this mode bit set and a 3D view state present, every pasted number becomes the view's
    // own model number. If that is 0 the call fails.
    if (view && (doc->prefs.window.viewMode3D & 1)) {
      n = view->modelNumber;
    } else {
      // Free in the document and not given out in this renumbering.
      bool taken;
      do {
        n = NextFreeModelNumber(next + 1, doc->objects.drawing);
        next = n;
        taken = false;
        for (const KeyPair& p : pairs) taken |= p.to == n;
      } while (taken && n != 0);
    }
    // The walk can't be left early from inside the lambda, so the failure is noted here and tested
    // before the second pass; no state has changed by then.
    if (n == 0) failed = true;
    pairs.push_back({s->modelNumber, n});
  });
  if (failed) return kErrBadHandle;
  ForEachState(objects, [&](ModelViewState* s) {
    if (s->modelNumber > 0) s->modelNumber = Mapped(pairs, s->modelNumber);
  });
  return 0;
}

int ImportFileReferences(Handle sourceTable, DocumentRecord* doc, GrObjectHandle objects) {
  if (!doc) return kErrBadHandle;
  std::vector<KeyPair> pairs;
  for (int32_t i = 0, n = CountFileReferences(sourceTable); i < n; ++i) {
    const FileReferenceEntry src = FileReferenceEntries(sourceTable)[i];
    if (!src.file) continue;
    // Must be asked before the next call, after which the path is found in any case.
    const bool known = FindFileReferenceByPath(doc, src.file) >= 0;
    int32_t key = 0;
    int st = FindOrAddFileReference(&key, src.file, doc, src.format);
    if (st != 0) return st;
    // A file the document already knows keeps its own settings and value; only the key mapping is
    // taken from it.
    if (!known) {
      st = UpdateFileReferenceSettings(doc, src.settings, key, src.format, src.value);
      if (st != 0) return st;
    }
    pairs.push_back({src.key, key});
  }
  // Runs only after every file has its key, so an error above leaves the states' keys as they
  // were, though entries already added remain in the document.
  ForEachState(objects, [&](ModelViewState* s) { s->fileKey = Mapped(pairs, s->fileKey); });
  return RenumberPastedModels(doc, objects);
}

// The pointer leads into the state's own block, so it is valid only while the group keeps that
// state; writing through it changes the group's pens.
int32_t* MVS_ModelStatePens(GrObjectHandle group) {
  ModelViewState* s = MVS_State(OBJ_Header(group) ? OBJ_ModelState(group) : nullptr);
  return s ? s->display.pens : nullptr;
}

bool MVS_ModelBounds(GrObjectHandle group, FloatBounds3D* out) { return GetModelBounds(out, group); }
