// domstyle.cpp: style properties in objects' animated states, and the
// DOM's highlighting and view requests (domstyle.h).
#include "engine/animation/domstyle.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/views/linkfollow.h"
#include "engine/animation/animruntime.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/strings/oscharset.h"

namespace {

using View = std::u16string_view;

constexpr float kSmallestFactor = 0.00001f;

// A null pointer becomes an empty view. The setters can then test any value without a null check,
// and an empty text fits none of their rules.
View Of(const char16_t* s) { return s ? View(s) : View(); }

// Folds only the ASCII letters A to Z; any other character has to match exactly. The length test
// first also keeps b[i] within range.
bool SameNoCase(View a, View b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
    if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
    if (x != y) return false;
  }
  return true;
}

// A whole text as a number ('.' as the decimal separator, whatever the
// locale); percent tells whether it ended in '%'.
bool ReadNumber(View text, double* out, bool* percent) {
  *percent = !text.empty() && text.back() == u'%';
  // The sign is cut off before parsing, so "50%" yields 50 with percent true, and a lone "%" is
  // left empty and fails below.
  if (*percent) text.remove_suffix(1);
  if (text.empty() || text.size() > 64) return false;
  std::string ascii;
  for (char16_t c : text) {
    // strtod alone would also take leading spaces, "inf", "nan" and hexadecimal, so only
    // characters of plain decimal or exponent notation get through.
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return false;
    ascii += char(c);
  }
  char* end = nullptr;
  *out = std::strtod(ascii.c_str(), &end);
  // The parse must reach the terminator: "1e" passes the character test, but strtod stops at the
  // "e" and the text is refused.
  return end && *end == 0;
}

// Leaves *out alone on failure, so callers keep their initial value. A leading '+' is not
// accepted.
bool ReadInteger(View text, int16_t* out) {
  // Six characters are enough for "-32768" and keep n at 999999 or less, so the 32-bit sum cannot
  // overflow before the range test.
  if (text.empty() || text.size() > 6) return false;
  size_t i = text[0] == u'-' ? 1 : 0;
  if (i == text.size()) return false;
  int32_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    n = n * 10 + (text[i] - u'0');
  }
  if (text[0] == u'-') n = -n;
  if (n < INT16_MIN || n > INT16_MAX) return false;
  *out = int16_t(n);
  return true;
}

// 25 gives 0.25. The zero test comes after narrowing to float, so a percentage too tiny for a
// float is replaced as well as an exact 0.
float Factor(double percent) {
  const float f = float(percent / 100.0);
  return f == 0 ? kSmallestFactor : f;
}

// "#%2x%2x%2x": '#' and three groups of up to two hex digits, each 0-255.
bool ReadHexColor(View text, uint16_t out[3]) {
  if (text.empty() || text[0] != u'#' || text.size() > 16) return false;
  const std::string ascii = STR_U16ToUtf8(text);
  unsigned r = 0, g = 0, b = 0;
  // All three groups must be read: "#f80" gives "f8" and "0" and nothing for the third, so it is
  // refused. out is written only after success, which ParseBackgroundColor relies on for its
  // zeroed colour.
  if (std::sscanf(ascii.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return false;
  out[0] = uint16_t(r), out[1] = uint16_t(g), out[2] = uint16_t(b);
  return true;
}

bool Inherit(View v) { return v == u"inherit"; }

// The node's state, made when missing; null when it cannot be.
AnimObjectState* Ensure(GrObjectHandle obj) {
  return obj && AnimEnsureObjectState(obj) ? AnimStateOf(obj) : nullptr;
}

using ColorSetter = bool (*)(AnimObjectState*, const uint16_t[3], float);

// Shared by the three colour properties, with set choosing which one. "#ff8000" stores 255, 128, 0
// with marker -1, and "40%" stores colour 0 with marker 0.4. A bare "40" has no percent sign and
// changes nothing, though the state has been made by then.
int SetColor(GrObjectHandle obj, const char16_t* value, ColorSetter set) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  const uint16_t none[3] = {0, 0, 0};
  uint16_t rgb[3];
  double n = 0;
  bool percent = false;
  if (Inherit(v)) set(s, none, 0);
  else if (ReadHexColor(v, rgb)) set(s, rgb, -1);
  else if (ReadNumber(v, &n, &percent) && percent) set(s, none, Factor(n));
  return kNoErr;
}

using SizeSetter = bool (*)(AnimObjectState*, float, float);

// Shared by text size and stroke weight. "12" stores 12 with marker -1. "150%" passes the size
// already in field back unchanged with marker 1.5, so a percentage does not wipe an earlier
// absolute size. Zero and negative numbers fail the n > 0 test and change nothing.
int SetSize(GrObjectHandle obj, const char16_t* value, SizeSetter set, float AnimObjectState::*field) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  double n = 0;
  bool percent = false;
  if (Inherit(v)) set(s, 0, 0);
  else if (ReadNumber(v, &n, &percent) && n > 0) set(s, percent ? s->*field : float(n), percent ? Factor(n) : -1);
  return kNoErr;
}

