// fakeengine.cpp: the scripted engine of the control's tests (fakeengine.h).
#include "control/tests/fakeengine.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/channel/pchannel.h"
#include "qor_common/wire/osengcodes.h"
#include "qor_common/wire/osengwire.h"
#include "qor_common/memory/ossharedmem.h"

// The record the parent and the child share: the step, whether the child
// is up, and the request log.
struct FakeEngine::Shared {
  // SetStep writes this in the parent and Serve loads it in the child for each request it hands to
  // the script, so a step must be set before the request it is meant for.
  std::atomic<int32_t> step;
  std::atomic<int32_t> ready;  // 1 up, -1 failed
  // Bytes of the log in use. Only the child moves it once it runs; the parent reads up to it and
  // keeps its own position in readAt_.
  std::atomic<uint32_t> used;
  // 8 MiB, filled from the front and never wrapped or reused: Take moves past entries without
  // freeing their room.
  uint8_t log[8 << 20];
};

namespace fakeengine {

// The context Serve gets with each request. It lives on RunChild's stack, which stays in place
// because that function ends the process instead of returning.
struct Child {
  FakeScript script;
  FakeEngine::Shared* shared;
  PCH_Server* server = nullptr;
  bool quit = false;
};

// An entry that does not fit is dropped whole, so `used` stays on an entry boundary and Take can
// keep parsing. The plain load and store are enough because the child is the only writer.
void Append(FakeEngine::Shared* s, const void* data, uint32_t n) {
  const uint32_t at = s->used.load();
  if (at + n > sizeof(s->log)) return;
  std::memcpy(s->log + at, data, n);
  s->used.store(at + n);
}

// Builds one log entry: a head of three words, the request's bytes, then the list bytes. Take
// undoes exactly this layout, so the two must change together.
void Log(FakeEngine::Shared* s, uint32_t kind, const uint8_t* data, uint32_t count) {
  // The list a control stores for methods 131 and 152, as it lies now.
  std::vector<uint8_t> list;
  const uint8_t* mem = OS_GetSharedMemory();
  if (mem && OS_WaitForMutex()) {
    const uint32_t size = ENG_GetU32(mem + 4);
    // The copy starts at the size word itself, so it holds 4 + size bytes: a size of 10 gives 14.
    // A size of 0 or above 65536 is taken as no list.
    if (size > 0 && size <= 65536) list.assign(mem + 4, mem + 8 + size);
    OS_ReleaseMutex();
  }
  const uint32_t head[3] = {kind, count, static_cast<uint32_t>(list.size())};
  // One entry is written whole before `used` moves past it.
  std::vector<uint8_t> entry(sizeof head + count + list.size());
  std::memcpy(entry.data(), head, sizeof head);
  if (count) std::memcpy(entry.data() + sizeof head, data, count);
  if (!list.empty()) std::memcpy(entry.data() + sizeof head + count, list.data(), list.size());
  Append(s, entry.data(), static_cast<uint32_t>(entry.size()));
}

// What every engine answers, whatever the script says.
bool Standard(const FakeRequest& r, FakeAnswer* a) {
  // True means the answer is complete and Serve skips the script; false hands the request on.
  switch (r.kind) {
    case EngMsgConnect: a->result = kEngHandshake; return true;
    case EngMsgDisconnect: a->result = 0; return true;
    default: break;
  }
  if (r.kind != EngMsgMethod) return false;
  if (r.Method() == EngMethodGetPreferences) {
    EngPrefsRecord p{};
    // The window comes from the first word of the request, so the record names the control that
    // asked.
    p.controlWindow = ENG_GetU32(r.data.data());
    p.toolsA = 0xC1D03E2F;
    p.toolsB = 127;
    p.toolFlags = 0x81000000;
    p.fontSize = 12;
    p.autostartAnimations = 1;
    a->reply.assign(kEngPrefsSize, 0);
    ENG_EncodePrefs(p, a->reply.data());
    a->hasReply = true;
    a->result = kEngMethodDone;
    return true;
  }
  if (r.Method() == EngMethodConfigTools) {
    a->Block(r);
    a->result = kEngMethodDone;
    return true;
  }
  return false;
}

// Handles one request during PCH_ServerPoll: logs it, builds the answer, puts the reply and the
// hit record into the channel memory, posts the notifications and returns the result.
int32_t Serve(void* context, PCH_Connection*, uint32_t kind, const uint8_t* data, uint32_t count) {
  auto* c = static_cast<Child*>(context);
  // Logging comes before the reply is written to the shared memory, so the entry keeps the list as
  // the control left it.
  Log(c->shared, kind, data, count);
  FakeRequest r;
  r.kind = kind;
  r.data.assign(data, data + count);
  FakeAnswer a;
  // A shutdown is logged but never reaches the script; RunChild's loop ends once this poll
  // returns.
  if (kind == EngMsgShutdown) {
    c->quit = true;
    return 0;
  }
  if (!Standard(r, &a)) c->script(r, c->shared->step.load(), &a);
  if (a.hasReply) OS_SetSharedMemory(a.reply.data(), static_cast<int32_t>(a.reply.size()));
  uint8_t* mem = OS_GetSharedMemory();
  if (!a.hit.empty() && mem && OS_WaitForMutex()) {
    std::memcpy(mem + kChannelHitRecordOffset, a.hit.data(), a.hit.size());
    OS_ReleaseMutex();
  }
  // Requests of the 0xF000 kinds name the control window first.
  const uint32_t window = count >= 4 ? ENG_GetU32(data) : 0;
  for (const FakeAnswer::Note& n : a.notes)
    PCH_ServerNotify(c->server, window, kEngNotifyMessage, n.code, n.value);
  return a.result;
}

// Leaves through _exit, not exit, so the exit handlers and unflushed stdio buffers copied from the
// test process by fork do not run a second time here.
[[noreturn]] void RunChild(FakeScript script, FakeEngine::Shared* shared) {
  Child child{script, shared};
  PCH_Server* server = nullptr;
  // The memory and the mutex exist before the socket opens, so a control that can connect finds
  // them. The first failure skips the rest, and -1 ends the wait in Start early.
  if (!OS_CreateSharedMemory() || !OS_CreateMutex(kChannelMutexName) ||
      PCH_ServerOpen("QorView3Class", &server) != kNoErr) {
    shared->ready.store(-1);
    _exit(1);
  }
  child.server = server;
  PCH_ServerSetHandler(server, Serve, &child);
  shared->ready.store(1);
  // If the test process dies, the child gets a new parent and getppid changes, which ends the loop
  // and leaves no stray engine behind.
  const pid_t parent = getppid();
  while (!child.quit && getppid() == parent) PCH_ServerPoll(server, 100);
  PCH_ServerClose(server);
  OS_CloseChannelMemory();
  _exit(0);
}

}  // namespace fakeengine

