// feview.cpp: the view of a document in its control (feview.h).
#include "engine/frontend/feview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/qorassert.h"
#include "engine/document/model/document.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importrefs.h"
#include "engine/frontend/feanimation.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feviews.h"
#include "engine/frontend/fecopyview.h"
#include "engine/frontend/fedrawslices.h"
#include "engine/frontend/felinks.h"
#include "engine/frontend/femouse.h"
#include "engine/frontend/feobjects.h"
#include "engine/frontend/feviewmouse.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefmethod.h"
#include "engine/frontend/feprint.h"
#include "engine/frontend/feredtools.h"
#include "engine/frontend/ferotate.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/fetoolbar.h"
#include "engine/links/views/doc3dview.h"
#include "engine/links/fragment/linkfragment.h"
#include "engine/native/nativeread.h"
#include "engine/native/opendispatch.h"
#include "engine/render/helpers/renderhelpers.h"
#include "engine/render/painters/basicpainters.h"
#include "engine/render/passes/renderpasses.h"
#include "engine/render/services/renderservices.h"
#include "platform/gdi/pgdidc.h"
#include "platform/input/pinput.h"
#include "platform/gdi/pgdisurface.h"
#include "platform/window/pwdrop.h"
#include "platform/window/pwindow.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/gdi/opengl/ogl.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/port/gportdraw.h"
#include "qor_common/log/oslog.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

// The view window's class and its classic class and window styles.
constexpr char kViewWindowClass[] = "QorViewOGLWindowClass";
constexpr uint32_t kClassVRedraw = 0x0001, kClassHRedraw = 0x0002, kClassDblClks = 0x0008,
                   kClassNoClose = 0x0200;
constexpr uint32_t kExNoParentNotify = 0x00000004;
constexpr uint32_t kMouseActivate = 0x0021;

uint32_t gBackground = 0x00FFFFFF;
bool gInstalled = false;
Point gLastViewPoint{-32768, -32768};  // the last mouse point any view window saw

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

// The header's document, for the header-keyed entry forms only: code
// below them gets the record.
DocumentRecord* LiveDocument(const EngRequestHeader& header) { return FE_ResolveDocument(header.docWindow); }

// The view's world mapping: the document's scroll offsets and zoom for a
// client area of width x height; the visible world rectangle follows.
bool LoadViewMapping(const DocumentRecord* doc, int32_t width, int32_t height) {
  FloatBounds area{};
  if (!FE_VisibleArea(doc->prefs.window, width, height, &area)) return false;
  MAP_SetWorldToDevice(area.minX, area.maxY, double(doc->prefs.window.zoom));
  RND_SetVisibleArea(&area);
  return true;
}

// The data of a view window (its user-data slot): the document window and
// the control's window, and the port on its device context.
struct ViewWindowData {
  uint32_t docWindow;
  uint32_t controlWindow;
};

// Takes the document's OpenGL port down: its context, its state, and the
// view window's device context it was made on.
void DisposeGLPort(DocumentRecord* doc) {
  if (!doc || !doc->glPort) return;
  OGL_DisposePortContext(doc->glPort);
  OSG_DisposeDCPort(doc->glPort);
  doc->glPort = nullptr;
}

// A port on the control's window for drawing outside a request (whose
// temporary port would be current): made on the window's device context,
// when its pixels were handed over. Null otherwise.
GPort NewControlPort(uint32_t control, const Rect& r) {
  PG_DC* dc = PG_GetWindowDC(control);
  if (!dc) return nullptr;
  GPort port = nullptr;
  if (OSG_NewDCPort(&port, &r, dc) != kNoErr) {
    PG_ReleaseDC(dc);
    return nullptr;
  }
  // The port gives the window's context back when it goes.
  OSG_PortRecord(port)->releasesScreenDC = 1;
  return port;
}

// The control window's port of the request being served, or a temporary
// one (*made set) when drawing runs outside a request.
GPort ControlPort(const EngRequestHeader& header, bool* made) {
  *made = false;
  const uint32_t control = header.controlWindow;
  GPort current = OSG_GetCurrentPort();
  PG_Surface* pixels = PG_LookupWindowSurface(control, nullptr);
  if (GPortRecord* r = OSG_PortRecord(current); r && r->dc && pixels &&
      PG_DCSurface(r->dc) == pixels)
    return current;
  GPort port = NewControlPort(control, header.client);
  if (!port) return nullptr;
  OSG_SetPort(port);
  *made = true;
  return port;
}

void EndControlPort(GPort port, bool made) {
  if (!made) return;
  OSG_RestorePort(port);
  OSG_DisposeDCPort(port);
}

intptr_t ViewWindowProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp);

}  // namespace

// ---- the view window ---------------------------------------------------------------------

bool CheckViewWindowSize(const EngRequestHeader& header) { return CheckViewWindowSize(header, LiveDocument(header)); }

