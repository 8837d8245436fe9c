// Every engine command against a scripted engine over the real channel:
// what each one sends (request kind, method code, fields), how often, and
// what it makes of the answer. Then the edge cases of the facade that need
// more than one row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "control/client/engchannel.h"
#include "control/client/engcmds.h"
#include "control/tests/fakeengine.h"
#include "control/tests/testfolders.h"
#include "platform/input/pinput.h"
#include "platform/window/pwinput.h"
#include "qor_common/wire/osengcodes.h"

namespace commands_test {

using Text = std::u16string;
// The same offsets serve both directions: a row uses them for the request it checks and for the
// reply it fakes. GetAttrByIndex, for example, sends the index 1 at kR and gets the text "color"
// back at kR.
constexpr size_t kA = kEngFieldA, kB = kEngFieldB, kC = kEngFieldC, kR = kEngFieldR;

// A field of a request or a reply block.
struct Field {
  // Counted in bytes from the start of the whole record, header included, so a row can also name
  // header words by plain numbers, as I(24, ...) does for the kind and F(44, ...) for the rotation
  // angle.
  size_t offset;
  // Says which one of text, i and f counts; the other two stay at their defaults. Script writes
  // only 't', 'i' and 'f' into a reply, so 'h' is of use only for checking requests. CheckField
  // takes every tag other than 't', 'i' and 'h' as a float.
  char type;  // 't' text, 'i' i32, 'h' u16, 'f' f32
  Text text;
  // Also holds the value of an 'h' field, widened without a sign (0 to 65535), which is how
  // CheckField compares it.
  int32_t i = 0;
  float f = 0;
};
// These four makers fill Field by position, so they depend on the member order offset, type, text,
// i, f. Reordering the struct means changing them too.
Field T(size_t at, const Text& t) { return {at, 't', t}; }
Field I(size_t at, int32_t v) { return {at, 'i', {}, v}; }
// The empty text and the 0 are only there to reach the last member, f.
Field F(size_t at, float v) { return {at, 'f', {}, 0, v}; }
Field H(size_t at, uint16_t v) { return {at, 'h', {}, v}; }

// The engine's answer to one method code (or request kind).
struct Answer {
  // For a method this is the method number, for other requests the request kind. The rows give
  // methods as plain numbers here but as EngMethod constants in Row::code, so a renumbered
  // constant no longer finds its answer: EngMethodShowObjects has to be 7 for {7, 10, 'n'} to be
  // used.
  int32_t code;
  // The engine's result word. What counts as success depends on the command: 0 makes
  // ExportRedlining true but ImportRedlining and StartAnimation false. A negative one is mostly a
  // failed send, as the -5 that turns UpdateView's return value into 2.
  int32_t result;
  // 'n' gives the result word alone, which is not the same as a block without fields:
  // GetViewOffset treats 'n' as no reply and asks again, while ReloadPicture's rows use 'b' with
  // no fields as a reply that did arrive.
  char form;  // 'n' none, 'b' the block with fields, 't' text, 'l' list, 's' state, 'p' path
  // This member and those after it have defaults so that a row can stop early, as {1, 10, 'n'}
  // does. Members are filled by position, which is why an 's' answer needs three empty braces
  // before its state.
  std::vector<Field> fields = {};
  Text text = {};
  std::vector<Text> list = {};
  // Used by the 's' form only. The rows show what reaches the connection: 0x101 is read back as
  // activeTool 257, and 0x2000001 as 1, so the bit 0x2000000 does not stay in activeTool.
  uint32_t state = 0;
};

// Narrows each UTF-16 unit to one char so that gtest prints a mismatch as plain text. Only ASCII
// survives this, so keep the texts of the rows ASCII.
std::string N(const Text& t) { return std::string(t.begin(), t.end()); }
std::string B(bool b) { return b ? "true" : "false"; }
// Joins flag and text so that one string shows both what the command returned and what it left in
// the output: "false:" means the text stayed empty, and "false:bad" that a refused CmdLine kept
// its input.
std::string BT(bool b, const Text& t) { return B(b) + ":" + N(t); }
// The returned count comes first and the items follow, so a count that disagrees with the list
// shows up. AttributeItem with two strings gives "2|name|value".
std::string L(int32_t n, const EngStringList& l) {
  std::string s = std::to_string(n);
  for (const Text& t : l) s += "|" + N(t);
  return s;
}

using Run = std::string (*)(EngConnection*);
// One case of the big test: run calls the command and turns its outcome into text, answers says
// how the fake engine replies meanwhile, and code, sends and sent say what must have gone over the
// channel. Members are filled by position, so a new one belongs at the end or in every row.
struct Row {
  // Shown when a check of the row fails, and also a key: two tests further down look up
  // "GetRootObject" and "HighlightObject" by this name to choose the engine's answers. Renamed,
  // those rows would not be found and the step would stay as it was.
  const char* name;
  Run run;
  // Picks the request whose fields are checked when a command sends several. GetAttrValue sends a
  // length query (28) and then the value query (27), and its row names the second.
  int32_t code;        // method code, or request kind, of the request checked
  // Counts requests of every kind, including helper queries and retries: GetViewOffset without a
  // reply sends 40, but only 1 when the send fails.
  int sends;           // requests the command makes in all
  // Only the fields named here are compared. An empty list still requires a request with the row's
  // code, and for a method the checks of its block.
  std::vector<Field> sent;
  // A request that no entry matches is not an error: the fake's own default answer goes back,
  // which the "unknown" and "unassigned" rows use to see how a command fails.
  std::vector<Answer> answers;
  // Compared as a whole with the string run returns, so it covers the return value, the outputs
  // and any connection state the row adds to it.
  const char* expected;
};

// Variadic because the preprocessor splits the statements at their commas; __VA_ARGS__ puts them
// back together. The lambda captures nothing, which lets it convert to the plain function pointer
// Run, and its fixed return type lets a row return a literal such as "". The connection is named c
// inside the body.
#define RUN(...) [](EngConnection* c) -> std::string { __VA_ARGS__ }
// The value of Row::code for commands that must not reach the engine. Such a row skips the search
// for a request, but its sends (0) is still checked, so an unexpected request fails it. It must
// differ from every code a row checks.
constexpr int32_t M = 0;  // marks nothing

const EngColor kRed{255, 0, 0};

// Keys that pick link n of the link menu: past "Select a link:" (which
// Enter cannot choose) and the separator, to the n-th link.
void PickMenuEntry(int n) {
  // The keys are queued before the command opens its menu, so call this ahead of
  // EngCmd_ChooseLink. One Down covers the title, then there is one for each link up to n, and the
  // separator takes none: PickMenuEntry(2) queues three Downs and Return, and ChooseLink returns
  // 2.
  PW_InjectKey(PVK_DOWN);
  for (int i = 0; i < n; ++i) PW_InjectKey(PVK_DOWN);
  PW_InjectKey(PVK_RETURN);
}

// The rows run in order on one connection: a few depend on the state an
// earlier row left (the client rectangle, the current document).
const std::vector<Row>& Rows() {
  // A row's index is also the step number under which Script finds its answers. Inserting or
  // moving rows can change results, since state carries over: "UpdateView unchanged" sends nothing
  // only because the row before it set the same 100 by 200 rectangle, and "CloseFile" succeeds
  // because "ReloadPicture" set the current document. As a static, the table is built on the first
  // call and the references handed out stay valid.
  static const std::vector<Row> rows = {
      // ---- view, window and printing
      {"UpdateView narrow", RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 100, 7}));),
       M, 0, {}, {}, "1"},
      {"UpdateView first with no document",
       RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 100, 200}));), M, 0, {}, {}, "0"},
      {"UpdateView unchanged", RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 100, 200}));),
       M, 0, {}, {}, "0"},
      {"UpdateView", RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 120, 200}));),
       EngMethodUpdateView, 1, {I(8, 0), I(12, 120), I(16, 200)}, {{1, 10, 'n'}}, "0"},
      {"UpdateView again", RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 120, 200}));),
       M, 0, {}, {}, "0"},
      {"UpdateView send failed", RUN(return std::to_string(EngCmd_UpdateView(c, Rect{0, 0, 90, 90}));),
       EngMethodUpdateView, 1, {}, {{1, -5, 'n'}}, "2"},
      {"ViewUpdate", RUN(EngCmd_ViewUpdate(c); return "";), EngMsgViewUpdate, 1,
       {I(24, EngKindHeader)}, {}, ""},
      {"ShowObjects", RUN(return std::to_string(EngCmd_ShowObjects(c, 6));), EngMethodShowObjects, 1,
       {I(kR, 6), H(36, 6)}, {{7, 10, 'n'}}, "0"},
      {"ShowObjects unchanged", RUN(return std::to_string(EngCmd_ShowObjects(c, 6));), M, 0, {}, {}, "0"},
      {"SetLinkFollowing", RUN(const int32_t r = EngCmd_SetLinkFollowing(c, 0);
                               return std::to_string(r) + std::to_string(c->linkByte);),
       M, 0, {}, {}, "00"},
      {"SetRotAngle then the next header", RUN(EngCmd_SetRotAngle(c, 30.0f); float a = 0;
                                               EngCmd_GetRotAngle(c, &a); EngCmd_ViewUpdate(c);
                                               return std::to_string(int(a));),
       EngMsgViewUpdate, 1, {F(44, 30.0f), H(38, 1) /* tool-bar byte 1, link byte 0 */}, {}, "30"},
      {"SetViewOffset all kept", RUN(return std::to_string(EngCmd_SetViewOffset(c, -1e31f, -1e31f, -1e31f));),
       M, 0, {}, {}, "5"},
      {"SetViewOffset", RUN(return std::to_string(EngCmd_SetViewOffset(c, 5, -1e31f, 2));),
       EngMethodSetViewOffset, 1, {F(kR, 5), F(kR + 4, 0), F(kR + 8, 2)}, {{4, 10, 'n'}}, "0"},
      {"SetViewOffset same values", RUN(return std::to_string(EngCmd_SetViewOffset(c, 5, 0, 2));),
       M, 0, {}, {}, "5"},
      {"GetViewOffset", RUN(float x = 0, y = 0, s = 0; int32_t r = EngCmd_GetViewOffset(c, &x, &y, &s);
                            return std::to_string(r) + " " + std::to_string(int(x)) + " " +
                                   std::to_string(int(y)) + " " + std::to_string(int(s * 10));),
       EngMethodGetViewOffset, 1, {}, {{3, 10, 'b', {F(kR, 11), F(kR + 4, 12), F(kR + 8, 2.5f)}}},
       "0 11 12 25"},
      {"GetViewOffset retries without a reply",
       RUN(return std::to_string(EngCmd_GetViewOffset(c, nullptr, nullptr, nullptr));),
       EngMethodGetViewOffset, 40, {}, {{3, 10, 'n'}}, "1"},
      {"GetViewOffset ends on a failed send",
       RUN(return std::to_string(EngCmd_GetViewOffset(c, nullptr, nullptr, nullptr));),
       EngMethodGetViewOffset, 1, {}, {{3, -3, 'n'}}, "1"},
      {"GetViewSize", RUN(return std::to_string(int(EngCmd_GetViewSize(c) + 0.5));),
       EngMethodGetViewOffset, 1, {}, {{3, 10, 'b', {F(kR + 8, 2.8346457f)}}}, "100"},
      {"GetExtent", RUN(float w = 0, h = 0; int32_t r = EngCmd_GetExtent(c, &w, &h);
                        return std::to_string(r) + " " + std::to_string(int(w)) + "x" +
                               std::to_string(int(h));),
       EngMethodGetExtent, 1, {}, {{5, 10, 'b', {F(kR, 210), F(kR + 4, 297)}}}, "0 210x297"},
      {"SetZoomRange", RUN(return std::to_string(EngCmd_SetZoomRange(c, 10, 800));),
       EngMethodSetZoomRange, 1, {F(kR, 10), F(kR + 4, 800)}, {{9, 10, 'n'}}, "0"},
      {"SetZoomRange failed", RUN(return std::to_string(EngCmd_SetZoomRange(c, 10, 800));),
       EngMethodSetZoomRange, 1, {}, {{9, -2, 'n'}}, "2"},
      {"CmdLine answered", RUN(Text t = u"zoom 2"; bool ok = EngCmd_CmdLine(c, &t); return BT(ok, t);),
       EngMethodCmdLine, 2, {T(kR, u"zoom 2")}, {{10, 0, 'b', {T(kR, u"done")}}}, "true:done"},
      {"CmdLine refused", RUN(Text t = u"bad"; bool ok = EngCmd_CmdLine(c, &t); return BT(ok, t);),
       EngMethodCmdLine, 1, {}, {{10, -1, 'n'}}, "false:bad"},
      {"CmdLine empty", RUN(Text t; return B(EngCmd_CmdLine(c, &t));), M, 0, {}, {}, "false"},
      {"DoPrint", RUN(EngCmd_SetPrintStrings(c, u"Head", nullptr);
                      EngCmd_SetPrintStringStyle(c, 0x101, u"Serif", 12, 1, 2, 5, -1, 0, 3);
                      uint8_t r = EngCmd_DoPrint(c, 1, -1, 2, -1);
                      return std::to_string(r) + " " + std::to_string(c->print.orientation) + " " +
                             std::to_string(int(c->print.scale));),
       EngMsgPrint, 1,
       {I(24, EngKindPrint), I(20, 1400), T(72, u"Head"), T(72 + 512, u""), T(72 + 1024, u"Serif"),
        I(72 + 1024 + 128, 0x0001000C), I(72 + 1024 + 132, 0x01000002), T(72 + 1160, u""),
        F(72 + 1296, 5), F(72 + 1300, 0), F(72 + 1308, 3), F(72 + 1312, 100), I(72 + 1316, 1),
        I(72 + 1320, 0), I(72 + 1324, 2)},
       {{EngMsgPrint, 1, 'n'}}, "1 1 100"},
      {"ConfigPrinting then PopupMenu", RUN(EngCmd_ConfigPrinting(c, 0, 1, -1, 50.0f); EngCmd_PopupMenu(c);
                                            return std::to_string(c->print.splitPages) + " " +
                                                   std::to_string(int(c->print.scale));),
       EngMsgPrintMenu, 1, {F(72 + 1312, 100), I(72 + 1316, 1), I(72 + 1320, 0), I(72 + 1324, 2)},
       {{EngMsgPrintMenu, 0, 'n'}}, "1 50"},

      // ---- document
      {"CloseFile without a document", RUN(return B(EngCmd_CloseFile(c));), M, 0, {}, {}, "false"},
      {"SetHome", RUN(int32_t r = EngCmd_SetHome(c, u"home.cgm"); return std::to_string(r) + N(c->homeFile);),
       EngMethodSetHome, 1, {T(kR, u"home.cgm")}, {}, "-1home.cgm"},
      {"SetHomeLink", RUN(EngCmd_SetHomeLink(c, u"a.cgm", u"top", u"b.cgm");
                          return N(c->homeFile) + " " + N(c->homeView);),
       M, 0, {}, {}, "a.cgm#name(qorvp_top,view_context) b.cgm#name(qorvp_top,view_context)"},
      {"SetViewerOptions", RUN(uint32_t b = 0; EngCmd_SetViewerOptions(c, 4); EngCmd_GetViewerOptions(c, &b);
                               EngCmd_ViewUpdate(c); return std::to_string(b);),
       EngMsgViewUpdate, 1, {I(68, 4)}, {}, "4"},
      {"SetPassword", RUN(return B(EngCmd_SetPassword(c, u"0123456789012345678901234567890123456789"));),
       EngMethodSetPassword, 1, {T(kR, u"0123456789012345678901234567890")}, {{8, 10, 'n'}}, "true"},
      {"SetDocumentUrl", RUN(return std::to_string(EngCmd_SetDocumentUrl(c, u"http://x/a.cgm"));),
       EngMethodSetDocumentUrl, 1, {T(kR, u"http://x/a.cgm")}, {{59, 1, 'n'}}, "1"},
      {"GetMetafileDescription", RUN(Text t; bool ok = EngCmd_GetMetafileDescription(c, &t); return BT(ok, t);),
       EngMethodGetMetafileDescription, 1, {}, {{105, 10, 'b', {T(kR, u"desc")}}}, "true:desc"},
      {"GetMetafileID", RUN(Text t; bool ok = EngCmd_GetMetafileID(c, &t); return BT(ok, t);),
       EngMethodGetMetafileID, 1, {}, {{106, 10, 'b', {T(kR, u"mf1")}}}, "true:mf1"},
      {"GetMetafileID unknown", RUN(Text t; bool ok = EngCmd_GetMetafileID(c, &t); return BT(ok, t);),
       EngMethodGetMetafileID, 1, {}, {}, "false:"},
      {"GetMetafileVersion", RUN(return std::to_string(EngCmd_GetMetafileVersion(c));),
       EngMethodGetMetafileVersion, 1, {}, {{107, 10, 'b', {I(kR, 0x10004)}}}, "4"},
      {"GetTiffImageCount", RUN(return std::to_string(EngCmd_GetTiffImageCount(c));),
       EngMethodGetTiffImageCount, 1, {}, {{63, 10, 'b', {I(kR, 3)}}}, "3"},
      {"GetTiffImageCount unknown", RUN(return std::to_string(EngCmd_GetTiffImageCount(c));),
       EngMethodGetTiffImageCount, 1, {}, {}, "-1"},
      {"GetDocumentFlags", RUN(return std::to_string(EngCmd_GetDocumentFlags(c));),
       EngMethodGetDocumentFlags, 1, {}, {{76, 10, 'b', {I(kR, 9)}}}, "9"},
      {"ZoomToTarget", RUN(const float r[4] = {1, 2.5f, 3, 4}; return B(EngCmd_ZoomToTarget(c, r, 2));),
       EngMethodZoomToRect, 1, {T(kB, u"1.000000 2.500000 3.000000 4.000000"), I(kR, 2)},
       {{100, 10, 'n'}}, "true"},
      {"ZoomToTarget without a rectangle", RUN(return B(EngCmd_ZoomToTarget(c, nullptr, 1));),
       EngMethodZoomToRect, 1, {T(kB, u""), I(kR, 1)}, {{100, -1, 'n'}}, "false"},
      {"SetView", RUN(const float r[4] = {0, 0, 10, 20}; return std::to_string(EngCmd_SetView(c, u"n1", r));),
       EngMethodSetView, 1, {T(kB, u"n1"), T(kR, u"0.000000 0.000000 10.000000 20.000000")},
       {{157, 10, 'n'}}, "10"},
      {"GetObjectExtent", RUN(float r[4] = {}; bool ok = EngCmd_GetObjectExtent(c, u"n1", r);
                              return B(ok) + " " + std::to_string(int(r[3]));),
       EngMethodGetObjectExtent, 1, {T(kB, u"n1")}, {{137, -1, 'b', {T(kR, u"1 2 3 4.5")}}}, "true 4"},
      {"GetObjectExtent three numbers", RUN(float r[4] = {}; return B(EngCmd_GetObjectExtent(c, u"n1", r));),
       EngMethodGetObjectExtent, 1, {}, {{137, 10, 'b', {T(kR, u"1 2 3")}}}, "false"},
      {"GetObjectExtent five numbers", RUN(float r[4] = {}; return B(EngCmd_GetObjectExtent(c, u"n1", r));),
       EngMethodGetObjectExtent, 1, {}, {{137, 10, 'b', {T(kR, u"1 2 3 4 5")}}}, "false"},
      {"ReloadPicture without a document", RUN(return std::to_string(EngCmd_ReloadPicture(c));), M, 0, {},
       {}, "1"},
      {"ReloadPicture", RUN(c->currentDocument = u"a.cgm"; return std::to_string(EngCmd_ReloadPicture(c));),
       EngMethodOpenLink, 3, {T(kA, u"a.cgm"), T(kR, u"a.cgm"), H(38, 0)},
       {{2, 10, 'b'}, {3, 10, 'b'}, {5, 10, 'b'}}, "0"},
      {"ReloadPicture without a reply", RUN(return std::to_string(EngCmd_ReloadPicture(c));),
       EngMethodOpenLink, 1, {}, {{2, 10, 'n'}}, "2"},
      {"CloseFile", RUN(bool ok = EngCmd_CloseFile(c);
                        return B(ok) + "[" + N(c->currentDocument) + N(c->homeFile) + N(c->homeView) + "]";),
       EngMsgCloseFile, 1, {I(24, EngKindHeader)}, {}, "true[]"},

      // ---- objects, attributes and links
      {"GetObjectTip", RUN(Text t; bool ok = EngCmd_GetObjectTip(c, u"o1", 3, &t); return BT(ok, t);),
       EngMethodGetObjectTip, 1, {T(kA, u"o1"), I(kR, 3)}, {{12, 10, 'b', {T(kR, u"tip")}}}, "true:tip"},
      {"SetObjectTip", RUN(return B(EngCmd_SetObjectTip(c, u"o1", u"hello"));), EngMethodSetObjectTip, 1,
       {T(kA, u"o1"), T(kR, u"hello")}, {{13, 10, 'n'}}, "true"},
      {"HighlightObject", RUN(return B(EngCmd_HighlightObject(c, u"o1", 18, kRed));),
       EngMethodHighlightObject, 1, {T(kA, u"o1"), T(kR, u"18;255;0;0")}, {{14, 10, 'n'}}, "true"},
      {"GetRootObject", RUN(Text t; bool ok = EngCmd_GetRootObject(c, &t); return BT(ok, t);),
       EngMethodGetRootObject, 1, {}, {{15, 10, 'b', {T(kR, u"root")}}}, "true:root"},
      {"GetFirstChild", RUN(Text t; bool ok = EngCmd_GetFirstChild(c, u"p", &t); return BT(ok, t);),
       EngMethodGetFirstChild, 1, {T(kA, u"p")}, {{16, 10, 'b', {T(kR, u"k")}}}, "true:k"},
      {"GetNextSibling", RUN(Text t; bool ok = EngCmd_GetNextSibling(c, u"p", &t); return BT(ok, t);),
       EngMethodGetNextSibling, 1, {T(kA, u"p")}, {{17, 10, 'b', {T(kR, u"n")}}}, "true:n"},
      {"GetPreviousSibling", RUN(Text t; bool ok = EngCmd_GetPreviousSibling(c, u"p", &t); return BT(ok, t);),
       EngMethodGetPreviousSibling, 1, {T(kA, u"p")}, {{18, 10, 'b', {T(kR, u"v")}}}, "true:v"},
      {"GetParent", RUN(Text t; bool ok = EngCmd_GetParent(c, u"p", &t); return BT(ok, t);),
       EngMethodGetParent, 1, {T(kA, u"p")}, {{20, 10, 'b', {T(kR, u"up")}}}, "true:up"},
      {"GetObjectID", RUN(Text t; bool ok = EngCmd_GetObjectID(c, u"p", &t); return BT(ok, t);),
       EngMethodGetObjectID, 1, {T(kA, u"p")}, {{21, 10, 'b', {T(kR, u"12")}}}, "true:12"},
      {"GetObjectName", RUN(Text t; bool ok = EngCmd_GetObjectName(c, u"p", &t); return BT(ok, t);),
       EngMethodGetObjectName, 1, {T(kA, u"p")}, {{22, 10, 'b', {T(kR, u"pump")}}}, "true:pump"},
      {"GetObjectLayerName", RUN(Text t; bool ok = EngCmd_GetObjectLayerName(c, u"p", &t); return BT(ok, t);),
       EngMethodGetObjectLayer, 1, {T(kA, u"p")}, {{23, 10, 'b', {T(kR, u"L1")}}}, "true:L1"},
      {"GetChildCount", RUN(return std::to_string(EngCmd_GetChildCount(c, u"p"));), EngMethodGetChildCount,
       1, {T(kA, u"p")}, {{19, 10, 'b', {I(kR, 4)}}}, "4"},
      {"GetChildCount unknown", RUN(return std::to_string(EngCmd_GetChildCount(c, u"p"));),
       EngMethodGetChildCount, 1, {}, {}, "0"},
      {"GetAttrCount", RUN(return std::to_string(EngCmd_GetAttrCount(c, u"p"));), EngMethodGetAttrCount, 1,
       {T(kA, u"p")}, {{24, 10, 'b', {I(kR, 2)}}}, "2"},
      {"GetAttrByIndex", RUN(Text t; bool ok = EngCmd_GetAttrByIndex(c, u"p", 1, &t); return BT(ok, t);),
       EngMethodGetAttrByIndex, 1, {T(kA, u"p"), I(kR, 1)}, {{25, 10, 'b', {T(kR, u"color")}}},
       "true:color"},
      {"GetAttrType", RUN(return std::to_string(EngCmd_GetAttrType(c, u"p", u"color"));),
       EngMethodGetAttrType, 1, {T(kA, u"p"), T(kB, u"color")}, {{26, 10, 'b', {I(kR, 3)}}}, "3"},
      {"GetAttrValueLength unknown", RUN(return std::to_string(EngCmd_GetAttrValueLength(c, u"p", u"x"));),
       EngMethodGetAttrValueLength, 1, {}, {}, "-1"},
      {"GetAttrValue", RUN(Text t; bool ok = EngCmd_GetAttrValue(c, u"p", u"color", &t); return BT(ok, t);),
       EngMethodGetAttrValue, 2, {T(kA, u"p"), T(kB, u"color")},
       {{28, 10, 'b', {I(kR, 3)}}, {27, 10, 't', {}, u"red"}}, "true:red"},
      {"GetAttrValue longer than announced",
       RUN(Text t; bool ok = EngCmd_GetAttrValue(c, u"p", u"color", &t); return BT(ok, t);),
       EngMethodGetAttrValue, 2, {}, {{28, 10, 'b', {I(kR, 3)}}, {27, 10, 't', {}, u"blue"}}, "false:"},
      {"GetStringAttrValue", RUN(Text t; bool ok = EngCmd_GetStringAttrValue(c, u"p", u"s", &t); return BT(ok, t);),
       EngMethodGetStringAttrValue, 2, {T(kA, u"p"), T(kB, u"s")},
       {{28, 10, 'b', {I(kR, 5)}}, {31, 10, 't', {}, u"hello"}}, "true:hello"},
      {"GetIntegerAttrValue", RUN(return std::to_string(EngCmd_GetIntegerAttrValue(c, u"p", u"n"));),
       EngMethodGetIntegerAttrValue, 1, {T(kA, u"p"), T(kB, u"n")}, {{29, 10, 'b', {I(kR, -7)}}}, "-7"},
      {"GetFloatAttrValue", RUN(return std::to_string(int(EngCmd_GetFloatAttrValue(c, u"p", u"w") * 4));),
       EngMethodGetFloatAttrValue, 1, {T(kA, u"p"), T(kB, u"w")}, {{30, 10, 'b', {F(kR, 2.25f)}}}, "9"},
      {"SetIntegerAttrValue", RUN(return B(EngCmd_SetIntegerAttrValue(c, u"p", u"n", 42));),
       EngMethodSetIntegerAttrValue, 1, {T(kA, u"p"), T(kB, u"n"), I(kR, 42)}, {{32, 10, 'n'}}, "true"},
      {"SetFloatAttrValue name cut to 31",
       RUN(return B(EngCmd_SetFloatAttrValue(c, u"p", u"abcdefghijklmnopqrstuvwxyz0123456789", 1.5f));),
       EngMethodSetFloatAttrValue, 1, {T(kB, u"abcdefghijklmnopqrstuvwxyz01234"), F(kR, 1.5f)},
       {{33, 10, 'n'}}, "true"},
      {"SetStringAttrValue", RUN(return B(EngCmd_SetStringAttrValue(c, u"p", u"s", u"v"));),
       EngMethodSetStringAttrValue, 1, {T(kA, u"p"), T(kB, u"s"), T(kR, u"v")}, {{34, -70, 'n'}}, "false"},
      {"SetGrAttribute", RUN(return std::to_string(EngCmd_SetGrAttribute(c, u"p", u"fill", u"red"));),
       EngMethodSetGrAttribute, 1, {T(kA, u"p"), T(kB, u"fill"), T(kR, u"red")}, {{35, 10, 'n'}}, "10"},
      {"CountLinks", RUN(return std::to_string(EngCmd_CountLinks(c, u"p"));), EngMethodCountLinks, 1,
       {T(kA, u"p")}, {{37, 10, 'b', {I(kR, 2)}}}, "2"},
      {"GetLinkByIndex", RUN(Text t; bool ok = EngCmd_GetLinkByIndex(c, u"p", 1, &t); return BT(ok, t);),
       EngMethodGetLinkByIndex, 1, {T(kA, u"p"), I(kR, 1)}, {{39, 10, 'b', {T(kR, u"b.cgm")}}},
       "true:b.cgm"},
      {"ChooseLink picks from the menu", RUN(PickMenuEntry(2); return std::to_string(EngCmd_ChooseLink(c, u"p"));),
       EngMethodCountLinks, 3, {T(kA, u"p")},
       {{37, 10, 'b', {I(kR, 2)}}, {39, 10, 'b', {T(kR, u"b.cgm#id(x);T;_blank")}}}, "2"},
      {"ChooseLink left without a choice", RUN(PW_InjectKey(PVK_ESCAPE);
                                                return std::to_string(EngCmd_ChooseLink(c, u"p"));),
       EngMethodCountLinks, 2, {}, {{37, 10, 'b', {I(kR, 1)}}}, "-1"},
      {"ChooseLink of none", RUN(return std::to_string(EngCmd_ChooseLink(c, u"p"));), EngMethodCountLinks, 1,
       {}, {{37, 10, 'b', {I(kR, 0)}}}, "-1"},
      {"GetObjectCount", RUN(return std::to_string(EngCmd_GetObjectCount(c));), EngMethodGetObjectCount, 1,
       {F(kR + 4, 1.0f)}, {{40, 10, 'b', {I(kR, 8)}}}, "8"},
      {"GetAllObjectCount", RUN(return std::to_string(EngCmd_GetAllObjectCount(c));), EngMethodGetObjectCount,
       1, {F(kR + 4, 0.0f)}, {}, "-1"},
      {"GetObjectIDByIndex", RUN(Text t; bool ok = EngCmd_GetObjectIDByIndex(c, 3, &t); return BT(ok, t);),
       EngMethodGetObjectIDByIndex, 1, {F(kR, 3), F(kR + 4, 1)}, {{41, 10, 'b', {T(kR, u"id3")}}},
       "true:id3"},
      {"GetObjectNameByIndex", RUN(Text t; bool ok = EngCmd_GetObjectNameByIndex(c, 3, &t); return BT(ok, t);),
       EngMethodGetObjectNameByIndex, 1, {F(kR, 3), F(kR + 4, 1)}, {{42, 10, 'b', {T(kR, u"n3")}}},
       "true:n3"},
      {"GetAllObjectIDByIndex", RUN(Text t; bool ok = EngCmd_GetAllObjectIDByIndex(c, 4, &t); return BT(ok, t);),
       EngMethodGetObjectIDByIndex, 1, {F(kR, 4), F(kR + 4, 0)}, {{41, 10, 'b', {T(kR, u"id4")}}},
       "true:id4"},
      {"GetAllObjectNameByIndex",
       RUN(Text t; bool ok = EngCmd_GetAllObjectNameByIndex(c, 4, &t); return BT(ok, t);),
       EngMethodGetObjectNameByIndex, 1, {F(kR, 4), F(kR + 4, 0)}, {{42, 10, 'b', {T(kR, u"n4")}}},
       "true:n4"},
      {"CreateText", RUN(Text t; bool ok = EngCmd_CreateText(c, 10, 20, u"Hi", u"Arial", 12, 1, 2, u"g", &t);
                         return BT(ok, t);),
       EngMethodCreateText, 1,
       {T(kA, u"g"), T(kC, u"Hi"), T(kB, u"Arial;12;1;2;"), F(kR, 10), F(kR + 4, 20)},
       {{69, 10, 'b', {T(kR, u"id(99)")}}}, "true:id(99)"},
      {"DeleteObjectById", RUN(return B(EngCmd_DeleteObjectById(c, u"id(99)"));), EngMethodDeleteObject, 1,
       {T(kA, u"id(99)")}, {{70, 10, 'n'}}, "true"},
      {"GetObjectFlags", RUN(return std::to_string(EngCmd_GetObjectFlags(c, u"p"));), EngMethodGetObjectFlags,
       1, {T(kA, u"p")}, {{77, 10, 'b', {I(kR, 5)}}}, "5"},
      {"GetObjectType", RUN(Text t; bool ok = EngCmd_GetObjectType(c, u"p", &t); return BT(ok, t);),
       EngMethodGetObjectType, 1, {T(kA, u"p")}, {{78, 10, 'b', {T(kC, u"polyline")}}}, "true:polyline"},

      // ---- layers and view ports
      {"GetLayerCount", RUN(return std::to_string(EngCmd_GetLayerCount(c));), EngMethodGetLayerCount, 1, {},
       {{43, 10, 'b', {I(kR, 2)}}}, "2"},
      {"GetLayerName cut to 63", RUN(Text t; bool ok = EngCmd_GetLayerName(c, 1, &t);
                                     return B(ok) + std::to_string(t.size());),
       EngMethodGetLayerName, 1, {I(kR, 1)}, {{44, 10, 'b', {T(kR, Text(70, u'x'))}}}, "true63"},
      {"GetLayerVisibility", RUN(bool v = false, h = false; bool ok = EngCmd_GetLayerVisibility(c, u"L", &v, &h);
                                 return B(ok) + B(v) + B(h);),
       EngMethodGetLayerVisibility, 1, {T(kA, u"L")}, {{45, 10, 'b', {I(kR, 0x10000)}}}, "truetruefalse"},
      {"SetLayerVisibility name cut to 63",
       RUN(return B(EngCmd_SetLayerVisibility(c, Text(80, u'n').c_str(), true));),
       EngMethodSetLayerVisibility, 1, {T(kA, Text(63, u'n')), I(kR, 1)}, {{46, 10, 'n'}}, "true"},
      {"GetViewPortCount", RUN(return std::to_string(EngCmd_GetViewPortCount(c));), EngMethodGetViewPortCount,
       1, {}, {{47, 10, 'b', {I(kR, 1)}}}, "1"},
      {"GetViewPortName", RUN(Text t; bool ok = EngCmd_GetViewPortName(c, 0, &t); return BT(ok, t);),
       EngMethodGetViewPortName, 1, {I(kR, 0)}, {{48, 10, 'b', {T(kR, u"Front")}}}, "true:Front"},

      // ---- redlining, preferences and values
      {"StartRedlining", RUN(bool ok = EngCmd_StartRedlining(c, 3);
                             return B(ok) + " " + std::to_string(c->activeTool) + " " +
                                    std::to_string(c->currentA);),
       EngMethodStartRedlining, 1, {I(kR, 3)}, {{53, 10, 's', {}, {}, {}, 0x101}}, "true 257 0"},
      {"StopRedlining", RUN(bool ok = EngCmd_StopRedlining(c); return B(ok) + " " + std::to_string(c->activeTool);),
       EngMethodStopRedlining, 1, {}, {{54, 10, 's', {}, {}, {}, 0x2000001}}, "true 1"},
      {"ExportRedlining", RUN(return B(EngCmd_ExportRedlining(c, u"a.cgm", u"a_rl.qor"));),
       EngMethodExportRedlining, 1, {T(kA, u"a.cgm"), T(kR, u"a_rl.qor")}, {{55, 0, 'n'}}, "true"},
      {"ImportRedlining", RUN(return B(EngCmd_ImportRedlining(c, u"a_rl.qor"));), EngMethodImportRedlining, 1,
       {T(kR, u"a_rl.qor")}, {{64, 0, 'n'}}, "false"},
      {"HideRedlining", RUN(return B(EngCmd_HideRedlining(c, true));), EngMethodHideRedlining, 1,
       {I(kR, 1)}, {{79, 10, 'n'}}, "true"},
      {"DeleteAllRedlining", RUN(int32_t r = 0; bool ok = EngCmd_DeleteAllRedlining(c, 46, &r);
                                 return B(ok) + " " + std::to_string(r);),
       EngMsgDeleteRedlining, 1, {I(24, EngKindInput), I(20, 1412), I(72, 0), I(80, 46)},
       {{EngMsgDeleteRedlining, 1, 'n'}}, "true 1"},
      {"ClearRedliningStore", RUN(EngCmd_ClearRedliningStore(c); return "";), EngMethodCloseRedliningStore,
       1, {}, {{60, 10, 'n'}}, ""},
      {"SetPreference", RUN(return B(EngCmd_SetPreference(c, u"anti_aliasing", u"1"));),
       EngMethodSetPreference, 2, {T(kB, u"anti_aliasing"), T(kR, u"1")}, {{56, 10, 'n'}}, "true"},
      {"GetPreference", RUN(Text t; bool ok = EngCmd_GetPreference(c, u"k", &t); return BT(ok, t);),
       EngMethodGetPreference, 1, {T(kB, u"k")}, {{57, 10, 'b', {T(kR, u"v")}}}, "true:v"},
      {"SetValue", RUN(return std::to_string(EngCmd_SetValue(c, u"slot1", u"v"));), EngMethodSetValue, 1,
       {T(kB, u"slot1"), T(kR, u"v")}, {{61, 1, 'n'}}, "1"},
      {"GetValue", RUN(Text t; bool ok = EngCmd_GetValue(c, u"slot1", &t); return BT(ok, t);),
       EngMethodGetValue, 1, {T(kB, u"slot1")}, {{62, 10, 'b', {T(kR, u"v")}}}, "true:v"},

      // ---- animations
      {"StartOnloadAnimations", RUN(return B(EngCmd_StartOnloadAnimations(c));),
       EngMethodStartOnloadAnimations, 1, {}, {{65, 10, 'n'}}, "true"},
      {"StartAnimation", RUN(return B(EngCmd_StartAnimation(c, u"o", u"seq", 1.5f));),
       EngMethodStartAnimation, 1, {T(kA, u"o"), T(kC, u"seq"), F(kR, 1.5f)}, {{66, 0, 'n'}}, "false"},
      {"StopAnimations", RUN(return B(EngCmd_StopAnimations(c, true));), EngMethodStopAnimations, 1,
       {I(kR, 1)}, {{67, 10, 'n'}}, "true"},
      {"ConvertAnimationMetadata", RUN(bool ok = EngCmd_ConvertAnimationMetadata(c);
                                       return B(ok) + " " + std::to_string(c->activeTool);),
       EngMethodConvertAnimationMetadata, 1, {}, {{68, 10, 's', {}, {}, {}, 2}}, "true 2"},
      {"ConvertTranslationMetadata", RUN(return B(EngCmd_ConvertTranslationMetadata(c));),
       EngMethodConvertTranslationMetadata, 1, {}, {{80, 10, 'n'}}, "true"},
      {"CountAnimations", RUN(return std::to_string(EngCmd_CountAnimations(c));), EngMethodCountAnimations,
       1, {}, {{71, 10, 'b', {I(kR, 2)}}}, "2"},
      {"HasAnimations", RUN(return B(EngCmd_HasAnimations(c, 1));), EngMethodHasAnimations, 1, {I(kR, 1)},
       {{72, 10, 'b', {I(kR, 1)}}}, "true"},
      {"GetAnimationFlags", RUN(return std::to_string(EngCmd_GetAnimationFlags(c, 1));),
       EngMethodGetAnimationFlags, 1, {I(kR, 1)}, {{73, 10, 'b', {I(kR, 6)}}}, "6"},
      {"GetAnimationObjectID", RUN(Text t; bool ok = EngCmd_GetAnimationObjectID(c, 0, &t); return BT(ok, t);),
       EngMethodGetAnimationObjectID, 1, {I(kR, 0)}, {{74, 10, 'b', {T(kA, u"obj")}}}, "true:obj"},
      {"GetAnimationSequenceName",
       RUN(Text t; bool ok = EngCmd_GetAnimationSequenceName(c, 0, &t); return BT(ok, t);),
       EngMethodGetAnimationSequenceName, 1, {I(kR, 0)}, {{75, 10, 'b', {T(kC, u"seq")}}}, "true:seq"},
      {"CountObjectAnimations", RUN(return std::to_string(EngCmd_CountObjectAnimations(c, u"o"));),
       EngMethodCountObjectAnimations, 1, {T(kA, u"o")}, {{81, 10, 'b', {I(kR, 1)}}}, "1"},
      {"GetObjectAnimationFlags", RUN(return std::to_string(EngCmd_GetObjectAnimationFlags(c, u"o", 0));),
       EngMethodGetObjectAnimationFlags, 1, {T(kA, u"o"), I(kR, 0)}, {{82, 10, 'b', {I(kR, 4)}}}, "4"},
      {"GetObjectAnimationSequenceName",
       RUN(Text t; bool ok = EngCmd_GetObjectAnimationSequenceName(c, u"o", 0, &t); return BT(ok, t);),
       EngMethodGetObjectAnimationSequenceName, 1, {T(kA, u"o"), I(kR, 0)},
       {{83, 10, 'b', {T(kC, u"s2")}}}, "true:s2"},

      // ---- callouts
      {"HighlightCallout", RUN(return B(EngCmd_HighlightCallout(c, u"c1", 2, EngColor{1, 2, 3}));),
       EngMethodHighlightCallout, 1, {T(kA, u"c1"), T(kR, u"2;1;2;3")}, {{85, 10, 'n'}}, "true"},
      {"GetCalloutCount", RUN(return std::to_string(EngCmd_GetCalloutCount(c));), EngMethodGetCalloutCount,
       1, {}, {{86, 10, 'b', {I(kR, 3)}}}, "3"},
      {"GetCallout", RUN(Text t; bool ok = EngCmd_GetCallout(c, 2, &t); return BT(ok, t);),
       EngMethodGetCallout, 1, {F(kR, 2)}, {{87, 10, 'b', {T(kR, u"c2")}}}, "true:c2"},
      {"GetCalloutLabel", RUN(Text t; bool ok = EngCmd_GetCalloutLabel(c, u"c2", &t); return BT(ok, t);),
       EngMethodGetCalloutLabel, 1, {T(kA, u"c2")}, {{88, 10, 'b', {T(kR, u"7")}}}, "true:7"},
      {"GetCalloutTargetCount", RUN(return std::to_string(EngCmd_GetCalloutTargetCount(c, u"c2"));),
       EngMethodGetCalloutTargetCount, 1, {T(kA, u"c2")}, {{89, 10, 'b', {I(kR, 2)}}}, "2"},
      {"GetCalloutTarget", RUN(Text t; bool ok = EngCmd_GetCalloutTarget(c, u"c2", 1, &t); return BT(ok, t);),
       EngMethodGetCalloutTarget, 1, {T(kA, u"c2"), I(kR, 1)}, {{90, 10, 'b', {T(kR, u"t1")}}}, "true:t1"},
      {"GetObjectCalloutCount", RUN(return std::to_string(EngCmd_GetObjectCalloutCount(c, u"o"));),
       EngMethodGetObjectCalloutCount, 1, {T(kA, u"o")}, {{91, 10, 'b', {I(kR, 1)}}}, "1"},
      {"GetObjectCallout", RUN(Text t; bool ok = EngCmd_GetObjectCallout(c, u"o", 0, &t); return BT(ok, t);),
       EngMethodGetObjectCallout, 1, {T(kA, u"o"), I(kR, 0)}, {{92, 10, 'b', {T(kR, u"c1")}}}, "true:c1"},
      {"GetCalloutByAttribute (unassigned)",
       RUN(Text t; bool ok = EngCmd_GetCalloutByAttribute(c, u"name", u"v", &t); return BT(ok, t);),
       EngMethodGetCalloutByAttribute, 1, {T(kB, u"name"), T(kC, u"v")}, {}, "false:"},

      // ---- WebCGM DOM nodes and pictures
      {"GetAppStructureById", RUN(Text t; bool ok = EngCmd_GetAppStructureById(c, u"frag", &t); return BT(ok, t);),
       EngMethodGetAppStructureById, 1, {T(kA, u"frag")}, {{101, 10, 'b', {T(kR, u"n7")}}}, "true:n7"},
      {"NodeName", RUN(Text t; bool ok = EngCmd_NodeName(c, u"n7", &t); return BT(ok, t);), EngMethodNodeName,
       1, {T(kB, u"n7")}, {{110, 10, 'b', {T(kR, u"grobject")}}}, "true:grobject"},
      {"NodeValueLength", RUN(return std::to_string(EngCmd_NodeValueLength(c, u"n7"));),
       EngMethodNodeValueLength, 1, {T(kB, u"n7")}, {{111, 10, 'b', {I(kR, 4)}}}, "4"},
      {"NodeValue", RUN(Text t; bool ok = EngCmd_NodeValue(c, u"n7", &t, 4); return BT(ok, t);),
       EngMethodNodeValue, 1, {T(kB, u"n7")}, {{112, 10, 't', {}, u"abcd"}}, "true:abcd"},
      {"NodeValue too long", RUN(Text t; bool ok = EngCmd_NodeValue(c, u"n7", &t, 3); return BT(ok, t);),
       EngMethodNodeValue, 1, {}, {{112, 10, 't', {}, u"abcd"}}, "false:"},
      {"SetNodeValue (unassigned)", RUN(return B(EngCmd_SetNodeValue(c, u"n7", u"v"));),
       EngMethodSetNodeValue, 1, {T(kB, u"n7"), T(kR, u"v")}, {}, "false"},
      {"NodeType", RUN(return std::to_string(EngCmd_NodeType(c, u"n7"));), EngMethodNodeType, 1,
       {T(kB, u"n7")}, {{114, 10, 'b', {I(kR, 0x20001)}}}, "1"},
      {"ParentNode", RUN(Text t; bool ok = EngCmd_ParentNode(c, u"n7", &t); return BT(ok, t);),
       EngMethodParentNode, 1, {T(kB, u"n7")}, {{115, 10, 'b', {T(kR, u"n1")}}}, "true:n1"},
      {"FirstChild", RUN(Text t; bool ok = EngCmd_FirstChild(c, u"n7", &t); return BT(ok, t);),
       EngMethodFirstChild, 1, {T(kB, u"n7")}, {{124, 10, 'b', {T(kR, u"n8")}}}, "true:n8"},
      {"LastChild", RUN(Text t; bool ok = EngCmd_LastChild(c, u"n7", &t); return BT(ok, t);),
       EngMethodLastChild, 1, {T(kB, u"n7")}, {{125, 10, 'b', {T(kR, u"n9")}}}, "true:n9"},
      {"PreviousSibling", RUN(Text t; bool ok = EngCmd_PreviousSibling(c, u"n7", &t); return BT(ok, t);),
       EngMethodPreviousSibling, 1, {T(kB, u"n7")}, {{126, 10, 'b', {T(kR, u"n6")}}}, "true:n6"},
      {"NextSibling", RUN(Text t; bool ok = EngCmd_NextSibling(c, u"n7", &t); return BT(ok, t);),
       EngMethodNextSibling, 1, {T(kB, u"n7")}, {{127, 10, 'b', {T(kR, u"n8")}}}, "true:n8"},
      {"HasChildNodes", RUN(return B(EngCmd_HasChildNodes(c, u"n7"));), EngMethodHasChildNodes, 1,
       {T(kB, u"n7")}, {{116, 1, 'n'}}, "true"},
      {"HasAttributes", RUN(return B(EngCmd_HasAttributes(c, u"n7"));), EngMethodHasAttributes, 1,
       {T(kB, u"n7")}, {{117, -1, 'n'}}, "false"},
      {"NamespaceURI", RUN(Text t; bool ok = EngCmd_NamespaceURI(c, u"n7", &t); return BT(ok, t);),
       EngMethodNamespaceURI, 1, {T(kA, u"n7")}, {{119, 10, 'b', {T(kR, u"urn:x")}}}, "true:urn:x"},
      {"Prefix", RUN(Text t; bool ok = EngCmd_Prefix(c, u"n7", &t); return BT(ok, t);), EngMethodPrefix, 1,
       {T(kA, u"n7")}, {{120, 10, 'b', {T(kR, u"p")}}}, "true:p"},
      {"LocalName", RUN(Text t; bool ok = EngCmd_LocalName(c, u"n7", &t); return BT(ok, t);),
       EngMethodLocalName, 1, {T(kA, u"n7")}, {{121, 10, 'b', {T(kR, u"ln")}}}, "true:ln"},
      {"GetAttributeNS", RUN(Text t; bool ok = EngCmd_GetAttributeNS(c, u"n7", u"ns", u"a", &t); return BT(ok, t);),
       EngMethodGetAttributeNS, 1, {T(kA, u"n7"), T(kB, u"ns"), T(kC, u"a")},
       {{122, 10, 'b', {T(kR, u"val")}}}, "true:val"},
      {"SetAttributeNS", RUN(return B(EngCmd_SetAttributeNS(c, u"n7", u"ns", u"p:a", u"v"));),
       EngMethodSetAttributeNS, 1, {T(kA, u"n7"), T(kB, u"ns"), T(kC, u"p:a"), T(kR, u"v")},
       {{123, 10, 'n'}}, "true"},
      {"NameCount", RUN(return std::to_string(EngCmd_NameCount(c, u"n7"));), EngMethodNameCount, 1,
       {T(kB, u"n7")}, {{128, 10, 'b', {I(kR, 2)}}}, "2"},
      {"LinkuriCount", RUN(return std::to_string(EngCmd_LinkuriCount(c, u"n7"));), EngMethodLinkuriCount, 1,
       {T(kB, u"n7")}, {}, "-1"},
      {"AttributeCount", RUN(return std::to_string(EngCmd_AttributeCount(c, u"n7"));),
       EngMethodAttributeCount, 1, {T(kB, u"n7")}, {{170, 10, 'b', {I(kR, 5)}}}, "5"},
      {"AttributeCount without a reply", RUN(return std::to_string(EngCmd_AttributeCount(c, u"n7"));),
       EngMethodAttributeCount, 1, {}, {{170, -70, 'n'}}, "-70"},
      {"AttributeItem", RUN(EngStringList l; int32_t n = EngCmd_AttributeItem(c, u"n7", 2, &l); return L(n, l);),
       EngMethodAttributeItem, 1, {T(kB, u"n7"), I(kR, 2)}, {{171, 0, 'l', {}, {}, {u"name", u"value"}}},
       "2|name|value"},
      {"ChildNodes", RUN(EngStringList l; int32_t n = EngCmd_ChildNodes(c, u"n7", &l); return L(n, l);),
       EngMethodChildNodes, 1, {T(kB, u"n7")}, {{135, 0, 'l', {}, {}, {u"a", u"b", u"c"}}}, "3|a|b|c"},
      {"ChildNodes null node", RUN(EngStringList l; return std::to_string(EngCmd_ChildNodes(c, nullptr, &l));),
       M, 0, {}, {}, "0"},
      {"GetElementsByTagNameNS",
       RUN(EngStringList l; int32_t n = EngCmd_GetElementsByTagNameNS(c, u"n7", u"ns", u"grobject", &l);
           return L(n, l);),
       EngMethodGetElementsByTagNameNS, 1, {T(kB, u"n7"), T(kA, u"ns"), T(kR, u"grobject")},
       {{136, 0, 'l', {}, {}, {u"g1"}}}, "1|g1"},
      {"GetAppStructureAttr",
       RUN(EngStringList l; int32_t n = EngCmd_GetAppStructureAttr(c, u"n7", u"layer", &l); return L(n, l);),
       EngMethodGetAppStructureAttr, 1, {T(kB, u"n7"), T(kA, u"layer")}, {{130, 0, 'l', {}, {}, {u"L1"}}},
       "1|L1"},
      {"GetAppStructuresByName",
       RUN(EngStringList l; int32_t n = EngCmd_GetAppStructuresByName(c, u"pump", &l); return L(n, l);),
       EngMethodGetAppStructuresByName, 1, {T(kB, u"pump")}, {{151, -70, 'n'}}, "0"},
      {"SetAppStructureAttr", RUN(EngStringList l = {u"x", u"yz"};
                                  return std::to_string(EngCmd_SetAppStructureAttr(c, u"n7", u"a", &l));),
       EngMethodSetAppStructureAttr, 1, {T(kB, u"n7"), T(kA, u"a"), I(kR, 4 + 6 + 8)}, {{131, 10, 'n'}},
       "10"},
      {"SetAppStructureAttr empty list", RUN(EngStringList l;
                                             return std::to_string(EngCmd_SetAppStructureAttr(c, u"n7", u"a", &l));),
       M, 0, {}, {}, "-1"},
      {"RemoveAppStructureAttr", RUN(return std::to_string(EngCmd_RemoveAppStructureAttr(c, u"n7", u"a"));),
       EngMethodRemoveAppStructureAttr, 1, {T(kB, u"n7"), T(kA, u"a")}, {{132, 10, 'n'}}, "10"},
      {"SetStyleProperty", RUN(return std::to_string(EngCmd_SetStyleProperty(c, u"n7", u"fill", u"red"));),
       EngMethodSetStyleProperty, 1, {T(kB, u"n7"), T(kA, u"fill"), T(kR, u"red")}, {{133, 10, 'n'}}, "10"},
      {"GetStyleProperty after a failed send",
       RUN(Text t; bool ok = EngCmd_GetStyleProperty(c, u"n7", u"fill", &t); return BT(ok, t);),
       EngMethodGetStyleProperty, 1, {T(kB, u"n7"), T(kR, u"fill")}, {{138, -1, 'b', {T(kR, u"red")}}},
       "true:red"},
      {"ApplyCompanionFile with a list",
       RUN(EngStringList l; int32_t n = EngCmd_ApplyCompanionFile(c, u"n7", u"x.xml", &l); return L(n, l);),
       EngMethodApplyCompanionFile, 2, {T(kB, u"n7"), T(kR, u"x.xml")},
       {{150, 0, 'l', {}, {}, {u"n8", u"n9"}}}, "2|n8|n9"},
      {"ApplyCompanionFile without a list",
       RUN(return std::to_string(EngCmd_ApplyCompanionFile(c, u"n7", u"x.xml", nullptr));),
       EngMethodApplyCompanionFile, 1, {}, {{150, 10, 'n'}}, "10"},
      {"ApplyCompanionFile failed",
       RUN(EngStringList l; return std::to_string(EngCmd_ApplyCompanionFile(c, u"n7", u"x.xml", &l));),
       EngMethodApplyCompanionFile, 1, {}, {{150, -70, 'n'}}, "-70"},
      {"Highlight one node", RUN(EngCmd_Highlight(c, u"n7", nullptr, u"newHighlight"); return "";),
       EngMethodHighlight, 1, {T(kB, u"n7"), T(kA, u"newHighlight"), I(kR, 0)}, {{152, 10, 'n'}}, ""},
      {"SetPictureVisibility", RUN(return std::to_string(EngCmd_SetPictureVisibility(c, u"p1", u"hidden"));),
       EngMethodSetPictureVisibility, 1, {T(kB, u"p1"), T(kR, u"hidden")}, {{153, 10, 'n'}}, "10"},
      {"SetPictureStyleProperty",
       RUN(return std::to_string(EngCmd_SetPictureStyleProperty(c, u"p1", u"intensity", u"0.5"));),
       EngMethodSetPictureStyleProperty, 1, {T(kB, u"p1"), T(kA, u"intensity"), T(kR, u"0.5")},
       {{154, 10, 'n'}}, "10"},
      {"GetPictureId", RUN(Text t; bool ok = EngCmd_GetPictureId(c, u"p1", &t); return BT(ok, t);),
       EngMethodGetPictureId, 1, {T(kB, u"p1")}, {{156, 10, 'b', {T(kR, u"pic")}}}, "true:pic"},
      {"GetPictureStyleProperty cut to 255",
       RUN(Text t; bool ok = EngCmd_GetPictureStyleProperty(c, u"p1", u"x", &t);
           return B(ok) + std::to_string(t.size());),
       EngMethodGetPictureStyleProperty, 1, {T(kB, u"p1"), T(kR, u"x")},
       {{158, 10, 'b', {T(kR, Text(300, u'v'))}}}, "true255"},
  };
  return rows;
}