int32_t FakeRequest::Method() const {
  return kind == EngMsgMethod && data.size() >= kEngMethodBlockSize
             ? ENG_GetI32(data.data() + kEngMethodCode)
             : 0;
}

// The offset counts bytes and the length counts 16-bit units: from offset 10, unit 1 is bytes 12
// and 13. Reading stops at a zero unit, at `units`, or where the data ends.
std::u16string FakeRequest::Text(size_t offset, size_t units) const {
  std::u16string t;
  for (size_t i = 0; i < units && offset + 2 * i + 1 < data.size(); ++i) {
    const char16_t c = ENG_GetU16(data.data() + offset + 2 * i);
    if (!c) break;
    t.push_back(c);
  }
  return t;
}

// A field beyond the data reads as 0, so a test cannot tell it from a stored 0.
int32_t FakeRequest::Int(size_t offset) const {
  return offset + 4 <= data.size() ? ENG_GetI32(data.data() + offset) : 0;
}

float FakeRequest::F32(size_t offset) const {
  return offset + 4 <= data.size() ? ENG_GetF32(data.data() + offset) : 0;
}

// Must come before PutText, PutInt and PutF32, which write into this copy and do not grow it.
void FakeAnswer::Block(const FakeRequest& request) {
  reply = request.data;
  hasReply = true;
}

// No ending zero is added: "ab" gives 4 bytes.
void FakeAnswer::Text(const std::u16string& text) {
  reply.assign(text.size() * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) ENG_PutU16(reply.data() + 2 * i, text[i]);
  hasReply = true;
}

