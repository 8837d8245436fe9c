// animsmil.cpp: SMIL animation elements into atoms and timing records, and
// timing lists into sequences.
#include "engine/animation/animsmil.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/document/model/objinfo.h"
#include "engine/animation/animmodel.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Reading and building are two stages joined by an SvgTimingList. SVG_ReadAnimation checks one
// element, makes an atom in the page's flipped millimetre space and files a record that owns it;
// SVG_BuildAnimations later empties the list, sorts the records into chains and hands each chain
// to SVG_BuildSequence, which lays it out as consecutive steps attached to the object.
// SVG_PlaceAnimations and SVG_RemoveGroupDuplicates work on sequences that are already attached,
// so they come after the build. An atom has one owner at a time: whoever passes it on sets its own
// handle to null, which is what keeps the dispose calls on all the exit paths from freeing it
// twice.
constexpr double kIndefiniteSeconds = 1000;
constexpr double kDegreesToRadians = 0.01745329252;
constexpr double kMmToPoints = 2.8346457;
constexpr int kRequiredStatus = -70;

// ---- numbers and texts ------------------------------------------------------------------

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A number as "%lf" reads it after leading blanks; *used the characters
// taken (0 when there is none).
bool ReadNumber(std::string_view text, double* out, size_t* used) {
  // The copy gives strtod the terminating zero that a string_view does not promise.
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  *used = size_t(end - begin);
  // strtod also reads "inf" and "nan"; these count as no number. On failure *out keeps its old
  // value, so callers may preset a default.
  if (end == begin || !std::isfinite(v)) {
    *used = 0;
    return false;
  }
  *out = v;
  return true;
}

// A value list of the transform syntax: numbers separated by blanks and a
// comma.
std::vector<double> Numbers(std::string_view text) {
  // Reading stops at the first thing that is not a number and keeps what came before: "10, 20 x
  // 30" gives 10 and 20. Callers supply defaults for the missing components.
  std::vector<double> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    if (i >= text.size()) break;
    double v = 0;
    size_t used = 0;
    if (!ReadNumber(text.substr(i), &v, &used)) break;
    out.push_back(v);
    i += used;
  }
  return out;
}

// The value of one hexadecimal digit, -1 for any other character; DefaultPaint relies on the -1 to
// refuse a colour before it computes with it.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The paint reader used when the placement brings none. Components come out as 0-255. On false rgb
// may already be partly written, so it must not be used then.
bool DefaultPaint(std::string_view t, uint16_t rgb[3]) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (!t.empty() && t[0] == '#') {
    t.remove_prefix(1);
    if (t.size() != 3 && t.size() != 6) return false;
    for (char c : t)
      if (Hex(c) < 0) return false;
    // A short digit is doubled by the factor 17: "#f80" gives 15 * 17 = 255, 8 * 17 = 136 and 0,
    // the same as "#ff8800".
    for (int i = 0; i < 3; ++i)
      rgb[i] = t.size() == 3 ? uint16_t(Hex(t[i]) * 17) : uint16_t(Hex(t[2 * i]) * 16 + Hex(t[2 * i + 1]));
    return true;
  }
  if (StartsWith(t, "rgb(") && t.back() == ')') {
    // The prefix and the closing bracket are both present, so the size is at least 5 and the
    // subtraction cannot wrap.
    std::string_view inner = t.substr(4, t.size() - 5);
    for (int i = 0; i < 3; ++i) {
      while (!inner.empty() && (inner.front() == ' ' || inner.front() == ',')) inner.remove_prefix(1);
      double v = 0;
      size_t used = 0;
      if (!ReadNumber(inner, &v, &used)) return false;
      inner.remove_prefix(used);
      if (!inner.empty() && inner.front() == '%') {
        v = v * 255 / 100;
        inner.remove_prefix(1);
      }
      // Clamping comes before rounding, so the result stays within 0-255: "50%" is 127.5 and
      // becomes 128, "300" becomes 255.
      rgb[i] = uint16_t(std::clamp(v, 0.0, 255.0) + 0.5);
    }
    return true;
  }
  static const struct {
    const char* name;
    uint8_t r, g, b;
  } kNames[] = {{"black", 0, 0, 0},       {"silver", 192, 192, 192}, {"gray", 128, 128, 128},
                {"white", 255, 255, 255}, {"maroon", 128, 0, 0},     {"red", 255, 0, 0},
                {"purple", 128, 0, 128},  {"fuchsia", 255, 0, 255},  {"green", 0, 128, 0},
                {"lime", 0, 255, 0},      {"olive", 128, 128, 0},    {"yellow", 255, 255, 0},
                {"navy", 0, 0, 128},      {"blue", 0, 0, 255},       {"teal", 0, 128, 128},
                {"aqua", 0, 255, 255}};
  // The comparison is exact and case-sensitive; a name outside this table is refused.
  for (const auto& n : kNames)
    if (t == n.name) {
      rgb[0] = n.r, rgb[1] = n.g, rgb[2] = n.b;
      return true;
    }
  return false;
}

// ---- reading an element -------------------------------------------------------------------

struct Texts {
  // The texts stay unparsed here. The has flags tell an attribute that is absent from one that is
  // present but empty, which the readers treat differently.
  std::string id, from, to, by, begin, dur, fill, repeat, type;
  bool hasBegin = false, hasDur = false, hasFill = false, hasRepeat = false;
  bool hasFrom = false, hasTo = false, hasBy = false, extTo = false;
  std::string attributeName;
  bool hasAttributeName = false, ignore = false;
};

