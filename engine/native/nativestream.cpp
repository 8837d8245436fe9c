// nativestream.cpp: the stream loop, its tables, the state and fill records,
// layers and groups (nativestream.h).
#include "engine/native/nativestream.h"

#include <array>
#include <cmath>
#include <cstring>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/layers.h"
#include "engine/native/nativeio.h"
#include "engine/native/nativerecords.h"
#include "qor_common/log/oslog.h"
#include "qor_common/memory/osmemhandles.h"

// Reads and writes the tagged object stream by looking up a handler for each record tag or object
// type. Attribute records change a running state, and objects take their fill, line settings and
// pending blocks from it, so a writer emits only what differs from that state. Reader and writer
// must therefore change the state at the same points, above all at a layer, where both reset it.
// Lists nest by recursion: a group, layer or path reads its children through the same loop until
// an end tag.
#define NAT_LOG(...) OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, __VA_ARGS__)

namespace {

constexpr uint16_t kFirstTag = 0xF900;
// One slot per tag from 0xF900 to 0xFFFF: 0x700, or 1792, slots.
constexpr size_t kTagCount = 0x10000 - kFirstTag;
constexpr int kTypeCount = 128;

int ReadStateRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle*);
int ReadFillTag(NativeStreamState* s, uint16_t tag, GrObjectHandle*) { return ReadFillRecord(s, tag); }
int ReadLayerTag(NativeStreamState* s, uint16_t, GrObjectHandle* list) { return ReadLayerRecord(list, s); }
int ReadGroupTag(NativeStreamState* s, uint16_t tag, GrObjectHandle* list) {
  return ReadGroupRecord(list, s, tag == kTag3DGroup);
}
int SkipEmpty(NativeStreamState*, uint16_t, GrObjectHandle*) { return kNoErr; }
int RefuseReserved(NativeStreamState*, uint16_t, GrObjectHandle*) { return kErrBadHandle; }
// The end tag is reported as a status because ReadObjectStream stops only on a nonzero one.
// ReadChildObjects turns it back into success, while a caller of ReadObjectStream itself sees
// kErrEndOfData.
int EndOfList(NativeStreamState*, uint16_t, GrObjectHandle*) { return kErrEndOfData; }

struct Tables {
  std::array<NativeRecordReader, kTagCount> readers{};
  std::array<NativeObjectWriter, kTypeCount> writers{};
  Tables() {
    auto set = [&](uint16_t tag, NativeRecordReader r) { readers[tag - kFirstTag] = r; };
    for (uint16_t t = kTagMiterLimit; t <= kTagSegmentShadow; ++t) set(t, ReadStateRecord);
    for (uint16_t t = kTagEditLock0; t <= kTagRuns; ++t) set(t, ReadStateRecord);
    set(kTagSubObjects, ReadStateRecord);
    set(kTagEditLock4, ReadStateRecord);
    for (uint16_t t : {kTagHatchingDef, kTagPatternDef, kTagKeyed4Def, kTagFillSolid, kTagFillHatching,
                       kTagFillPattern, kTagFillKeyed4, kTagFillNone})
      set(t, ReadFillTag);
    set(kTagLayer, ReadLayerTag);
    set(kTagGroup, ReadGroupTag);
    set(kTag3DGroup, ReadGroupTag);
    set(kTagEmpty, SkipEmpty);
    set(kTagReserved, RefuseReserved);
    set(kTagEndOfList, EndOfList);
    writers[GROBJ_GROUP] = WriteGroup;
    writers[GROBJ_3DGROUP] = WriteGroup;
    writers[GROBJ_LAYER] = WriteLayer;
    // The drawn objects' records and the pending blocks.
    for (const NativeRecordKind& k : NAT_ObjectRecordReaders()) set(k.tag, k.reader);
    // The type indexes the array unchecked here, so a type added to the writers' table must lie
    // below kTypeCount.
    for (const NativeObjectKind& k : NAT_ObjectRecordWriters()) writers[static_cast<size_t>(k.type)] = k.writer;
  }
  static int WriteGroup(NativeStreamState* s, GrObjectHandle o) { return WriteGroupRecord(o, s); }
  static int WriteLayer(NativeStreamState* s, GrObjectHandle o) { return WriteLayerRecord(o, s); }
};

Tables& T() {
  static Tables tables;
  return tables;
}

// Kept apart from the tables: the engine sets its hooks at start, and the
// tables (15 KB, four pages of memory) are made only when a native file is
// read or written.
NativeStreamHooks gHooks{};

// Null means the type is outside 1 to 127. A valid slot may still hold a null writer, so callers
// test both.
NativeObjectWriter* WriterSlot(int type) {
  if (type <= 0 || type >= kTypeCount) return nullptr;
  return &T().writers[static_cast<size_t>(type)];
}

