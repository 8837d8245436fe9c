// engcmddoc.cpp: the document, layer, view-port, redlining, preference and
// value commands (engcmds.h).
#include <cstdio>
#include <string>

#include "control/client/engcmds.h"
#include "control/client/engmethod.h"
#include "control/client/engutils.h"
#include "engine/links/fragment/linkfragment.h"

namespace {

// Numbers in texts are written with '.', whatever the locale.
std::u16string FourNumbers(const float v[4]) {
  char text[160];
  std::snprintf(text, sizeof text, "%f %f %f %f", double(v[0]), double(v[1]), double(v[2]),
                double(v[3]));
  // %f writes the decimal point of the current C locale and no digit grouping, so any comma here
  // is a decimal point. {0, 0, 10.5, 4} gives "0.000000 0.000000 10.500000 4.000000".
  for (char* p = text; *p; ++p)
    if (*p == ',') *p = '.';
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Exactly four numbers separated by blanks, nothing else.
bool ParseFourNumbers(const std::u16string& text, float out[4]) {
  std::string narrow;
  for (char16_t c : text) {
    // Refused rather than narrowed, since the cast to char would turn another character into an
    // unrelated byte.
    if (c > 0x7F) return false;
    narrow.push_back(static_cast<char>(c));
  }
  float v[4];
  int used = 0;
  char extra = 0;
  // %n stores how many characters the four numbers took and does not count in sscanf's result, so
  // 4 means success and 5 means something followed.
  if (std::sscanf(narrow.c_str(), "%f %f %f %f%n %c", &v[0], &v[1], &v[2], &v[3], &used, &extra) <
      4)
    return false;
  // Looks at the rest from the end of the fourth number: in "1 2 3 4 5" used is 7 and the 5 at
  // index 8 refuses the text. Trailing spaces and tabs pass, a line break does not.
  if (narrow.find_first_not_of(" \t", used) != std::string::npos) return false;
  // Copied at the end, so a refused text leaves out as it was.
  for (int i = 0; i < 4; ++i) out[i] = v[i];
  return true;
}

}  // namespace

// False means there was no document to close. The result of the send is not looked at: the
// connection forgets the document even when the engine could not be reached.
bool EngCmd_CloseFile(EngConnection* conn) {
  if (!conn || conn->currentDocument.empty()) return false;
  uint8_t header[kEngHeaderSize];
  // The header is filled before docWindow is cleared below, so the request still names the
  // document's window.
  EngFillHeader(conn, header);
  EngSend(conn, EngMsgCloseFile, header, kEngHeaderSize);
  conn->docWindow = 0;
  conn->currentDocument.clear();
  conn->homeFile.clear();
  conn->homeView.clear();
  return true;
}

int32_t EngCmd_SetHome(EngConnection* conn, const char16_t* text) {
  if (!conn) return kEngNoConnection;
  // Stored before the send, so the connection keeps the new home whatever the engine answers. A
  // null text empties both values.
  conn->homeFile = conn->homeView = text ? text : u"";
  EngMethodCall m(conn, EngMethodSetHome);
  m.R(text);
  return m.Send();
}

// Changes the connection's own values and sends nothing. A link that cannot be made leaves the old
// value in place.
void EngCmd_SetHomeLink(EngConnection* conn, const char16_t* file, const char16_t* view,
                        const char16_t* viewFile) {
  if (!conn || !file) return;
  char16_t link[kLinkTextUnits];
  if (EngMakeViewLink(link, file, view)) conn->homeFile = link;
  // The buffer is reused here, which works because homeFile already holds its own copy. Without a
  // viewFile homeView keeps its value.
  if (viewFile && EngMakeViewLink(link, viewFile, view)) conn->homeView = link;
}

int32_t EngCmd_SetViewerOptions(EngConnection* conn, uint32_t bits) {
  if (!conn || !conn->connected) return 1;
  if (conn->resetTip) conn->resetTip(conn->hookContext);
  // No request is sent: the bits reach the engine as viewStyle in the header of the next one
  // (EngHeaderOf).
  conn->viewOptions = bits;
  return 0;
}

// Answers from the connection's stored bits without asking the engine, so it gives back what was
// last set there.
int32_t EngCmd_GetViewerOptions(EngConnection* conn, uint32_t* bits) {
  if (!conn || !conn->connected) return 1;
  if (bits) *bits = conn->viewOptions;
  return 0;
}

bool EngCmd_SetPassword(EngConnection* conn, const char16_t* password) {
  EngMethodCall m(conn, EngMethodSetPassword);
  m.R(password, 32);
  return EngSendOk(m);
}

uint8_t EngCmd_SetDocumentUrl(EngConnection* conn, const char16_t* url) {
  EngMethodCall m(conn, EngMethodSetDocumentUrl);
  m.R(url);
  return EngSendByte(m);
}

bool EngCmd_GetMetafileDescription(EngConnection* conn, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetMetafileDescription);
  return EngTextReply(m, out);
}