// The child's side: the answers of the row the test is on.
void Script(const FakeRequest& request, int32_t step, FakeAnswer* answer) {
  // The step must be a valid index into Rows(). A test that never calls SetStep gets row 0, which
  // has no answers, so its requests all receive the fake's default result.
  const Row& row = Rows()[static_cast<size_t>(step)];
  // A method request has one common kind and carries its number inside the block; print, close and
  // view-update requests are told apart by the kind itself. The big test works out the code in the
  // same way, and the two must agree.
  const int32_t code = request.kind == EngMsgMethod ? request.Method() : int32_t(request.kind);
  // The first match wins and entries are not used up, so a repeated request gets the same answer
  // each time. That is how a single {3, 10, 'n'} keeps GetViewOffset asking for all its 40 tries.
  for (const Answer& a : row.answers) {
    if (a.code != code) continue;
    // Set whatever the form, so a row can pair a bad result with a good reply. GetObjectExtent
    // gets -1 together with a block and still returns true: there the reply decides, not the
    // result word.
    answer->result = a.result;
    switch (a.form) {
      case 'b':
        // Has to come before the Put calls, which write the row's values at their offsets. Offsets
        // the row does not name stay as Block left them.
        answer->Block(request);
        for (const Field& f : a.fields) {
          if (f.type == 't') answer->PutText(f.offset, f.text);
          if (f.type == 'i') answer->PutInt(f.offset, f.i);
          // Several floats in one reply lie 4 bytes apart: GetViewOffset's 11, 12 and 2.5 go to
          // kR, kR + 4 and kR + 8 and come back as "0 11 12 25", the scale being printed times
          // ten.
          if (f.type == 'f') answer->PutF32(f.offset, f.f);
        }
        break;
      // A text outside the block, for values whose length is asked for first. With 3 announced,
      // "red" is accepted, while "blue" has four characters and makes GetAttrValue fail with an
      // empty text.
      case 't': answer->Text(a.text); break;
      // The number of strings comes from the list and not from the result word: ChildNodes gets
      // the result 0 with three strings and returns 3.
      case 'l': answer->List(a.list); break;
      case 's': answer->State(a.state); break;
      case 'p': answer->Path(a.text); break;
      // The 'n' form ends here: the result word set above is the whole answer.
      default: break;
    }
    // Leaves at the first match. When the loop ends without one, the answer stays as the fake
    // prepared it.
    return;
  }
}

