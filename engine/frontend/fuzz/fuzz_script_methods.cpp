// Fuzz target: the scripted methods as a page script drives them. Each
// input is one method block sent to the method dispatcher against a small
// drawing (two layers of named objects with attributes and links, a group,
// a callout) read from a clear-text metafile kept here, and read again
// every 64 inputs so that what the methods change does not pile up:
//   byte 0   which scripted method (an index into their codes);
//   byte 1   bit 0: the header names no document; bit 1: drawing suspended;
//   the rest laid over the block from field A on (A, B, C and R, texts and
//   numbers exactly as the input has them, unterminated ones included).
// View exports of the string commands are left out (each would render an
// image); the other commands, text files included, run inside the run's
// private folders.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/assembly/engineassembly.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/fesetup.h"
#include "engine/frontend/fuzz/fefuzzdrawing.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

constexpr char kDrawing[] =
    "BEGMF 'fuzz'; MFVERSION 4; MFELEMLIST 'DRAWINGPLUS'; BEGPIC 'p'; SCALEMODE METRIC 1.0;\n"
    "VDCEXT (0,0) (200,100); BEGPICBODY;\n"
    "BEGAPS 'L1' 'layer' STLIST; APSATTR 'layername' \"14 1 'Parts'\"; BEGAPSBODY;\n"
    "BEGAPS 'bolt' 'grobject' STLIST; APSATTR 'name' \"14 1 'Bolt'\";\n"
    "APSATTR 'screentip' \"14 1 'tip'\"; APSATTR 'weight' \"10 1 12\"; APSATTR 'length' \"16 1 2.5\";\n"
    "APSATTR 'linkuri' \"14 3 '#id(nut)' '' '_replace'\"; BEGAPSBODY; LINE (10,10) (50,10); ENDAPS;\n"
    "BEGAPS 'group' 'grobject' STLIST; BEGAPSBODY;\n"
    "BEGAPS 'nut' 'grobject' STLIST; APSATTR 'name' \"14 1 'Nut'\"; BEGAPSBODY; LINE (60,60) (80,80); ENDAPS;\n"
    "ENDAPS; ENDAPS;\n"
    "BEGAPS 'QorCo1' 'grobject' STLIST; APSATTR 'info' \"14 1 'Normal' 10 14 254 254 254 254 254 254 "
    "254 1 254 254 254 15 -4 -256 16 4 0 0 0 0 12 10 0 0 0 0 1 0 0 0 0 1 14 3 '' '' ''\";\n"
    "BEGAPSBODY; LINEWIDTH 0.1; LINE (50,40) (120,80); TEXT (122,80) FINAL '5'; ENDAPS;\n"
    "ENDPIC; ENDMF;\n";

std::vector<int32_t> gCodes;
fefuzz::Drawing* gDrawing = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzengine::StartServices();
  ASM_AssembleEngine();
  OS_CreateMutex(u"QORVIEW_FUZZ_METHODS");
  OS_CreateSharedMemory();
  // The methods of the string commands, objects, attributes, layers, views,
  // callouts, preferences and redlining: every assigned code served here
  // but the open (2), which reads files of its own.
  for (int32_t code = 1; code <= kEngMethodCount; ++code)
    if (FE_MethodBuilt(code) && code != EngMethodOpenLink) gCodes.push_back(code);
  gDrawing = new fefuzz::Drawing(kDrawing, sizeof(kDrawing) - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t code = gCodes[data[0] % gCodes.size()];
  std::vector<uint8_t> block(kEngMethodBlockSize, 0);
  std::memcpy(block.data() + kEngFieldA, data + 2, std::min(size - 2, block.size() - kEngFieldA));
  if (code == EngMethodCmdLine) {
    const uint16_t first = ENG_GetU16(block.data() + kEngFieldR);
    if (first == u'e' || first == u'E') return 0;
  }
  const WindowRef w = gDrawing->Window();
  if (!w) return 0;
  GPort port = Win_GetWindowPort(w);
  const bool portSet = port && OSG_SetPort(port) == 0;
  EngRequestHeader h = ENG_DefaultHeader();
  h.controlWindow = 0x7001;
  h.client = Rect{0, 0, 300, 400};
  h.kind = EngKindMethod;
  h.recordSize = kEngMethodBlockSize;
  h.docWindow = (data[1] & 1) ? 0 : w;
  h.suspendDrawing = (data[1] & 2) ? 1 : 0;
  ENG_EncodeHeader(h, block.data());
  ENG_PutI32(block.data() + kEngMethodCode, code);
  StoreDocChannelHeader(w, FE_ResolveDocument(w), h);
  DispatchMethod(h, block.data(), kEngMethodBlockSize);
  if (portSet) OSG_RestorePort(port);
  return 0;
}