bool EngCmd_GetMetafileID(EngConnection* conn, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetMetafileID);
  return EngTextReply(m, out);
}

int16_t EngCmd_GetMetafileVersion(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetMetafileVersion);
  return static_cast<int16_t>(EngIntReply(m, 0));
}

int32_t EngCmd_GetTiffImageCount(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetTiffImageCount);
  return EngIntReply(m, -1);
}

int32_t EngCmd_GetDocumentFlags(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetDocumentFlags);
  return EngIntReply(m, 0);
}

bool EngCmd_ZoomToTarget(EngConnection* conn, const float* rect4, int32_t kind) {
  EngMethodCall m(conn, EngMethodZoomToRect);
  // A null rectangle sends an empty text. The string made by FourNumbers lives until the end of
  // this statement, so its pointer holds for both calls.
  m.B(rect4 ? FourNumbers(rect4).c_str() : u"").RInt(kind);
  return EngSendOk(m);
}

// Unlike EngCmd_ZoomToTarget, this needs a rectangle: rect4 is read without a null test.
uint8_t EngCmd_SetView(EngConnection* conn, const char16_t* node, const float rect4[4]) {
  EngMethodCall m(conn, EngMethodSetView);
  m.B(node).R(FourNumbers(rect4).c_str());
  return EngSendByte(m);
}

bool EngCmd_GetObjectExtent(EngConnection* conn, const char16_t* node, float rect4[4]) {
  EngMethodCall m(conn, EngMethodGetObjectExtent);
  m.B(node);
  // Tested on its own because the result of the send below is ignored and would not stop the read.
  if (!m.Ready()) return false;
  m.Send();  // a reply that came is read whatever the result
  if (!m.Reply()) return false;
  // rect4 is written when the reply holds exactly four numbers, and is otherwise unchanged.
  return ParseFourNumbers(m.Text(kEngFieldR), rect4);
}

// ---- layers and view ports ---------------------------------------------------------------

int32_t EngCmd_GetLayerCount(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetLayerCount);
  return EngIntReply(m, -1);
}

bool EngCmd_GetLayerName(EngConnection* conn, int32_t index, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetLayerName);
  // The index goes out in field R and the name comes back in the same field.
  m.RInt(index);
  return EngTextReply(m, out, kEngFieldR, 64);
}

bool EngCmd_GetLayerVisibility(EngConnection* conn, const char16_t* name, bool* visible,
                               bool* hasObjects) {
  EngMethodCall m(conn, EngMethodGetLayerVisibility);
  m.A(name, 64);
  if (!m.Ready() || m.Send() < 0 || !m.Reply()) return false;
  const uint32_t word = static_cast<uint32_t>(m.Int());
  // The word carries two answers: its high half is the visibility, its low half tells of objects.
  // 0x00010000 is a visible layer without objects, 0x00000001 a hidden one with some. The unsigned
  // type keeps a word with its top bit set above 0xFFFF.
  if (visible) *visible = word > 0xFFFF;
  if (hasObjects) *hasObjects = (word & 0xFFFF) != 0;
  return true;
}

