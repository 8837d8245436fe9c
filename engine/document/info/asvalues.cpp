// Application-structure attribute values.
#include "engine/document/info/asvalues.h"

#include <string>
#include <vector>

#include "engine/document/model/grhooks.h"
#include "engine/document/model/objinfo.h"
#include "qor_common/strings/ostext.h"

namespace {

// Answers a query for one attribute by name: the matching branch gathers its texts in a Values
// collector, which packs them into one handle at the end. The link splitter is a process-wide
// hook; the linkuri branch hands it two buffers of kLinkChars units each, so a replacement must
// stay within that size. Region texts take two passes, one that measures and one that appends, and
// both must format the points alike. Numbers come out with a dot only while the query has the
// separator switched.
constexpr int32_t kLinkChars = 2048;

// Stops one unit short of kLinkChars so that the terminator fits. "a.cgm#id(x)" gives the target
// "a.cgm", and a link starting with '#' gives an empty target.
void DefaultSplit(const char16_t* link, char16_t* target, char16_t* window) {
  int32_t i = 0;
  for (; link[i] && link[i] != u'#' && i < kLinkChars - 1; ++i) target[i] = link[i];
  target[i] = 0;
  window[0] = 0;
}

InfoLinkSplitProc gSplit = DefaultSplit;

// Collects the values, then stores them in one Handle.
struct Values {
  std::vector<std::u16string> texts;
  // Returns the number of texts, not units: a single "on" is stored as 3 units (6 bytes) and
  // returns 1.
  int32_t Store(Handle* out) {
    if (texts.empty()) return 0;
    std::u16string all;
    for (const auto& t : texts) all.append(t.c_str(), t.size() + 1);
    Handle h = nullptr;
    if (SL_NewHandleFromBytes(static_cast<int32_t>(all.size() * 2), &h, all.data()) != 0) return 0;
    *out = h;
    return static_cast<int32_t>(texts.size());
  }
};

// The text of an attribute found by name (ignoring case) when it is a
// string; false otherwise.
bool AttributeText(Handle info, const char16_t* name, std::u16string* out) {
  ObjectInfoAttribute a;
  if (!FindObjectInfoAttribute(info, name, &a) || a.type != INFOATTR_STRING) return false;
  out->clear();
  if (a.value.h) {
    const auto* s = static_cast<const char16_t*>(SL_HandleData(a.value.h));
    // The handle size is in bytes, so half of it bounds the scan even when the stored text has no
    // terminator.
    const int32_t units = SL_GetHandleSize(a.value.h) / 2;
    for (int32_t i = 0; i < units && s[i]; ++i) out->push_back(s[i]);
  }
  return true;
}

std::u16string Numbers(std::initializer_list<float> values) {
  char16_t buf[256] = u"";
  bool first = true;
  for (float v : values) {
    STR_AppendRealW(buf, !first, 3, v);
    first = false;
  }
  return buf;
}

}  // namespace

void INFO_SetLinkProc(InfoLinkSplitProc proc) { gSplit = proc ? proc : DefaultSplit; }

int32_t RegionShapeTextLength(int32_t count, const FloatPoint* points) {
  // The 7 leaves room for the kind digit that the caller puts in front. One point (1.5, 2) adds "
  // 1.5 2", 6 units, for a total of 13.
  if (!points || count <= 0) return points ? 7 : 0;
  int32_t n = 7;
  for (int32_t i = 0; i < count; ++i) {
    char16_t buf[160] = u"";
    STR_AppendRealW(buf, true, 3, points[i].x);
    STR_AppendRealW(buf, true, 3, points[i].y);
    n += STR_LengthW(buf);
  }
  return n;
}

void AppendRegionShapeText(int32_t count, const FloatPoint* points, char16_t* text) {
  for (int32_t i = 0; i < count && points && text; ++i) {
    STR_AppendRealW(text, true, 3, points[i].x);
    STR_AppendRealW(text, true, 3, points[i].y);
  }
}

