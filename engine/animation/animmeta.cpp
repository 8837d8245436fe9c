// animmeta.cpp: the animation elements of companion files (animmeta.h).
#include "engine/animation/animmeta.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/metaconvert.h"
#include "engine/animation/animmodel.h"
#include "qor_common/strings/oscharset.h"
#include "qor_common/strings/ostext.h"

namespace {

// Turns the animation elements of companion files, which hang as child nodes below an object, into
// that object's sequences. ConvertAnimationMetadata walks the document; for a visited object
// ConvertObjectAnimations tries the children as sequences, ConvertSequenceElement builds the
// steps, and ConvertStep passes its children to ConvertEffect, which picks a builder by element
// type. A null result means that the element adds nothing, and its parent carries on with the next
// one. New handles belong to the function that made them until they are returned or attached.
constexpr double kDegreesToRadians = 0.01745329252;

Handle MetaInfo(GrObjectHandle obj) { return obj ? OBJ_Info(obj) : nullptr; }

// An attribute's text (names compared ignoring case); false when absent.
bool Attr(GrObjectHandle node, const char16_t* name, std::string* out) {
  ObjectInfoAttribute a{};
  // Values that are not strings count as absent, and *out keeps its old content then.
  if (!FindObjectInfoAttribute(MetaInfo(node), name, &a) || a.type != INFOATTR_STRING || !a.value.h) return false;
  *out = STR_U16ToUtf8(DomOwnedText(a.value.h));
  return true;
}

// A decimal number filling the text (blanks around it allowed).
bool Number(const std::string& text, double* out) {
  const char* s = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  // A text without a number fails, and so does anything but blanks after it: "1.5 " passes, "1.5s"
  // does not. *out is written on success alone, which lets callers preset a default.
  if (end == s) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}
bool NumberAttr(GrObjectHandle node, const char16_t* name, double* out) {
  std::string t;
  return Attr(node, name, &t) && Number(t, out);
}

// A list of exactly `count` (2 or 3) numbers separated by blanks; the third
// coordinate of a planar point is 0.
bool PointAttr(GrObjectHandle node, const char16_t* name, int count, FloatPoint3D* out) {
  std::string t;
  if (!Attr(node, name, &t)) return false;
  float v[3] = {0, 0, 0};
  char extra = 0;
  // The count of converted items does the checking: for three coordinates "1 2 3" yields 3, while
  // "1 2 3 4" yields 4 through the extra %c and is refused.
  const int n = std::sscanf(t.c_str(), "%f %f %f %c", &v[0], &v[1], &v[2], &extra);
  if (n != count) return false;
  *out = FloatPoint3D{v[0], v[1], v[2]};
  return true;
}

// "#rrggbb" sets a colour; "%n" is a percentage. Other forms set nothing.
enum class ValueForm { kNone, kColor, kPercent, kNumber };
ValueForm ColorValue(const std::string& t, uint16_t rgb[3], double* percent) {
  if (t.size() == 7 && t[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      char* end = nullptr;
      // Pairs start at positions 1, 3 and 5: "#ff8000" gives 255, 128 and 0.
      const std::string pair = t.substr(1 + 2 * i, 2);
      const long v = std::strtol(pair.c_str(), &end, 16);
      // Earlier components may already be written when a later pair fails, so rgb counts only with
      // a kColor result.
      if (*end) return ValueForm::kNone;
      rgb[i] = static_cast<uint16_t>(v);
    }
    return ValueForm::kColor;
  }
  if (!t.empty() && t[0] == '%' && Number(t.substr(1), percent)) return ValueForm::kPercent;
  return ValueForm::kNone;
}
// A number, or with a leading "%" a percentage.
ValueForm ScalarValue(const std::string& t, double* out) {
  // The sign leads: "%50" is 50 percent, while "50%" fails in Number because of what follows the
  // digits.
  if (!t.empty() && t[0] == '%') return Number(t.substr(1), out) ? ValueForm::kPercent : ValueForm::kNone;
  return Number(t, out) ? ValueForm::kNumber : ValueForm::kNone;
}

// "applyTo": 1 elements, 2 patterns, 3 all (the default); 0 for another value.
int32_t ApplyTo(GrObjectHandle node) {
  std::string t;
  if (!Attr(node, u"applyTo", &t)) return kApplyAll;
  if (t == "elements") return kApplyElements;
  if (t == "patterns") return kApplyPatterns;
  if (t == "all") return kApplyAll;
  // 0 makes the transform builders drop the effect, whereas a missing attribute means all.
  return 0;
}

Handle NewAtomOrNull() {
  Handle atom = nullptr;
  return AnimNewAtom(&atom) == kNoErr ? atom : nullptr;
}
void DisposeAtom(Handle atom) {
  // An unattached atom is freed through a scratch step that owns it.
  Handle step = nullptr;
  if (AnimNewStep(&step) != kNoErr) return;
  AnimAppendAtom(atom, step);
  AnimDisposeStep(step);
}
// Common end of the builders: after a failed setter the atom is freed, so the caller gets an atom
// it owns or null and needs no status.
Handle Done(Handle atom, int status) {
  if (status == kNoErr) return atom;
  DisposeAtom(atom);
  return nullptr;
}

// ---- attribute effects ----

Handle BuildColor(GrObjectHandle node) {
  std::string name, to, from;
  if (!Attr(node, u"attributeName", &name) || !Attr(node, u"to", &to)) return nullptr;
  const int32_t kind = name == "fill-color" ? kAttrFillColor
                       : name == "stroke-color" ? kAttrStrokeColor
                       : name == "text-color"   ? kAttrTextColor
                                                : 0;
  if (!kind) return nullptr;
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetAttrAtom(atom, kind);
  uint16_t rgb[3] = {};
  double percent = 0;
  if (Attr(node, u"from", &from) && status == kNoErr) {
    switch (ColorValue(from, rgb, &percent)) {
      case ValueForm::kColor: status = AnimSetColorFrom(atom, rgb); break;
      case ValueForm::kPercent: status = AnimSetPercentFrom(atom, float(percent)); break;
      default: break;
    }
  }
  if (status == kNoErr) {
    // rgb may still hold the start here, but ColorValue answers kColor after filling the three
    // components, so none of it leaks into the target.
    switch (ColorValue(to, rgb, &percent)) {
      case ValueForm::kColor: status = AnimSetColorTo(atom, rgb); break;
      case ValueForm::kPercent: status = AnimSetPercentTo(atom, float(percent)); break;
      default: break;  // the target stays black
    }
  }
  return Done(atom, status);
}

Handle BuildScalar(GrObjectHandle node, int32_t kind) {
  std::string to, from;
  double target = 0, start = 0;
  if (!Attr(node, u"to", &to)) return nullptr;
  const ValueForm toForm = ScalarValue(to, &target);
  // An unreadable "to" ends the effect here, unlike in BuildColor; checking before the atom is
  // created leaves nothing to free.
  if (toForm == ValueForm::kNone) return nullptr;
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetAttrAtom(atom, kind);
  if (status == kNoErr && Attr(node, u"from", &from)) {
    const ValueForm f = ScalarValue(from, &start);
    // Start and target choose their form separately, so one may be a percentage and the other a
    // number; an unreadable "from" sets no start.
    if (f == ValueForm::kNumber) status = AnimSetFloatFrom(atom, float(start));
    if (f == ValueForm::kPercent) status = AnimSetPercentFrom(atom, float(start));
  }
  if (status == kNoErr)
    status = toForm == ValueForm::kPercent ? AnimSetPercentTo(atom, float(target)) : AnimSetFloatTo(atom, float(target));
  return Done(atom, status);
}

Handle BuildSwitch(GrObjectHandle node, int32_t kind, const char* on, const char* off) {
  std::string to;
  // The target must be one of the two words exactly, so below, anything other than the on word can
  // only mean off.
  if (!Attr(node, u"to", &to) || (to != on && to != off)) return nullptr;
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetAttrAtom(atom, kind);
  if (status == kNoErr) status = AnimSetIntTo(atom, to == on ? 1 : 0);
  return Done(atom, status);
}

// ---- transform effects ----

struct TransformArgs {
  int count;  // coordinates of a point: 3 spatial, 2 planar
  bool spatial;
};

FloatPoint3D Sum(const FloatPoint3D& a, const FloatPoint3D& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Reads an optional list; false when present but unreadable.
bool OptionalPoint(GrObjectHandle node, const char16_t* name, int count, FloatPoint3D* out, bool* given) {
  // Absent is fine and leaves *out at the caller's default; present but unreadable gives false,
  // which makes the builders drop the effect.
  std::string t;
  *given = Attr(node, name, &t);
  return !*given || PointAttr(node, name, count, out);
}

Handle BuildRotate(GrObjectHandle node, const TransformArgs& a) {
  const int32_t applyTo = ApplyTo(node);
  // The default axis is z, which a planar sequence keeps because it reads no "axis".
  FloatPoint3D center{}, axis{0, 0, 1};
  if (!applyTo || !PointAttr(node, u"center", a.count, &center)) return nullptr;
  if (a.spatial && !PointAttr(node, u"axis", a.count, &axis)) return nullptr;
  double from = 0, to = 0, by = 0;
  const bool hasFrom = NumberAttr(node, u"from", &from);  // unreadable counts as absent
  const bool hasTo = NumberAttr(node, u"to", &to);
  const bool hasBy = NumberAttr(node, u"by", &by);
  if (!hasTo && !hasBy) return nullptr;
  // The target from "to" is kept when both are given. From 30 by 60 gives 90 degrees; the sum is
  // formed in degrees and converted to radians when stored.
  if (!hasTo) to = from + by;
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetTransformAtom(atom, kAnimRotate, applyTo);
  if (status == kNoErr) status = AnimSetRotateCenter(atom, &center);
  if (status == kNoErr) status = AnimSetRotateAxis(atom, &axis);
  if (status == kNoErr)
    status = AnimSetRotateAngles(atom, float(from * kDegreesToRadians), float(to * kDegreesToRadians));
  if (status == kNoErr && hasBy) status = AnimSetRelative(atom);
  return Done(atom, status);
}

// Translate and scale share their form: optional from (with its default),
// to or by; scale also needs a centre.
Handle BuildMove(GrObjectHandle node, const TransformArgs& a, int32_t kind) {
  const int32_t applyTo = ApplyTo(node);
  if (!applyTo) return nullptr;
  FloatPoint3D center{};
  if (kind == kAnimScale && !PointAttr(node, u"center", a.count, &center)) return nullptr;
  // A missing "from" means the unchanged object: factor 1 for a scale, offset 0 for a translation.
  // A scale by 0.5 without "from" thus sums to 1.5.
  const float unit = kind == kAnimScale ? 1.0f : 0.0f;
  FloatPoint3D from{unit, unit, unit}, to{}, by{};
  bool hasFrom = false, hasTo = false, hasBy = false;
  if (!OptionalPoint(node, u"from", a.count, &from, &hasFrom) || !OptionalPoint(node, u"to", a.count, &to, &hasTo) ||
      !OptionalPoint(node, u"by", a.count, &by, &hasBy))
    return nullptr;
  if (!hasTo && !hasBy) return nullptr;
  if (!hasTo) to = Sum(from, by);
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetTransformAtom(atom, kind, applyTo);
  if (kind == kAnimScale) {
    if (status == kNoErr) status = AnimSetScaleCenter(atom, &center);
    if (status == kNoErr) status = AnimSetScaleFactors(atom, &from, &to);
  } else if (status == kNoErr) {
    status = AnimSetTranslation(atom, &from, &to);
  }
  if (status == kNoErr && hasBy) status = AnimSetRelative(atom);
  return Done(atom, status);
}

// Shear angles (x, y) in degrees; stored as -tan, y first.
Handle BuildShear(GrObjectHandle node, const TransformArgs& a) {
  const int32_t applyTo = ApplyTo(node);
  FloatPoint3D center{};
  if (!applyTo || !PointAttr(node, u"center", a.count, &center)) return nullptr;
  FloatPoint3D from{}, to{}, by{};
  bool hasFrom = false, hasTo = false, hasBy = false;
  // Shear takes two angles even in a spatial sequence, where the centre has three coordinates.
  if (!OptionalPoint(node, u"from", 2, &from, &hasFrom) || !OptionalPoint(node, u"to", 2, &to, &hasTo) ||
      !OptionalPoint(node, u"by", 2, &by, &hasBy))
    return nullptr;
  if (!hasTo && !hasBy) return nullptr;
  // The angles have to be added before the tangent is taken: from 20 by 25 gives 45 and a tangent
  // of 1, while the separate tangents add up to about 0.83.
  if (!hasTo) to = Sum(from, by);
  auto shear = [](float degrees) { return float(-std::tan(degrees * kDegreesToRadians)); };
  // From (30, 45) gives about (-1, -0.577): the y angle comes first.
  const float start[2] = {shear(from.y), shear(from.x)};
  const float target[2] = {shear(to.y), shear(to.x)};
  Handle atom = NewAtomOrNull();
  if (!atom) return nullptr;
  int status = AnimSetTransformAtom(atom, kAnimShear, applyTo);
  if (status == kNoErr) status = AnimSetShearCenter(atom, &center);
  if (status == kNoErr) status = AnimSetShearValues(atom, start, target);
  if (status == kNoErr && hasBy) status = AnimSetRelative(atom);
  return Done(atom, status);
}

// One effect element; null when it adds nothing.
Handle ConvertEffect(GrObjectHandle node, const TransformArgs& a) {
  if (!IsAuthoringElement(node, nullptr)) return nullptr;
  char16_t type[kInfoTextMax + 1] = {};
  GetObjectInfoType(type, MetaInfo(node), kInfoTextMax);
  const std::u16string t = type;
  if (t == u"aniColor") return BuildColor(node);
  if (t == u"aniFontSize") return BuildScalar(node, kAttrTextSize);
  if (t == u"aniStrokeWidth") return BuildScalar(node, kAttrStrokeWidth);
  if (t == u"aniRasterIntensity") return BuildScalar(node, kAttrRasterIntensity);
  if (t == u"aniVisibility") return BuildSwitch(node, kAttrVisibility, "visible", "hidden");
  if (t == u"aniInteractivity") return BuildSwitch(node, kAttrInteractivity, "on", "off");
  if (t == u"aniRotate") return BuildRotate(node, a);
  if (t == u"aniTranslate") return BuildMove(node, a, kAnimTranslate);
  if (t == u"aniScale") return BuildMove(node, a, kAnimScale);
  if (t == u"aniShear") return BuildShear(node, a);
  return nullptr;
}

// One "aniStep": null when it lacks "name" or "dur" or is refused.
Handle ConvertStep(GrObjectHandle node, const TransformArgs& a) {
  std::string name, dur;
  if (!Attr(node, u"name", &name) || !Attr(node, u"dur", &dur)) return nullptr;
  double seconds = 0;
  // A duration that is present but unreadable counts as 0, while a missing one has dropped the
  // step above.
  if (!Number(dur, &seconds)) seconds = 0;
  Handle step = nullptr;
  if (AnimNewStep(&step) != kNoErr) return nullptr;
  if (AnimSetStepName(step, STR_Utf8ToU16(name)) != kNoErr) {
    AnimDisposeStep(step);
    return nullptr;
  }
  for (GrObjectHandle c : DomChildren(node))
    if (Handle atom = ConvertEffect(c, a)) AnimAppendAtom(atom, step);
  // The atoms take the step's duration; a step with neither stays as it is
  // (setting 0 on an empty step would free it).
  if ((seconds != 0 || AnimCountAtoms(step) > 0) && AnimSetStepDuration(step, seconds) != kNoErr) {
    AnimDisposeStep(step);
    return nullptr;
  }
  return step;
}

}  // namespace

Handle ConvertSequenceElement(GrObjectHandle node) {
  if (!IsAuthoringElement(node, u"aniSequence")) return nullptr;
  std::string spatial, text;
  // There is no default for a missing or different value: the choice fixes how many coordinates
  // the points of the effects below must have.
  if (!Attr(node, u"spatial", &spatial) || (spatial != "3D" && spatial != "2D")) return nullptr;
  const TransformArgs a{spatial == "3D" ? 3 : 2, spatial == "3D"};
  Handle seq = nullptr;
  if (AnimNewSequence(&seq, a.spatial ? 1 : 0) != kNoErr) return nullptr;
  // The setters' statuses are not looked at here or below: a refused name, count or start does not
  // discard the sequence.
  if (Attr(node, u"name", &text)) AnimSetSequenceName(seq, STR_Utf8ToU16(text));
  if (Attr(node, u"repeatCount", &text)) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a decimal integer; with "3x" or an empty text the setter is not
    // called.
    if (end != text.c_str() && !*end) AnimSetSequenceRepeat(seq, static_cast<int32_t>(n));
  }
  if (Attr(node, u"disabled", &text) && (text == "true" || text == "false")) AnimSetDisabled(seq, text == "true");
  if (Attr(node, u"restore", &text) && (text == "true" || text == "false")) AnimSetRestore(seq, text == "true" ? 1 : 0);
  for (GrObjectHandle c : DomChildren(node)) {
    if (!IsAuthoringElement(c, u"aniStep")) continue;
    Handle step = ConvertStep(c, a);
    // AnimAppendStep takes the step over on success; a refused one still belongs to this function
    // and is freed.
    if (step && AnimAppendStep(seq, step) != kNoErr) AnimDisposeStep(step);
  }
  // The start lays out the step times, so it comes after the steps.
  if (Attr(node, u"start", &text)) {
    double start = 0;
    // A start that is present but unreadable becomes -1; without the attribute the start is not
    // set here at all.
    AnimSetSequenceStart(Number(text, &start) ? start : -1, seq);
  }
  return seq;
}