bool CheckViewWindowSize(const EngRequestHeader& header, DocumentRecord* doc) {
  if (!doc || !doc->viewWindow) return false;
  const Rect client = header.client;
  Rect portRect{};
  if (doc->glPort) OSG_GetPortRect(doc->glPort, &portRect);
  if (doc->glPort && Width(portRect) == Width(client) + 2 &&
      Height(portRect) == Height(client) + 2)
    return true;
  DisposeGLPort(doc);
  FE_DestroyViewWindow(doc->viewWindow, doc);
  doc->viewWindow = 0;
  return false;
}

void PlaceViewWindow(const EngRequestHeader& header, uint32_t view) {
  const Rect client = header.client;
  const bool visible = PG_LookupWindowSurface(header.controlWindow, nullptr);
  PW_SetWindowPos(view, 0, 0, 0, Width(client) + 2, Height(client) + 2,
                  PW_SWP_NOZORDER | PW_SWP_NOREDRAW | PW_SWP_NOACTIVATE |
                      (visible ? PW_SWP_SHOWWINDOW : PW_SWP_HIDEWINDOW));
}

uint32_t CreateViewWindow(const Rect& screen, uint32_t docWindow, DocumentRecord* doc, uint32_t control,
                          uint32_t style) {
  if (!doc) return 0;
  // A second registration simply fails.
  PW_ClassInfo info{kViewWindowClass, ViewWindowProc,
                    kClassNoClose | PCS_OWNDC | kClassDblClks | kClassHRedraw | kClassVRedraw,
                    nullptr};
  PW_RegisterClass(&info);
  PW_CreateInfo ci{};
  ci.className = kViewWindowClass;
  ci.exStyle = PWS_EX_ACCEPTFILES | kExNoParentNotify;
  ci.style = PWS_CHILD | PWS_CLIPSIBLINGS | PWS_CLIPCHILDREN | ((style & 1) ? PWS_BORDER : 0);
  ci.rect = Rect{0, 0, Height(screen), Width(screen)};
  ci.parent = control;
  const uint32_t view = PW_CreateWindow(&ci);
  if (!view) return 0;
  auto* data = new (std::nothrow) ViewWindowData{docWindow, control};
  if (!data) return view;  // a window without its data: no OpenGL render
  PW_SetUserData(view, reinterpret_cast<intptr_t>(data));
  PW_ShowWindow(view, true);
  // Dropped files are accepted unless the style word says otherwise.
  if (style & 2) PW_SetExStyle(view, PW_GetExStyle(view) & ~PWS_EX_ACCEPTFILES);
  PG_DC* dc = PG_GetWindowDC(view);
  const Rect whole{0, 0, Height(screen), Width(screen)};
  GPort port = nullptr;
  if (!dc || OSG_NewDCPort(&port, &whole, dc) != kNoErr) {
    PG_ReleaseDC(dc);
    FE_DestroyViewWindow(view, doc);  // no port, no render: the window would only be in the way
    return 0;
  }
  OSG_PortRecord(port)->releasesScreenDC = 1;  // the window's context goes with the port
  doc->glPort = port;
  doc->viewWindow = view;
  return view;
}

void DestroyViewWindow(uint32_t view) {
  if (!PW_IsWindow(view)) return;
  const auto* data = reinterpret_cast<const ViewWindowData*>(PW_GetUserData(view));
  FE_DestroyViewWindow(view, data ? FE_ResolveDocument(data->docWindow) : nullptr);
}

void FE_DestroyViewWindow(uint32_t view, DocumentRecord* doc) {
  if (!PW_IsWindow(view)) return;
  auto* data = reinterpret_cast<ViewWindowData*>(PW_SetUserData(view, 0));
  QOR_ASSERT(!data || doc == FE_ResolveDocument(data->docWindow));
  // The port is made on the window's context: it goes first.
  if (data && doc && doc->viewWindow == view) DisposeGLPort(doc);
  delete data;
  PW_DestroyWindow(view);
}

uint32_t GetOrCreateViewWindow(const EngRequestHeader& header) {
  return GetOrCreateViewWindow(header, LiveDocument(header));
}

uint32_t GetOrCreateViewWindow(const EngRequestHeader& header, DocumentRecord* doc) {
  const uint32_t control = header.controlWindow;
  // The control's window is shown (to this engine) once its pixels came.
  if (!PG_LookupWindowSurface(control, nullptr)) return 0;
  if (!doc) return 0;
  if (doc->viewWindow && CheckViewWindowSize(header, doc)) {
    PlaceViewWindow(header, doc->viewWindow);
    if (!PW_IsWindowVisible(doc->viewWindow)) PW_ShowWindow(doc->viewWindow, true);
    return doc->viewWindow;
  }
  const Rect client = header.client;
  if (Width(client) <= 0 || Height(client) <= 0) return 0;
  // The control's window, placed as its client rectangle says, must lie in
  // the work area vertically.
  const Rect work = PW_GetWorkArea();
  if (client.top >= work.bottom - 32 || client.bottom <= work.top) return 0;
  const Rect screen{client.top - 1, client.left - 1, client.bottom + 1, client.right + 1};
  CreateViewWindow(screen, header.docWindow, doc, control, header.viewStyle);
  return doc->glPort ? doc->viewWindow : 0;
}