Texts Collect(const SmilElement& e) {
  Texts t;
  std::map<std::string, bool> taken;
  for (const SmilAttribute& a : e.attributes) {
    // The prefix keeps an extension attribute apart from the plain one of the same name, so that
    // both can be taken.
    const std::string key = (a.extension ? "x:" : "") + a.name;
    if (taken[key]) continue;  // each attribute is taken once
    taken[key] = true;
    if (a.extension) {
      // An extension "to" wins in either order: it overwrites a plain one read earlier, and extTo
      // keeps a later plain one out.
      if (a.name == "from") t.from = a.value, t.hasFrom = true;
      else if (a.name == "to") t.to = a.value, t.hasTo = true, t.extTo = true;
      else if (a.name == "import" && StartsWith(a.value, "ignore")) t.ignore = true;
      continue;
    }
    if (a.name == "id") t.id = a.value;
    else if (a.name == "attributeName") t.attributeName = a.value, t.hasAttributeName = true;
    else if (a.name == "type") t.type = a.value;
    else if (a.name == "from") t.from = a.value, t.hasFrom = true;
    else if (a.name == "to" && !t.extTo) t.to = a.value, t.hasTo = true;
    else if (a.name == "by") t.by = a.value, t.hasBy = true;
    else if (a.name == "begin") t.begin = a.value, t.hasBegin = true;
    else if (a.name == "dur") t.dur = a.value, t.hasDur = true;
    else if (a.name == "fill") t.fill = a.value, t.hasFill = true;
    else if (a.name == "repeatCount") t.repeat = a.value, t.hasRepeat = true;
  }
  return t;
}

// Elements under other parents are skipped, not failed. Code 33 also matters in ReadAnimate, where
// it turns "fill" into the text colour.
bool ParentTakesAnimations(const SmilPlacement& p) {
  if (!p.parentRendered) return false;
  switch (p.parentCode) {
    case 3: case 8: case 12: case 17: case 21: case 25: case 27: case 28: case 31: case 33: return true;
    default: return false;
  }
}

// The attribute code of an attributeName, 0 for one that is not animated.
int32_t AttributeCode(std::string_view name, bool inText) {
  // Names are matched by prefix, so "stroke-width" must be tested before "stroke", which would
  // otherwise claim it as a colour.
  if (StartsWith(name, "stroke-width")) return kAttrStrokeWidth;
  if (StartsWith(name, "stroke")) return kAttrStrokeColor;
  if (StartsWith(name, "fill")) return inText ? kAttrTextColor : kAttrFillColor;
  if (StartsWith(name, "font-size")) return kAttrTextSize;
  if (StartsWith(name, "visibility")) return kAttrVisibility;
  if (StartsWith(name, "pointer-events")) return kAttrInteractivity;
  return 0;
}

bool IsPercent(const std::string& v) { return !v.empty() && v.back() == '%'; }

// The number as written, not divided by 100: "50%" gives 50. A text without a readable number
// counts as 100.
float PercentOf(const std::string& v) {
  double p = 0;
  size_t used = 0;
  return ReadNumber(v, &p, &used) ? float(p) : 100.0f;
}

// The common tail: timing values, the defaults, and the record added.
SmilReadResult AddRecord(const Texts& t, Handle atom, double duration, SvgTimingList* timing) {
  // Takes over the atom: on success the record in the list owns it, on each failure it is disposed
  // here. Callers must not touch it after the call.
  SvgBeginSpec begin;
  if (t.hasBegin) {
    SVG_ParseBegin(t.begin, &begin);
  } else {
    // Without a begin attribute the element starts at 0. The sync flag has no effect then, because
    // the empty sync-base sends the record to chain 0.
    begin.flags = kBeginSyncBegin;
    begin.time = 0;
    begin.resolved = 1;
  }
  int32_t repeat = 0;
  if (t.hasRepeat && !SVG_ParseRepeatCount(t.repeat, &repeat)) {
    SL_DisposeHandle(atom);
    return kSmilFailed;
  }
  SvgTimingRecord r;
  r.begin = begin.time;
  r.duration = duration;
  r.id = t.id;
  r.syncBase = begin.syncBase;
  // The count is kept in one byte, so the -1 of "indefinite" is stored as 255. SVG_BuildAnimations
  // reads it back modulo 256, with 0 meaning a single run.
  r.repeat = uint8_t(repeat & 0xFF);
  r.flags = begin.flags;
  r.atom = atom;
  if (SVG_AddTiming(timing, r) != kNoErr) {
    SL_DisposeHandle(atom);
    return kSmilFailed;
  }
  return kSmilAdded;
}

