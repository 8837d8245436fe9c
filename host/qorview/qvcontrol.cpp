// qvcontrol.cpp: the viewer control as the desktop viewer embeds it
// (qvcontrol.h).
#include "host/qorview/qvcontrol.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "control/ctlscript.h"
#include "control/engchannel.h"
#include "control/engcmds.h"
#include "control/engconnection.h"
#include "control/enginput.h"
#include "control/engwindow.h"
#include "platform/channel/pchannel.h"
#include "platform/window/pwinput.h"
#include "platform/window/pwshared.h"

struct QVH_Control {
  CEngineClient engine;
  CQorCtrl* script = nullptr;
  PG_Surface* pixels = nullptr;  // the control window's, shared with the engine
  PG_Surface* picture = nullptr; // what the host shows: pixels and engine windows
  std::vector<uint8_t> shown;    // the last picture given, to tell changes
  QVH_NotifyProc notify = nullptr;
  void* notifyContext = nullptr;
  // The gesture of the left button: its press and the moves until release.
  bool pressed = false;
  uint32_t pressModifiers = 0;
  std::vector<std::pair<uint32_t, Point>> gesture;
  QVH_ClickAnswer lastClick;
};

namespace {

// The modifier bits of the engine's input record: Ctrl 0x100, Shift
// 0x200, Alt 0x800.
uint32_t EngineModifiers(uint32_t px) {
  return ((px & 0x2) ? 0x100u : 0u) | ((px & 0x1) ? 0x200u : 0u) | ((px & 0x4) ? 0x800u : 0u);
}

// An input request (click, release, wheel): the header, the point at 72
// and 76, the modifiers or the notches at 80.
int32_t SendInput(EngConnection* conn, uint32_t code, Point at, int32_t word80) {
  std::vector<uint8_t> record(kEngInputSize, 0);
  EngRequestHeader h = EngHeaderOf(conn);
  h.kind = EngKindInput;
  h.recordSize = kEngInputSize;
  h.stateWord = conn->activeTool;
  ENG_EncodeHeader(h, record.data());
  ENG_PutI32(record.data() + 72, at.x);
  ENG_PutI32(record.data() + 76, at.y);
  ENG_PutI32(record.data() + 80, word80);
  return EngSend(conn, code, record.data(), kEngInputSize);
}

// The scripting members ask for a repaint after they changed the view: the
// engine renders the view again and draws it (what a paint of the control's
// window does after a change).
void Invalidate(void* context) {
  EngConnection* conn = static_cast<QVH_Control*>(context)->engine.Connection();
  std::vector<uint8_t> block(kEngMethodBlockSize);
  if (conn && conn->docWindow) EngCallMethod(conn, EngMethodUpdateView, block.data());
}

void OnNotify(void* context, uint32_t code, int32_t value) {
  auto* c = static_cast<QVH_Control*>(context);
  if (c->notify) c->notify(c->notifyContext, code, value);
}

// Sends the gathered gesture: the person's moves and buttons first (held
// by the engine for the drag its click starts), then the click with the
// current tool, then the release.
void SendGesture(QVH_Control* c, Point release) {
  EngConnection* conn = c->engine.Connection();
  c->gesture.emplace_back(kPWInputLeftUp, release);
  // A long drag keeps its last moves: the engine needs the path's end, not
  // every step of it.
  if (c->gesture.size() > kPWInputMaxEntries) {
    const size_t drop = c->gesture.size() - kPWInputMaxEntries;
    c->gesture.erase(c->gesture.begin() + 2, c->gesture.begin() + 2 + static_cast<long>(drop));
  }
  std::vector<uint8_t> entries(c->gesture.size() * kPWInputEntry);
  for (size_t i = 0; i < c->gesture.size(); ++i)
    PW_EncodeInput(entries.data() + i * kPWInputEntry, c->gesture[i].first, c->gesture[i].second, 0);
  const Point press = c->gesture[1].second;
  c->gesture.clear();
  EngSend(conn, kPWKindInput, entries.data(), static_cast<uint32_t>(entries.size()));
  c->lastClick = QVH_ClickAnswer{};
  EventRecord e{};
  e.what = EVT_MOUSE_DOWN;
  e.whereH = press.x;
  e.whereV = press.y;
  e.modifiers = EngineModifiers(c->pressModifiers);
  // The link of an object with several is chosen from a popup menu, which
  // no display shows here: the click reads no link, and the first one is
  // followed below.
  const uint8_t follow = conn->linkByte;
  conn->linkByte = 0;
  EngHitInfo hit{};
  uint32_t result = 0;
  const bool hitObject = EngCmd_Click(conn, e, &hit, &result, nullptr);
  conn->linkByte = follow;
  c->lastClick.result = static_cast<int32_t>(result);
  if (hitObject) {
    c->lastClick.objectId = hit.id;
    c->lastClick.objectName = hit.name;
  }
  e.what = EVT_MOUSE_UP;
  e.whereH = release.x;
  e.whereV = release.y;
  EngCmd_MouseUp(conn, e, nullptr);
  std::u16string link;
  if (hitObject && follow && hit.linkCount > 0 && EngCmd_GetLinkByIndex(conn, hit.id, 1, &link) &&
      !link.empty()) {
    c->lastClick.link = link;
    c->script->m_busy = 1;
    c->script->FollowLink(link.c_str());
    c->script->m_busy = 0;
  }
  // The engine draws the view as the click left it.
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngCallMethod(conn, EngMethodUpdateView, block.data());
}

}  // namespace

