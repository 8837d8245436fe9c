// animcgm.cpp: the sequences structure of CGM files ("draviksequences"),
// read into a sequence list for the object of the enclosing structure.
//
// Its attributes, in document order: one "sequence" (SF name, R start,
// IF32 repeat and flags) per sequence, each followed by one "step" (SF
// name, R duration) per step, each followed by one "atom" per atom: IF32
// class and flags, then for a transform IF32 option word and kind and R
// values by kind, for an attribute IF32 code and its values by value class
// (IF32 x2 integer, R x2 float, IF16 x6 colour, IF16 x1 flag). The sequence
// flags carry the mode in bit 0 and the restore byte in bit 1.
#include "engine/animation/animcgm.h"

#include <string>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmapswrite.h"
#include "engine/cgm/cgmsdr.h"
#include "engine/animation/animmodel.h"
#include "engine/animation/animruntime.h"

namespace {

// Reads the flat attribute list of a CGM sequences structure into nested sequences, steps and
// atoms, and writes such a list back in the same order. AnimReadSequencesAps passes records by
// name to ReadSequence, ReadStep or ReadAtom, which share this state: the finished list plus one
// open sequence and one open step. An open item stays the reader's until FinishStep or
// FinishSequence hands it on, when its successor arrives or the input ends. When writing,
// AnimBuildSequencesAps fills the entry's head and AddSequenceAttributes descends through steps
// and atoms.
struct Reader {
  Handle list = nullptr;      // finished sequences
  Handle sequence = nullptr;  // being read
  Handle step = nullptr;      // being read
};

// Moves the open step into the open sequence. A step that cannot be appended is freed here and no
// status comes back, so reading goes on without it. Clearing r->step keeps a later call from
// appending or freeing it twice.
void FinishStep(Reader* r) {
  if (!r->step) return;
  if (!r->sequence || AnimAppendStep(r->sequence, r->step) != kNoErr) AnimDisposeStep(r->step);
  r->step = nullptr;
}

// The step must be closed first, since FinishStep needs r->sequence still set. With a null object
// the sequence goes into the reader's own list instead of an object's.
void FinishSequence(Reader* r) {
  FinishStep(r);
  if (!r->sequence) return;
  if (AnimAttachSequence(nullptr, r->sequence, &r->list) != kNoErr) AnimDisposeSequence(r->sequence);
  r->sequence = nullptr;
}

int ReadSequence(Reader* r, const SdrRecord& v) {
  // Closing the previous sequence before the new record is checked keeps it in the list even when
  // this record turns out malformed.
  FinishSequence(r);
  std::u16string name;
  float start = 0;
  int32_t counts[2] = {};
  if (v.members.size() != 3 || !SdrGetString(v.members[0], &name) || !SdrGetReals(v.members[1], 1, &start) ||
      !SdrGetInt32s(v.members[2], 2, counts))
    return kAnimError;
  Handle q = nullptr;
  if (int s = AnimNewSequence(&q, uint8_t(counts[1] & 1))) return s;
  AnimSeq(q)->restore = (counts[1] & 2) ? 2 : 0;
  // Flags 3, for example, give mode 1 and restore 2. The whole word is kept as well, and
  // AddSequenceAttributes ORs it back in when writing.
  AnimSeq(q)->flags = uint32_t(counts[1]);
  int status = name.empty() ? kNoErr : AnimSetSequenceName(q, name);
  if (status == kNoErr) status = AnimSetSequenceStart(start, q);
  if (status == kNoErr) status = AnimSetSequenceRepeat(q, counts[0]);
  if (status != kNoErr) {
    AnimDisposeSequence(q);
    return status;
  }
  r->sequence = q;
  return kNoErr;
}

int ReadStep(Reader* r, const SdrRecord& v) {
  FinishStep(r);
  if (!r->sequence) return kAnimError;
  std::u16string name;
  float duration = 0;
  if (v.members.size() != 2 || !SdrGetString(v.members[0], &name) || !SdrGetReals(v.members[1], 1, &duration))
    return kAnimError;
  Handle st = nullptr;
  if (int s = AnimNewStep(&st)) return s;
  int status = name.empty() ? kNoErr : AnimSetStepName(st, name);
  if (status == kNoErr) status = AnimSetStepDuration(st, duration);
  if (status != kNoErr) {
    AnimDisposeStep(st);
    return status;
  }
  r->step = st;
  return kNoErr;
}

int TransformValues(Handle atom, int32_t kind, const SdrMember& m) {
  // Kinds other than the three named fall to the shear layout of 7 reals (centre 3, two pairs), so
  // the caller must have checked the range first, as ReadAtom does. v is sized for the longest
  // case, a scale with 9.
  const int32_t n = kind == kAnimRotate ? 8 : kind == kAnimScale ? 9 : kind == kAnimTranslate ? 6 : 7;
  float v[9] = {};
  if (!SdrGetReals(m, n, v)) return kAnimError;
  const FloatPoint3D c{v[0], v[1], v[2]};
  switch (kind) {
    case kAnimRotate: {
      const FloatPoint3D axis{v[3], v[4], v[5]};
      int s = AnimSetRotateCenter(atom, &c);
      if (!s) s = AnimSetRotateAxis(atom, &axis);
      return s ? s : AnimSetRotateAngles(atom, v[6], v[7]);
    }
    case kAnimScale: {
      const FloatPoint3D f0{v[3], v[4], v[5]}, f1{v[6], v[7], v[8]};
      int s = AnimSetScaleCenter(atom, &c);
      return s ? s : AnimSetScaleFactors(atom, &f0, &f1);
    }
    case kAnimTranslate: {
      const FloatPoint3D t{v[3], v[4], v[5]};
      return AnimSetTranslation(atom, &c, &t);
    }
    default: {
      int s = AnimSetShearCenter(atom, &c);
      return s ? s : AnimSetShearValues(atom, v + 3, v + 5);
    }
  }
}

int AttributeValues(Handle atom, int32_t code, const SdrMember& m) {
  switch (AnimAttrValueClass(code)) {
    case kValueInteger: {
      int32_t v[2] = {};
      if (!SdrGetInt32s(m, 2, v)) return kAnimError;
      int s = AnimSetIntFrom(atom, v[0]);
      return s ? s : AnimSetIntTo(atom, v[1]);
    }
    case kValueFloat: {
      float v[2] = {};
      if (!SdrGetReals(m, 2, v)) return kAnimError;
      int s = AnimSetFloatFrom(atom, v[0]);
      return s ? s : AnimSetFloatTo(atom, v[1]);
    }
    case kValueColor: {
      int16_t v[6] = {};
      if (!SdrGetInt16s(m, 6, v)) return kAnimError;
      // SdrGetInt16s delivers signed values; the cast restores the upper half of the range, so a
      // stored -1 becomes 65535.
      const uint16_t a[3] = {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])};
      const uint16_t b[3] = {uint16_t(v[3]), uint16_t(v[4]), uint16_t(v[5])};
      int s = AnimSetColorFrom(atom, a);
      return s ? s : AnimSetColorTo(atom, b);
    }
    case kValueFlag: {
      int16_t v = 0;
      if (!SdrGetInt16s(m, 1, &v)) return kAnimError;
      return AnimSetFlagTo(atom, uint8_t(v));
    }
    default: return kAnimError;
  }
}

