// felinks.cpp: the link module's operations installed behind the readers'
// seams (felinks.h).
#include "engine/frontend/felinks.h"

#include <cstring>
#include <string>

#include "base/qorassert.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/cgm/cgmplace.h"
#include "engine/cgm/cgmreader.h"
#include "engine/document/info/asvalues.h"
#include "engine/document/records/docseams.h"
#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/fetrack.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviewmethods.h"
#include "engine/document/model/objinfo.h"
#include "engine/links/views/hotspotdraw.h"
#include "engine/links/targets/hotspots.h"
#include "engine/links/targets/domnodes.h"
#include "engine/links/views/linkfollow.h"
#include "engine/links/targets/linktarget.h"
#include "engine/links/fragment/linktext.h"
#include "engine/links/views/objquery.h"
#include "engine/links/views/selection.h"
#include "engine/links/views/viewports.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/oswindows.h"

namespace {

using lk_text::Store;

int AddCgmViewPort(CgmReaderRecord* rec, const ViewContextRecord& record) {
  if (!rec || !rec->window) return kNoErr;  // a scan without a document keeps none
  ViewPortHeader h{};
  Store(h.name, kViewPortNameChars, record.name);
  Store(h.keyName, kViewPortNameChars, record.keyName);
  h.rect = record.rect;
  std::vector<ViewPortLayer> layers(record.layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    Store(layers[i].name, kViewPortNameChars, record.layers[i].name);
    layers[i].flags = uint32_t(record.layers[i].state);
  }
  h.layerCount = uint32_t(layers.size());
  return AddViewPort(CgmDocument(rec), &h, layers.data());
}

}  // namespace

int FE_EncodeViewPortLink(const char16_t* file, const char16_t* viewPort, Handle* out) {
  LinkTargetRecord r;
  InitOldLinkRecord(&r);
  r.kind = kLinkViewPort;
  Store(r.filePart, kLinkTextUnits, file);
  // The view port is named as links name it ("qorvp_" and its key name);
  // the record holds the key name alone.
  std::u16string_view name(viewPort);
  if (lk_text::StartsNoCase(name, kViewPortPrefix)) name.remove_prefix(6);
  Store(r.target, kLinkNameUnits, name);
  return EncodeLinkTarget(&r, out);
}

// The client area the document is shown at: the control's, from the last
// request that named the document, else the document window's own.
void FE_ShownSize(WindowRef window, int32_t* width, int32_t* height) {
  Rect r{};
  if (const EngRequestHeader* h = GetDocChannelHeader(window)) r = h->client;
  if (r.right - r.left <= 0 || r.bottom - r.top <= 0) Win_GetClientRect(&r, window);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

bool FE_FitShownView(WindowRef window, DocumentRecord* doc, const FloatBounds& rect, bool anchored) {
  QOR_ASSERT(doc == GetDocumentRecord(window));
  if (!doc) return false;
  int32_t w = 0, h = 0;
  FE_ShownSize(window, &w, &h);
  // Into what the tool bar leaves of the client area, as the first view.
  const Rect client{0, 0, h, w};
  const Rect area = FE_ShownFitArea(GetDocChannelHeader(window), client);
  if (!FE_FitViewToRect(&doc->prefs.window, area.right - area.left, area.bottom - area.top, rect, anchored))
    return false;
  WindowPrefs& prefs = doc->prefs.window;
  prefs.scrollX = float(prefs.scrollX - (area.left - client.left) / double(prefs.zoom));
  prefs.scrollY = float(prefs.scrollY + (area.top - client.top) / double(prefs.zoom));
  if (DOC_IsCurrentRecord(doc)) LoadDocViewGlobals(doc);
  PostDocRedraw(window, doc, true);
  return true;
}

void FE_RedrawLinked(WindowRef window, DocumentRecord* doc) { PostDocRedraw(window, doc, true); }

namespace {

// A click's feedback: the hotspot drawn filled (or as it was) and the view
// presented at once, since the flashes run before the event loop returns.
void ShowAtOnce(WindowRef window, GrObjectHandle obj, bool on) {
  Handle info = obj ? OBJ_Info(obj) : nullptr;
  const EngRequestHeader* header = GetDocChannelHeader(window);
  if (!info || !header) return;
  int32_t& flags = INFO_Header(info)->hotspotFlags;
  const int32_t saved = flags;
  if (on) flags |= kHotspotHighlightFilled;
  RedrawDocView(*header);
  flags = saved;
}

// A press on a hotspot is followed in the control's window that the
// document was last shown in, from the engine's shared input state: the
// button as the drags poll it, the pointer mapped through the document's
// view at that window's client area.
bool PressHeld() {
  Point ignored{};
  return FE_PollDrag(0, FE_Button::kLeft, &ignored);
}

bool PressPointer(WindowRef window, FloatPoint* out) {
  const EngRequestHeader* header = GetDocChannelHeader(window);
  DocumentRecord* doc = GetDocumentRecord(window);
  if (!header || !header->controlWindow || !doc) return false;
  Point p{};
  OS_GetMousePos(&p, header->controlWindow);
  *out = FE_DeviceToWorld(doc->prefs.window, header->client, p);
  return true;
}

}  // namespace

bool FE_FollowFragment(uint32_t docWindow, const char16_t* fragment) {
  if (!FE_IsLiveDocument(docWindow) || !fragment || !fragment[0]) return false;
  std::u16string link = u"#";
  link += fragment;
  LinkOutcome outcome = kLinkNothing;
  return FollowLinkTarget(GetDocumentRecord(docWindow), link.c_str(), &outcome, nullptr) == docWindow;
}

int FE_EncodeCgmLink(std::u16string_view destination, std::u16string_view behaviour, Handle* out) {
  *out = nullptr;
  const std::u16string text(destination.substr(0, kLinkTextUnits - 1));
  LinkTargetRecord r;
  ParseLinkTargetText(text.c_str(), &r);
  if (r.kind == kLinkNone) return kErrBadArg;
  if (r.kind == kLinkObject) r.behavior = LinkBehaviorFromLegacy(r.behavior);
  const std::u16string words(behaviour.substr(0, kLinkNameUnits - 1));
  if (r.targetWindow == kTargetReplace && !words.empty()) {
    r.targetWindow = ParseTargetWindow(words.c_str());
    if (r.targetWindow == kTargetFrame) Store(r.frameName, kLinkNameUnits, words);
  }
  return EncodeLinkTarget(&r, out);
}

const CgmApsSeam* FE_CgmApsSeam() {
  static constexpr CgmApsSeam kSeam = {FE_EncodeCgmLink, AddCgmViewPort};
  return &kSeam;
}

const LK_FeedbackServices* FE_LinkFeedback() {
  static constexpr LK_FeedbackServices kFeedback = {nullptr, PressHeld, PressPointer, ShowAtOnce};
  return &kFeedback;
}