void RenderViewWindow(const EngRequestHeader& header, FE_RenderOptions* options) {
  RenderViewWindow(header, LiveDocument(header), options);
}

namespace {

// The view window's render of the document, whole (no slice) or one slice.
int DrawViewWindow(const EngRequestHeader& header, DocumentRecord* doc, FE_RenderOptions* options,
                   RenderSlice* slice) {
  const uint32_t view = GetOrCreateViewWindow(header, doc);
  if (!view || !doc || !doc->glPort) return kErrBadHandle;
  const Rect client = header.client;
  if (!LoadViewMapping(doc, Width(client), Height(client))) {
    if (slice) RND_EndSlice(slice);
    return kNoErr;
  }
  GPort port = doc->glPort;
  OSG_SetPort(port);
  Rect portRect{};
  OSG_GetPortRect(port, &portRect);
  FE_BeforePaint(doc);
  RenderRecord rec;
  InitRenderRecord(&rec, doc, &portRect, options ? options->optionWord : 0);
  rec.animationPlayer = doc->animationPlayer;
  rec.view3D = DocShows3DView(doc);
  const float zoom = doc->prefs.window.zoom;
  rec.smallObjectSize =
      options && zoom > 0 ? float(options->detailFactor * 20 / zoom) : -1.0f;
  const int status = slice ? RND_RenderViewWindowSlice(&rec, port, slice) : RenderIntoViewWindowFrame(&rec, port);
  OSG_RestorePort(port);
  if (options && (rec.modeFlags & kRenderDetailReduced)) options->optionWord |= 0x80000;
  return status;
}

}  // namespace

void RenderViewWindow(const EngRequestHeader& header, DocumentRecord* doc, FE_RenderOptions* options) {
  // A draw in slices under way is overtaken: this frame shows the view as
  // it is now, and whoever waited for the other is answered with it.
  const bool pending = doc && FE_DrawPending(header.docWindow);
  const int status = DrawViewWindow(header, doc, options, nullptr);
  if (pending) FE_EndPendingDraw(header.docWindow, status == kNoErr ? kEngRequestDone : kEngRequestNothing);
}

int FE_RenderViewWindowSlice(const EngRequestHeader& header, RenderSlice* slice) {
  return DrawViewWindow(header, LiveDocument(header), nullptr, slice);
}

namespace {

// The view in full into the current port over the rectangle, as the cache
// and every picture of the whole view take it: no detail reduction.
int RenderWholeView(DocumentRecord* doc, uint32_t docWindow, GPort port, const Rect& rect) {
  FE_BeforePaint(doc);
  RenderRecord rec;
  InitRenderRecord(&rec, doc, &rect, 0);
  rec.animationPlayer = doc->animationPlayer;
  rec.smallObjectSize = -1;
  return RenderView(&rec, port);
}

}  // namespace

int RenderViewToPort(GPort port, const EngRequestHeader& header) {
  return RenderViewToPort(port, header, LiveDocument(header));
}

int RenderViewToPort(GPort port, const EngRequestHeader& header, DocumentRecord* doc) {
  if (!doc || !port) return kEngRequestNothing;
  Rect r{};
  OSG_GetPortRect(port, &r);
  const Rect all{0, 0, Height(r), Width(r)};
  OSG_SetPort(port);
  int status = kErrBadArg;
  if (LoadViewMapping(doc, Width(r), Height(r))) {
    const bool smoothing = SmoothingEnabled;
    SmoothingEnabled = false;
    status = RenderWholeView(doc, header.docWindow, port, all);
    SmoothingEnabled = smoothing;
  }
  OSG_RestorePort(port);
  return status == kNoErr ? kEngRequestDone : kEngRequestNothing;
}

// ---- the view cache and presenting --------------------------------------------------------

GPort NewViewCacheImage(const Rect& device, DocumentRecord* doc) {
  if (!doc || Width(device) <= 0 || Height(device) <= 0) return nullptr;
  const Rect bounds{0, 0, Height(device), Width(device)};
  GPort port = nullptr;
  if (OSG_NewOffscreenPort(&port, &bounds, 50) != kNoErr) return nullptr;
  doc->viewCacheImage = port;
  return port;
}

