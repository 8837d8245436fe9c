// scriptengine.h: the real engine program driven over its channel as a
// control's script drives it: one engine per test suite (started in the
// program's private folders, ended after the suite), method blocks built
// field by field, and the replies each request leaves, taken in band.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/frontend/tests/privatedirs.h"
#include "platform/channel/pchannel.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/ossharedmem.h"
#include "qor_common/strings/oscharset.h"

// A method block under construction and, once sent, its result and reply.
struct ScriptCall {
  std::vector<uint8_t> block = std::vector<uint8_t>(kEngMethodBlockSize, 0);
  int32_t result = 0;
  std::vector<uint8_t> reply;

  ScriptCall(int32_t code, uint32_t doc, uint32_t control = 0x7001) {
    EngRequestHeader h = ENG_DefaultHeader();
    h.controlWindow = control;
    h.client = Rect{0, 0, 300, 400};
    h.kind = EngKindMethod;
    h.recordSize = kEngMethodBlockSize;
    h.docWindow = doc;
    ENG_EncodeHeader(h, block.data());
    ENG_PutI32(block.data() + kEngMethodCode, code);
  }
  ScriptCall& A(const std::u16string& t) { return Text(kEngFieldA, t); }
  ScriptCall& B(const std::u16string& t) { return Text(kEngFieldB, t); }
  ScriptCall& C(const std::u16string& t) { return Text(kEngFieldC, t); }
  ScriptCall& R(const std::u16string& t) { return Text(kEngFieldR, t); }
  ScriptCall& Text(size_t field, const std::u16string& t) {
    ENG_PutText(block.data() + field, kEngFieldUnits, t.c_str());
    return *this;
  }
  ScriptCall& I32(size_t offset, int32_t v) {
    ENG_PutI32(block.data() + offset, v);
    return *this;
  }
  ScriptCall& F32(size_t offset, float v) {
    ENG_PutF32(block.data() + offset, v);
    return *this;
  }
  ScriptCall& I16(size_t offset, int16_t v) {
    ENG_PutU16(block.data() + offset, static_cast<uint16_t>(v));
    return *this;
  }
  ScriptCall& Header(size_t offset, uint32_t v) {
    ENG_PutU32(block.data() + offset, v);
    return *this;
  }

  // Reading the reply.
  bool HasBlock() const {
    return reply.size() == kEngMethodBlockSize && ENG_GetU32(reply.data() + kEngHdrKind) == EngKindMethod;
  }
  std::u16string Field(size_t field) const {
    if (!HasBlock()) return u"<no reply block>";
    char16_t t[kEngFieldUnits];
    ENG_GetText(reply.data() + field, kEngFieldUnits, t);
    return t;
  }
  std::u16string RText() const { return Field(kEngFieldR); }
  int32_t RInt(size_t offset = kEngFieldR) const {
    return HasBlock() ? ENG_GetI32(reply.data() + offset) : INT32_MIN;
  }
  float RFloat(size_t offset = kEngFieldR) const {
    return HasBlock() ? ENG_GetF32(reply.data() + offset) : -1e30f;
  }
  uint32_t ReplyWord(size_t offset) const {
    return reply.size() >= offset + 4 ? ENG_GetU32(reply.data() + offset) : 0xFFFFFFFF;
  }
  // A plain text reply: the units without terminator.
  std::u16string PlainText() const {
    std::u16string t;
    for (size_t i = 0; i + 1 < reply.size(); i += 2) t.push_back(ENG_GetU16(reply.data() + i));
    return t;
  }
};

// The engine of one test suite.
class ScriptEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    err_ = PrivateConfigHome() + "/../script-engine.err";
    pid_ = fork();
    if (pid_ == 0) {
      FILE* e = std::fopen(err_.c_str(), "w");
      if (e) dup2(fileno(e), 2);
      setenv("QORVIEW_SHOW_STATE", "7", 1);
      execl(QOR_ENGINE_PATH, QOR_ENGINE_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_EQ(PCH_ClientConnect("QorView3Class", 20000, &client_), 0) << Errors();
    int32_t result = 0;
    // The first answer comes when the start-up is done: seconds under the
    // sanitizers on a loaded machine.
    ASSERT_EQ(PCH_SendRequest(client_, EngMsgConnect, nullptr, 0, &result, 60000), 0);
    ASSERT_EQ(result, kEngHandshake);
  }
  static void TearDownTestSuite() {
    int32_t r = 0;
    if (client_) {
      PCH_SendRequest(client_, EngMsgShutdown, nullptr, 0, &r, 5000);
      PCH_ClientClose(client_);
      client_ = nullptr;
    }
    for (int i = 0; i < 1000; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  static std::string Errors() {
    std::ifstream in(err_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Sends a request as a control's script does: a busy answer (the engine
  // draws a document the last call changed) is asked again.
  static int SendWaitingOutBusy(uint32_t code, const std::vector<uint8_t>& record,
                                int32_t* result) {
    int status = 0;
    for (int tries = 0; tries < 30000; ++tries) {
      status = PCH_SendRequest(client_, code, record.data(), static_cast<uint32_t>(record.size()),
                               result, 60000);
      if (status != 0 || *result != kChannelBusyResult) break;
      usleep(2000);
    }
    return status;
  }

  // Sends the call; keeps its result and the reply it left (in band).
  static int32_t Send(ScriptCall& call) {
    call.reply.clear();
    call.result = INT32_MIN;
    EXPECT_EQ(SendWaitingOutBusy(EngMsgMethod, call.block, &call.result), 0);
    const uint8_t* bytes = nullptr;
    const uint32_t n = PCH_ClientReply(client_, &bytes);
    if (n && bytes) call.reply.assign(bytes, bytes + n);
    return call.result;
  }
  // A raw request of any code and record.
  static int32_t SendRequest(uint32_t code, std::vector<uint8_t>& record, std::vector<uint8_t>* reply) {
    int32_t result = INT32_MIN;
    EXPECT_EQ(SendWaitingOutBusy(code, record, &result), 0);
    const uint8_t* bytes = nullptr;
    const uint32_t n = PCH_ClientReply(client_, &bytes);
    if (reply) reply->assign(bytes, bytes + (bytes ? n : 0));
    return result;
  }

  // Opens a file (method 2); its document window, 0 on failure.
  static uint32_t Open(const std::string& path) {
    ScriptCall c(EngMethodOpenLink, 0);
    c.R(STR_Utf8ToU16(path));
    if (Send(c) != 10 || !c.HasBlock()) return 0;
    return ENG_GetU32(c.reply.data() + kEngHdrDocWindow);
  }
  static void Close(uint32_t doc) {
    std::vector<uint8_t> h(kEngHeaderSize, 0);
    EngRequestHeader r = ENG_DefaultHeader();
    r.kind = EngKindHeader;
    r.recordSize = kEngHeaderSize;
    r.docWindow = doc;
    ENG_EncodeHeader(r, h.data());
    SendRequest(EngMsgCloseFile, h, nullptr);
  }

  // A fixture drawing of this folder's data.
  static std::string Fixture(const char* name) { return std::string(QOR_TEST_DATA) + "/" + name; }

  // The engine's temporary folder (where scripts may write), as the
  // engine's get_temp_path answers it.
  static std::string TempFolder() {
    ScriptCall c(EngMethodCmdLine, 0);
    c.R(u"get_temp_path");
    Send(c);
    return STR_U16ToUtf8(c.RText());
  }

  static inline pid_t pid_ = 0;
  static inline PCH_Client* client_ = nullptr;
  static inline std::string err_;
};
