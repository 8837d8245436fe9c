// engcommands.cpp: the connection's document and preference commands.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "control/client/engchannel.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Opens documents and hands preferences to the engine, mostly through method blocks that are
// filled, sent and, where an answer matters, read back right after the call.
// CEngineClient::OpenFile sends the scripted-open rules before the link, and EngCmd_GoHome reopens
// the first link the connection was given. After a successful open with a reply, the view offset,
// extent and preferences are asked for again, so that the connection follows the new document.
std::u16string Wide(const std::string& s) { return STR_Utf8ToU16(s); }

}  // namespace

// Notifications that no notify procedure takes are posted to this window. No poll source is
// registered here; EngOpenConnection does that for the window it is given.
void EngSetControlWindow(EngConnection* conn, uint32_t window) {
  if (conn) conn->controlWindow = window;
}

void EngCmd_SetScriptedOpen(EngConnection* conn, bool scripted, int32_t refRule, const char16_t* refRoot) {
  if (!conn) return;
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngFillMethodBlock(conn, EngMethodSetScriptedOpen, block.data());
  ENG_PutI32(block.data() + kEngFieldR, scripted ? 1 : 0);
  // A folder the field cannot hold whole would name another folder: then
  // no file is named at all.
  if (refRule == kEngRefsUnderRoot && (!refRoot || std::u16string_view(refRoot).size() >= kEngFieldUnits))
    refRule = kEngRefsNone;
  // Written after the rule may have been lowered to kEngRefsNone. A root of exactly kEngFieldUnits
  // characters is already refused, because the terminator needs a place.
  ENG_PutI32(block.data() + kEngFieldC, refRule);
  ENG_PutText(block.data() + kEngFieldA, kEngFieldUnits, refRule == kEngRefsUnderRoot ? refRoot : nullptr);
  EngSend(conn, EngMsgMethod, block.data(), kEngMethodBlockSize);
}

int32_t EngCmd_OpenLink(EngConnection* conn, const char16_t* link) {
  if (!conn || !link || !*link) return -100;
  // Set before the engine is asked, so the name stays even if the open fails. The same holds for
  // the home file, which only the first link sets.
  conn->currentDocument = link;
  if (conn->homeFile.empty()) conn->homeFile = link;
  std::vector<uint8_t> block(kEngMethodBlockSize);
  // Cleared up front so that the texts of an earlier open are not read as belonging to this one.
  conn->openFailure.clear();
  conn->openNote.clear();
  int32_t result =
      EngCallMethod(conn, EngMethodOpenLink, block.data(), link, nullptr, nullptr, link);
  if (result < 0) {
    // An engine that says what is wrong with the file says it in field C.
    if (EngReadMethodReply(conn, block.data())) {
      std::vector<char16_t> why(kEngFieldUnits + 1, 0);
      ENG_GetText(block.data() + kEngFieldC, kEngFieldUnits, why.data());
      conn->openFailure = why.data();
    }
    return result;
  }
  // The reply comes with the result; without one the open ends here.
  if (!EngReadMethodReply(conn, block.data())) return result;
  {
    // One zeroed unit more than the field holds keeps the text terminated even when the field is
    // full.
    std::vector<char16_t> note(kEngFieldUnits + 1, 0);
    ENG_GetText(block.data() + kEngFieldC, kEngFieldUnits, note.data());
    conn->openNote = note.data();
  }
  std::vector<uint8_t> query(kEngMethodBlockSize);
  if (EngCallMethod(conn, EngMethodGetViewOffset, query.data()) >= 0)
    EngReadMethodReply(conn, nullptr);
  if (EngCallMethod(conn, EngMethodGetExtent, query.data()) >= 0) EngReadMethodReply(conn, nullptr);
  // EngFetchPreferences rewrites bit 4 from the engine's autostart preference. Putting the word
  // back keeps the control's own choice: with 4 set and autostart on, the bit would otherwise be
  // cleared by opening a file.
  uint32_t options = conn->viewOptions;
  EngFetchPreferences(conn);
  conn->viewOptions = options;
  return result;
}

void EngCmd_GoHome(EngConnection* conn) {
  if (!conn || conn->homeFile.empty()) return;
  // A copy, so the link passed on does not point into the connection that EngCmd_OpenLink writes
  // to.
  std::u16string home = conn->homeFile;
  EngCmd_OpenLink(conn, home.c_str());
  EngCmd_RefreshView(conn);
  std::vector<uint8_t> block(kEngMethodBlockSize);
  EngCallMethod(conn, EngMethodStartOnloadAnimations, block.data());
  // Bit 4 holds animations back; when it is clear, the animation is started at 0.
  if (!(conn->viewOptions & 4)) {
    EngFillMethodBlock(conn, EngMethodStartAnimation, block.data());
    ENG_PutF32(block.data() + kEngFieldR, 0.0f);
    EngSend(conn, EngMsgMethod, block.data(), kEngMethodBlockSize);
  }
}

void EngCmd_RefreshView(EngConnection* conn) {
  if (!conn) return;
  uint8_t header[kEngHeaderSize];
  EngFillHeader(conn, header);
  EngSend(conn, EngMsgRefresh, header, kEngHeaderSize);
}

int32_t EngSendPreferences(EngConnection* conn) {
  if (!conn) return -1;
  const EngPrefsRecord& p = conn->prefs;
  auto n = [](long long v) { return std::to_string(v); };
  // '.' whatever the locale: to_chars does not look at it.
  char width[64];
  // The end pointer is needed because to_chars writes no terminator. A width of 0.5 becomes
  // 0.5000.
  auto end =
      std::to_chars(width, width + sizeof(width), p.lineWidth, std::chars_format::fixed, 4).ptr;
  const std::pair<const char16_t*, std::string> entries[] = {
      {u"default_toolset", n(p.toolsA) + "," + n(p.toolsB)},
      {u"default_toolflags", n(static_cast<int32_t>(p.toolFlags))},
      {u"redlining_fontname", STR_U16ToUtf8(p.fontName)},
      {u"redlining_fontsize", n(p.fontSize)},
      {u"redlining_linewidth", std::string(width, end)},
      {u"redlining_linecolor", n(p.red) + "," + n(p.green) + "," + n(p.blue)},
      {u"redlining_annotation_age", n(p.annotationAge)},
      {u"use_default_printer", n(static_cast<int32_t>(p.useDefaultPrinter))},
      {u"object_behavior", n(p.objectBehavior)},
      {u"anti_aliasing", n(p.antiAliasing)},
  };
  std::vector<uint8_t> block(kEngMethodBlockSize);
  for (const auto& [key, value] : entries) {
    // Each key is a call of its own, so a failed send on the fourth leaves the first three already
    // handed over.
    int32_t r = EngCallMethod(conn, EngMethodSetPreference, block.data(), nullptr, key, nullptr,
                              Wide(value).c_str());
    if (r < 0 && r != -1) return r;  // a failed send; a refused key goes on
  }
  return 0;
}

int32_t CEngineClient::OpenFile(const char16_t* link) {
  if (!IsConnected()) return -100;
  // Sent before every open, so the engine applies this client's current rules to the link that
  // follows.
  EngCmd_SetScriptedOpen(conn_, scripted_, refRule_, refRoot_.c_str());
  return EngCmd_OpenLink(conn_, link);
}