namespace {

// RenderViewCache for the document with its content as
// ClassifyDocumentContent answered for this request: a redraw asks once,
// not once per step. Given an ask, the draw may go on in slices after the
// call (kFE_DrawGoesOn); without, a draw under way is made whole now.
int RenderViewCacheOf(const EngRequestHeader& header, DocumentRecord* doc, uint32_t content,
                      const FE_DrawAsk* ask = nullptr) {
  const uint32_t docWindow = header.docWindow;
  if (UsesOpenGL(content)) return 0;
  const bool pending = FE_DrawPending(docWindow);
  if (header.suspendDrawing != 0) {
    if (pending) FE_EndPendingDraw(docWindow, kEngRequestNothing);
    if (doc->viewCacheImage) OSG_DisposePort(doc->viewCacheImage);
    doc->viewCacheImage = nullptr;
    doc->cacheValid = 0;
    return 0;
  }
  if (!pending && doc->cacheValid && doc->viewCacheImage) return 0;
  const Rect client = header.client;
  GPort image = doc->viewCacheImage;
  Rect have{};
  if (image) OSG_GetPortRect(image, &have);
  if (!image || Width(have) != Width(client) || Height(have) != Height(client)) {
    if (image) OSG_DisposePort(image);
    doc->viewCacheImage = nullptr;
    image = NewViewCacheImage(client, doc);
    if (!image) {
      if (pending) FE_EndPendingDraw(docWindow, kEngRequestNothing);
      return kEngRequestNothing;
    }
  }
  if (ask) return FE_DrawViewCacheInSlices(header, *ask);
  const int status = FE_RenderViewCacheSlice(header, nullptr);
  doc->cacheValid = status == kNoErr;
  if (pending) FE_EndPendingDraw(docWindow, status == kNoErr ? kEngRequestDone : kEngRequestNothing);
  return status == kNoErr ? kEngRequestDone : kEngRequestNothing;
}

// What a redraw of the view asks of a draw that goes on in slices.
constexpr FE_DrawAsk kRedrawAsk{true, true, false};      // shown, its request answered then
constexpr FE_DrawAsk kPaintAsk{true, false, false};      // the loop's paint: shown
constexpr FE_DrawAsk kViewUpdateAsk{false, true, true};  // answered with the draw's result

int PresentDocViewAsked(const EngRequestHeader& header, DocumentRecord* doc, uint32_t contentFlags, bool openGL,
                        const FE_DrawAsk* ask);

}  // namespace

int FE_RenderViewCacheSlice(const EngRequestHeader& header, RenderSlice* slice) {
  DocumentRecord* doc = LiveDocument(header);
  if (!doc || !doc->viewCacheImage) return kErrBadHandle;
  const uint32_t docWindow = header.docWindow;
  const Rect client = header.client;
  GPort image = doc->viewCacheImage;
  const Rect clip{0, 0, Height(client), Width(client)};
  OSG_SetPort(image);
  int status = kNoErr;
  if (!LoadViewMapping(doc, Width(client), Height(client))) {
    // No view to show (an empty drawing): the background.
    const PortRGB back{int16_t(gBackground & 0xFF), int16_t((gBackground >> 8) & 0xFF),
                       int16_t((gBackground >> 16) & 0xFF)};
    OSG_RGBBackColor(&back);
    OSG_EraseRect(&clip);
    if (slice) RND_EndSlice(slice);
  } else if (!slice) {
    status = RenderWholeView(doc, docWindow, image, clip);
  } else {
    FE_BeforePaint(doc);
    RenderRecord rec;
    InitRenderRecord(&rec, doc, &clip, 0);
    rec.animationPlayer = doc->animationPlayer;
    rec.smallObjectSize = -1;
    status = RND_RenderViewSlice(&rec, image, slice);
  }
  OSG_RestorePort(image);
  return status;
}

int RenderViewCache(const EngRequestHeader& header) { return RenderViewCache(header, LiveDocument(header)); }

int RenderViewCache(const EngRequestHeader& header, DocumentRecord* doc) {
  if (!doc) return 0;
  return RenderViewCacheOf(header, doc, ClassifyDocumentContent(doc));
}

int PresentDocView(const EngRequestHeader& header, uint32_t contentFlags, bool openGL) {
  return PresentDocView(header, LiveDocument(header), contentFlags, openGL);
}

int PresentDocView(const EngRequestHeader& header, DocumentRecord* doc, uint32_t contentFlags, bool openGL) {
  return PresentDocViewAsked(header, doc, contentFlags, openGL, nullptr);
}

