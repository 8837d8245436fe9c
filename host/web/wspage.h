// wspage.h: one web page's control, as the page's socket drives it.
//
// Each page connection gets a control of its own (the desktop viewer's,
// host/qorview/qvcontrol.h: the same engine connection, pixels and input
// path), and speaks to it in JSON messages; every request carries an id
// and is answered once, asynchronously for the page:
//
//   {"id":1,"op":"open","src":"catalogue.cgm","fragment":"#id(pump)"}
//   {"id":2,"op":"invoke","obj":0,"name":"GoHome","kind":"method","args":[]}
//   {"id":3,"op":"invoke","obj":0,"name":"getWebCGMDocument","kind":"method","args":[]}
//   {"id":4,"op":"invoke","obj":1,"name":"metafileID","kind":"get","args":[]}
//   {"id":5,"op":"release","obj":1}
//   {"id":6,"op":"input","type":"down","x":10,"y":20,"button":1,"modifiers":0}
//   {"id":7,"op":"input","type":"up","x":10,"y":20,"button":1,"modifiers":0}
//   {"id":8,"op":"resize","width":640,"height":480}
//   {"id":9,"op":"zoom","factor":2}  (about the window's centre, or x and y)
//
// (A test sends these lines as they stand to a page of the example
// catalogue: each is answered without an error.)
//
// answered {"type":"reply","id":N,"value":V} or {"type":"reply","id":N,
// "error":"text","code":SCODE}. Object 0 is the control; other objects
// (the WebCGM DOM's) reach the page as {"$obj":H} and are kept until the
// page releases them or goes. The control's events arrive as {"type":
// "event","name":"ObjectHit","args":[...]}; the first message is {"type":
// "hello","members":[...],"events":[...]}, the member table the page's
// proxy is generated from.
//
// The window's pixels go as binary messages: where the picture changed
// since the last one sent, a rectangle (x, y, width, height as 32-bit
// little-endian words) and its RGBA rows compressed with zlib.
//
// The server serves every page and HTTP request on one thread; a page's
// control makes its calls (which wait for the engine: an import, a redraw)
// on a thread of the page's own, its worker. The server hands requests in
// and takes messages out, and is never held by a page. The worker makes
// the picture in slices (a band of a fixed number of pixels, whatever the
// page's size), letting the other pages' controls run in between. A page
// is no larger than a screen shows (WSP_PageSizeAllowed); a larger one is
// refused with an error that says so.
//
// A page started with `showsUi` (qorview.js asks for it) is also sent the
// control's menus, dialogs and file choosers to draw, and the links the
// drawing follows to other documents (wsui.h shows those messages and the
// answers); meanwhile the control waits for the person, not the server.
//
// A page names its drawing relative to the server's folder: it cannot
// reach files outside it, whatever it sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct WSP_Page;

// A message for the page: text (JSON) or binary (a frame).
struct WSP_Message {
  bool binary = false;
  std::string bytes;
};

// Starts the page: its worker makes the page's control (the engine found
// or started) with a window of width x height, its documents found under
// `root`; the page's first message is the hello, or an error when no
// control could be made. Null with *error for a size past a screen's, or
// when as many pages run as the cap allows (WSP_SetPageCap).
// A page that `showsUi` draws the control's menus, dialogs and choosers
// itself and answers them (wsui.h); for any other they are declined, as
// no one would answer.
WSP_Page* WSP_NewPage(const std::string& root, int32_t width, int32_t height, std::string* error,
                      bool showsUi = false);
// Lets the page go: a request under way is cancelled, and the worker ends
// the control and the page. The page is not used after.
void WSP_DisposePage(WSP_Page* page);

// Hands one request to the page's worker (its reply and what it caused
// come as messages). False when the page has no control, or has let too
// many requests and answers wait (the connection is then closed).
bool WSP_Request(WSP_Page* page, std::string_view json);

// Waits until the page's worker has made the control and handled every
// request handed in (for tests and fuzzing); false after timeoutMs.
bool WSP_Settle(WSP_Page* page, int32_t timeoutMs);

// False once the page has no control (none made, or its engine went away)
// and has nothing left to say.
bool WSP_Tick(WSP_Page* page);

// Takes the next message for the page; false when none is waiting.
bool WSP_NextMessage(WSP_Page* page, WSP_Message* out);
bool WSP_HasMessages(WSP_Page* page);

// Called from a page's worker when it has queued messages (the server
// wakes its loop to send them). Any thread may be the caller.
using WSP_WakeProc = void (*)(void* context);
void WSP_SetWakeProc(WSP_WakeProc proc, void* context);

// How many pages run at once: WSP_NewPage refuses one more, with an error
// that names the cap (a page let go counts until its control has ended).
// At least 1; kWSPDefaultPageCap at start, half the places the engine has
// for the controls of every host of the session.
constexpr int32_t kWSPDefaultPageCap = 32;
void WSP_SetPageCap(int32_t pages);

// Waits until every page let go has ended its control; false when some
// still run after timeoutMs.
bool WSP_WaitForPages(int32_t timeoutMs);
// The pages whose worker runs (made and not yet ended).
int32_t WSP_RunningPages();

// Where the pass over the page's picture stands, for tests: under way, the
// next row, the pixels the last slice and the largest slice looked at, and
// the slices made so far.
struct WSP_FrameState {
  bool active;
  int32_t row;
  int64_t lastSlicePixels;
  int64_t largestSlicePixels;
  int32_t slices;
};
bool WSP_FrameUnderWay(WSP_Page* page);
WSP_FrameState WSP_GetFrameState(WSP_Page* page);

// Whether a page may be width x height: no larger than a screen shows
// (7680 x 4320, either way round).
bool WSP_PageSizeAllowed(int32_t width, int32_t height);

// The file under `root` that a page's name stands for: a relative path
// whose parts are not "..", resolved with its links and still inside the
// root. False (nothing opened) otherwise.
bool WSP_ResolveUnderRoot(const std::string& root, const std::string& name, std::string* path);
