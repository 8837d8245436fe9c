// linkfollow.cpp: following links, zoom targets and view ports
// (linkfollow.h).
#include "engine/links/views/linkfollow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/fragment/linktext.h"
#include "engine/links/views/viewports.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"

namespace {

using namespace lk_text;


// Until an opener is set, a link to another file fails here and GoToLinkTarget returns 0 with the
// issuing window left open.
int NoOpen(const char16_t*, int32_t, WindowRef* out) {
  *out = 0;
  return kErrUnavailable;
}
bool NoFit(WindowRef, DocumentRecord*, const FloatBounds&, bool) { return false; }
void OwnClientSize(WindowRef window, int32_t* width, int32_t* height) {
  Rect r{};
  Win_GetClientRect(&r, window);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}
void NoRedraw(WindowRef, DocumentRecord*) {}
bool NoAnimation(DocumentRecord*, const char16_t*, const char16_t*, bool) { return false; }
void NoColor(GrObjectHandle, uint32_t) {}
bool NotAnchored() { return false; }

// Filled by position, in the order of the members of LK_LinkServices. Closing is the one default
// that does real work on a document window.
constexpr LK_LinkServices kDefaults{NoOpen,  NoFit,   OwnClientSize, NoRedraw, NoAnimation,
                                    CloseLiveDocumentWindow, NoColor, NotAnchored};
LK_LinkServices gServices = kDefaults;


// Zeroing also sets the layer count to 0, so LK_ApplyViewPort reads no layer entries behind a
// request that is a bare header.
void ClearRequest(ViewPortHeader* r) {
  std::memset(r, 0, sizeof *r);
  r->size = kViewPortHeaderSize;
}

// Equal edges pass, so a straight line or a single point is still a target. The inverted box that
// searches start from fails, which is how "nothing found" is told.
bool Valid(const FloatBounds& b) { return b.maxX >= b.minX && b.maxY >= b.minY; }

// Against an inverted starting box the first bounds are taken over as they are; later ones can
// only widen the result.
void Unite(FloatBounds* acc, const FloatBounds& b) {
  acc->minX = std::min(acc->minX, b.minX);
  acc->minY = std::min(acc->minY, b.minY);
  acc->maxX = std::max(acc->maxX, b.maxX);
  acc->maxY = std::max(acc->maxY, b.maxY);
}

GrObjectHandle FirstObject(DocumentRecord* doc) {
  GetDocRootObject(doc);  // sets the root's first child
  return GetDocFirstObject(doc);
}

}  // namespace

FloatBounds LK_WholeDrawing(DocumentRecord* doc) {
  WindowPrefs prefs{};
  if (doc) prefs = doc->prefs.window;
  // The objects keep their file's coordinates and the view is laid out
  // from the extent's corner (LayoutDocView): a metafile's page, extentX by
  // extentY, starts there, not at 0, 0.
  if (doc && doc->metafileDescription) {
    double x = 0, y = 0;
    // The rectangle is given as minY, minX, maxY, maxX. A corner at x 10, y 20 with an extent of
    // 200 by 100 gives 20, 10, 120, 210.
    DOC_ViewCorner(prefs, &x, &y);
    return FloatBounds{float(y), float(x), float(y + prefs.extentY), float(x + prefs.extentX)};
  }
  const FloatBounds3D& e = prefs.extent;
  // A stored extent is used only if it has width and height; its depth may be zero, as in a flat
  // drawing.
  if (e.maxX > e.minX && e.maxY > e.minY && e.maxZ >= e.minZ) return FloatBounds{e.minY, e.minX, e.maxY, e.maxX};
  FloatBounds3D box{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin,
                    kEmptyBoundsMin};
  // Last resort: the bounds are gathered from the visible objects, starting from an inverted box.
  // If it is still inverted afterwards, the Valid test in ComputeZoomTarget rejects it.
  GetObjectTreeBounds(&box, FirstObject(doc), kLayerFilterVisible);
  return FloatBounds{box.minY, box.minX, box.maxY, box.maxX};
}