// Each test has its own run folder, and no engine program to start: only
// the fake answers.
class FakeEngineTest : public ::testing::Test {
 protected:
  // The folders come first, since a test may connect as soon as this returns. The engine path
  // leads nowhere, so a connection can only succeed once the test has started the fake.
  void SetUp() override {
    MakeTestFolders("qorfaketest", "/nonexistent/QorEngine73", &root_);
    // A menu that runs out of input is left (a test waits for nobody).
    PW_ClearInput();
    // The keys a row queues itself are used first; this Escape comes when they have run out, and
    // ChooseLink then returns -1 instead of blocking the test run.
    PW_SetIdleProc([] { PW_InjectKey(PVK_ESCAPE); });
  }
  // Undoes SetUp in an order that matters: the connection closes while the fake still runs, so
  // that anything sent on closing has a receiver, and the folders go last, when neither side uses
  // them any more.
  void TearDown() override {
    // The idle procedure and the key queue belong to the process and not to the fixture, so both
    // are reset here or they would reach into the next test.
    PW_SetIdleProc(nullptr);
    PW_ClearInput();
    // FacadeForwardsToTheCommands never fills conn_, so this call has to accept a null connection.
    EngCloseConnection(conn_);
    conn_ = nullptr;
    fake_.Stop();
    RemoveTestFolders(root_);
  }
  // Not part of SetUp, because the facade test opens its connection through its own client. The
  // fake has to be started before EngOpenConnection, as there is no engine program that could be
  // launched in its place.
  void Connect() {
    ASSERT_TRUE(fake_.Start());
    ASSERT_EQ(EngOpenConnection(EngNewControlWindow(), &conn_), 0);
    // Drops whatever opening the connection sent, so that the requests counted afterwards are
    // those of the commands alone.
    fake_.Take();
  }
  // The fake calls Script for the requests it receives and passes it the step last given to
  // SetStep.
  FakeEngine fake_{Script};
  // Owned by the fixture: Connect fills it and TearDown closes it. It is null until then.
  EngConnection* conn_ = nullptr;
  std::string root_;
};