// The texts are checked before the atom is created, so the early returns have nothing to free.
// From then on status holds the first error and the later setters are passed over; fail() disposes
// the atom.
SmilReadResult ReadAnimate(const SmilElement& e, const Texts& t, const SmilPlacement& p,
                           SvgTimingList* timing) {
  if (!t.hasAttributeName) return kSmilSkipped;
  if (t.attributeName.empty()) return kSmilFailed;
  const int32_t code = AttributeCode(t.attributeName, p.parentCode == 33);
  if (!code) return kSmilSkipped;
  // animateColor is only valid on a colour attribute; on stroke-width, for example, the element
  // fails.
  if (e.kind == kSmilAnimateColor && AnimAttrValueClass(code) != kValueColor) return kSmilFailed;
  // Stands for a missing "dur" as well as for an "indefinite" one.
  double duration = kIndefiniteSeconds;
  if (t.hasDur && !SVG_ParseDuration(t.dur, &duration)) return kSmilFailed;
  if (t.hasFill && !StartsWith(t.fill, "freeze") && !StartsWith(t.fill, "remove")) return kSmilFailed;
  // A set takes effect at once whatever its "dur" says, but an unreadable "dur" has already failed
  // the element above. The zero also makes it sort before timed records of the same begin.
  if (e.kind == kSmilSet) duration = 0;
  Handle atom = nullptr;
  if (AnimNewAtom(&atom) != kNoErr) return kSmilFailed;
  int status = AnimSetAttrAtom(atom, code);
  const double scale = SVG_MatrixScale(p.parentMatrix);
  // Pixels to millimetres, with 96 dpi assumed when the placement gives none: 96 pixels at 96 dpi
  // are 25.4 mm.
  const double toMm = 25.4 / (p.dpi > 0 ? p.dpi : 96);
  auto fail = [&] {
    SL_DisposeHandle(atom);
    return kSmilFailed;
  };
  switch (AnimAttrValueClass(code)) {
    case kValueFloat: {
      // Text sizes are stored in points, other lengths in millimetres. At 96 dpi and scale 1 a
      // font size of 96 becomes 25.4 * 2.8346457, about 72 points.
      const double factor = code == kAttrTextSize ? scale * kMmToPoints : scale;
      auto length = [&](const std::string& v, float* out) {
        double n = 0;
        size_t used = 0;
        if (!ReadNumber(v, &n, &used)) return false;
        *out = float(n * toMm * factor);
        return true;
      };
      // Percentages are relative to the object's own value and go to their own setters, without
      // the length conversion.
      if (t.hasTo && IsPercent(t.to)) status = status ? status : AnimSetPercentTo(atom, PercentOf(t.to));
      if (t.hasFrom && IsPercent(t.from)) status = status ? status : AnimSetPercentFrom(atom, PercentOf(t.from));
      float from = 0, to = 0, by = 0;
      const bool plainFrom = t.hasFrom && !IsPercent(t.from) && length(t.from, &from);
      const bool plainTo = t.hasTo && !IsPercent(t.to) && length(t.to, &to);
      // "by" counts only without a "to"; when both are given, "to" decides.
      const bool plainBy = t.hasBy && !t.hasTo && length(t.by, &by);
      // With a start, "by" is turned into an absolute target: from 10 by 5 runs from 10 to 15,
      // both already converted to the stored unit.
      if (plainTo) status = status ? status : AnimSetFloatTo(atom, to);
      else if (plainBy && plainFrom) status = status ? status : AnimSetFloatTo(atom, from + by);
      if (plainFrom) status = status ? status : AnimSetFloatFrom(atom, from);
      // "by" alone: an offset from the object's own value.
      if (plainBy && !plainFrom) {
        // The offset is stored as the target first, then the atom is marked relative, so that it
        // is added to a value known only when the animation runs.
        if (!status) status = AnimSetFloatTo(atom, by);
        if (!status) status = AnimSetRelative(atom);
      }
      break;
    }
    case kValueColor: {
      // The caller's paint reader has precedence over the built-in one.
      auto paint = p.parsePaint ? p.parsePaint : DefaultPaint;
      uint16_t rgb[3] = {};
      if (t.hasTo) {
        // A paint that cannot be read does not fail the element; that end of the atom is just not
        // set.
        if (IsPercent(t.to)) status = status ? status : AnimSetPercentTo(atom, PercentOf(t.to));
        else if (paint(t.to, rgb)) status = status ? status : AnimSetColorTo(atom, rgb);
      }
      if (t.hasFrom) {
        if (IsPercent(t.from)) status = status ? status : AnimSetPercentFrom(atom, PercentOf(t.from));
        else if (paint(t.from, rgb)) status = status ? status : AnimSetColorFrom(atom, rgb);
      }
      break;
    }
    case kValueFlag: {
      // The target first, then the start, which stays when both are given.
      for (const std::string* v : {t.hasTo ? &t.to : nullptr, t.hasFrom ? &t.from : nullptr}) {
        // Skips an end that is not given, and also the rest of the list once a setter has failed.
        if (!v || status) continue;
        if (code == kAttrVisibility) {
          if (*v == "visible") status = AnimSetFlagTo(atom, 1);
          else if (*v == "hidden") status = AnimSetFlagTo(atom, 0);
        } else {
          status = AnimSetFlagTo(atom, *v == "none" ? 1 : 0);
        }
      }
      break;
    }
    default: break;
  }
  if (status != kNoErr) return fail();
  return AddRecord(t, atom, duration, timing);
}