int ReadAtom(Reader* r, const SdrRecord& v) {
  if (!r->step) return kAnimError;
  int32_t head[2] = {};
  if (v.members.size() != 3 || !SdrGetInt32s(v.members[0], 2, head)) return kAnimError;
  Handle atom = nullptr;
  if (int s = AnimNewAtom(&atom)) return s;
  int status = kNoErr;
  if (head[0] == kAtomTransform) {
    int32_t word[2] = {};
    if (!SdrGetInt32s(v.members[1], 2, word) || word[1] < kAnimRotate || word[1] > kAnimShear) {
      status = kAnimError;
    } else {
      // The file has the option word first and the kind second, the setter takes them the other
      // way round. It runs before TransformValues so that the atom has its class and kind when the
      // values come in.
      AnimSetTransformAtom(atom, word[1], word[0]);
      status = TransformValues(atom, word[1], v.members[2]);
    }
  } else if (head[0] == kAtomAttribute) {
    int32_t code = 0;
    if (!SdrGetInt32s(v.members[1], 1, &code)) status = kAnimError;
    else if (code == 0) status = kAnimWrongAttr;
    else if ((status = AnimSetAttrAtom(atom, code)) == kNoErr) status = AttributeValues(atom, code, v.members[2]);
  } else {
    status = kAnimError;
  }
  if (status == kNoErr) {
    // The stored flag word goes in after the value setters and replaces whatever flags they left.
    AnimAtm(atom)->flags = uint32_t(head[1]);
    AnimAppendAtom(atom, r->step);
    // The evaluators read the duration from the atom, so the step's value is copied into it; 0
    // there makes an atom jump to its target.
    AnimAtm(atom)->stepDuration = AnimStp(r->step)->duration;
  } else {
    SL_DisposeHandle(atom);
  }
  return status;
}

