// animblock.cpp: the native animation block.
#include "engine/animation/animblock.h"

#include <bit>
#include <cstring>
#include <string>

#include "engine/native/nativefields.h"
#include "engine/native/nativerecords.h"
#include "engine/animation/animmodel.h"

namespace {

// These two bits of the file's flag word carry the sequence's mode and restore fields, which are
// separate fields in memory. Whatever seq->flags holds in them is masked out on writing.
constexpr uint32_t kFileModeBit = 0x1;
constexpr uint32_t kFileRestoreBit = 0x2;
// Smallest entries, for the count checks: a sequence (empty name, start,
// repeat, flags, step count), a step, an atom.
constexpr int64_t kMinSequenceBytes = 4 + 8 + 4 + 4 + 4;
// An empty name (4), the duration (8) and the atom count (4) make 16 bytes.
constexpr int64_t kMinStepBytes = 4 + 8 + 4;
// Flags and class, 4 bytes each; an atom that is neither transform nor attribute has nothing more.
constexpr int64_t kMinAtomBytes = 8;

// A missing name goes out as null rather than as empty text. A failure is kept in the stream's
// status, which ends the writing loops.
void WriteName(NatOut& out, Handle name) {
  std::u16string text(AnimNameOf(name));
  out.fail(WriteNativeString(out.file(), name ? text.c_str() : nullptr, out.wide()));
}

// The f32 percentage held in two 16-bit slots, high half first.
void PutPercentBits(float v, int16_t slots[3]) {
  // The bits are split, not the number rounded, so the value comes back exactly: 1.0 is 0x3F800000
  // and gives the slots 0x3F80, 0 and 0. The third slot is filler, so that a percentage takes the
  // same room as a colour.
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  slots[0] = int16_t(bits >> 16);
  slots[1] = int16_t(bits & 0xFFFF);
  slots[2] = 0;
}
float GetPercentBits(const int16_t slots[3]) {
  // The slots are made unsigned before they are widened. For 0x3DCCCCCD the low slot 0xCCCD is
  // negative as an int16_t, and its sign bits would otherwise overwrite the high half.
  return std::bit_cast<float>(uint32_t(uint16_t(slots[0])) << 16 | uint16_t(slots[1]));
}

// The order and number of values here must match ReadAtom, since the payload carries no length of
// its own. AnimWriteBlock follows errors through the stream's status, not through this result.
int WriteAtom(NatOut& out, const AnimAtom* a) {
  out.i32(int32_t(a->flags));
  out.i32(a->atomClass);
  if (a->atomClass == kAtomTransform) {
    out.i32(a->applyTo);
    out.i32(a->kind);
    const float* s = a->startBlock.v;
    const float* t = a->targetBlock.v;
    switch (a->kind) {
      case kAnimRotate:
        // Eight reals: centre and axis from the start block, then the start and target angles. As
        // with the centres of scale and shear below, the target block's copy is not written.
        out.reals(s, 6);
        out.real(s[6]);
        out.real(t[6]);
        break;
      case kAnimScale:
        out.reals(s, 3);
        out.reals(s + 3, 3);
        out.reals(t + 3, 3);
        break;
      case kAnimTranslate:
        out.reals(s, 3);
        out.reals(t, 3);
        break;
      case kAnimShear:
        out.reals(s, 3);
        out.reals(s + 3, 2);
        out.reals(t + 3, 2);
        break;
      default: break;
    }
  } else if (a->atomClass == kAtomAttribute) {
    out.i32(a->kind);
    switch (AnimAttrValueClass(a->kind)) {
      case kValueInteger:
        out.i32(a->startValue.i);
        out.i32(a->targetValue.i);
        break;
      case kValueFloat:
        out.real(a->startValue.f);
        out.real(a->targetValue.f);
        break;
      case kValueColor: {
        int16_t v[6];
        // The flags written first already tell the reader which of the two forms the six slots
        // hold.
        if (a->flags & kAtomPercent) {
          PutPercentBits(a->startValue.f, v);
          PutPercentBits(a->targetValue.f, v + 3);
        } else {
          for (int i = 0; i < 3; ++i) {
            // Components above 32767 go out as negative numbers and are turned back by the
            // uint16_t cast in ReadAtom: 65535 is stored as -1.
            v[i] = int16_t(a->startValue.rgb[i]);
            v[3 + i] = int16_t(a->targetValue.rgb[i]);
          }
        }
        for (int16_t x : v) out.i16(x);
        break;
      }
      // A flag has no start value in the file, just its target.
      case kValueFlag: out.u8(a->targetValue.flag); break;
      // AnimWriteBlock turns away atoms without a value class before it writes anything.
      default: return kAnimError;
    }
  }
  return out.status();
}

// Reads an atom's payload into a new atom through the setters. The values
// are all read before any is set, so a refused value leaves the stream
// aligned; the atom then keeps what its setters took.
int ReadAtom(NatIn& in, Handle* out) {
  int32_t flags = 0, cls = 0;
  in.i32(flags);
  in.i32(cls);
  // Checked before the atom is made, so there is nothing to free on this path.
  if (!in.ok()) return in.status();
  Handle atom = nullptr;
  if (int st = AnimNewAtom(&atom)) return st;
  if (cls == kAtomTransform) {
    int32_t applyTo = 0, kind = 0;
    in.i32(applyTo);
    in.i32(kind);
    float v[9] = {};
    // These counts mirror the reals WriteAtom puts out; a wrong one would shift everything read
    // after it. An unknown kind reads none.
    const int count = kind == kAnimRotate ? 8 : kind == kAnimScale ? 9 : kind == kAnimTranslate ? 6
                    : kind == kAnimShear ? 7 : 0;
    if (count) in.reals(v, count);
    if (in.ok()) {
      AnimSetTransformAtom(atom, kind, applyTo);
      // The first three values are the centre, except for a translation, where they are the start
      // offset.
      const FloatPoint3D c{v[0], v[1], v[2]};
      switch (kind) {
        case kAnimRotate: {
          const FloatPoint3D axis{v[3], v[4], v[5]};
          AnimSetRotateCenter(atom, &c);
          AnimSetRotateAxis(atom, &axis);
          AnimSetRotateAngles(atom, v[6], v[7]);
          break;
        }
        case kAnimScale: {
          const FloatPoint3D s{v[3], v[4], v[5]}, t{v[6], v[7], v[8]};
          AnimSetScaleCenter(atom, &c);
          AnimSetScaleFactors(atom, &s, &t);
          break;
        }
        case kAnimTranslate: {
          const FloatPoint3D t{v[3], v[4], v[5]};
          AnimSetTranslation(atom, &c, &t);
          break;
        }
        case kAnimShear: {
          AnimSetShearCenter(atom, &c);
          // Two start values at v[3] and v[4], two target values at v[5] and v[6].
          AnimSetShearValues(atom, v + 3, v + 5);
          break;
        }
        default: break;
      }
    }
  } else if (cls == kAtomAttribute) {
    int32_t kind = 0;
    in.i32(kind);
    if (in.ok()) AnimSetAttrAtom(atom, kind);
    // Taken from the word just read, because the atom does not receive the file's flags until the
    // end.
    const bool percent = (uint32_t(flags) & kAtomPercent) != 0;
    switch (AnimAttrValueClass(kind)) {
      case kValueInteger: {
        int32_t s = 0, t = 0;
        in.i32(s);
        in.i32(t);
        if (in.ok()) {
          AnimSetIntFrom(atom, s);
          AnimSetIntTo(atom, t);
        }
        break;
      }
      case kValueFloat: {
        float s = 0, t = 0;
        in.real(s);
        in.real(t);
        if (in.ok()) {
          AnimSetFloatFrom(atom, s);
          AnimSetFloatTo(atom, t);
        }
        break;
      }
      case kValueColor: {
        int16_t v[6] = {};
        for (int16_t& x : v) in.i16(x);
        if (!in.ok()) break;
        if (percent) {
          AnimSetPercentFrom(atom, GetPercentBits(v));
          AnimSetPercentTo(atom, GetPercentBits(v + 3));
        } else {
          uint16_t s[3], t[3];
          for (int i = 0; i < 3; ++i) s[i] = uint16_t(v[i]), t[i] = uint16_t(v[3 + i]);
          AnimSetColorFrom(atom, s);
          AnimSetColorTo(atom, t);
        }
        break;
      }
      case kValueFlag: {
        uint8_t t = 0;
        in.u8(t);
        if (in.ok()) AnimSetFlagTo(atom, t);
        break;
      }
      default: break;  // a kind without a value class has no payload
    }
  }
  // The atom belongs to no step yet, so a short or failed read has to free it here.
  if (!in.ok()) {
    SL_DisposeHandle(atom);
    return in.status();
  }
  // Set after the setters have run, so that the file's word stands whatever they left in the
  // flags.
  AnimAtm(atom)->flags = uint32_t(flags);
  *out = atom;
  return kNoErr;
}

// An absent name and an empty one both come back as empty text, and the callers then set no name
// at all.
int ReadName(NatIn& in, std::u16string* out) {
  Handle h = nullptr;
  in.fail(ReadNativeString(in.wide(), in.file(), &h));
  if (!in.ok()) return in.status();
  out->assign(h ? static_cast<const char16_t*>(SL_HandleData(h)) : u"");
  SL_DisposeHandle(h);
  return kNoErr;
}

// The step stays outside the sequence until it is complete, so a sequence never receives a
// half-read step from here.
int ReadStep(NatIn& in, Handle sequence) {
  std::u16string name;
  double duration = 0;
  int32_t atoms = 0;
  if (ReadName(in, &name) != kNoErr) return in.status();
  in.f64(duration);
  in.count(atoms, kMinAtomBytes);
  if (!in.ok()) return in.status();
  Handle step = nullptr;
  if (int st = AnimNewStep(&step)) return st;
  int st = name.empty() ? kNoErr : AnimSetStepName(step, name);
  if (st == kNoErr) st = AnimSetStepDuration(step, duration);
  for (int32_t i = 0; st == kNoErr && i < atoms; ++i) {
    Handle atom = nullptr;
    if ((st = ReadAtom(in, &atom)) != kNoErr) break;
    // Kept across the append and put back below, so that joining the step cannot change the flags
    // the file gave.
    const uint32_t flags = AnimAtm(atom)->flags;
    AnimAppendAtom(atom, step);
    // Each atom holds its own copy of its step's duration, which is not stored with the atom in
    // the file.
    AnimAtm(atom)->stepDuration = duration;
    AnimAtm(atom)->flags = flags;
  }
  if (st == kNoErr) st = AnimAppendStep(sequence, step);
  // Until the append succeeds the step is owned here, and a failure must dispose of it.
  if (st != kNoErr) AnimDisposeStep(step);
  return st;
}

// Adds one sequence to the list, or leaves the list as it was and returns the error; the caller
// disposes of the sequences read before.
int ReadSequence(NatIn& in, Handle* list) {
  std::u16string name;
  double start = 0;
  int32_t repeat = 0, flags = 0, steps = 0;
  if (ReadName(in, &name) != kNoErr) return in.status();
  in.f64(start);
  in.i32(repeat);
  in.i32(flags);
  in.count(steps, kMinStepBytes);
  if (!in.ok()) return in.status();
  Handle seq = nullptr;
  if (int st = AnimNewSequence(&seq, uint8_t(flags & kFileModeBit))) return st;
  AnimSequence* s = AnimSeq(seq);
  s->flags = uint32_t(flags);
  // The file keeps one bit for restore, so a non-zero value in memory comes back as 2, whatever it
  // was when written.
  s->restore = (flags & kFileRestoreBit) ? 2 : 0;
  int st = name.empty() ? kNoErr : AnimSetSequenceName(seq, name);
  if (st == kNoErr) st = AnimSetSequenceStart(start, seq);
  if (st == kNoErr) st = AnimSetSequenceRepeat(seq, repeat);
  for (int32_t i = 0; st == kNoErr && i < steps; ++i) st = ReadStep(in, seq);
  // Attached last, when its steps are in place; before that, a failure disposes of the sequence
  // here.
  if (st == kNoErr) st = AnimAttachSequence(nullptr, seq, list);
  if (st != kNoErr) AnimDisposeSequence(seq);
  return st;
}

// The tag and the object are not needed: the sequences wait in the stream state's
// pendingSequences, and TakeSequences is the entry that gives a list to an object.
int ReadBlockTag(NativeStreamState* s, uint16_t, GrObjectHandle*) { return AnimReadBlock(s); }

int TakeSequences(Handle list, GrObjectHandle obj) { return AnimSetObjectSequences(list, obj); }

}  // namespace

