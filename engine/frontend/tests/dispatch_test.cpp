// The request and method dispatchers in the engine's own process: records
// checked against their kind and size, the method table, the reply forms
// read back byte by byte from the channel memory, request-side string lists,
// the hit record, the busy bracket and the start-up's hatching check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "engine/document/model/docdefaults.h"
#include "engine/document/model/document.h"
#include "engine/frontend/fechannel.h"
#include "engine/frontend/femethods.h"
#include "engine/frontend/feprefs.h"
#include "engine/frontend/festartup.h"
#include "engine/frontend/tests/privatedirs.h"
#include "platform/window/pwcursorart.h"
#include "qor_common/memory/ossharedmem.h"

namespace {

// Method tables of one table each, as the tests hand them in.
template <const auto& kEntries>
std::span<const FE_MethodTableProc> Tables() {
  static constexpr FE_MethodTableProc kTables[] = {
      [] { return std::span<const FE_MethodEntry>(kEntries); }};
  return kTables;
}
int32_t SevenAnswer(FE_MethodCall*) { return 7; }
int32_t CodesAdded(FE_MethodCall* call) { return ENG_GetI32(call->block + kEngMethodCode) + call->code + 1000; }
// Field A is full of 'x' with no terminator in the request.
int32_t FieldA(FE_MethodCall* call) {
  return static_cast<int32_t>(
      std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(call->block + kEngFieldA)));
}
constexpr FE_MethodEntry UnassignedCode[] = {{113, SevenAnswer}};
constexpr FE_MethodEntry NamedTwice[] = {{EngMethodGetObjectID, SevenAnswer}, {EngMethodGetObjectID, CodesAdded}};
constexpr FE_MethodEntry AddsCodes[] = {{EngMethodGetObjectID, CodesAdded}};
constexpr FE_MethodEntry FieldALength[] = {{22, FieldA}};

constexpr uint32_t kLiveDoc = 77, kDeadDoc = 78, kControl = 0x4242;

std::vector<uint32_t> gClosed;
bool IsLive(uint32_t w) { return w == kLiveDoc; }
void Close(uint32_t w) { gClosed.push_back(w); }

class DispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::u16string name = u"QORVIEW_FE_TEST_";
    for (char c : std::to_string(getpid())) name.push_back(static_cast<char16_t>(c));
    ASSERT_TRUE(OS_CreateMutex(name.c_str()));
    ASSERT_TRUE(OS_CreateSharedMemory());
  }
  // The named objects go with the tests: nothing is left in /dev/shm.
  static void TearDownTestSuite() {
    OS_CloseChannelMemory();
    OS_CloseMutex();
  }
  void SetUp() override {
    FE_DefaultPrefs(FE_GetPrefs());
    FE_DocumentHooks hooks{IsLive, Close, nullptr, nullptr};
    FE_SetDocumentHooks(&hooks);
    gClosed.clear();
    SetReplyLength(0);
    ENG_PutU32(Mem() + kChannelHitRecordOffset, 0);
  }
  void TearDown() override { FE_SetDocumentHooks(nullptr); }

  static uint8_t* Mem() { return OS_GetSharedMemory(); }
  static uint32_t ReplyLength() { return ENG_GetU32(Mem()); }
  static void SetReplyLength(uint32_t n) { ENG_PutU32(Mem(), n); }

  // Sends a request as the shell would; returns whether it was handled.
  static bool Send(uint32_t code, std::vector<uint8_t>& record, int32_t* result) {
    CopyDataRecord rec{code, 12345, record.data(), static_cast<uint32_t>(record.size())};
    EventRecord e = EVT_MakeEvent(EVT_COPY_DATA);
    e.message = reinterpret_cast<uintptr_t>(&rec);
    bool handled = HandleAppEvent(&e);
    *result = rec.result;
    return handled;
  }
  static std::vector<uint8_t> Header(uint32_t kind, uint32_t size, uint32_t doc = 0) {
    std::vector<uint8_t> r(size < kEngHeaderSize ? kEngHeaderSize : size, 0);
    EngRequestHeader h = ENG_DefaultHeader();
    h.controlWindow = kControl;
    h.client = Rect{1, 2, 300, 400};
    h.kind = kind;
    h.recordSize = size;
    h.docWindow = doc;
    ENG_EncodeHeader(h, r.data());
    r.resize(size);
    return r;
  }
  static std::vector<uint8_t> Method(int32_t code) {
    std::vector<uint8_t> b = Header(EngKindMethod, kEngMethodBlockSize);
    ENG_PutI32(b.data() + kEngMethodCode, code);
    return b;
  }
};