FloatBounds LK_MoveViewTarget(const DocumentRecord* doc, const FloatBounds& target) {
  if (!doc) return target;
  const WindowPrefs& prefs = doc->prefs.window;
  int32_t w = 0, h = 0;
  gServices.clientSize(DOC_FindDocumentWindow(doc), &w, &h);
  // A target that does not fit the window at the present zoom is returned unchanged, so the
  // caller's fit brings it into view at another scale.
  if (!(prefs.zoom > 0) || w <= 0 || h <= 0 ||
      !((target.maxX - target.minX) * prefs.zoom < w && (target.maxY - target.minY) * prefs.zoom < h))
    return target;
  // The scale stays: the visible area moves so the target is at its centre.
  const double cx = (double(target.minX) + target.maxX) / 2, cy = (double(target.minY) + target.maxY) / 2;
  // Half the visible area in drawing units. For an 800 by 600 window at zoom 2 these are 200 and
  // 150; a target centred on x 50, y 25 then gives x from -150 to 250 and y from -125 to 175.
  const double hw = w / prefs.zoom / 2, hh = h / prefs.zoom / 2;
  return FloatBounds{float(cy - hh), float(cx - hw), float(cy + hh), float(cx + hw)};
}

namespace {

struct NameSearch {
  Text name;
  FloatBounds* target;
  int32_t count;
};

// Returns true even after a match, so the target grows to enclose every object that carries the
// name.
bool UniteNamed(GrObjectHandle obj, uint32_t, void* context) {
  auto* s = static_cast<NameSearch*>(context);
  Handle info = OBJ_Info(obj);
  if (!info) return true;
  char16_t name[kInfoTextMax + 1];
  GetObjectInfoName(name, info, kInfoTextMax);
  if (s->name == name) {
    FloatBounds b{};
    GetObjectZoomRect(&b, obj);
    // An object without a usable rectangle is left out, so it cannot spoil the union of the
    // others.
    if (Valid(b)) Unite(s->target, b);
    ++s->count;
  }
  return true;
}

bool ClearHighlightVisitor(GrObjectHandle obj, uint32_t, void*) {
  if (OBJ_Info(obj)) SetObjectHighlightFlags(obj, 0);
  return true;
}

struct HighlightSearch {
  Text id, name;
  uint32_t flags;
  int32_t count;
};

bool HighlightVisitor(GrObjectHandle obj, uint32_t, void* context) {
  auto* s = static_cast<HighlightSearch*>(context);
  Handle info = OBJ_Info(obj);
  if (!info) return true;
  char16_t text[kInfoTextMax + 1];
  bool hit = false;
  // The id decides when there is one, and the name is then not looked at. A star matches every
  // object that has information, even one with an empty id or name.
  if (!s->id.empty()) {
    GetObjectInfoId(text, info, kInfoTextMax);
    hit = s->id == u"*" || s->id == text;
  } else {
    GetObjectInfoName(text, info, kInfoTextMax);
    hit = s->name == u"*" || s->name == text;
  }
  if (hit) {
    SetObjectHighlightFlags(obj, s->flags);
    ++s->count;
  }
  return true;
}

// Hidden and locked layers are included, so a link can find or highlight an object that is not
// showing at the moment.
constexpr int32_t kEveryObject = kWalkAll | kWalkHiddenLayers | kWalkLockedLayers | kWalkSubObjects;

}  // namespace

const LK_LinkServices* LK_GetLinkServices() { return &gServices; }

void LK_SetLinkServices(const LK_LinkServices* s) {
  // Starts from the defaults each time, so a null member means the default and not the service set
  // before.
  gServices = kDefaults;
  if (!s) return;
#define TAKE(m) if (s->m) gServices.m = s->m
  TAKE(openFile); TAKE(fitView); TAKE(clientSize); TAKE(redraw); TAKE(startAnimation);
  TAKE(closeWindow); TAKE(highlightColor); TAKE(anchoredViews);
#undef TAKE
}

void SetObjectHighlightFlags(GrObjectHandle obj, uint32_t flags) {
  Handle info = obj ? OBJ_Info(obj) : nullptr;
  if (!info) return;
  int32_t& word = INFO_Header(info)->hotspotFlags;
  // Replaces only the highlight bits; the others in the word, such as those that mark a hotspot,
  // keep their values.
  word = (word & ~kHighlightFlagBits) | (int32_t(flags) & kHighlightFlagBits);
  gServices.highlightColor(obj, flags);
}

