// Fuzz target: the requests a control sends about its other windows and
// its mark-up, as another process would send them: attaching, drawing and
// following the mouse in the magnifier and the global view (0xF010 to
// 0xF017), deleting the selected mark-up (0xF00B) and a note's tip
// (0xF00C). Each input is one request against a small drawing with a
// redlining layer, read afresh every 64 inputs:
//   byte 0   which request (an index into their codes);
//   byte 1   bit 0: the record names no document;
//   the rest laid over the record after its header (records with a header)
//   or over the whole record (the magnifier's and global view's own
//   records), exactly as the input has it.
// No input is waiting, so the drags of the slider and the frame end at
// once, as a release.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/feviews.h"
#include "engine/frontend/fuzz/fefuzzdrawing.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/osshell/osevents.h"
#include "qor_common/osshell/osstartuphooks.h"

namespace {

constexpr char kDrawing[] =
    "BEGMF 'fuzz'; MFVERSION 4; MFELEMLIST 'DRAWINGPLUS'; BEGPIC 'p'; SCALEMODE METRIC 1.0;\n"
    "VDCEXT (0,0) (200,100); BEGPICBODY;\n"
    "LINE (10,10) (50,10); LINE (60,60) (80,80); TEXT (122,80) FINAL '5';\n"
    "ENDPIC; ENDMF;\n";

struct Request {
  uint32_t code;
  uint32_t size;
  uint32_t kind;  // 0: the record has no header
};
constexpr Request kRequests[] = {
    {EngMsgDeleteRedlining, kEngInputSize, EngKindInput},
    {EngMsgGetNote, kEngInputSize, EngKindInput},
    {EngMsgAttachMagnifier, kEngMagnifierSize, 0},
    {EngMsgAttachGlobalView, kEngGlobalViewSize, 0},
    {EngMsgDrawMagnifier, kEngMagnifierPointSize, 0},
    {EngMsgDrawGlobalView, kEngGlobalViewSize, 0},
    {EngMsgMagnifierInput, kEngMagnifierInputSize, EngKindInput},
    {EngMsgGlobalViewInput, kEngGlobalViewInputSize, EngKindInput},
    {EngMsgGlobalViewHitTest, kEngGlobalViewInputSize, EngKindInput},
};

fefuzz::Drawing* gDrawing = nullptr;

// The drawing's window with a line and a note of mark-up added when it is
// read afresh; 0 when it cannot be made.
WindowRef Drawing() {
  bool fresh = false;
  const WindowRef w = gDrawing->Window(&fresh);
  DocumentRecord* doc = w && fresh ? GetDocumentRecord(w) : nullptr;
  if (!doc) return w;
  ObjDocumentScope scope(doc);
  if (GrObjectHandle layer = NewLayer(doc, kRedliningLayerName)) {
    if (doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
    const FloatPoint3D a{20, 20, 0}, b{90, 40, 0};
    const SegmentStyle style{1, 1, kNoKey};
    AddToLayer(layer, NewLineObject(&a, &b, &style));
    TextAttributes attrs;
    InitTextAttributes(&attrs);
    AddToLayer(layer, NewTextObject(&a, nullptr, u"Note\rbody", &attrs));
  }
  return w;
}

// At exit, as the engine quits: the last drawing closed (the ports of the
// windows attached to it go with it), then the drawing platform with the
// pixels it keeps for windows that requests named.
void CloseDrawing() {
  gDrawing->Close();
  OS_ExitDrawingPlatform();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzengine::StartServices();
  ASM_AssembleEngine();
  OS_CreateMutex(u"QORVIEW_FUZZ_VIEW_REQUESTS");
  OS_CreateSharedMemory();
  gDrawing = new fefuzz::Drawing(kDrawing, sizeof(kDrawing) - 1);
  std::atexit(CloseDrawing);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Request& q = kRequests[data[0] % (sizeof kRequests / sizeof kRequests[0])];
  const WindowRef w = Drawing();
  if (!w) return 0;
  const uint32_t doc = (data[1] & 1) ? 0 : w;
  std::vector<uint8_t> record(q.size, 0);
  if (q.kind) {
    std::memcpy(record.data() + kEngHeaderSize, data + 2, std::min<size_t>(size - 2, q.size - kEngHeaderSize));
    EngRequestHeader h = ENG_DefaultHeader();
    h.controlWindow = 0x7001;
    h.client = Rect{0, 0, 300, 400};
    h.kind = q.kind;
    h.recordSize = q.size;
    h.docWindow = doc;
    ENG_EncodeHeader(h, record.data());
  } else {
    std::memcpy(record.data(), data + 2, std::min<size_t>(size - 2, q.size));
    ENG_PutU32(record.data() + 36, doc);
  }
  GPort port = Win_GetWindowPort(w);
  const bool portSet = port && OSG_SetPort(port) == 0;
  CopyDataRecord rec{q.code, 1, record.data(), q.size};
  EventRecord e = EVT_MakeEvent(EVT_COPY_DATA);
  e.message = reinterpret_cast<uintptr_t>(&rec);
  HandleAppEvent(&e);
  if (portSet) OSG_RestorePort(port);
  return 0;
}