// Compares one field of a received request with the row's value. The offset goes into the message
// because a row often has several fields of the same type.
void CheckField(const FakeRequest& r, const Field& f) {
  switch (f.type) {
    // An exact comparison, so it also shows where a command cuts its text: SetPassword is given 40
    // digits and the field must hold just the first 31.
    case 't': EXPECT_EQ(N(r.Text(f.offset)), N(f.text)) << "text at " << f.offset; break;
    case 'i': EXPECT_EQ(r.Int(f.offset), f.i) << "word at " << f.offset; break;
    // Reads a whole word at the offset and keeps its low 16 bits, as the upper half belongs to the
    // next fields. For H(38, 1) the low byte is the tool-bar byte 1 and the high byte the link
    // byte 0.
    case 'h': EXPECT_EQ(r.Int(f.offset) & 0xFFFF, f.i) << "u16 at " << f.offset; break;
    // Exact equality is right for floats here: a value is stored and read back without arithmetic,
    // so the same float must return.
    default: EXPECT_EQ(r.F32(f.offset), f.f) << "f32 at " << f.offset; break;
  }
}

// Takes each row through the same steps: choose the answers, run the command, collect the
// requests, compare the count, then look into the one request the row names. A wrong value is
// reported and the next row still runs; only a missing request ends the test.
TEST_F(FakeEngineTest, EveryCommandSendsItsRequestAndReadsItsAnswer) {
  Connect();
  const auto& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // Must come before run, because the fake answers while the command is still waiting for its
    // reply.
    fake_.SetStep(static_cast<int32_t>(i));
    EXPECT_EQ(row.run(conn_), row.expected);
    // Taking the requests also empties the fake's record, so the next row starts from zero. The
    // command has returned by now, so its requests are in.
    const std::vector<FakeRequest> got = fake_.Take();
    // Checked before the skip below, so that rows which must send nothing are held to that.
    EXPECT_EQ(static_cast<int>(got.size()), row.sends);
    if (row.code == M) continue;
    const FakeRequest* checked = nullptr;
    // There is no break, so the last matching request is the one checked. This matters for
    // commands that send the same code more than once, such as SetPreference with its two
    // requests.
    for (const FakeRequest& r : got)
      if ((r.kind == EngMsgMethod ? r.Method() : int32_t(r.kind)) == row.code) checked = &r;
    // An ASSERT, since the lines below read through the pointer. The rows after this one are then
    // not run.
    ASSERT_NE(checked, nullptr) << "no request " << row.code;
    // The other kinds (print, close, view update, delete redlining) have record layouts of their
    // own, so these size and header checks hold for method requests only.
    if (checked->kind == EngMsgMethod) {
      // A method's block, and after it the string list the method takes.
      const size_t list = row.code == EngMethodSetAppStructureAttr || row.code == EngMethodHighlight
                              ? size_t(checked->Int(kR))
                              : 0;
      // For the two methods that take a list, kR holds its byte size; for others kR can be an
      // index or a value and must not be added. The list {x, yz} takes 4 bytes for the count, 4 +
      // 2 for x and 4 + 4 for yz, 18 in all. "Highlight one node" has 0 at kR and so sends the
      // bare block.
      EXPECT_EQ(checked->data.size(), kEngMethodBlockSize + list);
      // The size in the header has to cover the list as well, so it is compared with the bytes
      // that really arrived and not with the block size.
      EXPECT_EQ(checked->Int(kEngHdrRecordSize), int32_t(checked->data.size()));
      EXPECT_EQ(checked->Int(kEngHdrKind), int32_t(EngKindMethod));
      // Both sides are cut to 32 bits, the width of the header word, so a wider window handle
      // still compares equal.
      EXPECT_EQ(checked->Int(kEngHdrControlWindow), int32_t(conn_->controlWindow));
    }
    // The row's own values come last, after the request has proved to be whole.
    for (const Field& f : row.sent) CheckField(*checked, f);
  }
}

}  // namespace commands_test