// Writes straight to the state through member pointers. field and marker must be the pair of the
// same property, since the value counts only while its marker is not 0.
int SetInteger(GrObjectHandle obj, const char16_t* value, int16_t AnimObjectState::*field,
               int16_t AnimObjectState::*marker) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  int16_t n = 0;
  if (Inherit(v)) {
    s->*field = 0;
    s->*marker = 0;
  } else if (ReadInteger(v, &n)) {
    s->*field = n;
    s->*marker = -1;
  }
  return kNoErr;
}

// Walk callback that also works as a direct call on one object. Objects without an information
// record are passed over.
bool ClearHighlight(GrObjectHandle obj, uint32_t, void*) {
  if (OBJ_Info(obj)) SetObjectHighlightFlags(obj, 0);
  return true;
}

// Hidden and locked layers and nested objects are included, so that clearing does not leave a
// highlight behind there.
constexpr int32_t kEveryObject = kWalkAll | kWalkHiddenLayers | kWalkLockedLayers | kWalkSubObjects;

void ShowRect(DocumentRecord* doc, WindowRef w, const FloatBounds& rect) {
  ViewPortHeader request{};
  request.size = kViewPortHeaderSize;
  request.rect = rect;
  LK_ApplyViewPort(doc, &request);
}

}  // namespace

int SetStyleTextSize(GrObjectHandle obj, const char16_t* value) {
  return SetSize(obj, value, AnimSetTextSize, &AnimObjectState::textSize);
}
int SetStyleStrokeWeight(GrObjectHandle obj, const char16_t* value) {
  return SetSize(obj, value, AnimSetStrokeWeight, &AnimObjectState::strokeWeight);
}
int SetStyleFillColor(GrObjectHandle obj, const char16_t* value) { return SetColor(obj, value, AnimSetFillColor); }
int SetStyleStrokeColor(GrObjectHandle obj, const char16_t* value) { return SetColor(obj, value, AnimSetStrokeColor); }
int SetStyleTextColor(GrObjectHandle obj, const char16_t* value) { return SetColor(obj, value, AnimSetTextColor); }

int SetStyleIntensity(GrObjectHandle obj, const char16_t* value) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  const uint16_t none[3] = {0, 0, 0};
  double n = 0;
  bool percent = false;
  // "30%" gives colors 0.3 and raster 0.7. At "100%" the raster share would be 0, and Factor turns
  // it into 0.00001 so that it still counts as set.
  float colors = 0, raster = 0;
  if (Inherit(v)) {
    colors = raster = 0;
  } else if (ReadNumber(v, &n, &percent) && percent) {
    colors = Factor(n);
    raster = Factor(100 - n);
  } else {
    // Returns before the four setters below, which would otherwise overwrite the stored values
    // with "not set".
    return kNoErr;
  }
  AnimSetFillColor(s, none, colors);
  AnimSetStrokeColor(s, none, colors);
  AnimSetTextColor(s, none, colors);
  AnimSetRasterIntensity(s, 0, raster);
  return kNoErr;
}

// Hands the stored raster value back and changes only the marker, whereas SetStyleIntensity writes
// 0 as the value. "30%" gives the marker 0.7.
int SetStyleRasterIntensity(GrObjectHandle obj, const char16_t* value) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  double n = 0;
  bool percent = false;
  if (Inherit(v)) AnimSetRasterIntensity(s, 0, 0);
  else if (ReadNumber(v, &n, &percent) && percent) AnimSetRasterIntensity(s, s->rasterIntensity, Factor(100 - n));
  return kNoErr;
}