namespace {

// PresentDocView; given an ask, the view window's frame is drawn in slices
// (fedrawslices.h): kFE_DrawGoesOn when the draw goes on after the call.
int PresentDocViewAsked(const EngRequestHeader& header, DocumentRecord* doc, uint32_t contentFlags, bool openGL,
                        const FE_DrawAsk* ask) {
  int result = 1;
  bool made = false;
  GPort port = ControlPort(header, &made);
  if (!port) return 0;
  const Rect client = header.client;
  if (!doc) {
    PaintEmptyView(header);
  } else if (openGL) {
    if (header.suspendDrawing == 0) {
      // The frame draws the tool bar's picture over the view.
      EngRequestHeader bar = header;
      UpdateToolbarImage(&bar, doc);
      if (ask) {
        const int drawn = FE_DrawViewWindowInSlices(header, *ask);
        if (drawn < 0) result = -1;
        if (drawn == kFE_DrawGoesOn) result = kFE_DrawGoesOn;
      } else {
        RenderViewWindow(header, doc, nullptr);
      }
    }
  } else {
    (void)contentFlags;
    if (doc->viewWindow) PW_ShowWindow(doc->viewWindow, false);
    if (client.top || client.left || client.bottom || client.right) {
      if (doc->viewCacheImage) {
        GRegion saved = OSG_GetClip();
        OSG_ClipRect(&client);
        const Rect from{0, 0, Height(client), Width(client)};
        OSG_CopyBits(&from, port, doc->viewCacheImage, &client, 0);
        OSG_SetClip(saved);
      }
      // The tool bar over the picture.
      EngRequestHeader bar = header;
      if (UpdateToolbarImage(&bar, doc) == kNoErr) CopyToolbarImage(client, &bar, doc, port);
    }
  }
  EndControlPort(port, made);
  return result;
}

}  // namespace

namespace {

// Whether the import under way is a control's open, which its control may
// cancel. A document handed over on a second start's command line is not:
// that start gives up waiting after a few seconds, and its leaving must not
// end the open.
bool gControlOpening = false;


// Splits a link text whose file part names a drawing at its first '#' (the
// text keeps the file part; ";T;" and the target behind it go). False when
// the text has no fragment: a path or a web page's URL stays whole.
bool LinkTextFragment(char16_t* text, std::u16string* fragment) {
  std::u16string t(text);
  UrlFragmentRecord rec;
  const size_t target = [&t] {
    for (size_t i = 0; i + 3 <= t.size(); ++i)
      if (t[i] == u';' && (t[i + 1] == u'T' || t[i + 1] == u't') && t[i + 2] == u';') return i;
    return std::u16string::npos;
  }();
  if (target != std::u16string::npos) t.resize(target);
  const size_t hash = t.find(u'#');
  if (hash == std::u16string::npos || !ParseUrlAndFragment(t.c_str(), &rec)) return false;
  *fragment = t.substr(hash + 1);
  text[hash] = 0;
  return !fragment->empty();
}

int32_t OpenLinkFromControl(FE_MethodCall* call) {
  char16_t path[kEngFieldUnits + 1] = {};
  ENG_GetText(call->block + kEngFieldR, kEngFieldUnits, path);
  if (path[0] == 0) return kEngMethodNothing;
  // A link text: the file, then '#' and a fragment that names what to show
  // in it (a fragment alone stays in the control's document).
  std::u16string fragment;
  if (LinkTextFragment(path, &fragment)) {
    if (path[0] == 0) {
      const uint32_t docWindow = call->header.docWindow;
      if (!call->doc) return kEngMethodNothing;
      FE_BusyScope busy;
      StoreDocChannelHeader(docWindow, call->doc, call->header);
      FE_FollowFragment(docWindow, fragment.c_str());
      // Following a link may replace the document: the call's record is
      // resolved again before it is drawn.
      FE_SetCallDocument(call, docWindow);
      RedrawDocView(call->header, call->doc);
      WriteReplyBlock(call);
      return kEngMethodDone;
    }
  }
  const char16_t* p = path;
  if (std::char_traits<char16_t>::compare(p, u"file://", 7) == 0) p += 7;
  WindowRef opened = 0;
  {
    FE_BusyScope busy;
    // The files the document names are read as its control's rule allows.
    ImportRefScope refs(IMP_ControlRefPolicy(call->header.controlWindow));
    FileRecord file{};
    OS_InitFileRecord(p, &file);
    gControlOpening = true;
    const int status = OpenFileIntoView(&file, &opened);
    gControlOpening = false;
    if (status != kNoErr) {
      // The limit an import met says more than its status.
      const std::u16string limit = IMP_LastFailure();
      OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                  u"QorEngine, open of %s failed, status %d%s%s\r\n", p, status,
                  limit.empty() ? u"" : u": ", limit.c_str());
      // What is wrong with the file, in the words every tool uses, goes
      // back in field C of the reply, for the host to tell its user.
      const std::u16string reason =
          limit.empty() ? STR_Utf8ToU16(OS_ReadFailureReason(OS_PathToUtf8(p).c_str(), status)) : limit;
      ENG_PutText(call->block + kEngFieldC, kEngFieldUnits, reason.c_str());
    }
    // The call now serves the document it opened (or none).
    FE_SetCallDocument(call, opened);
    bool uncompressed = false;
    if (const int64_t cut = opened ? OS_LastCutShort(&uncompressed) : -1; cut >= 0) {
      // A file cut short opens with what came before the cut; field C says
      // so, for the host to show beside the drawing.
      const std::u16string note = STR_Utf8ToU16(OS_CutShortAt(cut, uncompressed) + ": only what came before it is shown");
      ENG_PutText(call->block + kEngFieldC, kEngFieldUnits, note.c_str());
    }
    if (opened) {
      // The document is shown as set up, but an object the set-up could
      // not finish (an id, a turn refused memory) is told in the log, as
      // is a drawing whose bounds could not be measured for the view (the
      // view then keeps its preferences).
      if (const int setUp = SetUpDocumentView(call->doc, call->header.rotation)) {
        OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                    u"QorEngine, set-up of %s incomplete, status %d\r\n", p, setUp);
      }
      if (const int laidOut = LayoutDocView(opened, call->doc, call->header.client, true, &call->header)) {
        OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                    u"QorEngine, view of %s not fitted, status %d\r\n", p, laidOut);
      }
      StoreDocChannelHeader(opened, call->doc, call->header);
      if (!fragment.empty()) {
        FE_FollowFragment(opened, fragment.c_str());
        FE_SetCallDocument(call, opened);
      }
      RedrawDocView(call->header, call->doc);
    }
  }
  WriteReplyBlock(call);
  return opened ? kEngMethodDone : kEngMethodNothing;
}