int32_t LK_ApplyHighlightFragment(DocumentRecord* doc, const char16_t* fragment) {
  if (!doc || !fragment) return 0;
  const WindowRef window = DOC_FindDocumentWindow(doc);
  UrlFragmentRecord f;
  InitLinkFragment(&f);
  ParseObjectPart(fragment, &f);
  // Without an id or a name there is nothing to look for, so earlier highlights stay and no redraw
  // is asked for.
  if (!f.objectId[0] && !f.objectName[0]) return 0;
  const uint32_t b = f.behavior;
  HighlightSearch s{f.objectId, f.objectName, 0, 0};
  // Clearing everything returns 1 whatever the number of objects, so the result here is not a
  // count.
  if (Text(f.objectId) == u"*" && (b & kBehaviorClearHighlight)) {
    WalkDocument(doc, ClearHighlightVisitor, kEveryObject, kAllTypesMask, nullptr);
    gServices.redraw(window, doc);
    return 1;
  }
  // Must run before the search below, or it would wipe the highlights that search sets.
  if (b & kBehaviorNewHighlight) WalkDocument(doc, ClearHighlightVisitor, kEveryObject, kAllTypesMask, nullptr);
  s.flags = (b & kBehaviorClearHighlight) ? 0 : 0x2;
  WalkDocument(doc, HighlightVisitor, kEveryObject, kAllTypesMask, &s);
  // Redraws even with no match, since the clearing walk may already have changed what is shown.
  gServices.redraw(window, doc);
  return s.count;
}

FloatBounds LK_WithObjectMargin(const FloatBounds& target) {
  // The longer side sets the margin on all four sides. A target of 200 by 20 gets the margin of a
  // 200 square, while a single point has a side of 0 and gets none.
  const double side = std::max(double(target.maxX) - target.minX, double(target.maxY) - target.minY);
  const float m = float(side * kObjectMarginShare);
  return FloatBounds{target.minY - m, target.minX - m, target.maxY + m, target.maxX + m};
}

bool ComputeZoomTarget(DocumentRecord* doc, ViewPortHeader* request, const char16_t* text, uint32_t mode,
                       bool* matched) {
  bool dummy = false;
  if (!matched) matched = &dummy;
  *matched = false;
  // Done before any return, so a request that fails is an empty header and not old contents.
  ClearRequest(request);
  const View t = Bounded(text, kLinkTextUnits - 1);
  if (t.empty()) return false;
  // The extent marker may stand anywhere in the text and in either case. A full view in the mode
  // has the same effect, whatever object the text names.
  if (FindNoCase(t, u"$EXTENT") == View::npos && (mode & kBehaviorViewBits) != kBehaviorFull) {
    FloatBounds target{kEmptyBoundsMin, kEmptyBoundsMin, -kEmptyBoundsMin, -kEmptyBoundsMin};
    const GrObjectHandle first = FirstObject(doc);
    View key = t;
    size_t at;
    if ((at = FindNoCase(t, u"$OBJ_")) != View::npos || (at = FindNoCase(t, u"$NAME_")) != View::npos) {
      // The position found is that of the dollar sign, so the next letter tells the prefixes
      // apart: "$OBJ_" is 5 long and "$NAME_" 6. Both "$OBJ_Door" and "$name_Door" give "Door".
      const size_t skip = t[at + 1] == u'O' || t[at + 1] == u'o' ? 5 : 6;
      key = t.substr(at + skip);
      NameSearch s{Text(key), &target, 0};
      WalkObjects(first, UniteNamed, kEveryObject, &s);
    } else if ((at = FindNoCase(t, u"$ID_")) != View::npos) {
      key = t.substr(at + 4);
      // Unlike the name search, this takes the first object with the id and looks no further.
      if (GrObjectHandle obj = FindNextObjectByInfoId(first, Text(key).c_str(), nullptr)) {
        FloatBounds b{};
        GetObjectZoomRect(&b, obj);
        if (Valid(b)) Unite(&target, b);
      }
    } else if ((at = FindNoCase(t, u"$_ELTID_")) != View::npos) {
      key = t.substr(at + 8);
      // Reading stops once the number passes 32 bits, so the 64-bit value cannot overflow.
      // "123abc" reads as 123.
      uint64_t n = 0;
      size_t i = 0;
      while (i < key.size() && key[i] >= u'0' && key[i] <= u'9' && n <= 0xFFFFFFFFu) n = n * 10 + (key[i++] - u'0');
      // At least one digit is required, and a number above 0x7FFFFFFF is dropped, since the cast
      // to a signed id would change it.
      if (i > 0 && n <= 0x7FFFFFFF)
        if (GrObjectHandle obj = FindObjectById(first, int32_t(n))) {
          FloatBounds b{};
          GetObjectZoomRect(&b, obj);
          if (Valid(b)) Unite(&target, b);
        }
    }
    if (Valid(target)) {
      // False means the view should stay where it is, although the object was found; a mode of 0
      // ends here too.
      if ((mode & ~kBehaviorHighlightBits & 0xFFFF) == 0) return false;  // only highlight bits
      if ((mode & kBehaviorViewBits) == kBehaviorMove)
        target = LK_MoveViewTarget(doc, target);
      else
        target = LK_WithObjectMargin(target);
      request->rect = target;
      return true;
    }
    // No object: the text is a view port's key name.
    const Text k(key);
    // The key has lost its prefix by now, so "$ID_Pump" with no such object looks for a view port
    // named "Pump".
    if (const ViewPortHeader* e = FindViewPortByKey(doc ? doc->viewPortList : nullptr, k.c_str())) {
      std::memcpy(request, e, sizeof *request);
      request->size = kViewPortHeaderSize;
      // Only the header was copied, so the count must be 0 or the reader would run past the
      // request. The caller uses the matched flag and the key name to find the full entry with its
      // layers.
      request->layerCount = 0;
      *matched = true;
      return true;
    }
    return false;
  }
  request->rect = LK_WholeDrawing(doc);
  return Valid(request->rect);
}