int SetStyleStrokeType(GrObjectHandle obj, const char16_t* value) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  static constexpr const char16_t* kWords[] = {u"solid", u"dash", u"dot", u"dash-dot", u"dash-dot-dot"};
  int16_t type = 0;
  if (Inherit(v)) {
    s->strokeType = s->strokeTypeMarker = 0;
    return kNoErr;
  }
  // The stored type is the word's position plus one, so the order of kWords matters: "Dash-Dot"
  // matches index 3 and becomes 4. 0 means that no word matched.
  for (int i = 0; i < 5 && !type; ++i)
    if (SameNoCase(v, kWords[i])) type = int16_t(i + 1);
  // Only a text that is no known word is tried as an integer. A plain "0" is accepted here and
  // stored as type 0 with marker -1, which differs from not set.
  if (!type && !ReadInteger(v, &type)) return kNoErr;
  s->strokeType = type;
  s->strokeTypeMarker = -1;
  return kNoErr;
}

int SetStyleTextFont(GrObjectHandle obj, const char16_t* value) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  if (Inherit(v)) {
    AnimSetTextFont(s, 0, 0);
    return kNoErr;
  }
  // An empty or null name is not looked up in the font list.
  if (v.empty()) return kNoErr;
  const int32_t id = FNT_GetFontID(std::u16string(v).c_str());
  // The state holds a 16-bit id, so a larger one is dropped rather than wrapped to another font.
  // The marker is the second argument here, while the colour and size setters take it last.
  if (id >= 0 && id <= INT16_MAX) AnimSetTextFont(s, -1, int16_t(id));
  return kNoErr;
}

int SetStyleInteriorStyle(GrObjectHandle obj, const char16_t* value) {
  return SetInteger(obj, value, &AnimObjectState::interiorStyle, &AnimObjectState::interiorStyleMarker);
}
int SetStyleHatchIndex(GrObjectHandle obj, const char16_t* value) {
  return SetInteger(obj, value, &AnimObjectState::hatchIndex, &AnimObjectState::hatchIndexMarker);
}
int SetStylePatternIndex(GrObjectHandle obj, const char16_t* value) {
  return SetInteger(obj, value, &AnimObjectState::patternIndex, &AnimObjectState::patternIndexMarker);
}

// This property has no separate marker: -1 in the value itself means not set. The words are
// compared exactly, so "On" changes nothing, unlike the stroke type words.
int SetStyleEdgeVisibility(GrObjectHandle obj, const char16_t* value) {
  AnimObjectState* s = Ensure(obj);
  if (!s) return kErrMemory;
  const View v = Of(value);
  if (Inherit(v)) AnimSetEdgeVisibility(s, -1);
  else if (v == u"on") AnimSetEdgeVisibility(s, 1);
  else if (v == u"off") AnimSetEdgeVisibility(s, 0);
  return kNoErr;
}

bool ParseBackgroundColor(const char16_t* text, uint16_t out[3], float* marker) {
  // Both outputs are set before any parsing, so they are defined even when the result is false.
  // The percentage branch relies on the zeroed colour too.
  out[0] = out[1] = out[2] = 0;
  *marker = 0;
  const View v = Of(text);
  double n = 0;
  bool percent = false;
  if (ReadHexColor(v, out)) {
    *marker = -1;
    return true;
  }
  if (ReadNumber(v, &n, &percent) && percent) {
    *marker = Factor(n);
    return true;
  }
  return false;
}

namespace {

struct StyleEntry {
  const char16_t* name;
  int (*set)(GrObjectHandle, const char16_t*);
};

// Names are matched exactly, case included. A property added here can be set at once, but removing
// it also needs a branch in RemoveStyleProperty, which does not use this table.
constexpr StyleEntry kStyles[] = {
    {u"text-size", SetStyleTextSize},
    {u"fill-color", SetStyleFillColor},
    {u"intensity", SetStyleIntensity},
    {u"stroke-color", SetStyleStrokeColor},
    {u"stroke-weight", SetStyleStrokeWeight},
    {u"stroke-type", SetStyleStrokeType},
    {u"text-color", SetStyleTextColor},
    {u"text-font", SetStyleTextFont},
    {u"raster-intensity", SetStyleRasterIntensity},
    {u"interior-style", SetStyleInteriorStyle},
    {u"hatch-index", SetStyleHatchIndex},
    {u"pattern-index", SetStylePatternIndex},
    {u"edge-visibility", SetStyleEdgeVisibility},
};

}  // namespace

