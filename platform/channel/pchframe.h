// pchframe.h: frame encoding and socket helpers shared by the channel's
// server and client (internal to platform/channel).
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/channel/pchannel.h"

namespace pch {

constexpr uint32_t kFrameRequest = 1, kFrameResult = 2, kFrameNotify = 3;
constexpr uint32_t kFrameProgress = 4, kFrameCancel = 5;
// A client's word that its next frame brings a descriptor (no bytes). The
// server reads every other frame with a plain receive, which costs the
// kernel less than one with room for descriptors (a fifth of a small
// request's trip beyond a raw ping-pong); a descriptor that comes without
// this word is closed by the kernel and never reaches the server.
constexpr uint32_t kFrameDescriptorNext = 6;
// The server's word to a newcomer it has no place for, sent before it
// closes the connection; its kind word is the number of places.
constexpr uint32_t kFrameRefused = 7;
constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kNotifySize = 16;
constexpr uint32_t kProgressSize = 4;

inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Frame {
  uint32_t type = 0;
  uint32_t kind = 0;
  uint32_t count = 0;
  const uint8_t* data = nullptr;  // inside the receive buffer
  int fd = -1;                    // a descriptor passed with a request; the receiver owns it
};

enum class RecvStatus { kFrame, kClosed, kMalformed, kTimedOut, kError };

// Sends one frame; false when the peer is gone or the send timed out.
bool SendFrame(int fd, uint32_t type, uint32_t kind, const void* data, uint32_t count);
// The same with the data in two parts (a result and its reply).
bool SendFrame2(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                const void* b, uint32_t countB);

// The same passing one descriptor (SCM_RIGHTS) with the frame; passFd < 0
// passes none.
bool SendFrameFd(int fd, uint32_t type, uint32_t kind, const void* data, uint32_t count,
                 int passFd);

// Bytes of the largest frame: a result with the largest reply and side reply.
constexpr uint32_t kMaxFrame = kHeaderSize + 4 + PCH_MAX_REPLY + PCH_MAX_SIDE_REPLY;

// Frames up to this size without a descriptor are gathered on the stack and
// go out with one plain send: the kernel then copies no message header and
// no list of parts, which is a measurable share of a small request's trip.
constexpr uint32_t kGatherFrame = 512;

// Sends the frame of the header {type, kind, countA + countB} and the parts
// a and b (either may be empty), passing passFd (SCM_RIGHTS) when it is not
// negative, with the given flags, once, as sendmsg does: the byte count
// sent, or -1 with errno. *bytes is the frame's whole size.
ssize_t SendFrameOnce(int fd, uint32_t type, uint32_t kind, const void* a, uint32_t countA,
                      const void* b, uint32_t countB, int passFd, int flags, size_t* bytes);

// Waits at most timeoutMs (< 0: without limit) for one frame and checks it:
// a known type, a byte count that matches the record, a result of 4 bytes,
// at most PCH_MAX_REPLY reply bytes and at most PCH_MAX_SIDE_REPLY side
// reply bytes (its count in the kind word), a notification of 16 and at
// most PCH_MAX_SIDE_REPLY side reply bytes, a progress
// frame of 4, a cancel, a descriptor's word or a refusal of none, a request of at most
// PCH_MAX_PAYLOAD.
//
// armedMs, when given, is the receive time-out the caller keeps on a
// blocking socket (-1: none, the socket's initial state). A wait then is one
// blocking receive under that time-out, set anew only when the wait differs,
// instead of a poll followed by a receive. Without it the wait is a poll.
//
// takeFds false (a client's side, which takes no descriptors, and a
// server's for every frame but an announced one) receives without room for
// any: the kernel closes what a peer passed, and the frame is judged on its
// bytes alone. start, when given, is when the caller's wait
// began (the clock is then not read again for it).
RecvStatus RecvFrame(int fd, std::vector<uint8_t>& buffer, Frame* out, int timeoutMs,
                     int* armedMs = nullptr, bool takeFds = true,
                     const std::chrono::steady_clock::time_point* start = nullptr);

// Sizes the socket's buffers for the largest frame and sets a send time-out,
// so that a stuck peer cannot block the sender for long.
void TuneSocket(int fd);

// The peer's credentials; false when they cannot be read.
bool PeerCredentials(int fd, int32_t* pid, uint32_t* uid);

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace pch