// An object without sequences gets no tag at all, rather than a block with a count of zero.
int AnimWriteBlock(NativeStreamState* s, GrObjectHandle obj) {
  Handle first = OBJ_Sequences(obj);
  if (!first) return kNoErr;
  // Check every atom first, so that a refused block writes nothing.
  int32_t count = 0;
  // The same walk counts the sequences, because the count stands before them in the file.
  for (Handle q = first; q; q = AnimSeq(q)->next, ++count)
    for (Handle st = AnimSeq(q)->steps; st; st = AnimStp(st)->next)
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next)
        if (AnimAtm(a)->atomClass == kAtomAttribute && AnimAttrValueClass(AnimAtm(a)->kind) == kValueNone)
          return kAnimError;
  int status = WriteStreamTag(s, kTagAnimationBlock);
  if (status != kNoErr) return status;
  NatOut out(s->file, s->wide != 0);
  out.i32(count);
  for (Handle q = first; q && out.ok(); q = AnimSeq(q)->next) {
    const AnimSequence* seq = AnimSeq(q);
    WriteName(out, seq->name);
    double start = seq->start;
    // For streams up to this version, a start of -1 in a group or shiftable sequence is replaced
    // by its reference time. The change is made on a local copy; the sequence keeps its -1.
    if (s->version <= 1793 && start == -1 && (seq->flags & (kSeqGroup | kSeqShiftable)))
      start = seq->referenceTime;
    out.f64(start);
    out.i32(seq->repeat);
    // With flags 0x13, mode 0 and restore 2, masking leaves 0x10 and the restore bit makes it
    // 0x12: the fields decide, not the old bits.
    uint32_t flags = seq->flags & ~(kFileModeBit | kFileRestoreBit);
    if (seq->mode) flags |= kFileModeBit;
    if (seq->restore) flags |= kFileRestoreBit;
    out.i32(int32_t(flags));
    int32_t steps = 0;
    for (Handle st = seq->steps; st; st = AnimStp(st)->next) ++steps;
    out.i32(steps);
    for (Handle st = seq->steps; st && out.ok(); st = AnimStp(st)->next) {
      WriteName(out, AnimStp(st)->name);
      out.f64(AnimStp(st)->duration);
      out.i32(AnimCountAtoms(st));
      for (Handle a = AnimStp(st)->atoms; a && out.ok(); a = AnimAtm(a)->next) WriteAtom(out, AnimAtm(a));
    }
  }
  return out.status();
}

int AnimReadBlock(NativeStreamState* s) {
  // A list still waiting from an earlier block is disposed of first; storing the new one over it
  // would lose it.
  if (s->pendingSequences) {
    AnimDisposeSequenceList(s->pendingSequences);
    s->pendingSequences = nullptr;
  }
  NatIn in(s->file, s->wide != 0);
  int32_t count = 0;
  in.count(count, kMinSequenceBytes);
  if (!in.ok()) return in.status();
  Handle list = nullptr;
  int status = kNoErr;
  for (int32_t i = 0; i < count && status == kNoErr; ++i) status = ReadSequence(in, &list);
  // A block is taken whole or not at all: the sequences already read go too, and pendingSequences
  // stays null.
  if (status != kNoErr) {
    AnimDisposeSequenceList(list);
    return status;
  }
  // From here on the stream state holds the list.
  s->pendingSequences = list;
  return kNoErr;
}

const NativeStreamHooks* AnimNativeStreamHooks() {
  // The entries follow the field order of NativeStreamHooks. The table is static, so the returned
  // pointer stays valid after the call.
  static constexpr NativeStreamHooks kHooks = {ReadBlockTag, AnimWriteBlock, AnimDisposeSequenceList,
                                               TakeSequences};
  return &kHooks;
}