int32_t GetAppStructureAttributeValues(const char16_t* name, Handle* values, GrObjectHandle obj) {
  const GrObjectHeader* o = OBJ_Header(obj);
  if (!o || !name || !name[0] || !values || !OBJ_Info(obj)) return 0;
  const Handle info = OBJ_Info(obj);
  const bool isLayer = o->type == GROBJ_LAYER;
  const std::u16string n = name;
  Values out;
  std::u16string text;
  // From here on no branch may return early, or the process would keep the dot separator; the
  // early exits above come before the switch.
  STR_UseDotDecimal();
  if (n == u"screentip") {
    std::vector<char16_t> tip(kInfoScreenTipMax + 1);
    GetObjectInfoScreenTip(tip.data(), info);
    out.texts.emplace_back(tip.data());
  } else if (n == u"name") {
    char16_t t[kInfoTextMax + 1];
    GetObjectInfoName(t, info, kInfoTextMax);
    out.texts.emplace_back(t);
  } else if (n == u"region") {
    const Handle region = INFO_Header(info)->region;
    for (int32_t s = 0, c = RegionShapeCount(region); s < c; ++s) {
      int32_t kind, count;
      const FloatPoint* pts;
      // A kind outside 1 to 4 ends the list but keeps the shapes already collected. The limit also
      // keeps the kind a single digit below.
      if (!GetRegionShape(region, s, &kind, &count, &pts) || kind < 1 || kind > 4) break;
      std::vector<char16_t> buf(RegionShapeTextLength(count, pts) + 1, 0);
      buf[0] = static_cast<char16_t>(u'0' + kind);
      AppendRegionShapeText(count, pts, buf.data());
      out.texts.emplace_back(buf.data());
    }
  } else if (n == u"viewcontext") {
    ObjectViewContext vc;
    if (GetObjectInfoViewContext(info, &vc))
      out.texts.push_back(Numbers({vc.rect.minX, vc.rect.minY, vc.rect.maxX, vc.rect.maxY}));
  } else if (n == u"content") {
    if (AttributeText(info, u"content", &text)) out.texts.push_back(text);
  } else if (n == u"linkuri") {
    ObjectInfoAttribute a;
    // Links count from 1 until the first one not found. Each adds three texts (target, an empty
    // one, window), so two links return 6.
    for (int32_t k = 1; GetObjectInfoLink(info, k, &a); ++k) {
      std::vector<char16_t> link;
      if (a.value.h) {
        const auto* s = static_cast<const char16_t*>(SL_HandleData(a.value.h));
        for (int32_t i = 0, u = SL_GetHandleSize(a.value.h) / 2; i < u && s[i]; ++i) link.push_back(s[i]);
      }
      link.push_back(0);
      std::vector<char16_t> target(kLinkChars, 0), window(kLinkChars, 0);
      gSplit(link.data(), target.data(), window.data());
      out.texts.emplace_back(target.data());
      out.texts.emplace_back();
      out.texts.emplace_back(window.data());
    }
  } else if (n == u"interactivity") {
    bool on;
    if (isLayer) {
      on = OBJ_Rec<GrLayerObject>(obj)->locked == 0;
    } else {
      // The animation's own setting is not kept on this side; the object's
      // attribute decides, and objects are interactive unless it says "off".
      on = !(AttributeText(info, u"interactivity", &text) && text == u"off");
    }
    out.texts.emplace_back(on ? u"on" : u"off");
  } else if (n == u"layername") {
    if (isLayer) out.texts.emplace_back(OBJ_Rec<GrLayerObject>(obj)->name);
  } else if (n == u"layerdesc") {
    if (isLayer && AttributeText(info, u"layerdesc", &text)) out.texts.push_back(text);
  } else if (n == u"visibility") {
    const ObjectHooks* hooks = OBJ_GetHooks();
    const int anim = OBJ_AnimState(obj) && hooks->animVisibility
                         ? hooks->animVisibility(OBJ_AnimState(obj))
                         : 0xFFFF;
    // 0xFFFF means the animation gives no answer. Then the object hook decides, and failing that
    // the text is "inherit" if the attribute exists, else empty, so this branch always adds
    // exactly one text.
    if (anim != 0xFFFF) {
      out.texts.emplace_back(anim == 1 ? u"on" : u"off");
    } else {
      const int v = hooks->visibilityAttribute ? hooks->visibilityAttribute(obj) : -1;
      if (v == 1) out.texts.emplace_back(u"on");
      else if (v == 0) out.texts.emplace_back(u"off");
      else out.texts.emplace_back(FindObjectInfoAttributeIndex(info, u"visibility") >= 0 ? u"inherit" : u"");
    }
  }
  STR_RestoreDecimal();
  return out.Store(values);
}