int SetStyleProperty(GrObjectHandle obj, const char16_t* property, const char16_t* value, bool picture) {
  const View p = Of(property);
  for (const StyleEntry& e : kStyles)
    if (p == e.name) return e.set(obj, value);
  if (p == u"fill-offset") return Ensure(obj) ? kNoErr : kErrMemory;
  if (picture && p == u"background-color") {
    AnimObjectState* s = Ensure(obj);
    if (!s) return kErrMemory;
    uint16_t rgb[3];
    float marker = 0;
    // The result is not needed: a text that is neither colour nor percentage comes back as colour
    // 0 with marker 0. "inherit" clears the background this way, without a branch of its own.
    ParseBackgroundColor(value, rgb, &marker);
    AnimSetBackgroundColor(s, rgb, marker);
  }
  return kNoErr;
}

int DomCompanionStyle(GrObjectHandle obj, const char16_t* property, const char16_t* value) {
  return SetStyleProperty(obj, property, value, Of(property) == u"background-color");
}

// Looks the state up instead of making one, so removing a property does not give an untouched
// object an animated state.
void RemoveStyleProperty(GrObjectHandle obj, const char16_t* property, bool picture) {
  AnimObjectState* s = AnimStateOf(obj);
  if (!s) return;  // nothing was ever set
  const View p = Of(property);
  const uint16_t none[3] = {0, 0, 0};
  // Each branch clears by storing marker 0. "intensity" goes through its own setter with
  // "inherit", which resets the three colours and the raster intensity together.
  if (p == u"text-size") AnimSetTextSize(s, 0, 0);
  else if (p == u"stroke-weight") AnimSetStrokeWeight(s, 0, 0);
  else if (p == u"fill-color") AnimSetFillColor(s, none, 0);
  else if (p == u"stroke-color") AnimSetStrokeColor(s, none, 0);
  else if (p == u"text-color") AnimSetTextColor(s, none, 0);
  else if (p == u"text-font") AnimSetTextFont(s, 0, 0);
  else if (p == u"raster-intensity") AnimSetRasterIntensity(s, 0, 0);
  else if (p == u"intensity") SetStyleIntensity(obj, u"inherit");
  else if (picture && p == u"background-color") AnimSetBackgroundColor(s, none, 0);
}

int DomSetStyleProperty(DocumentRecord* doc, const char16_t* id, const char16_t* property, const char16_t* value) {
  // Only a null value is refused; an empty one goes on to the property's own rule.
  if (Of(id).empty() || Of(property).empty() || !value) return kErrRefused;
  GrObjectHandle root = DomRoot(doc);
  if (!root) return kErrRefused;
  GrObjectHandle node = Of(id) == kDomRootId ? root : FindObjectByInfoId(root, id);
  // The picture flag is true only when the id resolved to the root, so "background-color" on any
  // other node is ignored.
  return node ? SetStyleProperty(node, property, value, node == root) : kNoErr;
}

int DomRemoveStyleProperty(DocumentRecord* doc, const char16_t* id, const char16_t* property) {
  if (Of(id).empty() || Of(property).empty()) return kErrRefused;
  GrObjectHandle root = DomRoot(doc);
  if (!root) return kErrRefused;
  GrObjectHandle first = GetDocFirstObject(doc);
  // The root id is tested first and needs no search. A document without a first object gives a
  // null node, which counts as unknown and is no error.
  GrObjectHandle node = Of(id) == kDomRootId ? root : first ? FindNextObjectByInfoId(first, id, nullptr) : nullptr;
  if (node) RemoveStyleProperty(node, property, node == root);
  return kNoErr;
}

// value comes before property here, the reverse of SetStyleProperty, and both have the same type,
// so the compiler will not notice a swap.
int DomSetPictureStyleProperty(DocumentRecord* doc, const char16_t* value, const char16_t* property) {
  if (Of(property).empty() || !value) return kErrRefused;
  GrObjectHandle root = DomRoot(doc);
  return root ? SetStyleProperty(root, property, value, true) : kErrRefused;
}

int DomRemovePictureStyleProperty(DocumentRecord* doc, const char16_t* property) {
  if (Of(property).empty()) return kErrRefused;
  GrObjectHandle root = DomRoot(doc);
  if (!root) return kErrRefused;
  RemoveStyleProperty(root, property, true);
  return kNoErr;
}

