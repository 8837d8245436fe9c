// fegrattr.cpp: method 35, a graphic attribute named by a script: overrides
// of how objects are drawn, the view's background, and the engine-wide
// greeking size and click radius (feobjects.h).
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/document/texts/textdraw.h"
#include "engine/document/model/textobject.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/feview.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/strings/ostext.h"

namespace {

// Starts at 0 and is engine-wide, not per document: EngineWide writes it as a whole number from 0
// to 1000000, and FE_ClickRadius reads it.
int32_t gClickRadius = 0;

// SetGrAttribute sends the two backgrounds, the greeked size and the click radius to EngineWide;
// the others act on target objects. The default branches stand for kClickRadius in EngineWide and
// kTextContent in SetGrAttribute, so a new attribute needs a case of its own.
enum class Attr {
  kStrokeWidth, kStroke, kFill, kTextColor, kBackColor, kBackGroundColor, kColor, kFontSize,
  kFontName, kFontFace, kVisibility, kGreekedSize, kClickRadius, kTextContent
};
// Matched by containment, ignoring case, the first of the list winning
// ("stroke-width" before "stroke", "text-color" before "color").
constexpr struct {
  const char16_t* name;
  Attr attr;
} kNames[] = {
    {u"stroke-width", Attr::kStrokeWidth}, {u"stroke", Attr::kStroke},
    {u"fill", Attr::kFill},                {u"text-color", Attr::kTextColor},
    {u"backColor", Attr::kBackColor},      {u"backGroundColor", Attr::kBackGroundColor},
    {u"color", Attr::kColor},              {u"font-size", Attr::kFontSize},
    {u"font-name", Attr::kFontName},       {u"font-face", Attr::kFontFace},
    {u"visibility", Attr::kVisibility},    {u"greeked-size", Attr::kGreekedSize},
    {u"click-radius", Attr::kClickRadius}, {u"text-content", Attr::kTextContent},
};

// Only spaces and tabs are cut; a text made of nothing else comes back empty, which the value
// readers take as "no override".
std::u16string Trim(const std::u16string& s) {
  const size_t b = s.find_first_not_of(u" \t");
  if (b == std::u16string::npos) return {};
  return s.substr(b, s.find_last_not_of(u" \t") - b + 1);
}

// A whole text as a real ('.' as the point); false when it is not one.
bool Real(const std::u16string& text, double* out) {
  const std::u16string t = Trim(text);
  // The length counts after trimming. Non-ASCII characters are refused below, so the narrowing
  // cast loses nothing.
  if (t.empty() || t.size() > 64) return false;
  std::string narrow;
  for (char16_t c : t) {
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  char* end = nullptr;
  *out = std::strtod(narrow.c_str(), &end);
  // The number must use up the whole text: "1.5x" stops at the x and is refused. strtod also reads
  // "inf" and "nan" and overflows to infinity, hence the finite check.
  return end == narrow.c_str() + narrow.size() && std::isfinite(*out);
}

// "N%": the factor N / 100.
bool Percentage(const std::u16string& text, double* factor) {
  const std::u16string t = Trim(text);
  // A lone "%" has no number and is refused. The factor is written only on success, so a caller's
  // preset 0 survives a failed try.
  if (t.size() < 2 || t.back() != u'%') return false;
  double n = 0;
  // Real trims again, so "50 %" reads as 0.5 just like "50%".
  if (!Real(t.substr(0, t.size() - 1), &n)) return false;
  *factor = n / 100;
  return true;
}

// A colour value: "r,g,b" plain (factor -1), "N%" (colour 0,0,0 with the
// factor) or empty (no override).
bool ColorValue(const std::u16string& text, FE_StyleValue* v) {
  *v = FE_StyleValue{{0, 0, 0}, 0, 0};
  const std::u16string t = Trim(text);
  // The reset value already has factor 0, which means no override; "0%" ends with the same value.
  if (t.empty()) return true;
  if (Percentage(t, &v->factor)) return true;
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t comma = t.find(u',', at);
    // A comma must follow the first two parts and must not follow the third: "1,2" fails at the
    // second part and "1,2,3,4" at the third.
    if ((comma == std::u16string::npos) != (i == 2)) return false;
    double c = 0;
    if (!Real(t.substr(at, comma == std::u16string::npos ? std::u16string::npos : comma - at), &c) ||
        c != std::floor(c) || c < 0 || c > 255)
      return false;
    v->rgb[i] = static_cast<uint16_t>(c);
    // After the third part comma is npos and this wraps to 0, which does no harm because the loop
    // ends there.
    at = comma + 1;
  }
  // Set only once all three parts are read. After a false return the value may be half filled and
  // must not be used.
  v->factor = -1;
  return true;
}

// A number value: "N" plain (factor -1), "N%" (the factor) or empty.
bool NumberValue(const std::u16string& text, FE_StyleValue* v) {
  *v = FE_StyleValue{{0, 0, 0}, 0, 0};
  const std::u16string t = Trim(text);
  if (t.empty()) return true;
  // "150%" gives factor 1.5 and leaves the number 0, while "150" gives number 150 and factor -1.
  if (Percentage(t, &v->factor)) return true;
  if (!Real(t, &v->number)) return false;
  v->factor = -1;
  return true;
}

// The index in the list is the face number stored in the override: "Bold_Italic" gives 3. The
// whole trimmed text must match, and anything else gives -1, which the caller turns into factor 0.
int32_t FontFace(const std::u16string& text) {
  static const char16_t* const kFaces[] = {u"normal", u"bold", u"italic", u"bold_italic", u"underline"};
  for (int32_t i = 0; i < 5; ++i)
    if (STR_CompareNoCaseW(Trim(text).c_str(), kFaces[i]) == 0) return i;
  return -1;
}

// The override of one attribute on the object and, with the factor 0 so
// that the target's own shows, on every descendant that keeps a state.
bool Override(GrObjectHandle obj, FE_StyleAttr attr, const FE_StyleValue& value) {
  const FE_LinkServices* links = FE_GetLinkServices();
  bool changed = links->setOverride(obj, attr, &value);
  FE_StyleValue cleared = value;
  cleared.factor = 0;
  // The walk uses a stack of its own instead of recursion, so a deep tree cannot exhaust the call
  // stack. It starts from the children, so the siblings of the target are never touched.
  std::vector<GrObjectHandle> stack;
  for (GrObjectHandle c = OBJ_FirstChild(obj); c; c = OBJ_Header(c)->next) stack.push_back(c);
  while (!stack.empty()) {
    GrObjectHandle o = stack.back();
    stack.pop_back();
    // Handles wait on the stack while overrides are being set, so each is checked before its
    // header is read.
    if (!OBJ_IsLive(o)) continue;
    // Descendants without a state are not given one, but their children are still visited. The
    // call stands left of the || so that it runs even when something has changed already.
    if (OBJ_AnimState(o)) changed = links->setOverride(o, attr, &cleared) || changed;
    for (GrObjectHandle c = OBJ_FirstChild(o); c; c = OBJ_Header(c)->next) stack.push_back(c);
  }
  return changed;
}

// "\n" (backslash and n) is a line break.
std::u16string TextContent(const std::u16string& value) {
  std::u16string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // The four characters a, backslash, n, b become a, carriage return, b. There is no escape for
    // the backslash: of two backslashes before an n, the first is copied and the second makes the
    // break. A backslash at the end is copied as it is.
    if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'n') {
      out.push_back(u'\r');
      ++i;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// The engine-wide attributes act at once.
int32_t EngineWide(FE_MethodCall* call, Attr attr, const std::u16string& value) {
  FE_StyleValue v{};
  switch (attr) {
    case Attr::kBackColor:
    case Attr::kBackGroundColor: {
      // A background has no colour of its own to scale: percentages are refused.
      if (!ColorValue(value, &v) || (v.factor != -1 && v.factor != 0)) return kEngMethodNothing;
      if (attr == Attr::kBackColor) {
        const uint16_t* c = v.rgb;
        // Red goes into the low byte: "255,128,0" packs to 0x0080FF. An empty value brings back
        // white.
        FE_SetViewBackground(v.factor == 0 ? 0xFFFFFFu : uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
      } else {
        DocumentRecord* doc = FE_CallDocument(call);
        if (!doc) return kEngMethodNothing;
        GrObjectHandle root = GetDocRootObject(doc);
        const FE_LinkServices* links = FE_GetLinkServices();
        // The background is kept in the root object's animated state, so without one there is
        // nowhere to store it.
        if (!root || !links->ensureState(root)) return kEngMethodNothing;
        links->setRootBackground(root, v.rgb, v.factor);
      }
      FE_RedrawAfterChange(call);
      FE_DropGlobalViewImage(call->doc);
      return kEngMethodDone;
    }
    case Attr::kGreekedSize: {
      // Positive percentages are refused, and an empty value passes with number 0, which sets the
      // threshold to 0.
      if (!NumberValue(value, &v) || v.factor > 0 || v.number < 0 || v.number > 1e6) return kEngMethodNothing;
      // The whole state is copied and written back so that its other settings stay as they are.
      TextDrawState s = *TXD_DrawState();
      s.greekThreshold = std::trunc(v.number);
      TXD_SetDrawState(&s);
      FE_RedrawAfterChange(call);
      return kEngMethodDone;
    }
    default: {  // the click radius
      // The upper bound also keeps the cast below within the range of int32_t.
      if (!NumberValue(value, &v) || v.factor > 0 || v.number < 0 || v.number > 1e6) return kEngMethodNothing;
      gClickRadius = static_cast<int32_t>(v.number);
      return kEngMethodDone;
    }
  }
}

// Field B holds the attribute name, R the value and A the fragment naming the targets. The value
// is read completely before the targets are looked up, so a refused value leaves the document
// unchanged.
int32_t SetGrAttribute(FE_MethodCall* call) {
  const std::u16string name = FE_CallText(call, kEngFieldB);
  const std::u16string value = FE_CallText(call, kEngFieldR);
  const Attr* found = nullptr;
  for (const auto& n : kNames)
    if (!name.empty() && STR_FindNoCaseW(name.c_str(), n.name)) {
      found = &n.attr;
      break;
    }
  if (!found) return kEngMethodNothing;
  const Attr attr = *found;
  FE_BusyScope busy;
  if (attr == Attr::kBackColor || attr == Attr::kBackGroundColor || attr == Attr::kGreekedSize ||
      attr == Attr::kClickRadius)
    return EngineWide(call, attr, value);

  // The value in its kind.
  FE_StyleValue v{};
  // One attribute can set several overrides: "color" yields stroke, fill and text colour, all with
  // the same value.
  std::vector<std::pair<FE_StyleAttr, FE_StyleValue>> overrides;
  switch (attr) {
    case Attr::kStrokeWidth:
    case Attr::kFontSize:
      if (!NumberValue(value, &v)) return kEngMethodNothing;
      overrides.push_back({attr == Attr::kStrokeWidth ? kStyleStrokeWidth : kStyleFontSize, v});
      break;
    case Attr::kStroke:
    case Attr::kFill:
    case Attr::kTextColor:
    case Attr::kColor:
      if (!ColorValue(value, &v)) return kEngMethodNothing;
      if (attr == Attr::kStroke || attr == Attr::kColor) overrides.push_back({kStyleStroke, v});
      if (attr == Attr::kFill || attr == Attr::kColor) overrides.push_back({kStyleFill, v});
      if (attr == Attr::kTextColor || attr == Attr::kColor) overrides.push_back({kStyleTextColor, v});
      break;
    case Attr::kFontName: {
      // A font that gets a negative id does not fail the call: it gives factor 0, so the override
      // is taken off.
      const int32_t id = FNT_GetFontID(Trim(value).c_str());
      v = FE_StyleValue{{0, 0, 0}, double(id < 0 ? 0 : id), id < 0 ? 0.0 : -1.0};
      overrides.push_back({kStyleFontName, v});
      break;
    }
    case Attr::kFontFace: {
      const int32_t face = FontFace(value);
      v = FE_StyleValue{{0, 0, 0}, double(face), face < 0 ? 0.0 : -1.0};
      overrides.push_back({kStyleFontFace, v});
      break;
    }
    case Attr::kVisibility:
      // "hidden" anywhere in the value hides, and any other text, even an empty one, shows. The
      // factor is always -1, so this attribute never removes its override.
      v = FE_StyleValue{{0, 0, 0}, STR_FindNoCaseW(value.c_str(), u"hidden") ? 0.0 : 1.0, -1};
      overrides.push_back({kStyleVisibility, v});
      break;
    default:
      break;  // the text content
  }
  DocumentRecord* doc = FE_CallDocument(call);
  // Unlike the engine-wide attributes, these fail when the fragment yields no targets.
  std::vector<GrObjectHandle> targets;
  if (!doc || !FE_FragmentTargets(doc, FE_CallText(call, kEngFieldA), kFromRoot, &targets) ||
      targets.empty())
    return kEngMethodNothing;
  bool applied = false;
  if (attr == Attr::kTextContent) {
    const std::u16string text = TextContent(value);
    for (GrObjectHandle obj : targets)
      if (OBJ_Type(obj) == GROBJ_TEXT) applied = SetTextObjectString(obj, text.c_str()) == kNoErr || applied;
  } else {
    const FE_LinkServices* links = FE_GetLinkServices();
    for (GrObjectHandle obj : targets) {
      // Success counts targets that have a state, not values that changed, so setting the same
      // value twice still answers done.
      if (!links->ensureState(obj)) continue;
      applied = true;
      // The value here is the parsed override from the list and hides the text of the same name
      // outside the loop.
      for (const auto& [a, value] : overrides) Override(obj, a, value);
    }
  }
  // Without an animated state to keep them in, overrides cannot be made.
  if (!applied) return kEngMethodNothing;
  FE_RedrawAfterChange(call);
  FE_DropGlobalViewImage(doc);
  return kEngMethodDone;
}

}  // namespace

int32_t FE_ClickRadius() { return gClickRadius; }

std::span<const FE_MethodEntry> FE_GraphicAttributeMethods() {
  // The table is static because the span returned points into it.
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodSetGrAttribute, SetGrAttribute},
  };
  return kTable;
}