TEST_F(DispatchTest, ConnectAnswersTheHandshakeAndLeavesTheMemoryAsItIs) {
  std::vector<uint8_t> none;
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgConnect, none, &result));
  EXPECT_EQ(result, kEngHandshake);
  Mem()[5000] = 0x5A;
  SetReplyLength(9);
  ASSERT_TRUE(Send(EngMsgConnect, none, &result));
  EXPECT_EQ(result, kEngHandshake);
  EXPECT_EQ(Mem()[5000], 0x5A);
  EXPECT_EQ(ReplyLength(), 9u);
  Mem()[5000] = 0;
}

TEST_F(DispatchTest, RecordsOfTheWrongKindOrSizeAreHandledAndDoNothing) {
  struct Case {
    const char* what;
    uint32_t code;
    std::vector<uint8_t> record;
  };
  std::vector<uint8_t> lyingSize = Method(15);
  ENG_PutU32(lyingSize.data() + kEngHdrRecordSize, 16000);
  std::vector<uint8_t> shortBlock = Method(15);
  shortBlock.resize(kEngMethodBlockSize - 1);
  ENG_PutU32(shortBlock.data() + kEngHdrRecordSize, kEngMethodBlockSize - 1);
  std::vector<uint8_t> oddNote = Header(EngKindNote, kEngNoteMinSize + 3);
  std::vector<uint8_t> hugeNote = Header(EngKindNote, kEngNoteMinSize + 2 * 16000);
  const Case cases[] = {
      {"input kind sent as a method", EngMsgMethod, Header(EngKindInput, kEngMethodBlockSize)},
      {"size word that lies", EngMsgMethod, lyingSize},
      {"block one byte short", EngMsgMethod, shortBlock},
      {"header too short for its kind", EngMsgRefresh, Header(EngKindHeader, 40)},
      {"note text of half a unit", EngMsgStoreNote, oddNote},
      {"note text beyond its limit", EngMsgStoreNote, hugeNote},
      {"magnifier record short", EngMsgAttachMagnifier, std::vector<uint8_t>(59, 0)},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    int32_t result = -5;
    ASSERT_TRUE(Send(c.code, c.record, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReplyLength(), 0u);  // no method ran, nothing was written
  }
  // A code that is no request is left to the default processing.
  std::vector<uint8_t> h = Header(EngKindHeader, kEngHeaderSize);
  int32_t result = 0;
  EXPECT_FALSE(Send(0xF004, h, &result));
  EXPECT_FALSE(Send(9999, h, &result));
}

TEST_F(DispatchTest, RequestsWithoutTheirPartAnswerTheirNothingDoneValue) {
  struct Case {
    uint32_t code, kind, size;
    int32_t result;
  };
  const Case cases[] = {
      {EngMsgDeleteRedlining, EngKindInput, kEngInputSize, -1},
      {EngMsgMagnifierMove, EngKindInput, kEngMagnifierInputSize, -1},
      {EngMsgGlobalViewHitTest, EngKindInput, kEngGlobalViewInputSize, -1},
      {EngMsgGetNote, EngKindInput, kEngInputSize, -1},
      {EngMsgRefresh, EngKindHeader, kEngHeaderSize, 0},
      {EngMsgPrintMenu, EngKindPrint, kEngPrintSize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<uint8_t> r = Header(c.kind, c.size, kLiveDoc);
    int32_t result = 12;
    ASSERT_TRUE(Send(c.code, r, &result));
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(DispatchTest, HeadersAreStoredOnlyForLiveDocumentsAndOnlyByTheirRequests) {
  FE_ForgetDocChannelHeader(kLiveDoc);
  std::vector<uint8_t> magnifier(kEngMagnifierSize, 0);
  ENG_PutU32(magnifier.data() + 28, kLiveDoc);  // would be the header's window word
  int32_t result;
  ASSERT_TRUE(Send(EngMsgAttachMagnifier, magnifier, &result));
  EXPECT_EQ(GetDocChannelHeader(kLiveDoc), nullptr);

  std::vector<uint8_t> dead = Header(EngKindHeader, kEngHeaderSize, kDeadDoc);
  ASSERT_TRUE(Send(EngMsgRefresh, dead, &result));
  EXPECT_EQ(GetDocChannelHeader(kDeadDoc), nullptr);

  std::vector<uint8_t> input = Header(EngKindInput, kEngInputSize, kLiveDoc);
  ENG_PutU32(input.data() + 32, 0x100);
  ASSERT_TRUE(Send(EngMsgClick, input, &result));
  uint8_t copy[kEngHeaderSize];
  ASSERT_TRUE(CopyDocChannelHeader(kLiveDoc, copy));
  EXPECT_EQ(std::memcmp(copy, input.data(), kEngHeaderSize), 0);

  // Disconnect closes the named live document, inside the busy bracket.
  std::vector<uint8_t> bye = Header(EngKindHeader, kEngHeaderSize, kLiveDoc);
  ASSERT_TRUE(Send(EngMsgDisconnect, bye, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(gClosed, std::vector<uint32_t>{kLiveDoc});
  EXPECT_EQ(ReplyLength(), 4u);
  EXPECT_EQ(ENG_GetU32(Mem() + 4), 0u);  // the busy word cleared again
  bye = Header(EngKindHeader, kEngHeaderSize, kDeadDoc);
  ASSERT_TRUE(Send(EngMsgCloseFile, bye, &result));
  EXPECT_EQ(gClosed.size(), 1u);
}

TEST_F(DispatchTest, MethodTableAssignsTheListedCodesAndTheRestAnswerMinusOne) {
  int assigned = 0;
  for (int32_t code = 1; code <= kEngMethodCount; ++code) assigned += FE_MethodAssigned(code);
  EXPECT_EQ(assigned, 130);
  for (int32_t code : {11, 36, 38, 49, 50, 51, 93, 99, 102, 104, 108, 109, 113, 139, 149, 159, 169})
    EXPECT_FALSE(FE_MethodAssigned(code)) << code;
  EXPECT_STREQ(FE_MethodName(2), "EngMethodOpenLink");
  EXPECT_STREQ(FE_MethodName(171), "EngMethodAttributeItem");
  for (int32_t code : {0, 172, -1, 11, 2, 101}) {
    SCOPED_TRACE(code);
    std::vector<uint8_t> b = Method(code);
    int32_t result = 0;
    ASSERT_TRUE(Send(EngMsgMethod, b, &result));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReplyLength(), 0u);
  }
  // 21 and 101 are one handler; 14 and 85 too.
  EXPECT_FALSE(FE_SetMethodTables(Tables<UnassignedCode>()));
  EXPECT_FALSE(FE_SetMethodTables(Tables<NamedTwice>()));
  ASSERT_TRUE(FE_SetMethodTables(Tables<AddsCodes>()));
  std::vector<uint8_t> b = Method(EngMethodGetAppStructureById);
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, 1202);
  ASSERT_TRUE(FE_SetMethodTables({}));
}

TEST_F(DispatchTest, HandlersSeeTextFieldsEndedInsideTheirBounds) {
  ASSERT_TRUE(FE_SetMethodTables(Tables<FieldALength>()));
  std::vector<uint8_t> b = Method(22);
  for (size_t i = 0; i < kEngFieldUnits * 4; ++i) ENG_PutU16(b.data() + kEngFieldA + 2 * i, u'x');
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, 2047);
  ASSERT_TRUE(FE_SetMethodTables({}));
}

TEST_F(DispatchTest, RootObjectReplyBlockIsTheRequestWithKindAndAnswer) {
  std::vector<uint8_t> b = Method(15);
  ENG_PutU32(b.data() + kEngHdrKind, EngKindMethod);
  ENG_PutText(b.data() + kEngFieldA, 10, u"keep me");
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, 10);
  ASSERT_EQ(ReplyLength(), kEngMethodBlockSize);
  std::vector<uint8_t> expected = b;
  ENG_PutText(expected.data() + kEngFieldR, kEngFieldUnits, u"$ROOT");
  EXPECT_EQ(std::memcmp(Mem() + 4, expected.data(), kEngMethodBlockSize), 0);
}

TEST_F(DispatchTest, PreferencesRecordCarriesTheRequesterAndThePreferences) {
  ViewerPrefs* p = FE_GetPrefs();
  p->red = 1;
  p->green = 2;
  p->blue = 3;
  p->lineWidth = 0.5;
  p->annotationAge = -1;
  p->animationsOffOnLoad = 1;
  std::vector<uint8_t> b = Method(84);
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, 10);
  ASSERT_EQ(ReplyLength(), kEngPrefsSize);
  const uint8_t* r = Mem() + 4;
  // Independent reading of the fixed offsets.
  EXPECT_EQ(ENG_GetU32(r), 0x100Eu);
  EXPECT_EQ(ENG_GetU32(r + 4), kControl);
  EXPECT_EQ(ENG_GetU32(r + 8), 0xC1D03E2Fu);
  EXPECT_EQ(ENG_GetU32(r + 12), 127u);
  EXPECT_EQ(ENG_GetU32(r + 16), 0x81000000u);
  EXPECT_EQ(ENG_GetU16(r + 20), 1);
  EXPECT_EQ(ENG_GetU16(r + 22), 2);
  EXPECT_EQ(ENG_GetU16(r + 24), 3);
  EXPECT_EQ(ENG_GetU16(r + 26), 0);
  EXPECT_EQ(ENG_GetF64(r + 28), 0.5);
  EXPECT_EQ(ENG_GetI32(r + 36), 12);
  EXPECT_EQ(ENG_GetU16(r + 40), u'A');
  EXPECT_EQ(ENG_GetI32(r + 104), -1);
  EXPECT_EQ(ENG_GetU32(r + 108), 1u);
  EXPECT_EQ(ENG_GetI32(r + 112), 0);
  EXPECT_EQ(r[116], 1);
  EXPECT_EQ(r[117], 0);
  EXPECT_EQ(r[118], 0);  // animations are off on load
  EXPECT_EQ(r[119], 0);
}

TEST_F(DispatchTest, PasswordFitsItsFieldOrIsRefused) {
  std::vector<uint8_t> b = Method(8);
  ENG_PutText(b.data() + kEngFieldR, kEngFieldUnits, u"s\u00e9cret");
  int32_t result = 0;
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, 10);
  EXPECT_STREQ(FE_HostPassword(), "s\xe9" "cret");
  ENG_PutText(b.data() + kEngFieldR, kEngFieldUnits, u"0123456789012345678901234567890123");
  ASSERT_TRUE(Send(EngMsgMethod, b, &result));
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(FE_HostPassword(), "");
  EXPECT_EQ(ReplyLength(), 0u);
}

