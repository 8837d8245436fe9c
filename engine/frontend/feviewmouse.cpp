// feviewmouse.cpp: the hover and the buttons other than the left press in
// the view window (feviewmouse.h).
#include "engine/frontend/feviewmouse.h"

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/ferotate.h"
#include "engine/frontend/feseams.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/frontend/feview.h"
#include "engine/frontend/feviews.h"
#include "engine/links/views/viewzoom.h"
#include "engine/animation/animplayer.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/oswindows.h"

namespace {

// The last hovered point, object and value: one set for the whole engine,
// as there is one pointer. A value of -1 is none.
Point gHoverPoint{INT32_MIN, INT32_MIN};
GrObjectHandle gHoverObject = nullptr;
int32_t gHoverValue = -1;

bool Inside(const Rect& r, Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Makes the document's view current for the call (the picker maps through
// it) and puts the front document back afterwards.
class FrontForCall {
 public:
  explicit FrontForCall(uint32_t docWindow)
      : front_(Win_FrontWindow(WIN_KIND_DOCUMENT)), doc_(docWindow) {
    LoadDocViewGlobals(GetDocumentRecord(docWindow));
  }
  ~FrontForCall() {
    if (front_ && front_ != doc_ && Win_WindowExists(front_)) LoadDocViewGlobals(GetDocumentRecord(front_));
  }
  FrontForCall(const FrontForCall&) = delete;
  FrontForCall& operator=(const FrontForCall&) = delete;

 private:
  WindowRef front_;
  uint32_t doc_;
};

// Reports the object under the point (its hit record): kHitObject, or
// `none` when there is nothing to report.
int32_t ReportUnder(const EngRequestHeader& h, DocumentRecord* doc, Point p, bool filtered, int32_t none) {
  GrObjectHandle obj = filtered ? FE_ObjectUnder(doc, h.client, p) : FE_ObjectUnder(doc, h.client, p, false);
  if (!obj) return none;
  FE_ReportObject(h, doc, obj, p);
  return int32_t(kHitObject);
}

// Whether the document's animations move objects now (transform or spatial
// steps running): a zoom then would centre on a point the motion leaves.
bool AnimationsMoving(const DocumentRecord* doc) {
  Handle player = doc ? doc->animationPlayer : nullptr;
  return player && (AnimPlayerOf(player)->flags & (kPlayerTransformsRun | kPlayerSpatialRun));
}

}  // namespace

void FE_ForgetHover() {
  gHoverPoint = Point{INT32_MIN, INT32_MIN};
  gHoverObject = nullptr;
  gHoverValue = -1;
}

int32_t FE_MouseHover(uint32_t docWindow, DocumentRecord* doc, Point p) {
  QOR_ASSERT(doc == FE_ResolveDocument(docWindow));
  const EngRequestHeader* stored = GetDocChannelHeader(docWindow);
  if (!(doc || FE_IsLiveDocument(docWindow)) || !stored) return kEngRequestNothing;
  EngRequestHeader h = *stored;
  int32_t value = 0;
  GrObjectHandle obj = nullptr;
  if (Inside(h.client, p)) {
    FrontForCall front(docWindow);
    const int32_t tool = ToolAtPoint(&h, p, h.client);
    if (tool != kToolNone) {
      value = int32_t(FE_ToolInfoOf(tool)->hitCode);
    } else if (p.x == gHoverPoint.x && p.y == gHoverPoint.y) {
      value = -1;
      gHoverValue = -1;
    } else if (FE_GetRedliningTools()->objectAt(docWindow, p)) {
      value = int32_t(kHitRedlining);
    } else if ((obj = FE_ObjectUnder(doc, h.client, p)) != nullptr) {
      value = int32_t(kHitObject);
    }
    gHoverPoint = p;
  }
  if (value == int32_t(kHitObject) && obj != gHoverObject) {
    // A new object: its record first, then the word that tells of it.
    FE_ReportObject(h, doc, obj, p);
    FE_NotifyControl(docWindow, EngNotifyMouseOver, value);
    gHoverObject = obj;
  } else if (value != gHoverValue) {
    if (value != int32_t(kHitObject)) {
      // Leaving everything tells the current tool in the status header.
      WriteStatusHeader(value == 0 ? h.stateWord : uint32_t(value), h);
      FE_NotifyControl(docWindow, EngNotifyMouseOver, value);
    }
    gHoverObject = nullptr;
  }
  gHoverValue = value;
  UpdateMagnifier(docWindow, doc, p);
  return value;
}

int32_t FE_LeftButtonUp(const EngRequestHeader& header, Point p, uint32_t modifiers) {
  if (!FE_IsLiveDocument(header.docWindow)) return kEngRequestNothing;
  return FE_LeftButtonUp(header, GetDocumentRecord(header.docWindow), p, modifiers);
}

int32_t FE_LeftButtonUp(const EngRequestHeader& header, DocumentRecord* doc, Point p, uint32_t modifiers) {
  int32_t value = -1;
  const uint32_t both = EVT_MOD_CTRL | EVT_MOD_ALT;
  if ((modifiers & both) == both) {
    // Ctrl+Alt: one zoom step centred on the point, unless animations run.
    const FloatPoint world = FE_DeviceToWorld(doc->prefs.window, header.client, p);
    if (!AnimationsMoving(doc) &&
        ZoomView(doc, kZoomModeStep,
                 (modifiers & EVT_MOD_SHIFT) ? kZoomCommandHalve : 0, &world, 0)) {
      // Centred in the control's client area, which the document window's
      // content rectangle need not match.
      LK_CentreViewOn(&doc->prefs.window, world, header.client.right - header.client.left,
                      header.client.bottom - header.client.top);
      LoadDocViewGlobals(doc);
      PostDocRedraw(header.docWindow, doc, true);
      FE_NotifyGlobalView(header.docWindow, doc, false);
    }
  } else {
    FrontForCall front(header.docWindow);
    value = ReportUnder(header, doc, p, false, -1);
  }
  FE_NotifyControl(header.docWindow, EngNotifyLeftButtonUp, value);
  return value;
}

int32_t FE_DoubleClick(const EngRequestHeader& header, Point p) {
  if (!FE_IsLiveDocument(header.docWindow)) return kEngRequestNothing;
  const int32_t value =
      FE_GetRedliningTools()->objectAt(header.docWindow, p) ? int32_t(kHitRedlining) : 0;
  FE_NotifyControl(header.docWindow, EngNotifyDoubleClick, value);
  return value;
}

int32_t FE_RightButtonDown(const EngRequestHeader& header, Point p) {
  // The press's one lookup of its window.
  DocumentRecord* doc = FE_ResolveDocument(header.docWindow);
  if (!doc && !FE_IsLiveDocument(header.docWindow)) return kEngRequestNothing;
  int32_t value = 0;
  {
    FrontForCall front(header.docWindow);
    value = ReportUnder(header, doc, p, true, 0);
  }
  FE_NotifyControl(header.docWindow, EngNotifyRightButtonDown, value);
  RotateInView(header.docWindow, doc, p, FE_Button::kRight);
  return value;
}

int32_t FE_RightButtonUp(const EngRequestHeader& header, Point p) {
  DocumentRecord* doc = FE_ResolveDocument(header.docWindow);
  if (!doc && !FE_IsLiveDocument(header.docWindow)) return kEngRequestNothing;
  int32_t value = -1;
  {
    FrontForCall front(header.docWindow);
    value = ReportUnder(header, doc, p, false, -1);
  }
  FE_NotifyControl(header.docWindow, EngNotifyRightButtonUp, value);
  return value;
}