SmilReadResult ReadAnimateTransform(const Texts& t, const SmilPlacement& p, SvgTimingList* timing) {
  // An empty or missing type means a translation.
  int32_t kind = kAnimTranslate;
  bool skewY = false;
  if (!t.type.empty()) {
    if (StartsWith(t.type, "translate")) kind = kAnimTranslate;
    else if (StartsWith(t.type, "scale")) kind = kAnimScale;
    else if (StartsWith(t.type, "rotate")) kind = kAnimRotate;
    else if (StartsWith(t.type, "skewX") || StartsWith(t.type, "skewY")) kind = kAnimShear, skewY = t.type[4] == 'Y';
    else return kSmilFailed;
  }
  double duration = kIndefiniteSeconds;
  if (t.hasDur && !SVG_ParseDuration(t.dur, &duration)) return kSmilFailed;
  if (t.hasFill && !StartsWith(t.fill, "freeze") && !StartsWith(t.fill, "remove")) return kSmilFailed;
  Handle atom = nullptr;
  if (AnimNewAtom(&atom) != kNoErr) return kSmilFailed;
  AnimSetTransformAtom(atom, kind, kApplyAll);
  const std::vector<double> from = Numbers(t.from), to = Numbers(t.to), by = Numbers(t.by);
  const bool useBy = t.hasBy && !t.hasTo;
  // Points are converted in two steps: scaled by s to millimetres, then y is turned over as H - y,
  // because the page measures y from the opposite edge.
  const double s = 25.4 / (p.dpi > 0 ? p.dpi : 96);
  const double H = p.flipHeight;
  const double scale = SVG_MatrixScale(p.parentMatrix);
  // Component i of the start and of the target; a missing start is the
  // identity value, a missing target the start plus "by" (or the start).
  auto value = [](const std::vector<double>& v, size_t i, double fallback) {
    return i < v.size() ? v[i] : fallback;
  };
  auto target = [&](size_t i, double start, double identity) {
    // A lone "by" number of a scale serves both axes: from "1" by "0.5" ends at 1.5 in x and y.
    if (useBy) return start + value(by, i, identity == 1 && i == 1 ? value(by, 0, 0) : 0);
    // A lone "to" number of a scale also serves both axes: to "2" gives 2 and 2. For the other
    // kinds a component missing from a given "to" is the identity, not the start.
    return value(to, i, t.hasTo ? (identity == 1 && i == 1 ? value(to, 0, 1) : identity) : start);
  };
  int status = kNoErr;
  switch (kind) {
    case kAnimRotate: {
      const double a0 = value(from, 0, 0);
      const double a1 = target(0, a0, 0);
      // The centre is taken from "from" and, component by component, from "to" where that is
      // shorter; it does not move during the turn.
      const double cx = value(from, 1, value(to, 1, 0)), cy = value(from, 2, value(to, 2, 0));
      // With H = 100 and 96 dpi a centre y of 96 becomes 100 - 25.4 = 74.6.
      const FloatPoint3D centre{float(cx * s), float(H - cy * s), 0};
      const FloatPoint3D axis{0, 0, 1};
      // The angles change sign because turning the y axis over reverses the sense of rotation.
      status = AnimSetRotateAngles(atom, float(-a0 * kDegreesToRadians), float(-a1 * kDegreesToRadians));
      if (!status) status = AnimSetRotateCenter(atom, &centre);
      if (!status) status = AnimSetRotateAxis(atom, &axis);
      break;
    }
    case kAnimScale: {
      // One number scales both axes, so y falls back to x and not to 1.
      const double sx0 = value(from, 0, 1), sy0 = value(from, 1, sx0);
      const double sx1 = target(0, sx0, 1), sy1 = target(1, sy0, 1);
      const FloatPoint3D f0{float(sx0), float(sy0), 1}, f1{float(sx1), float(sy1), 1};
      // Scaling works about the SVG origin, which lies at (0, H) once y is turned over; the
      // parent's matrix then takes it to where it is drawn.
      FloatPoint origin{0, float(H)};
      MTX_TransformPoint3(&p.parentMatrix, &origin, &origin);
      const FloatPoint3D centre{origin.x, origin.y, 0};
      status = AnimSetScaleFactors(atom, &f0, &f1);
      if (!status) status = AnimSetScaleCenter(atom, &centre);
      break;
    }
    case kAnimTranslate: {
      const double tx0 = value(from, 0, 0), ty0 = value(from, 1, 0);
      const double tx1 = target(0, tx0, 0), ty1 = target(1, ty0, 0);
      const float k = float(s * scale);
      // A displacement is only scaled, never shifted by H; its y just changes sign. With k = 0.5 a
      // move of (4, 6) becomes (2, -3).
      const FloatPoint3D o0{float(tx0) * k, float(-ty0) * k, 0}, o1{float(tx1) * k, float(-ty1) * k, 0};
      status = AnimSetTranslation(atom, &o0, &o1);
      break;
    }
    default: {  // skews
      const double a0 = -value(from, 0, 0) * kDegreesToRadians;
      // The negated start is turned back into degrees first, so that "by" is added in degrees; the
      // sum is then negated and converted like the start.
      const double a1 = -target(0, -a0 / kDegreesToRadians, 0) * kDegreesToRadians;
      const double t0 = std::tan(a0), t1 = std::tan(a1);
      // The test is written as a negation so that a NaN, for which each comparison is false, is
      // refused too.
      if (!(t0 > -1e31 && t0 < 1e31 && t1 > -1e31 && t1 < 1e31)) {
        SL_DisposeHandle(atom);
        return kSmilFailed;  // the reader's -70
      }
      const FloatPoint3D centre{0, float(H), 0};
      // Index 0 holds the factor of skewX and index 1 that of skewY; the unused one stays 0.
      const float v0[2] = {skewY ? 0.0f : float(t0), skewY ? float(t0) : 0.0f};
      const float v1[2] = {skewY ? 0.0f : float(t1), skewY ? float(t1) : 0.0f};
      status = AnimSetShearCenter(atom, &centre);
      if (!status) status = AnimSetShearValues(atom, v0, v1);
      break;
    }
  }
  if (status != kNoErr) {
    SL_DisposeHandle(atom);
    return kSmilFailed;
  }
  return AddRecord(t, atom, duration, timing);
}

// ---- chains ------------------------------------------------------------------------------

std::u16string U16(const std::string& s) { return STR_Utf8ToU16(s); }

// The null handle marks the record as no longer owning an atom. SVG_DisposeTimingList also runs
// over such records, so disposing a null handle has to be harmless.
void FreeAtom(SvgTimingRecord* r) {
  SL_DisposeHandle(r->atom);
  r->atom = nullptr;
}

// Recognises an atom that makes the object visible. SVG_BuildAnimations uses it to find records
// that carry a repeat count for their whole chain. The atom must not be null.
bool IsVisibleFlagAtom(Handle atom) {
  const AnimAtom* a = AnimAtm(atom);
  return a->atomClass == kAtomAttribute && a->kind == kAttrVisibility && a->targetValue.flag == 1;
}

// Closes the step: its duration set and appended to the sequence.
int CloseStep(Handle seq, Handle step, double duration) {
  // The step is used up either way: the sequence owns it on success, and it is disposed on
  // failure. Callers have to drop their handle.
  int status = AnimSetStepDuration(step, duration);
  if (status == kNoErr) status = AnimAppendStep(seq, step);
  if (status != kNoErr) AnimDisposeStep(step);
  return status;
}

// The counter is the index of the record about to be placed, so the first step is "step0" and a
// pause before record 2 is "pause2".
int NewNamedStep(const std::string& prefix, int32_t counter, Handle* out) {
  int status = AnimNewStep(out);
  if (status != kNoErr) return status;
  status = AnimSetStepName(*out, U16(prefix + std::to_string(counter)));
  if (status != kNoErr) AnimDisposeStep(*out);
  return status;
}

}  // namespace

// ---- timing values -------------------------------------------------------------------------