// Method 1: the control's size changed; the header carries the new client
// rectangle (the control handed the resized surface over first). The size
// the view had is the document window's client size.
int32_t UpdateViewFromControl(FE_MethodCall* call) {
  const EngRequestHeader& header = call->header;
  const uint32_t docWindow = header.docWindow;
  if (!call->doc && !FE_IsLiveDocument(docWindow)) {
    PaintEmptyView(header);
    return kEngMethodNothing;
  }
  Rect old{};
  Win_GetClientRect(&old, docWindow);
  const Rect now = header.client;
  // Byte 38 of the header, set by default, asks for the drawing to be refit.
  if (DocumentRecord* d = call->doc)
    FE_RefitView(&d->prefs.window, old.right - old.left, old.bottom - old.top,
                 now.right - now.left, now.bottom - now.top, header.toolbarByte != 0);
  SizeViewToControl(docWindow, now);
  StoreDocChannelHeader(docWindow, call->doc, header);
  RedrawDocView(header, call->doc);
  return kEngMethodDone;
}

// Method 52, before each open: field C says which files of this machine
// the control's documents may name (importrefs.h), field A the folder for
// the rule that confines them to one.
int32_t SetScriptedOpen(FE_MethodCall* call) {
  IMP_SetControlRefPolicy(call->header.controlWindow, ENG_GetI32(call->block + kEngFieldC),
                          FE_CallText(call, kEngFieldA));
  return kEngMethodDone;
}


// Request 0xF001: a document's redraw is posted (its cache kept); without a
// document the empty view is painted over the header's rectangle.
int32_t Refresh(const FE_Request& request) {
  const uint32_t doc = request.header.docWindow;
  if (FE_RequestLive(request))
    PostDocRedraw(doc, request.doc, false);
  else if (doc == 0)
    PaintEmptyView(request.header);
  return 0;
}

// Request 0xF005: the cache marked invalid and rendered again.
int32_t ViewUpdate(const FE_Request& request) {
  DocumentRecord* doc = request.doc;
  if (!doc) return kEngRequestNothing;
  doc->cacheValid = 0;
  const int drawn =
      RenderViewCacheOf(request.header, doc, ClassifyDocumentContent(doc), &kViewUpdateAsk);
  // A draw that goes on answers with its own result when it is complete.
  return drawn == kFE_DrawGoesOn ? 1 : drawn;
}