// ---- writing ---------------------------------------------------------------------------

int AddTransformAtomValues(SdrRecord* v, const AnimAtom& a) {
  if (int s = SdrAddInts(v, kSdrIF32, {a.applyTo, a.kind})) return s;
  const float* p = a.startBlock.v;
  const float* q = a.targetBlock.v;
  switch (a.kind) {
    // Centre and axis come from the start block and just the angle from the target block, since
    // the reader sets a single centre and axis for both ends. The order has to match
    // TransformValues.
    case kAnimRotate: return SdrAddReals(v, kSdrR, {p[0], p[1], p[2], p[3], p[4], p[5], p[6], q[6]});
    case kAnimScale: return SdrAddReals(v, kSdrR, {p[0], p[1], p[2], p[3], p[4], p[5], q[3], q[4], q[5]});
    case kAnimTranslate: return SdrAddReals(v, kSdrR, {p[0], p[1], p[2], q[0], q[1], q[2]});
    case kAnimShear: return SdrAddReals(v, kSdrR, {p[0], p[1], p[2], p[3], p[4], q[3], q[4]});
    default: return kAnimError;
  }
}

int AddAttributeAtomValues(SdrRecord* v, const AnimAtom& a) {
  if (int s = SdrAddInts(v, kSdrIF32, {a.kind})) return s;
  const AnimValue& f = a.startValue;
  const AnimValue& t = a.targetValue;
  switch (AnimAttrValueClass(a.kind)) {
    case kValueInteger: return SdrAddInts(v, kSdrIF32, {f.i, t.i});
    case kValueFloat: return SdrAddReals(v, kSdrR, {f.f, t.f});
    case kValueColor: return SdrAddInts(v, kSdrIF16, {f.rgb[0], f.rgb[1], f.rgb[2], t.rgb[0], t.rgb[1], t.rgb[2]});
    case kValueFlag: return SdrAddInts(v, kSdrIF16, {t.flag});
    default: return kAnimError;
  }
}