namespace commands_test {

// The list of a highlight comes with its one request, after the block (the
// channel memory is every control's: another's reply could replace a list
// put there before the engine reads it), and its byte size travels in R.
TEST_F(FakeEngineTest, HighlightWithAListSendsTheListWithItsRequest) {
  // The step stays 0 and row 0 has no answers, so the highlight itself gets the default result.
  // That does not matter here, as only the request is looked at.
  Connect();
  // Two names of different length, so that a wrong item size or a wrong start of the second item
  // cannot go unnoticed.
  const EngStringList nodes = {u"n1", u"node22"};
  EngCmd_Highlight(conn_, u"n0", &nodes, u"addHighlight");
  const std::vector<FakeRequest> got = fake_.Take();
  // An ASSERT, because got[0] is read next. Exactly one request also proves that the list did not
  // travel in a message of its own.
  ASSERT_EQ(got.size(), 1u);
  const FakeRequest& r = got[0];
  EXPECT_EQ(r.Method(), EngMethodHighlight);
  const int32_t size = r.Int(kR);
  // One count word, then for each string a length word and two bytes per character with no ending
  // zero: 4 + (4 + 4) + (4 + 12) = 28 for "n1" and "node22".
  EXPECT_EQ(size, 4 + (4 + 4) + (4 + 12));
  // Stops the test when the data is shorter than expected, since the reads below go through a raw
  // pointer into it.
  ASSERT_EQ(r.data.size(), kEngMethodBlockSize + size_t(size));
  EXPECT_EQ(ENG_GetU32(r.data.data() + kEngHdrRecordSize), r.data.size());
  // The list starts directly behind the fixed block, with no gap.
  const uint8_t* list = r.data.data() + kEngMethodBlockSize;
  // Goes over the list within the given size and returns the number of strings, here 2.
  EXPECT_EQ(ENG_CheckStringList(list, size_t(size)), 2);
  // The first length word follows the count word. It counts characters, not bytes: 2 for "n1",
  // whose text takes 4 bytes.
  EXPECT_EQ(ENG_GetU32(list + 4), 2u);        // "n1"
  // The text of the first string starts at 8 and a character has two bytes, so offset 10 is its
  // second one.
  EXPECT_EQ(ENG_GetU16(list + 8 + 2), u'1');
  // The second item follows at once: 4 for the count, 4 for the first length and 4 for the text of
  // "n1" put its length word at 12.
  EXPECT_EQ(ENG_GetU32(list + 12), 6u);       // "node22"
}

// The view copy: the engine's recording is played at the rectangle and
// removed afterwards.
std::string gPlayed;
// Reads the file during the call, because EngCmd_CopyView removes it afterwards, and packs all it
// was given into gPlayed: the content, the right edge of the rectangle, and "+" when a target came
// through. It returns true, and so does EngCmd_CopyView in the test.
bool RecordPlay(void* target, const char* path, const Rect& rect) {
  std::ifstream in(path);
  // The extra parentheses around the first argument are needed: without them the line would
  // declare a function instead of a string.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  gPlayed = content + "@" + std::to_string(rect.right) + (target ? "+" : "-");
  return true;
}

// Answers the copy request alone and ignores the step, so no row table is involved. All other
// requests, such as those of opening and closing, keep the fake's default answer.
void CopyScript(const FakeRequest& request, int32_t, FakeAnswer* answer) {
  if (request.kind != EngMsgCopyView) return;
  // The variable must be set before the fake starts, as this runs on the engine's side with the
  // environment it was started with. A null here would break the string made from it on the next
  // line.
  const char* dir = std::getenv("XDG_CONFIG_HOME");
  const std::string path = std::string(dir) + "/copy.svg";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before its path goes into the answer.
  std::ofstream(path) << "<svg/>";
  answer->Path(std::u16string(path.begin(), path.end()));
  answer->result = 1;
}

// Does not use the fixture, since it needs a fake with another script, and so it makes and removes
// its own folder. It copies the view twice, first with a player and then without one; in both
// cases the file the engine wrote must be gone afterwards.
TEST(FakeEngineCopy, PlaysTheRecordingAndRemovesIt) {
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorcopytestXXXXXX";
  // mkdtemp replaces the six X in place, so from here on root holds the name of the folder that
  // was really made.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  // The three variables are set before the fake is created, so that both sides use the same folder
  // and CopyScript finds its place to write.
  setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  setenv("QOR_ENGINE", "/nonexistent/QorEngine73", 1);
  {
    // The inner block ends the fake's life before the folder is deleted further down.
    FakeEngine fake(CopyScript);
    ASSERT_TRUE(fake.Start());
    EngConnection* conn = nullptr;
    ASSERT_EQ(EngOpenConnection(EngNewControlWindow(), &conn), 0);
    // The player is set without naming a connection, so it is not undone by closing this one and
    // has to be put back before the test ends.
    EngSetViewCopyPlayer(RecordPlay);
    int target = 0;
    // The command hands the target on without looking into it, so the address of any variable will
    // do. Rect takes top, left, bottom, right, which makes 80 the right edge.
    EXPECT_TRUE(EngCmd_CopyView(conn, &target, Rect{0, 0, 50, 80}));
    // Proves in one string that the player saw the file while it still existed, the caller's
    // rectangle (right edge 80) and a target that is not null.
    EXPECT_EQ(gPlayed, "<svg/>@80+");
    EXPECT_NE(access((root + "/copy.svg").c_str(), F_OK), 0);  // removed
    // Without a player nothing is played, and the file still goes.
    EngSetViewCopyPlayer(nullptr);
    // CopyScript writes the file anew for this second request. With no player the command returns
    // false although the engine's answer is the same as before.
    EXPECT_FALSE(EngCmd_CopyView(conn, &target, Rect{0, 0, 50, 80}));
    EXPECT_NE(access((root + "/copy.svg").c_str(), F_OK), 0);
    // Puts the regular player back for the tests that follow in the same process.
    EngSetViewCopyPlayer(EngPlayViewCopy);
    // Closed inside the block, while the fake can still receive what closing sends.
    EngCloseConnection(conn);
  }
  // Runs after the block, when the fake is gone. The quotes keep a TMPDIR with spaces in one
  // piece.
  std::system(("rm -rf '" + root + "'").c_str());
}

// The facade forwards to the commands on its own connection.
TEST_F(FakeEngineTest, FacadeForwardsToTheCommands) {
  // Starts the fake directly instead of through Connect, because the client opens and owns the
  // connection here and conn_ stays null.
  ASSERT_TRUE(fake_.Start());
  CEngineClient client;
  ASSERT_EQ(client.Open(EngNewControlWindow()), 0);
  ASSERT_TRUE(client.IsConnected());
  const auto& rows = Rows();
  // Looks the row up by name rather than by number, so rows can be added above it. The step then
  // stays on this row, which is why ShowObjects below finds no answer.
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::string(rows[i].name) == "GetRootObject") fake_.SetStep(int32_t(i));
  // Discards the requests of opening, so that the count of two below stands for the two commands
  // alone.
  fake_.Take();
  Text t;
  EXPECT_TRUE(client.GetRootObject(&t));
  EXPECT_EQ(N(t), "root");
  // This row has no answer for method 7: the engine's -1 is a failed send.
  EXPECT_EQ(client.ShowObjects(uint16_t(2)), 2);
  // One request for each of the two commands: the failed ShowObjects was sent once and not tried
  // again.
  EXPECT_EQ(fake_.Take().size(), 2u);
  // Closing may itself send something, so the record is emptied once more before the check that a
  // closed client sends nothing.
  client.Close();
  fake_.Take();
  EXPECT_FALSE(client.GetRootObject(&t));  // no connection: fails, sends nothing
  // A false return alone could also come from a refusing engine; the empty record shows that
  // nothing reached it.
  EXPECT_TRUE(fake_.Take().empty());
}

}  // namespace commands_test