void SVG_ParseBegin(std::string_view text, SvgBeginSpec* out) {
  *out = SvgBeginSpec{};
  // The items between semicolons are folded into one spec: flags accumulate, the first sync-base
  // is kept and the last item's time stays.
  bool haveBase = false;
  while (true) {
    const size_t semi = text.find(';');
    std::string_view item = text.substr(0, semi);
    if (StartsWith(item, "indefinite")) {
      out->flags |= kBeginIndefinite;
      // -1 is the mark of a begin that waits for an outside start; the chain building and the step
      // layout test for it.
      out->time = -1;
      out->resolved = 1;
      out->syncBase.clear();
    } else {
      std::string_view rest = item;
      const struct {
        std::string_view mark;
        uint32_t flag;
      } kinds[] = {{".begin", kBeginSyncBegin}, {".end", kBeginSyncEnd}, {".repeat", kBeginSyncRepeat}};
      bool synced = false;
      for (const auto& k : kinds) {
        const size_t at = item.find(k.mark);
        if (at == std::string_view::npos) continue;
        out->flags |= k.flag;
        if (!haveBase) {
          out->syncBase = std::string(item.substr(0, at));
          haveBase = true;
        }
        // What follows the mark is the offset: "a.end+500ms" gives sync-base "a", the end flag and
        // 0.5 seconds.
        rest = item.substr(at + k.mark.size());
        synced = true;
        break;
      }
      if (!synced) out->flags |= kBeginOffset;
      double v = 0;
      size_t used = 0;
      if (ReadNumber(rest, &v, &used)) {
        if (rest.substr(used, 2) == "ms") v /= 1000;
      } else {
        v = 0;  // an event name counts as 0
      }
      out->time = v;
      // A negative time does not count as resolved. Without a sync-base SVG_BuildAnimations drops
      // such a record.
      if (v >= 0) out->resolved = 1;
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}

bool SVG_ParseDuration(std::string_view text, double* seconds) {
  if (StartsWith(text, "indefinite")) {
    *seconds = kIndefiniteSeconds;
    return true;
  }
  double v = 0;
  size_t used = 0;
  if (!ReadNumber(text, &v, &used)) return false;
  // Values are in seconds unless marked otherwise: "500ms" gives 0.5. On failure *seconds is left
  // alone.
  if (text.substr(used, 2) == "ms") v /= 1000;
  *seconds = v;
  return true;
}

bool SVG_ParseRepeatCount(std::string_view text, int32_t* count) {
  if (StartsWith(text, "indefinite")) {
    *count = -1;
    return true;
  }
  double v = 0;
  size_t used = 0;
  // The bounds keep the conversion below inside int32_t, where an out-of-range value would be
  // undefined. Fractions are cut off: "2.5" gives 2.
  if (!ReadNumber(text, &v, &used) || v > 2e9 || v < -2e9) return false;
  *count = int32_t(v);
  return true;
}

// Records without a sync-base come first, then the earlier begin, then those of zero duration. Two
// different non-zero durations compare equal. SVG_BuildAnimations depends on the first rule,
// SVG_BuildSequence on the other two.
int SVG_CompareTiming(const SvgTimingRecord& a, const SvgTimingRecord& b) {
  const bool sa = !a.syncBase.empty(), sb = !b.syncBase.empty();
  if (sa != sb) return sa ? 1 : -1;
  if (a.begin != b.begin) return a.begin < b.begin ? -1 : 1;
  if ((a.duration == 0) != (b.duration == 0)) return a.duration == 0 ? -1 : 1;
  return 0;
}

int SVG_AddTiming(SvgTimingList* list, const SvgTimingRecord& record) {
  if (!list || !record.atom) return kRequiredStatus;
  // Inserting before the first record that is strictly greater keeps the list sorted and leaves
  // equal records in the order they were added. The list owns the atom only when kNoErr is
  // returned.
  auto at = std::find_if(list->begin(), list->end(),
                         [&](const SvgTimingRecord& r) { return SVG_CompareTiming(record, r) < 0; });
  list->insert(at, record);
  return kNoErr;
}

void SVG_DisposeTimingList(SvgTimingList* list) {
  for (SvgTimingRecord& r : *list) FreeAtom(&r);
  list->clear();
}

double SVG_MatrixScale(const Matrix3& m) {
  // The square root of the area factor, one mean scale for both axes: a matrix scaling x by 2 and
  // y by 8 gives sqrt(16) = 4. Mirroring does not make it negative.
  return std::sqrt(std::fabs(m.m[0] * m.m[4] - m.m[1] * m.m[3]));
}

// Skipped means the element is not one to import here, failed that its contents cannot be used. In
// both cases the timing list is unchanged.
SmilReadResult SVG_ReadAnimation(const SmilElement& element, const SmilPlacement& placement,
                                 SvgTimingList* timing) {
  if (!ParentTakesAnimations(placement)) return kSmilSkipped;
  const Texts t = Collect(element);
  if (t.ignore) return kSmilSkipped;
  // An animation that names no value to go from, to or by (only a list of
  // key values, which is not read) has nothing to run: it is left out
  // rather than run to values it does not have (a black fill, no turn).
  if (element.kind != kSmilSet && !t.hasFrom && !t.hasTo && !t.hasBy) return kSmilSkipped;
  if (element.kind == kSmilAnimateTransform) return ReadAnimateTransform(t, placement, timing);
  return ReadAnimate(element, t, placement, timing);
}

// ---- sequences -------------------------------------------------------------------------------

int SVG_BuildSequence(SvgTimingList* records, GrObjectHandle object, int32_t chain, int32_t repeat) {
  // Expects the records sorted as SVG_AddTiming leaves them. Atoms moved into steps are nulled in
  // their records; the caller disposes the list afterwards, which frees those not reached after an
  // error.
  if (records->empty()) return kNoErr;
  Handle seq = nullptr;
  int status = AnimNewSequence(&seq, 0);
  if (status != kNoErr) return status;
  // The first id found in the chain names the sequence; the chain number is used only when no
  // record has one.
  std::string name = "SEQUENCE_" + std::to_string(chain);
  for (const SvgTimingRecord& r : *records)
    if (!r.id.empty()) {
      name = r.id;
      break;
    }
  status = AnimSetSequenceName(seq, U16(name));
  Handle step = nullptr;
  double begin = 0, duration = 0;
  const double start = (*records)[0].begin;
  for (size_t i = 0; i < records->size() && status == kNoErr; ++i) {
    SvgTimingRecord& r = (*records)[i];
    const int32_t counter = int32_t(i);
    // Records with the same begin and duration run together, as atoms of one step.
    if (step && r.begin == begin && r.duration == duration) {
      status = AnimAppendAtom(r.atom, step);
      r.atom = nullptr;
      continue;
    }
    if (step) {
      const bool sameBegin = r.begin == begin;
      status = CloseStep(seq, step, duration);
      step = nullptr;
      if (status != kNoErr) break;
      // An indefinite chain has begin -1 but its own time counts from 0, so its first step ends at
      // its duration.
      const double end = begin == -1 ? duration : begin + duration;
      // Steps run back to back, so a gap needs an empty step: a record of 0-2 s followed by one
      // beginning at 5 gets a pause of 3 s. When the next begin lies before the end, no pause is
      // added.
      if (!sameBegin && end < r.begin) {
        Handle pause = nullptr;
        if ((status = NewNamedStep("pause", counter, &pause)) != kNoErr) break;
        if ((status = CloseStep(seq, pause, r.begin - end)) != kNoErr) break;
      }
      // A record of the same begin and another duration runs after the step.
      begin = sameBegin ? end : r.begin;
    } else {
      begin = r.begin;
    }
    if ((status = NewNamedStep("step", counter, &step)) != kNoErr) break;
    status = AnimAppendAtom(r.atom, step);
    r.atom = nullptr;
    duration = r.duration;
  }
  if (step) {
    if (status == kNoErr) status = CloseStep(seq, step, duration);
    else AnimDisposeStep(step);
  }
  // The steps hold only durations; the first record's begin, -1 for an indefinite one, becomes the
  // start of the sequence.
  if (status == kNoErr) status = AnimSetSequenceStart(start, seq);
  if (status == kNoErr) status = AnimSetSequenceRepeat(seq, repeat);
  // A last step of 0.01 s marks a sequence that resets at its end.
  if (status == kNoErr && !AnimSeq(seq)->restore) {
    int32_t n = 0;
    for (Handle s = AnimSeq(seq)->steps; s; s = AnimStp(s)->next) ++n;
    // Steps are counted from 1, so n is the last one. It is taken out to be looked at and appended
    // again below when it is no marker.
    Handle last = n ? AnimUnlinkStep(seq, n) : nullptr;
    if (last && std::fabs(AnimStp(last)->duration - 0.01) <= 0.0001) {
      AnimSeq(seq)->restore = 1;
      AnimDisposeStep(last);
      // With the marker gone, n - 1 is the last step. If it is an empty pause it only led up to
      // the marker and goes too; otherwise it is put back at the end.
      Handle prev = n > 1 ? AnimUnlinkStep(seq, n - 1) : nullptr;
      if (prev && !AnimStp(prev)->atoms && AnimStp(prev)->duration > 0) AnimDisposeStep(prev);
      else if (prev) AnimAppendStep(seq, prev);
    } else if (last) {
      AnimAppendStep(seq, last);
    }
  }
  if (status == kNoErr) status = AnimAttachSequence(object, seq);
  // Until it is attached the sequence belongs to this function, so an error in any stage disposes
  // it with the steps it already holds.
  if (status != kNoErr) AnimDisposeSequence(seq);
  return status;
}

// The list is empty on return in each case. An object without an information record gets no
// sequences, and that is not an error.
int SVG_BuildAnimations(GrObjectHandle object, SvgTimingList* timing) {
  if (!object || !OBJ_Info(object) || timing->empty()) {
    SVG_DisposeTimingList(timing);
    return kNoErr;
  }
  // 1. Ids written as "<object id>_<name>" lose the object's id.
  char16_t idText[256] = {};
  GetObjectInfoId(idText, OBJ_Info(object), 256);
  if (idText[0]) {
    const std::string prefix = STR_U16ToUtf8(idText) + "_";
    // The prefix is removed from all ids and sync-bases or from none, since a partial removal
    // would break the references between records. For object "g1", "g1_a" becomes "a".
    bool all = true;
    for (const SvgTimingRecord& r : *timing) {
      if (!r.id.empty() && !StartsWith(r.id, prefix)) all = false;
      if (!r.syncBase.empty() && !StartsWith(r.syncBase, prefix)) all = false;
    }
    if (all)
      for (SvgTimingRecord& r : *timing) {
        if (!r.id.empty()) r.id.erase(0, prefix.size());
        if (!r.syncBase.empty()) r.syncBase.erase(0, prefix.size());
      }
  }
  // 2. Chains: 0 of the resolved records without a sync-base, one of each
  // indefinite one, and the records synchronised to a chain's name.
  std::vector<SvgTimingList> chains(1);
  // Runs parallel to chains: names[c] is the id that sync-bases must match to join chain c. Chain
  // 0 takes the first id among its records.
  std::vector<std::string> names(1);
  // The list is sorted with the records lacking a sync-base first, so the chain names are complete
  // before the first synchronised record looks for one.
  for (SvgTimingRecord& r : *timing) {
    if (r.syncBase.empty()) {
      if (r.flags & kBeginIndefinite) {
        chains.push_back({r});
        names.push_back(r.id);
      } else if (r.begin >= 0) {
        chains[0].push_back(r);
        if (names[0].empty()) names[0] = r.id;
      } else {
        FreeAtom(&r);
        continue;
      }
    } else {
      size_t c = 0;
      while (c < names.size() && (names[c].empty() || names[c] != r.syncBase)) ++c;
      if (c == names.size()) {
        FreeAtom(&r);  // a sync-base that names no chain
        continue;
      }
      chains[c].push_back(r);
    }
    r.atom = nullptr;  // the chain holds it now
  }
  // A plain clear is enough: each atom was either freed or moved to a chain in the loop.
  timing->clear();
  int status = kNoErr;
  int32_t number = 0;
  for (SvgTimingList& chain : chains) {
    if (chain.empty()) continue;
    // Counts only chains that have records, so the fallback names of the sequences are numbered
    // without gaps.
    ++number;
    // 3. A record goes after the record it is synchronised to; then its
    // begin follows from that record's.
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i].syncBase.empty()) continue;
      for (size_t j = i + 1; j < chain.size(); ++j)
        if (chain[j].id == chain[i].syncBase) {
          std::swap(chain[i], chain[j]);
          break;
        }
    }
    for (size_t i = 1; i < chain.size(); ++i) {
      SvgTimingRecord& r = chain[i];
      if (r.syncBase.empty()) continue;
      // Searches backwards for the nearest earlier record with the wanted id. That record's begin
      // is already absolute, as the outer loop goes forward.
      for (size_t j = i; j-- > 0;) {
        const SvgTimingRecord& base = chain[j];
        if (base.id != r.syncBase) continue;
        // The parsed begin is an offset until here. With a base beginning at 1 and lasting 2,
        // "a.begin+0.5s" becomes 1.5 and "a.end+0.5s" becomes 3.5.
        if ((r.flags & kBeginSyncBegin) && base.begin != -1) r.begin = r.begin + base.begin;
        else if (r.flags & kBeginSyncEnd)
          r.begin = base.begin == -1 ? base.duration : r.begin + base.begin + base.duration;
        break;
      }
    }
    // 4. Repeats: a chain of one repeated record repeats the sequence;
    // otherwise a repeated record becomes consecutive copies.
    int32_t repeat = 0;
    // A single record can leave repeating to the sequence. With several records that would repeat
    // the others as well, so copies are used instead.
    const bool whole = chain.size() == 1 && (chain[0].repeat % 256) > 1;
    SvgTimingList list;
    for (size_t i = 0; i < chain.size(); ++i) {
      SvgTimingRecord& r = chain[i];
      const int32_t u = r.repeat % 256 == 0 ? 1 : r.repeat % 256;
      // A timed "visible" record with a repeat count is not drawn as an animation: it only hands
      // its count to the sequence. A set has duration 0 and is not affected.
      if (u >= 2 && r.atom && IsVisibleFlagAtom(r.atom) && r.duration != 0) {
        // The sequence stores the runs after the first, so a count of 5 becomes 4.
        repeat = u - 1;
        FreeAtom(&r);
        if (i + 1 < chain.size()) {
          // The next record inherits the id, so that the sequence is still named after the dropped
          // record.
          chain[i + 1].id = r.id;
          chain[i + 1].syncBase.clear();
        }
        continue;
      }
      if (whole) {
        repeat = u - 1;
        SVG_AddTiming(&list, r);
        r.atom = nullptr;
        continue;
      }
      double begin = r.begin;
      // A record of begin 1, duration 2 and count 3 becomes copies beginning at 1, 3 and 5.
      for (int32_t k = 0; k < u; ++k) {
        SvgTimingRecord copy = r;
        copy.repeat = 0;
        copy.begin = begin;
        if (k > 0) {
          // The first copy keeps the id and the original atom; later ones have no id and need an
          // atom of their own, because each record disposes its atom.
          copy.id.clear();
          copy.atom = nullptr;
          if (SL_DuplicateHandle(r.atom, &copy.atom) != kNoErr) continue;
        }
        SVG_AddTiming(&list, copy);
        begin += r.duration;
      }
      // Cleared only after the loop, as the original is the source of the duplicates. The first
      // copy owns it now.
      r.atom = nullptr;
    }
    // After an error the remaining chains are no longer built, but the loop goes on so that their
    // atoms are still freed. The first error is returned.
    if (status == kNoErr) status = SVG_BuildSequence(&list, object, number, repeat);
    SVG_DisposeTimingList(&list);
  }
  for (SvgTimingList& chain : chains) SVG_DisposeTimingList(&chain);
  return status;
}