QVH_Control* QVH_NewControl(int32_t width, int32_t height, int* status) {
  auto* c = new (std::nothrow) QVH_Control();
  if (!c) {
    *status = kErrMemory;
    return nullptr;
  }
  *status = c->engine.Open(EngNewControlWindow());
  if (*status != 0) {
    delete c;
    return nullptr;
  }
  EngSetNotifyProc(c->engine.Connection(), OnNotify, c);
  c->script = new (std::nothrow) CQorCtrl(&c->engine);
  if (c->script) {
    c->script->m_hooks.context = c;
    c->script->m_hooks.invalidate = Invalidate;
  }
  c->pixels = EngHandOverWindowSurface(c->engine.Connection(), nullptr, width, height);
  if (!c->script || !c->pixels) {
    *status = c->script ? kErrRefused : kErrMemory;
    QVH_DisposeControl(c);
    return nullptr;
  }
  return c;
}

void QVH_DisposeControl(QVH_Control* c) {
  if (!c) return;
  if (c->script) c->script->Release();
  c->engine.Close();
  if (c->pixels) PW_DisposeSharedSurface(c->pixels);
  PG_DisposeSurface(c->picture);
  delete c;
}

CQorCtrl* QVH_Script(QVH_Control* c) { return c->script; }
EngConnection* QVH_Connection(QVH_Control* c) { return c->engine.Connection(); }

void QVH_SetNotifyProc(QVH_Control* c, QVH_NotifyProc proc, void* context) {
  c->notify = proc;
  c->notifyContext = context;
}

int QVH_NotifyFd(QVH_Control* c) {
  EngConnection* conn = c->engine.Connection();
  return conn && conn->client ? PCH_ClientFd(conn->client) : -1;
}

bool QVH_PumpNotifications(QVH_Control* c) {
  return EngPumpNotifications(c->engine.Connection()) >= 0;
}

QVH_OpenResult QVH_OpenDocument(QVH_Control* c, const std::u16string& name,
                                const std::u16string& fragment, const std::u16string& property) {
  CQorCtrl* s = c->script;
  // As the shell applies a page's properties: no script errors are raised
  // (the host reports), the page names no view port, and the browser's
  // fragment is the one taken when the control's window was made.
  s->m_busy = 1;
  s->m_viewPort.clear();
  s->m_viewGiven = 0;
  s->m_fragmentProperty = property;
  s->m_pendingFragment = fragment;
  QVH_OpenResult result = kQVHNoSource;
  if (s->LoadSource(name.c_str()))
    result = s->OpenCurrentDocument(true) && c->engine.Connection()->docWindow ? kQVHOpened : kQVHRefused;
  s->m_busy = 0;
  return result;
}

std::u16string QVH_LocalPath(QVH_Control* c) { return c->script->m_localPath; }

std::u16string QVH_DocumentLink(QVH_Control* c) {
  EngConnection* conn = c->engine.Connection();
  return conn && conn->docWindow ? conn->currentDocument : std::u16string();
}

bool QVH_Resize(QVH_Control* c, int32_t width, int32_t height) {
  EngConnection* conn = c->engine.Connection();
  PG_Surface* fresh = EngHandOverWindowSurface(conn, c->pixels, width, height);
  if (!fresh) return false;
  c->pixels = fresh;
  c->shown.clear();
  std::vector<uint8_t> block(kEngMethodBlockSize);
  if (conn->docWindow) EngCallMethod(conn, EngMethodUpdateView, block.data());
  return true;
}