namespace commands_test {

// The counters are reached through the context pointer given to EngSetWindowHooks, as the hooks
// are plain functions and cannot capture them.
struct HookCounts {
  int tips = 0, globalViews = 0;
};

// The view commands hide the tip before they act; highlights redraw the
// global view after theirs.
TEST_F(FakeEngineTest, ViewCommandsResetTheTipAndHighlightsTheGlobalView) {
  Connect();
  HookCounts counts;
  // The first hook is the one that hides the tip, the second the one that redraws the global view.
  // Swapping them would swap the two counters and fail the checks below.
  EngSetWindowHooks(
      conn_, [](void* c) { ++static_cast<HookCounts*>(c)->tips; },
      [](void* c) { ++static_cast<HookCounts*>(c)->globalViews; }, &counts);
  // Eight commands from here to SetViewerOptions, at step 0, where the engine answers with its
  // failing default. The hook must run before the command acts, so failure makes no difference to
  // the count.
  EngCmd_ViewUpdate(conn_);
  EngCmd_ShowObjects(conn_, 4);
  EngCmd_SetLinkFollowing(conn_, 1);
  EngCmd_SetRotAngle(conn_, 0);
  // All three values mean "keep", so nothing is sent, as the row "SetViewOffset all kept" shows;
  // the tip is hidden all the same.
  EngCmd_SetViewOffset(conn_, -1e31f, -1e31f, -1e31f);
  // The default answer is a failed send, which ends the command after one request instead of the
  // 40 tries that a missing reply would cause.
  EngCmd_GetViewOffset(conn_, nullptr, nullptr, nullptr);
  EngCmd_GetExtent(conn_, nullptr, nullptr);
  EngCmd_SetViewerOptions(conn_, 0);
  // One call for each of the eight commands above, whether it sent something, failed or had
  // nothing to do.
  EXPECT_EQ(counts.tips, 8);
  EXPECT_EQ(counts.globalViews, 0);
  // The engine of step 0 answers method 14 with -1: no redraw then.
  EXPECT_FALSE(EngCmd_HighlightObject(conn_, u"o", 18, EngColor{0, 0, 0}));
  EXPECT_EQ(counts.globalViews, 0);
  // Moves the fake to the row that answers method 14 with 10, so that the same highlight call now
  // succeeds.
  const auto& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::string(rows[i].name) == "HighlightObject") fake_.SetStep(int32_t(i));
  EXPECT_TRUE(EngCmd_HighlightObject(conn_, u"o", 18, EngColor{0, 0, 0}));
  // The redraw follows success only: the failed call above left the counter at 0, and this one
  // makes it 1.
  EXPECT_EQ(counts.globalViews, 1);
  // Still the eight of the view commands: neither the failed highlight nor the successful one
  // hides the tip.
  EXPECT_EQ(counts.tips, 8);
}

}  // namespace commands_test