int DomGetPictureStyleProperty(DocumentRecord* doc, std::u16string* out, const char16_t* property) {
  if (!out || Of(property).empty()) return kErrRefused;
  // Cleared before the root is looked up, so a call refused for want of a root still leaves an
  // empty text.
  out->clear();
  GrObjectHandle root = DomRoot(doc);
  if (!root) return kErrRefused;
  const AnimObjectState* s = AnimStateOf(root);
  if (!s || Of(property) != u"background-color") return kNoErr;
  uint16_t rgb[3];
  const float marker = AnimGetBackgroundColor(s, rgb);
  // Starts zeroed, so with marker 0 neither branch writes and the result stays empty. Marker 0.5
  // is written as "50%".
  char text[32] = {};
  // The mask keeps each component to two digits, so the text is always seven characters.
  if (marker == -1) std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF);
  else if (marker > 0) std::snprintf(text, sizeof text, "%g%%", double(marker) * 100);
  for (const char* c = text; *c; ++c) out->push_back(char16_t(*c));
  return kNoErr;
}

int DomHighlight(const std::vector<std::u16string>& ids, const char16_t* behaviour, DocumentRecord* doc,
                 const char16_t* pictureId) {
  if (!pictureId || !behaviour) return kErrRefused;
  GrObjectHandle root = DomRoot(doc);
  if (!root) return kErrRefused;
  const View b = Of(behaviour);
  // Compared with the whole text, while the view below is chosen by what the text contains. "zoom"
  // alone only moves the view; a longer text containing "zoom" highlights the nodes and zooms as
  // well.
  const bool highlight = b != u"move" && b != u"zoom" && b != u"full";
  // Has to run before the loop over the ids, or it would wipe the highlights just set.
  if (highlight && (b == u"id(*,clearHighlight)" || b.find(u"new") != View::npos))
  {
    // The root is cleared on its own because the walk starts at its first child.
    ClearHighlight(root, 0, nullptr);
    WalkObjects(OBJ_FirstChild(root), ClearHighlight, kEveryObject, nullptr);
  }
  enum { kNone, kZoom, kFull, kMove } view = kNone;
  if (b.find(u"zoom") != View::npos) view = kZoom;
  else if (b.find(u"full") != View::npos) view = kFull;
  else if (b.find(u"move") != View::npos) view = kMove;

  FloatBounds united{};
  bool any = false;
  for (const std::u16string& id : ids) {
    GrObjectHandle node = id == kDomRootId ? root : FindObjectByInfoId(root, id.c_str());
    if (!node) continue;
    // Set before the rectangle is tested, so a node without a usable zoom rectangle is still
    // highlighted.
    if (highlight) SetObjectHighlightFlags(node, kHotspotHighlighted);
    FloatBounds r{};
    GetObjectZoomRect(&r, node);
    // Written as a negated test so that NaN bounds are skipped along with inverted ones. A
    // rectangle of zero width or height still counts.
    if (!(r.maxX >= r.minX && r.maxY >= r.minY)) continue;
    // The first rectangle replaces the zeroed start value. With x ranges 10 to 20 and 30 to 50 the
    // union is 10 to 50; starting from zeros it would be 0 to 50.
    if (!any) united = r;
    united = {std::min(united.minY, r.minY), std::min(united.minX, r.minX), std::max(united.maxY, r.maxY),
              std::max(united.maxX, r.maxX)};
    any = true;
  }
  // The view moves and the redraw go to the document's window.
  const WindowRef w = DOC_FindDocumentWindow(doc);
  FloatBounds target = united;
  bool show = any;
  // A full view does not depend on the ids: show is decided again from the drawing's own bounds,
  // so it works even when no node was found.
  if (view == kFull) {
    target = LK_WholeDrawing(doc);
    show = target.maxX >= target.minX && target.maxY >= target.minY;
  } else if (view == kMove && any) {
    target = LK_MoveViewTarget(doc, united);
  }
  // With unknown ids, an exact "zoom" or "move" does nothing here, while a highlighting text still
  // gets its redraw, since old highlights may have been cleared.
  if (view != kNone && show) ShowRect(doc, w, target);
  else if (highlight) {
    // The highlights changed without a view change: the window shows them.
    LK_GetLinkServices()->redraw(w, doc);
  }
  return kNoErr;
}

int DomSetView(DocumentRecord* doc, float x1, float y1, float x2, float y2) {
  if (!doc) return kErrRefused;
  // FloatBounds takes y before x in each corner, hence the swapped order. The corners are passed
  // on as given, without sorting.
  ShowRect(doc, DOC_FindDocumentWindow(doc), FloatBounds{y1, x1, y2, x2});
  return kNoErr;
}