// ---- placement ----------------------------------------------------------------------------------

namespace {

void MovePoint(const Matrix3& m, float* p) {
  FloatPoint q{p[0], p[1]};
  MTX_TransformPoint3(&m, &q, &q);
  p[0] = q.x, p[1] = q.y, p[2] = 0;
}

void MoveVector(const Matrix3& m, float* v) {
  // Subtracting the image of the origin removes the matrix's shift, which must not affect a
  // displacement: under a pure shift by (10, 0) the vector (3, 0) stays (3, 0).
  FloatPoint q{v[0], v[1]}, o{0, 0};
  MTX_TransformPoint3(&m, &q, &q);
  MTX_TransformPoint3(&m, &o, &o);
  v[0] = q.x - o.x, v[1] = q.y - o.y;
}

bool IsKind(Handle atom, int32_t kind) {
  // Accepts null, so FoldScaleAboutCentre can test the two following atoms without checking for
  // the end of the list.
  return atom && AnimAtm(atom)->atomClass == kAtomTransform && AnimAtm(atom)->kind == kind;
}

// Translate, scale, opposite translate (three transform atoms in a row)
// become one scale about the moved centre.
void FoldScaleAboutCentre(Handle step) {
  Handle a = AnimStp(step)->atoms;
  int32_t index = 1;
  while (a) {
    Handle b = AnimAtm(a)->next;
    Handle c = b ? AnimAtm(b)->next : nullptr;
    if (IsKind(a, kAnimTranslate) && IsKind(b, kAnimScale) && IsKind(c, kAnimTranslate)) {
      const AnimAtom& ta = *AnimAtm(a);
      const AnimAtom& tc = *AnimAtm(c);
      bool cancel = true;
      // Both the start and the target moves must cancel in x and y, or the three atoms do more
      // than shift the centre of the scale.
      for (int i = 0; i < 2; ++i) {
        cancel = cancel && std::fabs(ta.startBlock.v[i] + tc.startBlock.v[i]) < 0.0001f;
        cancel = cancel && std::fabs(ta.targetBlock.v[i] + tc.targetBlock.v[i]) < 0.0001f;
      }
      if (cancel) {
        const AnimBlock& sb = AnimAtm(b)->startBlock;
        // Moving by t, scaling about s and moving back equals scaling about s - t: with t = -5 and
        // s = 0 the centre is 5.
        const FloatPoint3D centre{sb.v[0] - ta.startBlock.v[0], sb.v[1] - ta.startBlock.v[1],
                                  sb.v[2] - ta.startBlock.v[2]};
        AnimSetScaleCenter(b, &centre);
        // Read before the removals, after which the third atom can no longer be asked for its
        // successor.
        Handle after = AnimAtm(c)->next;
        // The later atom goes first; removing the one at index would shift the other's position.
        AnimRemoveAtom(step, index + 2);
        AnimRemoveAtom(step, index);
        a = after;
        index += 1;  // the scale stays before it
        continue;
      }
    }
    a = b;
    ++index;
  }
}

}  // namespace