void LK_ApplyViewPort(DocumentRecord* doc, const ViewPortHeader* entry) {
  if (!doc || !entry) return;
  const WindowRef window = DOC_FindDocumentWindow(doc);
  ObjDocumentScope scope(doc);
  gServices.fitView(window, doc, entry->rect, gServices.anchoredViews());
  // The layer entries lie directly behind the header in memory, so an entry with a layer count
  // above 0 must be one from the list and not a copied header.
  const auto* layers =
      reinterpret_cast<const ViewPortLayer*>(reinterpret_cast<const uint8_t*>(entry) + kViewPortHeaderSize);
  bool changed = false;
  for (uint32_t i = 0; i < entry->layerCount; ++i) {
    char16_t name[kViewPortNameChars + 1] = {};
    // The buffer is one unit longer than the stored name and zeroed, so a name that fills its
    // field still ends in a terminator.
    std::memcpy(name, layers[i].name, sizeof layers[i].name);
    GrObjectHandle layer = FindLayerByName(GetDocFirstObject(doc), name);
    // A layer the view port remembers but the document no longer has is passed over; the rest are
    // still applied.
    if (!layer) continue;
    const uint32_t bits = layers[i].flags;
    ShowLayer((bits & kViewLayerVisible) ? 1 : 0, doc, layer);
    LockLayer((bits & kViewLayerLocked) ? 1 : 0, doc, layer);
    OBJ_Rec<GrLayerObject>(layer)->printable = (bits & kViewLayerPrintable) ? 1 : 0;
    SetLayerExportable(doc, (bits & kViewLayerExportable) ? 1 : 0, layer);
    // A layer whose first flag changes has its bounds worked out again.
    GrLayerObject* l = OBJ_Rec<GrLayerObject>(layer);
    const uint8_t first = (bits & kViewLayerFirstFlag) ? 1 : 0;
    if (l->reserved != first) {
      l->reserved = first;
      UpdateGroupBounds(layer);
    }
    if (bits & kViewLayerActive) SetActiveLayer(doc, layer);
    changed = true;
  }
  // One redraw after all layers, and none if no layer was found.
  if (changed) gServices.redraw(window, doc);
}