// Each string is joined with its ending zero: {"a", "bc"} becomes 5 units and a count of 2.
void FakeAnswer::List(const std::vector<std::u16string>& strings) {
  std::u16string joined;
  for (const auto& s : strings) {
    joined += s;
    joined.push_back(0);
  }
  const int64_t size =
      ENG_StringListSize(joined.data(), joined.size(), static_cast<int32_t>(strings.size()));
  reply.assign(static_cast<size_t>(size), 0);
  ENG_EncodeStringList(reply.data(), reply.size(), joined.data(), joined.size(),
                       static_cast<int32_t>(strings.size()));
  hasReply = true;
  result = static_cast<int32_t>(size);
}

void FakeAnswer::State(uint32_t word, uint32_t toolsA, uint32_t toolsB) {
  EngRequestHeader h = ENG_DefaultHeader();
  h.kind = EngKindHeader;
  h.recordSize = kEngHeaderSize;
  h.stateWord = word;
  h.shownToolsA = toolsA;
  h.shownToolsB = toolsB;
  reply.assign(kEngHeaderSize, 0);
  ENG_EncodeHeader(h, reply.data());
  hasReply = true;
}

void FakeAnswer::Path(const std::u16string& path) {
  reply.assign(kEngPathReplySize, 0);
  // The size is in bytes but ENG_PutText counts 16-bit units, hence the half.
  ENG_PutText(reply.data(), kEngPathReplySize / 2, path.c_str());
  hasReply = true;
}

void FakeAnswer::Hit(const std::u16string& id, const std::u16string& name, int32_t links,
                     uint32_t flags, float x, float y) {
  // Sized generously first, then cut to what the encoder returns: "40" and "Pump" get 64 + 2 * 6 =
  // 76 bytes. If it returns 0 the record is empty and Serve writes none.
  hit.assign(64 + 2 * (id.size() + name.size()), 0);
  hit.resize(ENG_EncodeHit(hit.data(), hit.size(), id.data(), id.size(), name.data(), name.size(),
                           links, flags, x, y));
}

void FakeAnswer::PutText(size_t offset, const std::u16string& text, size_t units) {
  ENG_PutText(reply.data() + offset, units, text.c_str());
}
void FakeAnswer::PutInt(size_t offset, int32_t value) { ENG_PutI32(reply.data() + offset, value); }
void FakeAnswer::PutF32(size_t offset, float value) { ENG_PutF32(reply.data() + offset, value); }

FakeEngine::FakeEngine(FakeScript script) : script_(script) {}

FakeEngine::~FakeEngine() { Stop(); }

bool FakeEngine::Start() {
  // Mapped shared and before the fork, so both processes see the same pages; a private mapping
  // would split at the first write.
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  shared_ = new (mem) Shared();
  shared_->step.store(0);
  shared_->ready.store(0);
  shared_->used.store(0);
  child_ = fork();
  if (child_ < 0) return false;
  if (child_ == 0) fakeengine::RunChild(script_, shared_);
  // The deadline covers a child that dies before it can set `ready`.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (shared_->ready.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return shared_->ready.load() == 1;
}

void FakeEngine::Stop() {
  // The check matters: child_ is -1 before Start and after a failed fork, and kill(-1) would
  // signal every process the user may signal.
  if (child_ > 0) {
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  if (shared_) {
    munmap(shared_, sizeof(Shared));
    shared_ = nullptr;
  }
}

void FakeEngine::SetStep(int32_t step) {
  if (shared_) shared_->step.store(step);
}

std::vector<FakeRequest> FakeEngine::Take() {
  std::vector<FakeRequest> out;
  if (!shared_) return out;
  const uint32_t end = shared_->used.load();
  // 12 is the size of the head. A request of 8 bytes without a list moves readAt_ from 0 to 20.
  while (readAt_ + 12 <= end) {
    uint32_t head[3];
    std::memcpy(head, shared_->log + readAt_, sizeof head);
    FakeRequest r;
    r.kind = head[0];
    const uint8_t* p = shared_->log + readAt_ + 12;
    r.data.assign(p, p + head[1]);
    r.channelList.assign(p + head[1], p + head[1] + head[2]);
    out.push_back(std::move(r));
    readAt_ += 12 + head[1] + head[2];
  }
  return out;
}