// Run it once per object: the blocks are rewritten in place, and a second pass would move the
// centres and displacements again.
void SVG_PlaceAnimations(GrObjectHandle object, double flipHeight, double viewportScale) {
  if (!object) return;
  for (Handle q = OBJ_Sequences(object); q; q = AnimSeq(q)->next) {
    // Collects the effect of the sequence's finished steps. Each sequence starts again from the
    // identity, as they do not build on one another.
    Matrix3 placement = kIdentityMatrix3;
    for (Handle st = AnimSeq(q)->steps; st; st = AnimStp(st)->next) {
      Matrix3 stepTransform = kIdentityMatrix3;
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next) {
        AnimAtom* at = AnimAtm(a);
        if (at->atomClass != kAtomTransform) continue;
        for (AnimBlock* b : {&at->startBlock, &at->targetBlock}) {
          switch (at->kind) {
            case kAnimScale:
            case kAnimShear:
              // The y of a scale or shear centre is replaced by the flipped origin at the
              // viewport's scale; only its x survives from the reader. The placement is applied
              // after that.
              b->v[1] = float(flipHeight * viewportScale);
              MovePoint(placement, b->v);
              break;
            case kAnimRotate: MovePoint(placement, b->v); break;
            case kAnimTranslate: MoveVector(placement, b->v); break;
            default: break;
          }
        }
        // The atom's whole effect, as the step leaves it.
        AnimTransformMatrix3(&stepTransform, at->stepDuration, at->stepDuration, a);
      }
      // Joined only after the step's last atom, so atoms of one step are moved by the earlier
      // steps and not by each other.
      MTX_Multiply3(&stepTransform, &placement, &placement);
      // Comes last because it removes atoms that the loop above still had to walk and count into
      // the step's transform.
      FoldScaleAboutCentre(st);
    }
  }
}