// The mouse goes to the tools (femouse.h, feviewmouse.h, ferotate.h);
// painting asks for a redraw, a click takes the focus, and dropped files go
// on to the control's window; the Delete key deletes the selected mark-up.
// The view window lies at the control's client origin: its points are the
// control's.
intptr_t ViewWindowProc(PW_Window w, uint32_t msg, uintptr_t wp, intptr_t lp) {
  const auto* data = reinterpret_cast<const ViewWindowData*>(PW_GetUserData(w));
  if (!data) return PW_DefWindowProc(w, msg, wp, lp);
  const Point p{PW_LoWordSigned(lp), PW_HiWordSigned(lp)};
  const EngRequestHeader* stored = GetDocChannelHeader(data->docWindow);
  // The view window's messages enter here: its document resolved once.
  DocumentRecord* doc = FE_ResolveDocument(data->docWindow);
  switch (msg) {
    case PWM_PAINT: {
      Rect update{};
      if (PW_BeginPaint(w, &update) && Width(update) > 0 && Height(update) > 0)
        PostDocRedraw(data->docWindow, doc, false);
      PW_EndPaint(w);
      return 0;
    }
    case kMouseActivate:
      PW_SetFocus(w);
      break;
    case PWM_LBUTTONDOWN:
      LeftButtonDownInView(data->docWindow, doc, p, OS_GetModifiers());
      return 0;
    case PWM_MOUSEMOVE:
      // Only a new point counts: the hover tells what lies there.
      if (p.x == gLastViewPoint.x && p.y == gLastViewPoint.y) break;
      FE_MouseHover(data->docWindow, doc, p);
      gLastViewPoint = p;
      return 0;
    case PWM_LBUTTONUP:
      if (stored) FE_LeftButtonUp(*stored, p, OS_GetModifiers());
      return 0;
    case PWM_LBUTTONDBLCLK:
      if (stored) FE_DoubleClick(*stored, p);
      return 0;
    case PWM_RBUTTONDOWN:
      if (stored) FE_RightButtonDown(*stored, p);
      return 0;
    case PWM_RBUTTONUP:
      if (stored) FE_RightButtonUp(*stored, p);
      return 0;
    case PWM_MBUTTONDOWN:
      ResetRotation(data->docWindow, doc);
      return 0;
    case PWM_KEYDOWN:
      // Delete takes the selected mark-up, as the control's Delete request.
      if (wp == uintptr_t(PVK_DELETE)) DeleteSelectedRedlining(data->docWindow, doc);
      break;
    case PWM_DROPFILES: {
      // The control takes the drop. A drop is a number of this process
      // only: when the control's window is another process's (as it is
      // outside tests) or the post fails, nobody here would release it.
      const bool here = PW_IsWindow(data->controlWindow);
      if (!PW_PostMessage(data->controlWindow, PWM_DROPFILES, wp, 0) || !here) PW_DragFinish(wp);
      return 0;
    }
    default:
      break;
  }
  return PW_DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void FE_SetViewBackground(uint32_t color) { gBackground = color & 0x00FFFFFF; }
uint32_t FE_ViewBackground() { return gBackground; }

GPort FE_OpenControlPort(const EngRequestHeader& header, bool* made) {
  return ControlPort(header, made);
}
void FE_CloseControlPort(GPort port, bool made) { EndControlPort(port, made); }

void PaintEmptyView(const EngRequestHeader& header) {
  bool made = false;
  GPort port = ControlPort(header, &made);
  if (!port) return;
  PortRGB saved{};
  OSG_GetBackColor(&saved);
  const PortRGB back{int16_t(gBackground & 0xFF), int16_t((gBackground >> 8) & 0xFF),
                     int16_t((gBackground >> 16) & 0xFF)};
  OSG_RGBBackColor(&back);
  const Rect r = header.client;
  OSG_EraseRect(&r);
  OSG_RGBBackColor(&saved);
  EndControlPort(port, made);
}

int RedrawDocView(const EngRequestHeader& header) {
  if (header.suspendDrawing != 0) return 0;
  return RedrawDocView(header, LiveDocument(header));
}

int RedrawDocView(const EngRequestHeader& header, DocumentRecord* doc) {
  // A script is changing several properties in a row: the control redraws
  // when its batch ends.
  if (header.suspendDrawing != 0) return 0;
  uint32_t content = 0;
  bool openGL = false;
  if (doc) {
    doc->cacheValid = 0;
    content = ClassifyDocumentContent(doc);
    openGL = UsesOpenGL(content);
    if (!openGL) {
      const int drawn = RenderViewCacheOf(header, doc, content, &kRedrawAsk);
      if (drawn < 0) return kEngRequestNothing;
      // Shown when the draw is complete.
      if (drawn == kFE_DrawGoesOn) return kEngRequestDone;
    }
  }
  // The view window's frame is shown when its draw is complete.
  const int presented = PresentDocViewAsked(header, doc, content, openGL, openGL ? &kRedrawAsk : nullptr);
  return presented == kFE_DrawGoesOn ? 1 : presented;
}

bool PaintDocIntoControl(EventRecord* event) {
  const uint32_t docWindow = event ? static_cast<uint32_t>(event->message) : 0;
  // The paint event's one lookup of its document.
  DocumentRecord* doc = FE_ResolveDocument(docWindow);
  const EngRequestHeader* stored = doc ? GetDocChannelHeader(docWindow) : nullptr;
  // A window no control shows (one the command line opened) is drawn by
  // its own owner.
  if (!stored || !stored->controlWindow) return false;
  EngRequestHeader header = *stored;
  // The redraw was asked for after the request that posted it ended: a
  // batch that suspended drawing then has ended too.
  header.suspendDrawing = 0;
  const uint32_t content = ClassifyDocumentContent(doc);
  const bool openGL = UsesOpenGL(content);
  // The cache is kept unless whoever posted the redraw marked it invalid.
  if (!openGL) {
    const int drawn = RenderViewCacheOf(header, doc, content, &kPaintAsk);
    if (drawn < 0 || drawn == kFE_DrawGoesOn) return true;
  }
  PresentDocViewAsked(header, doc, content, openGL, openGL ? &kPaintAsk : nullptr);
  return true;
}

void FE_PaintDocNow(WindowRef docWindow) {
  EventRecord e = EVT_MakeEvent(EVT_UPDATE);
  e.message = docWindow;
  if (!PaintDocIntoControl(&e)) OS_PostEvent(&e, docWindow);
}

int DrawDocumentWindow(WindowRef docWindow) {
  DocumentRecord* doc = FE_ResolveDocument(docWindow);
  if (!doc) return 0;
  Rect client{};
  Win_GetClientRect(&client, docWindow);
  const int32_t w = Width(client), h = Height(client);
  if (w <= 0 || h <= 0) return 0;
  // The view cache is made and drawn as for a control, from a request
  // header that names the document window and its client size.
  EngRequestHeader header = ENG_DefaultHeader();
  header.client = Rect{0, 0, h, w};
  header.docWindow = docWindow;
  doc->cacheValid = 0;
  if (RenderViewCache(header, doc) < 0) return -1;
  PG_DC* dc = PG_GetWindowDC(docWindow);
  if (!dc || !doc->viewCacheImage) {
    PG_ReleaseDC(dc);
    return 0;
  }
  GPort port = nullptr;
  const Rect whole{0, 0, h, w};
  if (OSG_NewDCPort(&port, &whole, dc) != kNoErr) {
    PG_ReleaseDC(dc);
    return 0;
  }
  OSG_PortRecord(port)->releasesScreenDC = 1;  // the window's context goes with the port
  OSG_SetPort(port);
  OSG_CopyBits(&whole, port, doc->viewCacheImage, &whole, 0);
  OSG_RestorePort(port);
  OSG_DisposeDCPort(port);
  return 1;
}

bool FE_VisibleArea(const WindowPrefs& prefs, int32_t width, int32_t height, FloatBounds* out) {
  if (width <= 0 || height <= 0 || !(prefs.zoom > 0) || !std::isfinite(prefs.zoom)) return false;
  const double z = prefs.zoom;
  // Scroll offsets count from the drawing's corner (fesetup.h).
  double cornerX = 0, cornerY = 0;
  DOC_ViewCorner(prefs, &cornerX, &cornerY);
  const double x = prefs.scrollX + cornerX, y = prefs.scrollY + cornerY;
  *out = FloatBounds{float(y - height / z), float(x), float(y), float(x + width / z)};
  return std::isfinite(out->maxX) && std::isfinite(out->maxY);
}

int OpenFileIntoView(FileRecord* file, WindowRef* out) {
  *out = 0;
  // Only a path naming nothing opens nothing quietly: a folder or a named
  // pipe goes on to the open, which refuses it with its reason.
  if (OS_GetPathKind(file->path) == kPathMissing) return kNoErr;
  const int status = OpenDocumentFile(file, 0, out);
  if (status == kNoErr) FE_DocumentOpened(GetDocumentRecord(*out));
  return status;
}

bool FE_ImportProgress(int32_t permille) { return OS_KeepBusy(permille) || !gControlOpening; }

// The procedure is in place from the program's start, but nothing is served
// before the view is set up: a tick during the start-up would answer the
// first control's handshake busy.
void FE_KeepBusyWhileDrawing() {
  // The control whose request is being served gave up on it: a draw for it
  // would show nobody anything.
  if (gInstalled && !OS_KeepBusy(-1)) RND_GiveUpDraw();
}

std::span<const FE_MethodEntry> FE_ViewControlMethods() {
  static constexpr FE_MethodEntry kTable[] = {
      {EngMethodUpdateView, UpdateViewFromControl},
      {EngMethodOpenLink, OpenLinkFromControl},
      {EngMethodSetScriptedOpen, SetScriptedOpen},
  };
  return kTable;
}

std::span<const FE_RequestEntry> FE_ViewRequests() {
  static constexpr FE_RequestEntry kTable[] = {
      {EngMsgCopyView, CopyViewAsMetafile},
      {EngMsgRefresh, Refresh},
      {EngMsgViewUpdate, ViewUpdate},
  };
  return kTable;
}

void FE_InstallView() {
  if (gInstalled) return;
  gInstalled = true;
  if (!IMP_SetLimitsFromText(std::getenv("QOR_IMPORT_LIMITS")))
    OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0,
                u"QorEngine, QOR_IMPORT_LIMITS does not read as limits; the defaults hold\r\n");
  // QOR_DRAW_SLICE_MS: the length of a draw's slices (fedrawslices.h;
  // kFE_DrawSliceMs unless set, 0: every view is drawn whole).
  if (const char* slice = std::getenv("QOR_DRAW_SLICE_MS")) {
    char* end = nullptr;
    const long ms = std::strtol(slice, &end, 10);
    if (end != slice && *end == 0 && ms >= 0 && ms <= 60000) FE_SetDrawSliceMs(int32_t(ms));
  }
}