bool LK_SelectOpenDocument(const DocumentRecord* doc, const char16_t* path) {
  if (!doc || !path || !path[0]) return false;
  char16_t name[kFilePathChars] = {};
  GetDocFileName(doc, name);
  // Compares with this one document only, and exactly, so a path in different case counts as
  // another file.
  if (Text(name) != path) return false;
  Win_SelectWindow(DOC_FindDocumentWindow(doc));
  return true;
}

WindowRef GoToLinkTarget(int32_t picture, const char16_t* path, const char16_t* targetText, uint32_t mode,
                         DocumentRecord* issuingDoc) {
  // Opening may close the issuing document: past it, the issuing document
  // is known by its window alone.
  const WindowRef issuing = DOC_FindDocumentWindow(issuingDoc);
  WindowRef w = 0;
  // An issuing document without a window is treated as none, so a link with no path then goes
  // nowhere.
  DocumentRecord* doc = issuing ? issuingDoc : nullptr;
  if (!path || !path[0]) {
    if (!doc) return 0;
    w = issuing;
  } else if (picture < 2 && LK_SelectOpenDocument(doc, path)) {
    w = issuing;
  } else {
    WindowRef fresh = 0;
    // Opening may close or replace documents, the issuing one among them:
    // every record is looked up again afterwards.
    const int status = gServices.openFile(path, picture, &fresh);
    if (status != kNoErr) return 0;
    if (!fresh) {
      // Nothing to open: the issuing document is shown whole.
      doc = GetDocumentRecord(issuing);
      if (!doc) return 0;
      ViewPortHeader whole;
      // A full view ignores the mode the link asked for. The issuing window is returned and stays
      // open.
      if (ComputeZoomTarget(doc, &whole, u"$EXTENT", kBehaviorFull, nullptr)) LK_ApplyViewPort(doc, &whole);
      return issuing;
    }
    w = fresh;
    doc = GetDocumentRecord(w);
    ViewPortHeader whole;
    // A fresh document is first shown whole, so it has a sensible view even if the target below is
    // not found.
    if (ComputeZoomTarget(doc, &whole, u"$EXTENT", mode, nullptr)) LK_ApplyViewPort(doc, &whole);
  }
  // Showing a view port fits the view and sets layer states; it opens and
  // closes nothing, so the record stays the window's.
  Handle list = doc ? doc->viewPortList : nullptr;
  // The unaltered text is tried as a view port key first, so a view port wins over an object
  // search.
  if (const ViewPortHeader* e = FindViewPortByKey(list, targetText)) {
    LK_ApplyViewPort(doc, e);
  } else {
    ViewPortHeader request;
    bool matched = false;
    if (ComputeZoomTarget(doc, &request, targetText, mode, &matched)) {
      // The request holds only a header; the entry from the list brings the layer states as well.
      // "$ID_Pump" reaches the view port "Pump" this way, as the first lookup used the text with
      // its prefix.
      const ViewPortHeader* own = matched ? FindViewPortByKey(list, request.keyName) : nullptr;
      LK_ApplyViewPort(doc, own ? own : &request);
    }
  }
  QOR_ASSERT(doc == GetDocumentRecord(w));
  // The issuing window is only ever left when another was opened, after
  // which its record was not looked up: it may have closed meanwhile.
  if (issuing && w != issuing && GetDocumentRecord(issuing)) gServices.closeWindow(issuing);
  return w;
}