bool EngCmd_SetLayerVisibility(EngConnection* conn, const char16_t* name, bool visible) {
  EngMethodCall m(conn, EngMethodSetLayerVisibility);
  m.A(name, 64).RInt(visible ? 1 : 0);
  return EngSendOk(m);
}

int32_t EngCmd_GetViewPortCount(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodGetViewPortCount);
  return EngIntReply(m, -1);
}

bool EngCmd_GetViewPortName(EngConnection* conn, int32_t index, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetViewPortName);
  m.RInt(index);
  return EngTextReply(m, out, kEngFieldR, 64);
}

// ---- redlining, preferences and values ------------------------------------------------------

bool EngCmd_StartRedlining(EngConnection* conn, int32_t flags) {
  EngMethodCall m(conn, EngMethodStartRedlining);
  m.RInt(flags);
  if (!m.Ready() || m.Send() < 0) return false;
  uint32_t state = 0;
  // True is returned even when no status header came; activeTool then keeps its value. A header
  // that came also updates the current tool words.
  if (EngReadStateReply(conn, &state, true)) conn->activeTool = state;
  return true;
}

bool EngCmd_StopRedlining(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodStopRedlining);
  if (!m.Ready() || m.Send() < 0) return false;
  uint32_t state = 0;
  // Keeps the low 25 bits of the state, where the start command keeps the whole word: 0x82000005
  // is stored as 0x00000005.
  if (EngReadStateReply(conn, &state, true)) conn->activeTool = state & 0x1FFFFFF;
  return true;
}

bool EngCmd_ExportRedlining(EngConnection* conn, const char16_t* drawing, const char16_t* redlining) {
  EngMethodCall m(conn, EngMethodExportRedlining);
  m.A(drawing).R(redlining);
  return EngSendOk(m);
}

bool EngCmd_ImportRedlining(EngConnection* conn, const char16_t* file) {
  EngMethodCall m(conn, EngMethodImportRedlining);
  m.R(file);
  return EngSendPositive(m);
}

bool EngCmd_HideRedlining(EngConnection* conn, bool hide) {
  EngMethodCall m(conn, EngMethodHideRedlining);
  m.RInt(hide ? 1 : 0);
  return EngSendOk(m);
}

bool EngCmd_DeleteAllRedlining(EngConnection* conn, int32_t keyCode, int32_t* result) {
  if (!conn) return false;
  uint8_t record[kEngInputSize];
  EngFillInputRecord(conn, record);
  // The key code goes at byte 80 of the input record, after the record is filled, so that filling
  // cannot overwrite it.
  ENG_PutI32(record + 80, keyCode);
  const int32_t sent = EngSend(conn, EngMsgDeleteRedlining, record, kEngInputSize);
  // Given on failure too, so the caller can see which error the send returned; without a
  // connection it is not written.
  if (result) *result = sent;
  return sent >= 0;
}

void EngCmd_ClearRedliningStore(EngConnection* conn) {
  EngMethodCall m(conn, EngMethodCloseRedliningStore);
  EngSendOk(m);
}

bool EngCmd_SetPreference(EngConnection* conn, const char16_t* key, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetPreference);
  m.B(key, 32).R(value);
  if (!m.Ready()) return false;
  m.Send();
  // The result is that of reading the preferences back, not of the send above: true does not prove
  // the new value was accepted.
  return EngFetchPreferences(conn);
}

bool EngCmd_GetPreference(EngConnection* conn, const char16_t* key, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetPreference);
  m.B(key, 32);
  // Takes at most 64 units of field R, although the value was set there without such a limit.
  return EngTextReply(m, out, kEngFieldR, 64);
}

uint8_t EngCmd_SetValue(EngConnection* conn, const char16_t* slot, const char16_t* value) {
  EngMethodCall m(conn, EngMethodSetValue);
  m.B(slot, 32).R(value);
  return EngSendByte(m);
}

bool EngCmd_GetValue(EngConnection* conn, const char16_t* slot, std::u16string* out) {
  EngMethodCall m(conn, EngMethodGetValue);
  m.B(slot, 32);
  return EngTextReply(m, out);
}