// The installed hook disposes of the block when there is one, with a plain handle disposal as the
// fallback. Null is accepted, so callers need not test the pending fields first.
void DisposeInfoHandle(Handle h) {
  if (!h) return;
  if (auto* proc = OBJ_GetHooks()->disposeInfo) proc(h);
  else SL_DisposeHandle(h);
}
void DisposeModelStateHandle(Handle h) {
  if (!h) return;
  if (auto* proc = OBJ_GetHooks()->disposeModelState) proc(h);
  else SL_DisposeHandle(h);
}
void DisposeSequencesHandle(Handle h) {
  if (!h) return;
  if (auto* proc = gHooks.disposeSequences) proc(h);
  else SL_DisposeHandle(h);
}

FileRecord* F(NativeStreamState* s) { return s->file; }

int WriteTag(NativeStreamState* s, uint16_t tag) { return OS_WriteShortBE(static_cast<int16_t>(tag), s->file); }

// The state records: one tag (and for 0xFE00-0xFE03 an i16) changes one value.
int ReadStateRecord(NativeStreamState* s, uint16_t tag, GrObjectHandle*) {
  if (tag >= kTagMiterLimit && tag <= kTagSegmentShadow) {
    int16_t v = 0;
    const int st = OS_ReadShortBE(F(s), &v);
    if (st != kNoErr) return st;
    switch (tag) {
      // The state keeps only the low byte: a stored 0x0104 gives a limit of 4.
      case kTagMiterLimit: s->miterLimit = static_cast<uint8_t>(v & 0xFF); break;
      case kTagSegmentPen: s->penKey = v; break;
      case kTagSegmentLineStyle: s->lineStyleKey = v; break;
      default: s->shadowKey = v; break;
    }
    return kNoErr;
  }
  // These tests depend on their order: an upper bound alone picks a range because the ranges
  // before it are already ruled out. The distance from the first tag of a range is the value, so
  // kTagCapFlat + 1 sets lineCap to 1.
  if (tag <= kTagEditLock0 + 2) s->editLock = static_cast<int16_t>(tag - kTagEditLock0);
  else if (tag == kTagEditLock4) s->editLock = 4;
  else if (tag <= kTagCapFlat + 2) s->lineCap = static_cast<uint8_t>(tag - kTagCapFlat);
  else if (tag <= kTagJoinMiter + 2) s->lineJoin = static_cast<uint8_t>(tag - kTagJoinMiter);
  else if (tag <= kTagOverprint0 + 3) s->overprint = static_cast<uint8_t>(tag - kTagOverprint0);
  else if (tag == kTagUniform) s->runs = 0;
  else if (tag == kTagRuns) s->runs = 1;
  else if (tag == kTagSubObjects) s->hasSubObjects = 1;
  return kNoErr;
}

// The first key of the document's hatching (pattern) table, for a stored
// key 0: 0 without such a table, 1 without a document.
int32_t RepairFillKey(const DocumentRecord* doc, int kind) {
  if (!doc) return 1;
  Handle table = kind == kFillHatching ? doc->tables.hatchings : doc->tables.patterns;
  DOC_FillIfWaiting(table);  // a new document's hatchings may wait for the hatch library
  if (SL_GetHandleSize(table) <= 0) return 0;
  return *static_cast<const int32_t*>(SL_HandleData(table));
}

// Each form reads its whole payload before it touches *fill, so a read that fails partway leaves
// the earlier fill as it was.
int ReadFillPayload(FileRecord* file, const DocumentRecord* doc, uint16_t tag, FillSpec* fill) {
  if (tag == kTagFillNone) {
    SetFillSpecNone(fill);
    return kNoErr;
  }
  if (tag == kTagFillSolid) {
    ColorSpec c{};
    const int st = ReadColorSpec(file, &c);
    if (st != kNoErr) return st;
    SetFillSpecSolid(fill, &c);
    return kNoErr;
  }
  const bool withDefinition = tag >= kTagHatchingDef && tag <= kTagKeyed4Def;
  // Both tag families must run in the order of the fill kinds, since the distance from the
  // family's first tag is added to kFillHatching. kTagHatchingDef and kTagFillHatching both have
  // distance 0 and give kFillHatching.
  const int kind = kFillHatching + (withDefinition ? tag - kTagHatchingDef : tag - kTagFillHatching);
  int32_t key = 0;
  int st = OS_ReadLongBE(file, &key);
  if (st != kNoErr) return st;
  FloatPoint3D reference{}, second{};
  ColorSpec fg{}, bg{};
  float m[9] = {};
  if (withDefinition) {
    st = NAT_ReadReals(file, &reference.x, 3);
    if (st == kNoErr) st = NAT_ReadReals(file, &second.x, 3);
    if (st == kNoErr) st = ReadColorSpec(file, &fg);
    if (st == kNoErr) st = ReadColorSpec(file, &bg);
    if (st == kNoErr) st = NAT_ReadReals(file, m, 9);
    if (st != kNoErr) return st;
  }
  // Keyed4 fills keep a zero key, because the repair looks only in the hatching and pattern
  // tables.
  if (key == 0 && kind != kFillKeyed4) key = RepairFillKey(doc, kind);
  const FillKeyPair pair{key, nullptr};
  SetFillSpecReference(&pair, fill, kind);
  if (!withDefinition) return kNoErr;
  if (NewFillDefinition(fill) != kNoErr) return kErrMemory;
  SetFillSpecPoints(&reference, fill, &second);
  SetFillSpecForeground(fill, &fg);
  SetFillSpecBackground(fill, &bg);
  Matrix3 matrix{};
  for (int i = 0; i < 9; ++i) matrix.m[i] = m[i];
  SetFillSpecMatrix(fill, &matrix);
  return kNoErr;
}