WindowRef FollowLinkTarget(DocumentRecord* doc, const char16_t* linkText, LinkOutcome* outcome, char16_t* handOn) {
  LinkOutcome dummy;
  if (!outcome) outcome = &dummy;
  *outcome = kLinkNothing;
  // Emptied before parsing, so the caller reads no old text unless the link is handed on.
  if (handOn) handOn[0] = 0;
  LinkTargetRecord r;
  ParseLinkTargetText(linkText, &r);
  if (r.kind == kLinkNone) return 0;
  // The file part is outside input: a URL is handed on only with an allowed
  // scheme, a file is opened only inside the allowed folders.
  char16_t path[kLinkTextUnits] = {};
  if (r.filePart[0]) {
    // A file URL is kept out of the scheme branch and goes through ResolveLinkFile like a plain
    // path.
    const bool fileUrl = FindNoCase(Bounded(r.filePart, 5), u"file:") == 0;
    if (HasUrlScheme(r.filePart) && !fileUrl) {
      if (!IsAllowedLinkUrl(r.filePart)) {
        *outcome = kLinkRefused;
        return 0;
      }
      if (handOn) {
        // The whole link goes on: the browser reads its fragment itself.
        const View all = Bounded(linkText, kLinkTextUnits - 1);
        const size_t cut = FindNoCase(all, u";T;");
        // Without the marker the cut is npos and the whole link is taken; with it, the marker and
        // what follows are left off.
        const View url = all.substr(0, cut);
        std::memcpy(handOn, url.data(), url.size() * sizeof(char16_t));
        // The text is bounded to kLinkTextUnits - 1, so the caller's buffer needs room for
        // kLinkTextUnits units.
        handOn[url.size()] = 0;
      }
      *outcome = kLinkHandOn;
      return 0;
    }
    char16_t docPath[kFilePathChars] = {};
    GetDocFileName(doc, docPath);
    // A file that cannot be resolved is reported as refused, which callers can tell from a link
    // that leads nowhere. Without a file part the path stays empty, and GoToLinkTarget reads that
    // as the issuing document.
    if (ResolveLinkFile(r.filePart, docPath, path) != kNoErr) {
      *outcome = kLinkRefused;
      return 0;
    }
  }
  WindowRef result = 0;
  switch (r.kind) {
    case kLinkCompanion: result = GoToLinkTarget(0, path, u"$EXTENT", 0, doc); break;
    // Here the behaviour value is passed as the picture number; from 2 up, GoToLinkTarget opens
    // the file even if the issuing document already shows it.
    case kLinkFile: result = GoToLinkTarget(int32_t(r.behavior), path, u"$EXTENT", 0, doc); break;
    case kLinkViewPort: result = GoToLinkTarget(0, path, r.target, kBehaviorZoom, doc); break;
    case kLinkObject: {
      const bool animation = (r.behavior & kBehaviorAnimation) != 0;
      const uint32_t b = LinkBehaviorFromLegacy(r.behavior);
      // An id is preferred to a name, and the prefix tells ComputeZoomTarget which search to run.
      Text zoom = r.target[0] ? u"$ID_" + Text(r.target) : u"$NAME_" + Text(r.objectName);
      if (zoom.size() > 255) zoom.resize(255);
      if (animation) {
        // ComputeZoomTarget turns an empty target away, so the document is brought up without
        // zooming to the object; the animation service is then given the object instead.
        WindowRef w = GoToLinkTarget(0, path, u"", 0, doc);
        if (w)
          gServices.startAnimation(GetDocumentRecord(w), r.target[0] ? r.target : r.objectName, r.animationArg, r.target[0] != 0);
        result = w;
        break;
      }
      // The highlight bits are removed, so a link that only highlights leaves a mode of 0 and the
      // view is not moved to the object. The highlight comes afterwards, because the target
      // document must be open first.
      result = GoToLinkTarget(0, path, zoom.c_str(), b & ~kBehaviorHighlightBits, doc);
      if (result && (b & kBehaviorHighlightBits)) {
        UrlFragmentRecord f;
        InitLinkFragment(&f);
        // The view bits go the other way: the fragment built here only highlights.
        f.behavior = b & ~kBehaviorViewBits;
        std::memcpy(f.objectId, r.target, sizeof f.objectId);
        std::memcpy(f.objectName, r.objectName, sizeof f.objectName);
        char16_t text[kLinkTextUnits];
        BuildLinkFragment(&f, text);
        // The builder may put a number sign in front, which is skipped to pass the bare object
        // part.
        const char16_t* part = text[0] == u'#' ? text + 1 : text;
        // The target may be another document than the issuing one.
        DocumentRecord* shown = GetDocumentRecord(result);
        // When new highlighting is the only highlight bit, everything is cleared by a call of its
        // own before the object is marked.
        if ((b & kBehaviorHighlightBits) == kBehaviorNewHighlight)
          LK_ApplyHighlightFragment(shown, u"id(*,clearHighlight)");
        LK_ApplyHighlightFragment(shown, part);
      }
      break;
    }
    default: break;
  }
  *outcome = result ? kLinkFollowed : kLinkNothing;
  return result;
}