const PG_Surface* QVH_Picture(QVH_Control* c, bool* changed) {
  *changed = false;
  const PG_Surface* s = c->pixels;
  if (!c->picture || c->picture->width != s->width || c->picture->height != s->height) {
    PG_DisposeSurface(c->picture);
    c->picture = PG_NewSurface(s->width, s->height, 32, nullptr, 0, false);
    if (!c->picture) return nullptr;
  }
  for (int32_t y = 0; y < s->height; ++y)
    std::memcpy(c->picture->bits + static_cast<size_t>(y) * c->picture->rowBytes,
                s->bits + static_cast<size_t>(y) * s->rowBytes, static_cast<size_t>(s->width) * 4);
  if (EngCompositeEngineWindows(c->engine.Connection(), c->picture) < 0) return nullptr;
  const size_t bytes = static_cast<size_t>(c->picture->rowBytes) * c->picture->height;
  if (c->shown.size() != bytes || std::memcmp(c->shown.data(), c->picture->bits, bytes) != 0) {
    c->shown.assign(c->picture->bits, c->picture->bits + bytes);
    *changed = true;
  }
  return c->picture;
}

void QVH_PointerMove(QVH_Control* c, Point at) {
  if (c->pressed) {
    // Only where the pointer went matters to a drag: moves in a row keep
    // the last.
    if (c->gesture.back().first == kPWInputMove && c->gesture.size() > 2)
      c->gesture.back().second = at;
    else
      c->gesture.emplace_back(kPWInputMove, at);
    return;
  }
  // A move alone reaches the engine's windows (its view window in OpenGL
  // mode follows the pointer itself).
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, kPWInputMove, at, 0);
  EngSend(c->engine.Connection(), kPWKindInput, entry, sizeof(entry));
}

void QVH_ButtonDown(QVH_Control* c, uint32_t button, Point at, uint32_t modifiers) {
  if (button == 1) {
    c->pressed = true;
    c->pressModifiers = modifiers;
    c->gesture.clear();
    c->gesture.emplace_back(kPWInputMove, at);
    c->gesture.emplace_back(kPWInputLeftDown, at);
    return;
  }
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, button == 3 ? kPWInputRightDown : kPWInputMiddleDown, at, 0);
  EngSend(c->engine.Connection(), kPWKindInput, entry, sizeof(entry));
}

void QVH_ButtonUp(QVH_Control* c, uint32_t button, Point at, uint32_t) {
  if (button == 1) {
    if (!c->pressed) return;
    c->pressed = false;
    SendGesture(c, at);
    return;
  }
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, button == 3 ? kPWInputRightUp : kPWInputMiddleUp, at, 0);
  EngSend(c->engine.Connection(), kPWKindInput, entry, sizeof(entry));
}

void QVH_Wheel(QVH_Control* c, Point at, int32_t notches) {
  EngConnection* conn = c->engine.Connection();
  if (SendInput(conn, EngMsgMouseWheel, at, notches) > 0) {
    std::vector<uint8_t> block(kEngMethodBlockSize);
    ENG_PutI32(block.data() + kEngMethodCode, EngMethodGetViewOffset);
    EngReadMethodReply(conn, block.data());
  }
}

void QVH_Key(QVH_Control* c, int key, bool down) {
  uint8_t entry[kPWInputEntry];
  PW_EncodeInput(entry, down ? kPWInputKeyDown : kPWInputKeyUp, Point{0, 0}, key);
  EngSend(c->engine.Connection(), kPWKindInput, entry, sizeof(entry));
}

// The view's scroll values are drawing units (a pixel of the window lies
// at (unit - scroll) x zoom), so a point stays put under a new zoom when
// the scroll moves by its distance over the old zoom less that over the new.
bool QVH_ZoomAbout(QVH_Control* c, double factor, Point at) {
  EngConnection* conn = c->engine.Connection();
  float x = 0, y = 0, zoom = 0;
  if (!conn->docWindow || c->engine.GetViewOffset(&x, &y, &zoom) != 0 || !(zoom > 0) || !(factor > 0))
    return false;
  const double fresh = zoom * factor;
  const double nx = x + at.x / static_cast<double>(zoom) - at.x / fresh;
  const double ny = y + at.y / static_cast<double>(zoom) - at.y / fresh;
  if (c->engine.SetViewOffset(static_cast<float>(nx), static_cast<float>(ny),
                              static_cast<float>(fresh)) != 0)
    return false;
  Invalidate(c);
  return true;
}

bool QVH_Pan(QVH_Control* c, int32_t dx, int32_t dy) {
  EngConnection* conn = c->engine.Connection();
  float x = 0, y = 0, zoom = 0;
  if (!conn->docWindow || c->engine.GetViewOffset(&x, &y, &zoom) != 0 || !(zoom > 0)) return false;
  if (c->engine.SetViewOffset(x + dx / zoom, y + dy / zoom, zoom) != 0) return false;
  Invalidate(c);
  return true;
}

QVH_ClickAnswer QVH_LastClick(const QVH_Control* c) { return c->lastClick; }
