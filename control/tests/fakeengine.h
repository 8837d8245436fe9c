// fakeengine.h: a stand-in for the engine program in the control's tests.
//
// The fake is a child process that serves the real channel: it binds the
// engine's socket in the run folder, creates the channel memory and its
// mutex, answers the connect request with the handshake, the preferences
// method with a preferences record and tool configuration with its block,
// and answers every other request from a script. It records each request
// it gets (and the string list waiting in the channel memory at that
// moment), so a test sees exactly what the control sent.
//
// The script runs in the child. It gets the request and the step the test
// set last (SetStep), and fills the answer: the result, and the reply that
// travels back with it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct FakeRequest {
  uint32_t kind = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> channelList;  // size word at channel byte 4 and the list from 8
  // The method code of a method block, else 0.
  int32_t Method() const;
  std::u16string Text(size_t offset, size_t units = 2048) const;
  int32_t Int(size_t offset) const;
  float F32(size_t offset) const;
};

struct FakeAnswer {
  int32_t result = -1;  // what an engine answers an unknown method
  bool hasReply = false;
  std::vector<uint8_t> reply;
  // Replies of the engine's forms.
  void Block(const FakeRequest& request);  // the request's block, to fill
  void Text(const std::u16string& text);   // plain UTF-16 text
  void List(const std::vector<std::u16string>& strings);  // result = its size
  void State(uint32_t word, uint32_t toolsA = 0, uint32_t toolsB = 0);
  void Path(const std::u16string& path);
  // A hit record left in the channel memory with the answer.
  void Hit(const std::u16string& id, const std::u16string& name, int32_t links, uint32_t flags,
           float x = 0, float y = 0);
  std::vector<uint8_t> hit;  // the encoded record; empty: none
  // Notifications (message 0x2006) posted to the requesting control window
  // after the answer, in order.
  void Notify(uint32_t code, int32_t value) { notes.push_back({code, value}); }
  struct Note {
    uint32_t code;
    int32_t value;
  };
  std::vector<Note> notes;
  // For a Block reply: fields of the block.
  void PutText(size_t offset, const std::u16string& text, size_t units = 2048);
  void PutInt(size_t offset, int32_t value);
  void PutF32(size_t offset, float value);
};

using FakeScript = void (*)(const FakeRequest& request, int32_t step, FakeAnswer* answer);

class FakeEngine {
 public:
  explicit FakeEngine(FakeScript script);
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // Starts the child; true once its socket is up.
  bool Start();
  // Ends the child (the process this started) and waits for it.
  void Stop();
  void SetStep(int32_t step);
  // The requests that came since the last call.
  std::vector<FakeRequest> Take();

  struct Shared;  // the memory parent and child share

 private:
  FakeScript script_;
  Shared* shared_ = nullptr;
  pid_t child_ = -1;
  uint32_t readAt_ = 0;
};