const FillDefinition* Definition(const FillSpec* f) {
  return f->kind >= kFillHatching && f->definition ? static_cast<const FillDefinition*>(SL_HandleData(f->definition))
                                                   : nullptr;
}

bool MatrixIsIdentity(const FillDefinition* d) {
  // Indexes 0, 4 and 8 are the diagonal, where 1 is expected; the other six must be 0, each within
  // 1e-9.
  for (int i = 0; i < 9; ++i)
    if (std::fabs(d->transform[i] - (i % 4 == 0 ? 1.0 : 0.0)) > 1e-9) return false;
  return true;
}

// Whether the object's fill needs a record before it: another fill, or the
// same hatching or pattern whose definition places it elsewhere.
bool FillDiffers(const FillSpec* current, const FillSpec* fill) {
  if (!EqualFillSpecs(current, fill)) return true;
  // Only hatchings and patterns with the same key go on to the placement check; other fills that
  // compared equal need no record.
  if ((fill->kind != kFillHatching && fill->kind != kFillPattern) || fill->key != current->key) return false;
  const FillDefinition* a = Definition(fill);
  const FillDefinition* b = Definition(current);
  const bool hatch = fill->kind == kFillHatching;
  if (a && b) {
    const float* pa = &a->reference.x;
    const float* pb = &b->reference.x;
    // Reference points less than 0.01 apart on each axis count as the same place, so 10.000 and
    // 10.005 need no new record.
    for (int i = 0; i < 3; ++i)
      if (std::fabs(pa[i] - pb[i]) >= 0.01f) return true;
    // A hatching's transform is compared exactly, without a tolerance; a pattern's transform is
    // not compared at all.
    if (hatch)
      for (int i = 0; i < 9; ++i)
        if (a->transform[i] != b->transform[i]) return true;
    return false;
  }
  if (!a && !b) return false;
  // Exactly one side has a definition here. It matters only if it moves the fill: a coordinate of
  // 0.0001 or more from the origin, or for a hatching a transform that is not the identity. A
  // missing definition thus equals one that sits at the origin.
  const FillDefinition* d = a ? a : b;
  const float* p = &d->reference.x;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(p[i]) >= 0.0001f) return true;
  return hatch && !MatrixIsIdentity(d);
}

