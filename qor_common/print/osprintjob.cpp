// osprintjob.cpp: the print port, the job and page calls and PostScript
// pass-through.
#include <cstdint>
#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/print/osprint.h"
#include "qor_common/resource/osresource.h"

namespace {

// Opens and closes a drawing port on the printer, runs the job and page calls and sends raw
// PostScript. Each call finds its PrintRecord from the Handle and works on the device context and
// port kept there. OSP_ClosePrintPort deletes that context and clears the field, so the job, page
// and pass-through calls return kErrPrinter afterwards; it therefore comes after OSP_EndDoc.
constexpr int32_t kTitleLimit = 255;  // characters of a job title
constexpr int32_t kLocalPassThrough = 1024;

// Points to device pixels, rounded half away from zero.
int32_t ToPixels(int32_t points, int32_t resolution) {
  // For example, 5 points at 300 dpi are 1500 / 72 = 20.83, which gives 21 pixels.
  return OSP_MulDiv(points, resolution, 72);
}

}  // namespace

int OSP_OpenPrintPort(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  PrintSettings s;
  if (!r || OSP_GetPrintSettings(&s, record) != kNoErr) return kErrPrinter;
  if (s.resolutionX <= 0 || s.resolutionY <= 0) return kErrPrinter;
  PG_DC* dc = PP_GetDrawDC(r->dc);
  if (!dc) return kErrPrinter;
  // A port of an earlier page goes first; a page each would otherwise leak
  // one port.
  if (r->port) {
    if (OSG_GetCurrentPort() == r->port) OSG_RestorePort(r->port);
    OSG_DisposeDCPort(r->port);
    r->port = nullptr;
  }
  // Rect runs top, left, bottom, right, so vertical and horizontal resolutions alternate; they may
  // differ on a printer.
  Rect rect = {ToPixels(s.page.top, s.resolutionY), ToPixels(s.page.left, s.resolutionX),
               ToPixels(s.page.bottom, s.resolutionY), ToPixels(s.page.right, s.resolutionX)};
  GPort port = nullptr;
  if (OSG_NewDCPort(&port, &rect, dc) != kNoErr || !port) return kErrPrinter;
  r->port = port;
  OSG_SetPort(port);
  return kNoErr;
}

// The port is disposed before the device context because it draws on that context's drawing
// context. Both fields are cleared so that a later OSP_DisposePrintRecord does not release them
// twice.
int OSP_ClosePrintPort(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!r) return kErrPrinter;
  if (r->port) {
    if (OSG_GetCurrentPort() == r->port) OSG_RestorePort(r->port);
    OSG_DisposeDCPort(r->port);
    r->port = nullptr;
  }
  PP_DeleteDC(r->dc);
  r->dc = nullptr;
  return kNoErr;
}

int OSP_StartDoc(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!r || !r->dc) return kErrPrinter;
  std::u16string title(r->title, std::char_traits<char16_t>::length(r->title) < kPrintTitleChars
                                      ? std::char_traits<char16_t>::length(r->title)
                                      : kPrintTitleChars - 1);
  if (title.empty()) {
    char16_t program[kStringResourceChars] = {};
    OS_LoadStringResource(program, 10010);
    title = std::u16string(program) + u" Document";
  }
  // Only the built title can be this long, as the record's own title was already cut to 255
  // characters above.
  if (title.size() > kTitleLimit) {
    size_t n = kTitleLimit;
    // If the 255th unit is the first half of a surrogate pair, the cut moves to 254.
    if (title[n - 1] >= 0xD800 && title[n - 1] < 0xDC00) --n;  // whole characters only
    title.resize(n);
  }
  return PP_StartDoc(r->dc, STR_U16ToUtf8(title).c_str()) > 0 ? kNoErr : kErrPrinter;
}

int OSP_StartPage(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  return r && r->dc && PP_StartPage(r->dc) > 0 ? kNoErr : kErrPrinter;
}

int OSP_EndPage(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  return r && r->dc && PP_EndPage(r->dc) > 0 ? kNoErr : kErrPrinter;
}

int OSP_EndDoc(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  return r && r->dc && PP_EndDoc(r->dc) > 0 ? kNoErr : kErrPrinter;
}

int OSP_PostScriptPassThrough(const char* text, Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!r || !r->dc || !text) return kErrPrinter;
  size_t length = std::strlen(text);
  // The count is 32 bits wide: a 16-bit count would wrap at 65,536 bytes
  // and send a corrupt job.
  if (length > static_cast<size_t>(INT32_MAX) - 8) return kErrMemory;
  uint32_t n = static_cast<uint32_t>(length);
  // The count covers the text alone: "showpage" stores 8 in the count but passes 13 bytes.
  int32_t size = static_cast<int32_t>(n) + 5;  // count, text, terminator
  char local[kLocalPassThrough + 5];
  Ptr block = nullptr;
  char* buffer = local;
  // Texts up to 1023 bytes use the stack buffer; from 1024 on a block is allocated and released
  // after the escape, whatever its result.
  if (n >= kLocalPassThrough) {
    if (OSM_NewPtrNoClear(size, &block) != kNoErr || !block) return kErrMemory;
    buffer = static_cast<char*>(block);
  }
  std::memcpy(buffer, &n, sizeof n);
  std::memcpy(buffer + 4, text, n + 1);
  // Same choice as in OSP_RefreshPrintRecord, so the escape sent is the one the postScript setting
  // was queried for.
  int escape = (OS_GetOSVersion() & 0xFF0000) ? PP_POSTSCRIPT_PASSTHROUGH : PP_PASSTHROUGH;
  int32_t result = PP_PassThrough(r->dc, escape, buffer, size);
  if (block) OSM_DisposePtr(block);
  return result > 0 ? kNoErr : kErrPrinter;
}