bool ConvertObjectAnimations(GrObjectHandle obj, const DocumentRecord* doc) {
  if (!obj || !OBJ_FirstChild(obj)) return true;
  bool replaced = false;
  for (GrObjectHandle c : DomChildren(obj)) {
    Handle seq = ConvertSequenceElement(c);
    if (!seq) continue;
    // The old sequences go once the first element has been converted, so an object without a
    // usable one does not lose what it had. Doing it once matters: a second removal would delete
    // the sequences just attached.
    if (!replaced) {
      AnimRemoveObjectSequences(obj);
      replaced = true;
    }
    if (AnimAttachSequence(obj, seq) != kNoErr) AnimDisposeSequence(seq);
  }
  const double x = doc ? doc->originX : 0, y = doc ? doc->originY : 0;
  // Shifts by the negated origin: with the origin at (100, 50) a centre at (120, 80) ends at (20,
  // 30). An origin within 0.01 of zero on both axes is ignored.
  if (doc && (std::fabs(x) >= 0.01 || std::fabs(y) >= 0.01)) AnimMoveObjectSequences(obj, -x, -y, 0);
  return true;
}

namespace {
// Carries the document through the walker's untyped context; ConvertVisited casts back to exactly
// this type.
struct AnimWalk {
  const DocumentRecord* doc;
};
bool ConvertVisited(GrObjectHandle obj, uint32_t, void* context) {
  return ConvertObjectAnimations(obj, static_cast<AnimWalk*>(context)->doc);
}
}  // namespace

int ConvertAnimationMetadata(DocumentRecord* doc) {
  if (!doc) return kErrBadHandle;
  AnimWalk walk{doc};
  WalkDocument(doc, ConvertVisited, kWalkEverything, ~0u, &walk);
  return kNoErr;
}