// On a match *entry points into the table's own data, so the caller can store the layer's offset
// there. The first entry wins when a name occurs twice; without a match *entry is left alone.
bool LayerInTable(Handle table, const char16_t* name, LayerTableEntry** entry) {
  const int32_t n = SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(LayerTableEntry));
  auto* e = static_cast<LayerTableEntry*>(SL_HandleData(table));
  for (int32_t i = 0; i < n; ++i) {
    if (std::char_traits<char16_t>::compare(e[i].name, name, kLayerNameChars) == 0) {
      *entry = &e[i];
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- state --------------------------------------------------------------------------

void ResetStreamAttributes(NativeStreamState* s) {
  // These defaults are part of the format: ReadLayerRecord and WriteLayerRecord both reset to
  // them, and the writer then leaves out whatever equals them. Changing a value would alter how
  // existing files read. Pending blocks, smoothing and the counters are not touched, so an
  // information block read ahead of a layer survives the reset.
  s->editLock = 0;
  s->lineCap = 1;
  s->lineJoin = 0;
  s->miterLimit = 4;
  s->overprint = 0;
  s->runs = 0;
  s->hasSubObjects = 0;
  s->penKey = 1;
  s->lineStyleKey = 1;
  s->shadowKey = kNoKey;
  ClearFillSpec(&s->fill);
}

void InitStreamState(NativeStreamState* s) {
  // Clearing the memory forgets any handles without freeing them, so a state that has been in use
  // must go through DisposeStreamState first.
  std::memset(s, 0, sizeof(*s));
  InitFillSpec(&s->fill);
  ResetStreamAttributes(s);
  // Set outside ResetStreamAttributes, so a new layer does not put it back.
  s->smoothing = 2;
}

DocumentRecord* NAT_StreamDocument(NativeStreamState* s) { return s->doc; }

void DisposeStreamState(NativeStreamState* s) {
  ClearFillSpec(&s->fill);
  DisposeInfoHandle(s->pendingInfo);
  DisposeSequencesHandle(s->pendingSequences);
  DisposeModelStateHandle(s->pendingModelState);
  // The pointers are cleared so that a second call does not free the same blocks again.
  s->pendingInfo = s->pendingSequences = s->pendingModelState = nullptr;
}

// ---- tables ---------------------------------------------------------------------------

const NativeStreamHooks* NAT_StreamHooks() { return &gHooks; }
void NAT_SetStreamHooks(const NativeStreamHooks* hooks) { gHooks = hooks ? *hooks : NativeStreamHooks{}; }

// ---- reading ------------------------------------------------------------------------------

namespace {

// Tells the import how far the file is read, every few hundred records
// (the hook itself runs only when it is due).
int ReportStreamProgress(NativeStreamState* s) {
  // The counter rises before this test and is shared by nested lists, so the first report comes at
  // record 256 of the whole stream, whatever the depth.
  if (s->recordCounter % 256 != 0) return kNoErr;
  int32_t pos = 0, size = 0;
  // Where position or size cannot be had, both are reported as -1. A nonzero answer from the
  // import ends the read with that status.
  if (OS_GetFilePos(F(s), &pos) != kNoErr || OS_GetFileSize(F(s), &size) != kNoErr || size <= 0) pos = size = -1;
  return IMP_Progress(pos, size);
}

// Records that make one object each (the reserved tag and the empty record
// make none).
bool MakesObject(uint16_t tag) { return tag >= kTagLayer && tag <= kTagPlacedFile && tag != kTagReserved && tag != kTagEmpty; }

}  // namespace

// There is no success return: the loop runs until some step gives a nonzero status, and the
// ordinary end is kErrEndOfData from the end tag. Objects read before a failure stay in *list, and
// the caller has to keep or free them.
int ReadObjectStream(NativeStreamState* s, GrObjectHandle* list) {
  for (;;) {
    ++s->recordCounter;
    int st = ReportStreamProgress(s);
    if (st != kNoErr) return st;
    int16_t raw = 0;
    st = OS_ReadShortBE(F(s), &raw);
    if (st != kNoErr) return st;
    // Tags are read as signed 16-bit values, so 0xF900 arrives as -1792. The cast restores it
    // before the range test and the table index.
    const auto tag = static_cast<uint16_t>(raw);
    NativeRecordReader reader = tag >= kFirstTag ? T().readers[tag - kFirstTag] : nullptr;
    // Looked up at each such record and not stored in the tables, which are built once, so a hook
    // installed later still takes effect.
    if (!reader && tag == kTagAnimationBlock) reader = gHooks.readSequences;
    if (!reader) {
      NAT_LOG(u"native object stream: record 0x%04X is not read by this engine\r\n", static_cast<int32_t>(tag));
      return kErrUnknownRecord;
    }
    // The import's budget pays for the object before its reader makes it.
    if (MakesObject(tag) && (st = IMP_ChargeObjects(1)) != kNoErr) return st;
    st = reader(s, tag, list);
    if (st != kNoErr) return st;
  }
}

int ReadChildObjects(GrObjectHandle obj, NativeStreamState* s) {
  // Lists inside lists are read by recursion: a file that nests deeper
  // than any drawing would run the stack out.
  int st = IMP_CheckNesting(int64_t{s->nesting} + 1);
  if (st != kNoErr) return st;
  GrObjectHandle list = nullptr;
  ++s->nesting;
  st = ReadObjectStream(s, &list);
  --s->nesting;
  // The end tag is the normal close of a child list, so the caller sees success.
  if (st == kErrEndOfData) st = kNoErr;
  if (list) {
    // What was read stays with the object, also after a failure, so that
    // deleting the object frees it; an object without room for children
    // (a path keeps them in a side record) frees them here.
    if (int kept = OBJ_SetFirstChild(obj, list)) {
      OBJ_DisposeList(&list);
      return kept;
    }
    // Parents are set only once the list belongs to the object; a list the object could not keep
    // was freed above.
    SetObjectsParent(list, obj);
  }
  return st;
}

// The edit lock goes to any object, while the line attributes and the fill need a draw header and
// are taken only when their bit is set in `what`.
void NAT_TakeCurrentState(NativeStreamState* s, GrObjectHandle obj, uint32_t what) {
  GrObjectHeader* h = OBJ_Header(obj);
  h->editLock = s->editLock;
  GrDrawHeader* draw = OBJ_Draw(obj);
  if (!draw) return;
  if (what & kTakeLineAttributes) {
    draw->lineEnds[kLineCap] = s->lineCap;
    draw->lineEnds[kLineJoin] = s->lineJoin;
    draw->lineEnds[kLineMiter] = s->miterLimit;
    draw->lineEnds[kLineOverprint] = s->overprint;
  }
  // Without memory the object is left unfilled, as a failed copy always left it.
  if (what & kTakeFill) (void)OBJ_CopyFill(obj, &s->fill);
}

// Moves the pending blocks from the state to the object. Whether or not the object accepts one,
// the state's pointer is cleared, so the block ends up owned by the object or freed, and a later
// object cannot take it again. A refused block is logged and dropped without failing the read.
void NAT_TakePendingBlocks(NativeStreamState* s, GrObjectHandle obj, bool modelState) {
  GrObjectHeader* h = OBJ_Header(obj);
  if (s->pendingInfo) {
    DisposeInfoHandle(OBJ_Info(obj));
    // The old information was just freed, so it is detached before the new one is tried; if that
    // fails, the object holds null and not a freed handle.
    OBJ_SetInfo(obj, nullptr);
    if (OBJ_SetInfo(obj, s->pendingInfo) != kNoErr) {
      NAT_LOG(u"native read: the information of object %d was dropped\r\n", h->id);
      DisposeInfoHandle(s->pendingInfo);
    }
    s->pendingInfo = nullptr;
  }
  if (s->pendingSequences) {
    Handle list = s->pendingSequences;
    s->pendingSequences = nullptr;
    if (auto* take = gHooks.takeSequences) {
      // The hook owns the list once it returns kNoErr; on any other status the list is still ours
      // to free.
      if (take(list, obj) != kNoErr) {
        NAT_LOG(u"native read: the animation of object %d was dropped\r\n", h->id);
        DisposeSequencesHandle(list);
      }
    } else {
      DisposeSequencesHandle(OBJ_Sequences(obj));
      OBJ_SetSequences(obj, nullptr);
      if (OBJ_SetSequences(obj, list) != kNoErr) {
        NAT_LOG(u"native read: the animation of object %d was dropped\r\n", h->id);
        DisposeSequencesHandle(list);
      }
    }
  }
  // Drawn objects finished by NAT_FinishObject pass false, so a model state stays pending past
  // them until a layer or group takes it.
  if (modelState && s->pendingModelState) {
    DisposeModelStateHandle(OBJ_ModelState(obj));
    OBJ_SetModelState(obj, nullptr);
    if (OBJ_SetModelState(obj, s->pendingModelState) != kNoErr) {
      NAT_LOG(u"native read: the model view of object %d was dropped\r\n", h->id);
      DisposeModelStateHandle(s->pendingModelState);
    }
    s->pendingModelState = nullptr;
  }
}

int NAT_FinishObject(NativeStreamState* s, GrObjectHandle obj, GrObjectHandle* list, bool takesSubObjects) {
  NAT_TakePendingBlocks(s, obj, false);
  // The object joins the list before its children are read, so a failure among them leaves it
  // where the caller can free it.
  PushObject(list, obj);
  if (!takesSubObjects || !s->hasSubObjects) return kNoErr;
  // The flag has to be cleared before the children are read. Otherwise the first nested object
  // able to take sub-objects would see it and read a child list that is not in the stream.
  s->hasSubObjects = 0;
  OBJ_Header(obj)->subObjects = 1;
  return ReadChildObjects(obj, s);
}

int ReadFillRecord(NativeStreamState* s, uint16_t tag) { return ReadFillPayload(F(s), NAT_StreamDocument(s), tag, &s->fill); }

int ReadFillSpecRecord(FileRecord* file, DocumentRecord* doc, FillSpec* out) {
  int16_t raw = 0;
  const int st = OS_ReadShortBE(file, &raw);
  if (st != kNoErr) return st;
  const auto tag = static_cast<uint16_t>(raw);
  // ReadFillPayload treats any tag it does not know as a key reference, so other tags must be
  // turned away here.
  const bool fillTag = tag == kTagFillNone || (tag >= kTagFillSolid && tag <= kTagFillKeyed4) ||
                       (tag >= kTagHatchingDef && tag <= kTagKeyed4Def);
  if (!fillTag) return kErrUnknownRecord;
  return ReadFillPayload(file, doc, tag, out);
}

int ReadLayerRecord(GrObjectHandle* list, NativeStreamState* s) {
  // Attributes do not carry over from one layer to the next; WriteLayerRecord makes the same reset
  // before it writes the layer's content.
  ResetStreamAttributes(s);
  int32_t id = 0;
  uint8_t bytes[6];
  char16_t name[kLayerNameChars] = {};
  // All fixed fields are read before the object is made, so a short record leaves nothing to free.
  int st = OS_ReadLongBE(F(s), &id);
  if (st == kNoErr) st = OS_ReadBytes(F(s), bytes, 6);
  if (st == kNoErr) st = ReadNativeShortString(s->wide != 0, F(s), name, kLayerNameChars);
  if (st != kNoErr) return st;
  GrObjectHandle layer = NewObject(0, GROBJ_LAYER);
  if (!layer) return kErrMemory;
  NAT_TakePendingBlocks(s, layer, true);
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->hdr.id = id;
  for (int i = 0; i < 3; ++i) l->color[i] = bytes[i];
  // Bits 0 to 4 are reserved, active, visible, printable and exportable. A byte of 0x1E sets the
  // last four and leaves reserved at 0.
  const uint8_t flags = bytes[3];
  l->reserved = flags & 1;
  l->active = (flags >> 1) & 1;
  l->visible = (flags >> 2) & 1;
  l->printable = (flags >> 3) & 1;
  l->exportable = (flags >> 4) & 1;
  l->locked = bytes[4];
  l->kind = bytes[5];
  std::memcpy(l->name, name, sizeof(name));
  // Added before its children are read, so a failure further down leaves the layer in the caller's
  // list.
  PushObject(list, layer);
  st = ReadChildObjects(layer, s);
  if (st == kNoErr && OBJ_FirstChild(layer)) st = NAT_ModelLayerRead(s, layer);
  return st;
}

int ReadGroupRecord(GrObjectHandle* list, NativeStreamState* s, bool is3D) {
  int32_t id = 0, flags = 0;
  int st = OS_ReadLongBE(F(s), &id);
  // Groups of files below 1792 store no flags word; reading one would swallow the start of the
  // next record. Their flags stay 0.
  if (st == kNoErr && s->version >= 1792) st = OS_ReadLongBE(F(s), &flags);
  if (st != kNoErr) return st;
  GrObjectHandle group = NewGroupObject();
  if (!group) return kErrMemory;
  GrObjectHeader* h = OBJ_Header(group);
  h->id = id;
  NAT_TakePendingBlocks(s, group, true);
  h->editLock = s->editLock;
  OBJ_Rec<GrGroupObject>(group)->containerFlags = flags;
  if (is3D) {
    // The type must be set before the group hooks and the child read, which see the group in
    // place.
    h->type = GROBJ_3DGROUP;
    if (flags & kContainerModelView) s->document3D = 1;
    // The first 3D group is kept unless a later one carries kContainerModelView, and the last one
    // that carries it wins. With A plain, B flagged and C plain, the result is B.
    if (!s->first3DGroup || (flags & kContainerModelView)) s->first3DGroup = group;
  }
  PushObject(list, group);
  // The model's steps see the group in place, so that a failure leaves it
  // where the caller's clean-up finds it.
  st = NAT_ModelGroupOpened(s, group, is3D);
  if (st == kNoErr) st = ReadChildObjects(group, s);
  if (st == kNoErr) st = NAT_ModelGroupRead(s, group, is3D);
  return st;
}

// ---- writing --------------------------------------------------------------------------------

int WriteStreamTag(NativeStreamState* s, uint16_t tag) { return WriteTag(s, tag); }

int WriteFillSpecRecord(FileRecord* file, const FillSpec* fill) {
  auto tag = [&](uint16_t t) { return OS_WriteShortBE(static_cast<int16_t>(t), file); };
  switch (fill->kind) {
    case kFillSolid: {
      const int st = tag(kTagFillSolid);
      return st != kNoErr ? st : WriteColorSpec(file, &fill->color);
    }
    case kFillHatching:
    case kFillPattern:
    case kFillKeyed4: {
      // The presence of a definition picks the tag family: with one, the points, colours and
      // matrix follow the key; without one, the record ends at the key. ReadFillPayload tells the
      // two apart by the tag alone.
      const FillDefinition* d = Definition(fill);
      const int offset = fill->kind - kFillHatching;
      int st = tag(static_cast<uint16_t>((d ? kTagHatchingDef : kTagFillHatching) + offset));
      if (st == kNoErr) st = OS_WriteLongBE(file, fill->key);
      if (st != kNoErr || !d) return st;
      st = OS_WriteFloat32sBE(&d->reference.x, file, 3);
      if (st == kNoErr) st = OS_WriteFloat32sBE(&d->second.x, file, 3);
      if (st == kNoErr) st = WriteColorSpec(file, &d->foreground);
      if (st == kNoErr) st = WriteColorSpec(file, &d->background);
      for (int i = 0; i < 9 && st == kNoErr; ++i)
        st = OS_WriteFloat32BE(file, static_cast<float>(d->transform[i]));
      return st;
    }
    default:
      return tag(kTagFillNone);
  }
}

int WriteFillRecord(NativeStreamState* s, GrObjectHandle obj) {
  if (!OBJ_Draw(obj) || !FillDiffers(&s->fill, OBJ_Fill(obj))) return kNoErr;
  const int st = WriteFillSpecRecord(F(s), OBJ_Fill(obj));
  if (st != kNoErr) return st;
  // The state takes the fill just written, because that is what a reader now holds. The next
  // object is compared with it, and a run of equally filled objects costs one record.
  return CopyFillSpec(OBJ_Fill(obj), &s->fill);
}

int WriteSegmentMode(NativeStreamState* s, bool uniform, const SegmentStyle* style) {
  int st = kNoErr;
  // The style is not looked at in this branch. Once runs are on, further calls for objects with
  // runs write nothing.
  if (!uniform) {
    if (s->runs == 1) return kNoErr;
    s->runs = 1;
    return WriteTag(s, kTagRuns);
  }
  if (s->runs != 0) {
    st = WriteTag(s, kTagUniform);
    s->runs = 0;
  }
  const struct {
    uint16_t tag;
    int32_t value;
    int32_t* current;
  } keys[] = {{kTagSegmentPen, style->pen, &s->penKey},
              {kTagSegmentLineStyle, style->lineStyle, &s->lineStyleKey},
              {kTagSegmentShadow, style->shadow, &s->shadowKey}};
  // Only changed keys are written. If the pen goes from 1 to 3 and the other two stay, the output
  // is kTagSegmentPen and the value 3, four bytes in all.
  for (const auto& k : keys) {
    if (st != kNoErr || k.value == *k.current) continue;
    st = WriteTag(s, k.tag);
    if (st == kNoErr) st = OS_WriteShortBE(static_cast<int16_t>(k.value), F(s));
    *k.current = k.value;
  }
  return st;
}

// Writes what must stand before the object's own record: the attributes that differ from the
// running state, then the information, model state and animation blocks. The blocks have to come
// directly ahead of the object, because the reader gives them to the next object that can take
// them.
int WriteObjectPrelude(NativeStreamState* s, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  const NativeStreamHooks& hooks = gHooks;
  // A layer's record resets the attributes: it takes only its information.
  if (type == GROBJ_LAYER)
    return OBJ_Info(obj) ? WriteObjectInfoBlock(s, obj) : kNoErr;
  const GrObjectHeader* h = OBJ_Header(obj);
  int st = kNoErr;
  // Lines too: their reader takes the current fill like a polyline's, so a
  // line after a filled object would otherwise read back filled.
  const bool fillKind = type == GROBJ_POLYLINE || type == GROBJ_LINE || type == GROBJ_RECTANGLE ||
                        type == GROBJ_POLYGON || type == GROBJ_ELLIPSE || type == GROBJ_BEZIER || type == GROBJ_MESH;
  if (fillKind) st = WriteFillRecord(s, obj);
  h = OBJ_Header(obj);
  if (st == kNoErr && h->editLock != s->editLock) {
    const int16_t v = h->editLock;
    if (v >= 0 && v <= 2) st = WriteTag(s, static_cast<uint16_t>(kTagEditLock0 + v));
    else if (v == 4) st = WriteTag(s, kTagEditLock4);
    // The state follows only values that have a tag. A lock of 3 writes nothing and leaves the
    // state alone, so it still equals what a reader holds at this point.
    if (v == 4 || (v >= 0 && v <= 2)) s->editLock = v;
  }
  const bool drawn = OBJ_HasDrawHeader(type) && type != GROBJ_CALLOUT;
  if (st == kNoErr && drawn) {
    // Meshes and images take no sub-objects: their readers would leave the
    // flag for the next object, which would then read a nested list that is
    // not there.
    if (OBJ_Header(obj)->subObjects && type != GROBJ_MESH && type != GROBJ_RASTER) st = WriteTag(s, kTagSubObjects);
    const uint8_t* e = OBJ_Draw(obj)->lineEnds;
    // The state changes only when a tag goes out. A cap above 2 has no tag and is passed over;
    // join and overprint work the same way with their own limits.
    if (st == kNoErr && e[kLineCap] != s->lineCap && e[kLineCap] <= 2) {
      st = WriteTag(s, static_cast<uint16_t>(kTagCapFlat + e[kLineCap]));
      s->lineCap = e[kLineCap];
    }
    if (st == kNoErr && e[kLineJoin] != s->lineJoin && e[kLineJoin] <= 2) {
      st = WriteTag(s, static_cast<uint16_t>(kTagJoinMiter + e[kLineJoin]));
      s->lineJoin = e[kLineJoin];
    }
    if (st == kNoErr && e[kLineMiter] != s->miterLimit) {
      st = WriteTag(s, kTagMiterLimit);
      if (st == kNoErr) st = OS_WriteShortBE(e[kLineMiter], F(s));
      s->miterLimit = e[kLineMiter];
    }
    if (st == kNoErr && e[kLineOverprint] != s->overprint && e[kLineOverprint] <= 3) {
      st = WriteTag(s, static_cast<uint16_t>(kTagOverprint0 + e[kLineOverprint]));
      s->overprint = e[kLineOverprint];
    }
  }
  if (st == kNoErr && OBJ_Info(obj)) st = WriteObjectInfoBlock(s, obj);
  if (st == kNoErr && OBJ_ModelState(obj)) st = WriteModelStateBlock(s, obj);
  if (st == kNoErr && OBJ_Sequences(obj)) {
    // Animation is stored by the animation module; without it the save
    // stops rather than lose the sequences.
    if (hooks.writeSequences) {
      st = hooks.writeSequences(s, obj);
    } else {
      NAT_LOG(u"native save: the animation of object %d cannot be written by this engine\r\n", OBJ_Header(obj)->id);
      st = kErrUnknownRecord;
    }
  }
  return st;
}

int WriteObjectList(NativeStreamState* s, GrObjectHandle first) {
  int st = kNoErr;
  // The list is written from its last object to its first, while the readers push objects in
  // stream order. Changing the direction on one side alone would reverse the stacking of objects
  // on every save and reopen.
  for (GrObjectHandle c = OBJ_LastInList(first); c && st == kNoErr; c = OBJ_Header(c)->previous) {
    if (OBJ_IsLive(c)) st = WriteObjectRecord(s, c);
  }
  // The end tag is written for an empty list too, since the reader runs until it meets one.
  return st != kNoErr ? st : WriteTag(s, kTagEndOfList);
}

int WriteChildObjects(GrObjectHandle obj, NativeStreamState* s) {
  return WriteObjectList(s, OBJ_FirstChild(obj));
}

int WriteObjectRecord(NativeStreamState* s, GrObjectHandle obj) {
  const int type = OBJ_Type(obj);
  NativeObjectWriter* slot = WriterSlot(type);
  // A missing writer ends the save with an error; skipping the object would lose it without
  // notice.
  if (!slot || !*slot) {
    NAT_LOG(u"native save: objects of type %d cannot be written by this engine\r\n", type);
    return kErrUnknownRecord;
  }
  return (*slot)(s, obj);
}

int WriteLayerRecord(GrObjectHandle layer, NativeStreamState* s) {
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  LayerTableEntry* entry = nullptr;
  // A layer that is not in the table is left out together with its children, and this counts as
  // success.
  if (!LayerInTable(s->layerTable, l->name, &entry)) return kNoErr;
  int32_t pos = 0;
  int st = OS_GetFilePos(F(s), &pos);
  if (st != kNoErr) return st;
  // The offset is taken before the prelude, so it points at the layer's information block when
  // there is one and at kTagLayer otherwise. It goes straight into the caller's table.
  entry->selected = pos;
  st = WriteObjectPrelude(s, layer);
  if (st != kNoErr) return st;
  // Follows the reader, which resets on meeting the layer tag. Without it, attributes equal to
  // those of the previous layer would be left out and read back as defaults.
  ResetStreamAttributes(s);
  l = OBJ_Rec<GrLayerObject>(layer);
  // Must mirror the bits ReadLayerRecord unpacks; any nonzero field sets its bit.
  const uint8_t flags = static_cast<uint8_t>((l->reserved ? 1 : 0) | (l->active ? 2 : 0) | (l->visible ? 4 : 0) |
                                             (l->printable ? 8 : 0) | (l->exportable ? 16 : 0));
  const uint8_t bytes[6] = {static_cast<uint8_t>(l->color[0]), static_cast<uint8_t>(l->color[1]),
                            static_cast<uint8_t>(l->color[2]), flags,
                            l->locked, static_cast<uint8_t>(l->kind)};
  st = WriteTag(s, kTagLayer);
  if (st == kNoErr) st = OS_WriteLongBE(F(s), l->hdr.id);
  if (st == kNoErr) st = OS_WriteBytes(F(s), bytes, 6);
  if (st == kNoErr) st = WriteNativeShortString(F(s), l->name, s->wide != 0);
  if (st == kNoErr) st = WriteChildObjects(layer, s);
  return st;
}

int WriteGroupRecord(GrObjectHandle group, NativeStreamState* s) {
  // The flags as they were before the prelude, which may drop the model
  // state of a file reference that is gone (the reader clears the flag).
  const int32_t flags = OBJ_Rec<GrGroupObject>(group)->containerFlags;
  const bool is3D = OBJ_Type(group) == GROBJ_3DGROUP;
  int st = WriteObjectPrelude(s, group);
  if (st == kNoErr) st = WriteTag(s, is3D ? kTag3DGroup : kTagGroup);
  if (st == kNoErr) st = OS_WriteLongBE(F(s), OBJ_Header(group)->id);
  if (st == kNoErr) st = OS_WriteLongBE(F(s), flags);
  if (st != kNoErr) return st;
  // The path and mesh writers choose their form by this depth, so it is raised only around the
  // children and lowered again even when one fails.
  if (is3D) ++s->depth3D;
  // Attributes changed inside the group stay current after it, for the reader as well, as neither
  // side resets them at a group's end.
  st = WriteChildObjects(group, s);
  if (is3D) --s->depth3D;
  return st;
}