TEST_F(DispatchTest, StringListIsCountThenLengthPrefixedUnits) {
  const char16_t strings[] = u"ab\0\0unused";
  EXPECT_EQ(StringListSize(strings, 11, 2), 16);
  EXPECT_EQ(StringListSize(strings, 11, 0), 0);
  EXPECT_EQ(StringListSize(nullptr, 0, 2), 0);
  EXPECT_EQ(WriteStringList(strings, 11, 2, 16), 16);
  const uint8_t expected[16] = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0};
  ASSERT_EQ(ReplyLength(), 16u);
  EXPECT_EQ(std::memcmp(Mem() + 4, expected, 16), 0);
  // A size the strings do not make, or one the channel cannot hold, writes
  // nothing and is never reported as written.
  SetReplyLength(0);
  EXPECT_EQ(WriteStringList(strings, 11, 2, 18), -1);
  EXPECT_EQ(WriteStringList(strings, 11, 4, StringListSize(strings, 11, 4)), -1);
  EXPECT_EQ(WriteStringList(strings, 11, 2, kChannelMaxReply + 1), -1);
  EXPECT_EQ(ReplyLength(), 0u);
}

TEST_F(DispatchTest, RequestStringListIsTakenOnlyWhenWholeAndAnnounced) {
  auto store = [](std::vector<uint8_t> list, uint32_t sizeWord) {
    ENG_PutU32(Mem() + 4, sizeWord);
    std::memcpy(Mem() + 8, list.data(), list.size());
    ENG_PutU32(Mem(), 77);  // whatever lay in the length word is consumed
  };
  std::vector<uint8_t> good = {2, 0, 0, 0, 2, 0, 0, 0, 'i', 0, 'd', 0, 1, 0, 0, 0, 'z', 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    uint32_t sizeWord;
    int32_t announced;
    int32_t expected;
  };
  std::vector<uint8_t> lyingLength = good;
  lyingLength[12] = 200;  // the second string claims more than is left
  std::vector<uint8_t> lyingCount = good;
  lyingCount[0] = 9;
  std::vector<uint8_t> tooLong(4 + 4 + 2 * 2048, 0);
  tooLong[0] = 1;
  ENG_PutU32(tooLong.data() + 4, 2048);
  const Case cases[] = {
      {"whole list", good, 18, 18, 2},
      {"stored size differs from the announced one", good, 18, 20, 0},
      {"inner length beyond the list", lyingLength, 18, 18, -1},
      {"count beyond the list", lyingCount, 18, 18, -1},
      {"string beyond 2,047 units", tooLong, static_cast<uint32_t>(tooLong.size()),
       static_cast<int32_t>(tooLong.size()), -1},
      {"announced size past the memory", good, 18, kChannelMemorySize, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(c.list, c.sizeWord);
    std::vector<std::u16string> got;
    EXPECT_EQ(ReadRequestStringList(&got, c.announced), c.expected);
    if (c.expected > 0) {
      EXPECT_EQ(got, (std::vector<std::u16string>{u"id", u"z"}));
      EXPECT_EQ(ReplyLength(), 0u);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST_F(DispatchTest, HitRecordLayoutAndItsReadingBack) {
  const EngRequestHeader header{};
  FE_HitObject obj{u"obj-7", 5, u"Valve", 5, 2, 0x80};
  ASSERT_EQ(WriteHitRecord(&obj, &header, 1.5f, -2.0f), 0);
  const uint8_t* h = Mem() + kChannelHitRecordOffset;
  EXPECT_EQ(ENG_GetU32(h), 0xABCD00u);
  EXPECT_EQ(ENG_GetU32(h + 4), 8u + 4 + 10 + 4 + 10 + 16);
  EXPECT_EQ(ENG_GetU32(h + 8), 10u);
  EXPECT_EQ(ENG_GetU16(h + 12), u'o');
  EXPECT_EQ(ENG_GetU32(h + 22), 10u);
  EXPECT_EQ(ENG_GetU16(h + 26), u'V');
  EXPECT_EQ(ENG_GetI32(h + 36), 2);
  EXPECT_EQ(ENG_GetU32(h + 40), 0x80u);
  EXPECT_EQ(ENG_GetF32(h + 44), 1.5f);
  EXPECT_EQ(ENG_GetF32(h + 48), -2.0f);
  EngHitInfo info{};
  EXPECT_EQ(ENG_DecodeHit(h, kEngHitAreaSize, &info), 1);
  EXPECT_EQ(std::u16string(info.id), u"obj-7");
  EXPECT_EQ(std::u16string(info.name), u"Valve");
  // A name that claims more than the record holds is refused by the reader.
  ENG_PutU32(Mem() + kChannelHitRecordOffset + 22, 5000);
  EXPECT_EQ(ENG_DecodeHit(h, kEngHitAreaSize, &info), -1);
  // With no object only the marker goes.
  ASSERT_EQ(WriteHitRecord(nullptr, &header, 0, 0), 0);
  EXPECT_EQ(ENG_GetU32(h), 0u);
  // Long ids and names are cut: the id to 4,092 units, the name to 2,047
  // and to what the id leaves of 8,184 bytes.
  struct Cut {
    size_t id, name, idBytes, nameBytes;
  };
  for (Cut c : {Cut{5000, 5000, 8184, 0}, Cut{3000, 5000, 6000, 2180}, Cut{10, 5000, 20, 4094}}) {
    std::u16string id(c.id, u'i'), name(c.name, u'n');
    FE_HitObject big{id.c_str(), id.size(), name.c_str(), name.size(), 0, 0};
    ASSERT_EQ(WriteHitRecord(&big, &header, 0, 0), 0);
    EXPECT_EQ(ENG_GetU32(h + 8), c.idBytes);
    EXPECT_EQ(ENG_GetU32(h + 12 + c.idBytes), c.nameBytes);
    EXPECT_EQ(ENG_DecodeHit(h, kEngHitAreaSize, &info), 1);
    EXPECT_EQ(std::char_traits<char16_t>::length(info.id), std::min<size_t>(c.idBytes / 2, 255));
  }
}

// The hatch library waits for the first read of hatchings: start-up only
// finds it (and fails without it); making documents reads nothing; the
// first read of a document's hatchings reads it and checks the 19 standard
// hatchings through their hook, a missing one reported without stopping
// anything, and later reads, of that document or another, read nothing
// again.
TEST_F(DispatchTest, StartupFindsTheHatchLibraryAndTheFirstHatchingReadChecksIt) {
  std::string order;
  static std::string* log;
  log = &order;
  FE_StartupHooks hooks{};
  hooks.initContourWorkspace = [] { *log += "I"; return 0; };
  hooks.initPathBuffers = [] { *log += "B"; return 0; };
  hooks.findPatterns = [] { *log += "F"; return 0; };
  hooks.initPatterns = [] { *log += "P"; return 0; };
  hooks.hasStandardHatching = [](int32_t i) { *log += "h"; return i != 7; };
  hooks.loadDtdList = [] { *log += "D"; return 0; };
  FE_SetStartupHooks(&hooks);
  ASSERT_EQ(DOC_BuildDefaultTables(), 0);  // as start-up makes them: waiting for their first use
  EXPECT_EQ(InitAppTables(), 0);
  EXPECT_EQ(order, "IBFD");
  // The cursor table: each index its id and the picture drawn for it.
  struct CursorCase {
    int index;
    int32_t id;
    uint32_t picture;
  } const cursors[] = {{0, 3, 3},     {1, 2, 2},     {2, 9000, 9000}, {3, 257, 257}, {6, 260, 260},
                       {25, 279, 279}, {26, 255, 255}, {27, 280, 280}, {28, 281, 281},
                       {29, 283, 283}, {30, 282, 282}};
  for (const CursorCase& c : cursors) {
    const FE_CursorEntry* e = FE_CursorEntryAt(c.index);
    ASSERT_NE(e, nullptr) << c.index;
    EXPECT_EQ(e->id, c.id) << c.index;
    EXPECT_EQ(FE_CursorId(c.index), c.id) << c.index;
    ASSERT_NE(e->picture, nullptr) << c.index;
    EXPECT_EQ(e->picture->id, c.picture) << c.index;
  }
  // Every entry has a picture of its own, with its hot spot on a drawn
  // pixel: no entry falls back to the arrow, and no two share one.
  std::set<const PW_CursorPicture*> pictures;
  for (int i = 0; i < kCursorTableSize; ++i) {
    const FE_CursorEntry* e = FE_CursorEntryAt(i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_TRUE(e->drawn) << i;
    EXPECT_TRUE(PW_CursorPixel(*e->picture, e->picture->hotX, e->picture->hotY, nullptr)) << i;
    EXPECT_TRUE(pictures.insert(e->picture).second) << i << " shares a picture";
  }
  EXPECT_EQ(FE_CursorEntryAt(kCursorTableSize), nullptr);
  LoadCursorEntry(9003, kCursorTableSize);  // outside the table: ignored
  LoadCursorEntry(9003, 4);
  EXPECT_EQ(FE_CursorEntryAt(4)->picture->id, 9003u);
  LoadCursorEntry(258, 4);  // as start-up loads it
  Handle first = NewDocumentRecord();
  Handle second = NewDocumentRecord();
  EXPECT_EQ(order, "IBFD");
  CountHatchings(&DOC_Record(second)->tables);
  EXPECT_EQ(order, "IBFDPhhhhhhh");  // stopped at 7
  EXPECT_EQ(FE_PatternLibraryStatus(), kErrNoStdHatchings);
  CountHatchings(&DOC_Record(first)->tables);
  DisposeDocumentRecord(NewDocumentRecord());
  EXPECT_EQ(order, "IBFDPhhhhhhh");
  DisposeDocumentRecord(first);
  DisposeDocumentRecord(second);
  order.clear();
  hooks.hasStandardHatching = [](int32_t) { *log += "h"; return true; };
  FE_SetStartupHooks(&hooks);
  ASSERT_EQ(DOC_BuildDefaultTables(), 0);
  EXPECT_EQ(InitAppTables(), 0);
  DisposeDocumentRecord(NewDocumentRecord());  // closed unread: nothing read
  EXPECT_EQ(order, "IBFD");
  CountHatchings(&DOC_Defaults()->tables);
  EXPECT_EQ(order, "IBFDP" + std::string(19, 'h'));
  EXPECT_EQ(FE_PatternLibraryStatus(), 0);
  hooks.findPatterns = [] { return kErrOpenAccess; };  // no library beside the program
  FE_SetStartupHooks(&hooks);
  EXPECT_EQ(InitAppTables(), kErrOpenAccess);
  hooks.initContourWorkspace = [] { return kErrMemory; };
  FE_SetStartupHooks(&hooks);
  EXPECT_EQ(InitAppTables(), kErrMemory);
  FE_SetStartupHooks(nullptr);
  EXPECT_EQ(InitAppTables(), 0);  // the defaults start
  // What the start-up made goes again, as at the engine's end.
  DisposeAppGlobals();
}

TEST_F(DispatchTest, BusyScopeBracketsWithTheBusyWordAndZero) {
  {
    FE_BusyScope busy;
    EXPECT_EQ(ReplyLength(), 4u);
    EXPECT_EQ(ENG_GetU32(Mem() + 4), 0xEEEEEEEEu);
  }
  EXPECT_EQ(ReplyLength(), 4u);
  EXPECT_EQ(ENG_GetU32(Mem() + 4), 0u);
}

}  // namespace

namespace dispatch_purge {
struct Date {
  int32_t y = 0, m = 0, d = 0;
};
Date gPurged;
}  // namespace dispatch_purge

// A connect purges redlining older than the annotation age: the date handed
// to the purge is today's local date less that many days, checked against
// the C library's own calendar (mktime normalises the day of the month).
TEST_F(DispatchTest, ConnectPurgesAnnotationsOlderThanTheirAge) {
  using dispatch_purge::gPurged;
  FE_SetRedliningPurge([](int32_t y, int32_t m, int32_t d) { gPurged = {y, m, d}; });
  for (int32_t age : {0, 1, 45, 400, 3000}) {
    FE_GetPrefs()->annotationAge = age;
    gPurged = {};
    ResetViewGlobals(true);
    std::time_t now = std::time(nullptr);
    std::tm want{};
    localtime_r(&now, &want);
    want.tm_mday -= age;
    want.tm_hour = 12;  // clear of a daylight-saving shift
    want.tm_isdst = -1;
    std::mktime(&want);
    EXPECT_EQ(gPurged.y, want.tm_year + 1900) << age;
    EXPECT_EQ(gPurged.m, want.tm_mon + 1) << age;
    EXPECT_EQ(gPurged.d, want.tm_mday) << age;
  }
  FE_GetPrefs()->annotationAge = -1;
  gPurged = {};
  ResetViewGlobals(true);
  EXPECT_EQ(gPurged.y, 0);  // no age, no purge
  FE_SetRedliningPurge(nullptr);
}