// Removes from all descendants the attribute atoms that match one of the group's own in kind, step
// start and step duration. Their values are not compared, and transform atoms are left alone.
void SVG_RemoveGroupDuplicates(GrObjectHandle group) {
  if (!group || !OBJ_Sequences(group)) return;
  struct Timing {
    int32_t kind;
    double start, duration;
  };
  std::vector<Timing> own;
  for (Handle q = OBJ_Sequences(group); q; q = AnimSeq(q)->next)
    for (Handle st = AnimSeq(q)->steps; st; st = AnimStp(st)->next)
      for (Handle a = AnimStp(st)->atoms; a; a = AnimAtm(a)->next)
        if (AnimAtm(a)->atomClass == kAtomAttribute)
          own.push_back({AnimAtm(a)->kind, AnimAtm(a)->stepStart, AnimAtm(a)->stepDuration});
  if (own.empty()) return;
  auto duplicate = [&](const AnimAtom* a) {
    if (a->atomClass != kAtomAttribute) return false;
    // Exact comparison of the times is intended to match only identical timings; nearly equal ones
    // are both kept.
    for (const Timing& t : own)
      if (t.kind == a->kind && t.start == a->stepStart && t.duration == a->stepDuration) return true;
    return false;
  };
  // An explicit stack instead of recursion: each entry is the first of a row of siblings, and the
  // children of each object in the row are pushed for later.
  std::vector<GrObjectHandle> stack{OBJ_FirstChild(group)};
  while (!stack.empty()) {
    GrObjectHandle first = stack.back();
    stack.pop_back();
    for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
      if (OBJ_FirstChild(o)) stack.push_back(OBJ_FirstChild(o));
      for (Handle q = OBJ_Sequences(o); q;) {
        // The successors of sequences, steps and atoms are read before the loop body, which may
        // dispose the current one.
        Handle nextSeq = AnimSeq(q)->next;
        for (Handle st = AnimSeq(q)->steps; st;) {
          Handle nextStep = AnimStp(st)->next;
          int32_t index = 1;
          // Only a step emptied here is removed. One that had no atoms from the start is a pause
          // and has to keep its time.
          bool removed = false;
          for (Handle a = AnimStp(st)->atoms; a;) {
            Handle nextAtom = AnimAtm(a)->next;
            if (duplicate(AnimAtm(a))) {
              AnimRemoveAtom(st, index);
              removed = true;
            } else {
              // Positions count from 1 and close up after a removal, so the index moves on only
              // past an atom that stays.
              ++index;
            }
            a = nextAtom;
          }
          if (removed && !AnimStp(st)->atoms) AnimRemoveStep(st, q);
          st = nextStep;
        }
        if (!AnimSeq(q)->steps) AnimRemoveSequence(q, o);
        q = nextSeq;
      }
    }
  }
}