int AddAtomAttributes(ApsEntry* entry, Handle step) {
  for (Handle h = AnimStp(step)->atoms; h; h = AnimAtm(h)->next) {
    const AnimAtom a = *AnimAtm(h);
    SdrRecord* v = AddWriterApsAttribute(entry, u"atom");
    int s = SdrAddInts(v, kSdrIF32, {a.atomClass, int32_t(a.flags)});
    if (s == kNoErr && a.atomClass == kAtomTransform) s = AddTransformAtomValues(v, a);
    else if (s == kNoErr && a.atomClass == kAtomAttribute) s = AddAttributeAtomValues(v, a);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int AddStepAttributes(ApsEntry* entry, Handle sequence) {
  for (Handle h = AnimSeq(sequence)->steps; h; h = AnimStp(h)->next) {
    SdrRecord* v = AddWriterApsAttribute(entry, u"step");
    int s = SdrAddStrings(v, {AnimNameOf(AnimStp(h)->name)});
    if (s == kNoErr) s = SdrAddReals(v, kSdrR, {float(AnimStp(h)->duration)});
    // Atoms go out right after their step and before the next one, because ReadAtom adds an atom
    // to whichever step is open.
    if (s == kNoErr) s = AddAtomAttributes(entry, h);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

}  // namespace

int AddSequenceAttributes(ApsEntry* entry, Handle first) {
  for (Handle h = first; h; h = AnimSeq(h)->next) {
    const AnimSequence& q = *AnimSeq(h);
    // Folds mode and restore back into bits 0 and 1. Any nonzero restore sets bit 1, so a restore
    // of 1 and one of 2 both read back as 2.
    const int32_t flags = int32_t(q.flags | (q.mode ? 1u : 0u) | (q.restore ? 2u : 0u));
    SdrRecord* v = AddWriterApsAttribute(entry, u"sequence");
    int s = SdrAddStrings(v, {AnimNameOf(q.name)});
    if (s == kNoErr) s = SdrAddReals(v, kSdrR, {float(q.start)});
    if (s == kNoErr) s = SdrAddInts(v, kSdrIF32, {q.repeat, flags});
    if (s == kNoErr) s = AddStepAttributes(entry, h);
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int AnimBuildSequencesAps(GrObjectHandle obj, ApsEntry* entry, bool* wanted) {
  *wanted = obj && AnimCountObjectSequences(obj) > 0;
  if (!*wanted) return kNoErr;
  ClearApsEntry(entry);
  entry->type = u"draviksequences";
  entry->id = u"sequences";
  // The digits are ASCII, so widening them one by one is exact: object id 12 gives "sequences12".
  for (char ch : std::to_string(OBJ_Header(obj)->id)) entry->id.push_back(char16_t(ch));
  entry->inheritance = 0;
  return AddSequenceAttributes(entry, OBJ_Sequences(obj));
}

int AnimReadSequencesAps(const ApsAttribute* attributes, size_t count, Handle* list) {
  *list = nullptr;
  Reader r;
  int status = kNoErr;
  for (size_t i = 0; i < count && status == kNoErr; ++i) {
    const ApsAttribute& a = attributes[i];
    if (a.name == u"sequence") status = ReadSequence(&r, a.value);
    else if (a.name == u"step") status = ReadStep(&r, a.value);
    else if (a.name == u"atom") status = ReadAtom(&r, a.value);
    else break;  // another attribute ends the list, without an error
  }
  // Runs after an error as well: the open sequence with its steps is still offered to the list,
  // which the caller then owns, and nothing stays behind in the reader.
  FinishSequence(&r);
  *list = r.list;
  return status;
}

namespace {

bool SetRootBackground(GrObjectHandle root, const uint16_t rgb[3], float opacity) {
  if (!AnimEnsureObjectState(root)) return false;
  AnimSetBackgroundColor(AnimStateOf(root), rgb, opacity);
  return true;
}

}  // namespace

const CgmSequenceSeam* AnimCgmSequenceSeam() {
  // The entries are positional and must keep the member order of CgmSequenceSeam. The table is
  // static, so the returned pointer stays valid after the call.
  static constexpr CgmSequenceSeam kSeam = {AnimReadSequencesAps, AnimSetObjectSequences,
                                            AnimDisposeSequenceList, SetRootBackground};
  return &kSeam;
}
