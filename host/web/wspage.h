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
// little-endian words) and its RGBA rows compressed with zlib. The server
// serves every page on one thread, so a picture is made in slices: each
// request or tick of a page looks at one band of its picture (a fixed
// number of pixels, whatever the page's size) and sends what changed in
// it. A page is no larger than a screen shows (WSP_PageSizeAllowed); a
// larger one is refused with an error that says so.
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

// Makes the page's control (the engine found or started) with a window of
// width x height, its documents found under `root`. Null with *error.
WSP_Page* WSP_NewPage(const std::string& root, int32_t width, int32_t height, std::string* error);
void WSP_DisposePage(WSP_Page* page);

// Handles one request of the page (its reply and what it caused are
// queued). False when the engine went away, or when the page has let too
// many answers wait unread (the connection is then closed).
bool WSP_Request(WSP_Page* page, std::string_view json);

// Hands on the engine's notifications and queues the picture's changes.
// False when the engine went away.
bool WSP_Tick(WSP_Page* page);

// Takes the next message for the page; false when none is waiting.
bool WSP_NextMessage(WSP_Page* page, WSP_Message* out);

// Whether a pass over the page's picture is under way (the server then
// ticks the page again soon, rather than at its pace for idle pages).
bool WSP_FrameUnderWay(const WSP_Page* page);
// Where that pass stands, for tests: under way, the next row, and the
// pixels the last slice looked at.
struct WSP_FrameState {
  bool active;
  int32_t row;
  int64_t lastSlicePixels;
};
WSP_FrameState WSP_GetFrameState(const WSP_Page* page);

// Whether a page may be width x height: no larger than a screen shows
// (7680 x 4320, either way round).
bool WSP_PageSizeAllowed(int32_t width, int32_t height);

// The file under `root` that a page's name stands for: a relative path
// whose parts are not "..", resolved with its links and still inside the
// root. False (nothing opened) otherwise.
bool WSP_ResolveUnderRoot(const std::string& root, const std::string& name, std::string* path);
