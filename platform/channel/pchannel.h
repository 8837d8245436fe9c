// pchannel.h: the request transport between processes of one user.
//
// A server (the engine) binds an AF_UNIX SOCK_SEQPACKET socket named after
// its frame window class in the run folder (platform/runfolder). Holding the
// lock file next to it is the single-instance test: a second server of the same class finds the
// lock taken and becomes a client of the first. Clients connect, send request
// frames and block for the i32 result frame, as a synchronous window message
// would. The server accepts peers of the same user only (SO_PEERCRED), which
// also tells the client the server's process id.
//
// Frames (each one SOCK_SEQPACKET record, little-endian words):
//   request       {1, kind, count} then count data bytes
//   result        {2, m, 4 + n + m} then the i32 result, the n bytes of the
//                 reply the request left (n = 0: none) and the m bytes of
//                 its side reply (m = 0: none)
//   notification  {3, message, 16 + m} then u32 window, u32 reserved,
//                 u32 wParam, i32 lParam and the m bytes of its side
//                 reply (m = 0: none)
//   progress      {4, 0, 4} then i32 thousandths done (-1: unknown), sent
//                 while a long request runs
//   cancel        {5, 0, 0} from a client whose request runs: give it up
// A frame whose header or size does not add up, or one longer than
// PCH_MAX_PAYLOAD, is refused: it is logged and the connection is dropped.
//
// Notifications are the server's posts to a window of the client (a control
// window named at the start of the client's last request record). A client
// blocked in PCH_SendRequest keeps the notifications that arrive meanwhile
// and hands them on, in order, only from PCH_ClientPump, so they run after
// the request's result, as posted messages would.
//
// The server serves one request at a time: while its handler runs (even if
// the handler pumps messages) no other request is served. A handler that
// runs long calls PCH_ServerKeepBusy now and then: requests that came
// meanwhile on other connections are answered at once with a busy result
// (their handlers do not run), and the client that asked hears the
// progress and can cancel. A connection answered busy is owed a turn: for
// a short while after the long request (until the owed have asked again)
// the requests of the others wait, so that a client asking back to back
// for long work cannot starve one that asks again after a pause.
//
// The server never waits for a client: results and notifications a client's
// socket cannot take at once wait in that connection's queue and go out when
// it becomes writable; meanwhile no further request is read from it. A
// connection whose queue passes PCH_MAX_QUEUED bytes (a client that never
// reads) is dropped and logged. At most PCH_MAX_CONNECTIONS clients are
// served. The table cannot be filled for good by idle peers: when it is
// full, a newcomer takes the place of the connection idle longest
// (preferring one that never sent a request), so a control that connects
// and sends its handshake gets in however many idle connections other
// processes hold. A connection the server's keep procedure says holds
// something (a control with a document open: PCH_ServerSetKeepProc) is
// never given up for a newcomer, nor is a busy one (a request waiting or
// results queued): when every place is so held the newcomer is refused,
// told so by a frame of its own ({7, limit, 0}), and its first request
// fails with kErrOpenTooMany (PCH_ClientRefused). When the process runs
// out of file descriptors the
// listening socket rests for PCH_ACCEPT_REST_MS instead of waking the loop
// again and again.
//
// Replies in-band: the engine's replies go to a memory shared by every
// client, where another client's request may replace one before its owner
// reads it. So the last reply a request leaves (PCH_ServerSetReply, called
// while the handler runs) also travels with its result, to that client only.
// The memory holds one more record apart from the replies, which a request
// can leave beside its reply (the object a click or a hit test found, read
// after a state word): it travels the same way, as the side reply
// (PCH_ServerSetSideReply). A notification that tells a control to read
// that record carries it likewise (PCH_ServerSetNotifySide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "platform/runfolder/prunfolder.h"

// Largest data part of a frame. Command lines and request records are far
// smaller; replies travel through shared memory.
constexpr uint32_t PCH_MAX_PAYLOAD = 128 * 1024;
// Largest reply that rides with a result (the channel memory less its
// length word).
constexpr uint32_t PCH_MAX_REPLY = 0x42000 - 4;
// Largest side reply (the record kept apart from the replies is 8 KB).
constexpr uint32_t PCH_MAX_SIDE_REPLY = 16 * 1024;

// Bound of one connection's queue of unsent results and notifications.
constexpr uint32_t PCH_MAX_QUEUED = 1024 * 1024;
// Most client connections a server keeps.
constexpr int PCH_MAX_CONNECTIONS = 64;
// How long accepting rests after the process ran out of file descriptors.
constexpr int PCH_ACCEPT_REST_MS = 100;

// ---- log hook -------------------------------------------------------------

// The transport reports refused frames and peers through this hook (the
// log writer installs itself). level: 1 error, 16 trace. text is one line.
using PCH_LogProc = void (*)(int level, const char* text);
PCH_LogProc PCH_SetLogProc(PCH_LogProc proc);

// The run folder is platform/runfolder's (PRF_GetRunFolder, PRF_RunFolderError).

// ---- waits ------------------------------------------------------------------

// A thread that is about to wait for a peer (a reply, a server starting)
// calls the wait procedure with true, and with false once the wait is over.
// A host that runs its controls on several threads, one at a time, lets
// the others run meanwhile. Null: none. Answers the one before.
using PCH_WaitProc = void (*)(bool waiting);
PCH_WaitProc PCH_SetWaitProc(PCH_WaitProc proc);
// Brackets a wait of the caller's own (a pause before asking again): the
// procedure is called when `waits`.
struct PCH_WaitScope {
  explicit PCH_WaitScope(bool waits = true);
  ~PCH_WaitScope();
  PCH_WaitScope(const PCH_WaitScope&) = delete;
  PCH_WaitScope& operator=(const PCH_WaitScope&) = delete;

 private:
  bool waits_;
};

// ---- server -----------------------------------------------------------------

struct PCH_Server;
struct PCH_Connection;

// Handles one request. `data` holds exactly `count` bytes and is valid only
// during the call. The return value goes back to the client as the result.
using PCH_RequestProc = int32_t (*)(void* context, PCH_Connection* from, uint32_t kind,
                                    const uint8_t* data, uint32_t count);

// Opens the server of `className` in the run folder. Returns 0 and the server,
// 1 when another live server of the class holds it (no server is made: be a
// client), or kErrOpenAccess / kErrOpen when the folder or socket fails.
int PCH_ServerOpen(const char* className, PCH_Server** out);

// The same at an explicit socket path (tests); the lock file is path + ".lock".
int PCH_ServerOpenAt(const char* socketPath, PCH_Server** out);

// Closes every connection and the socket, unlinks it and drops the lock.
void PCH_ServerClose(PCH_Server* server);

// A server that is about to end stops taking clients at once: its socket's
// name is unlinked and the listening socket closed (a peer that connected
// and was not accepted yet finds its connection reset), then the lock is
// dropped, so that a new server of the class can start while this one
// still serves the clients it has, until it closes. Nothing when stopped.
void PCH_ServerStopListening(PCH_Server* server);
// An end called off: takes the name again. False when another server
// holds it meanwhile (this one then serves only the clients it has).
bool PCH_ServerListenAgain(PCH_Server* server);
// Whether the server takes clients (false after PCH_ServerStopListening).
bool PCH_ServerListening(const PCH_Server* server);

void PCH_ServerSetHandler(PCH_Server* server, PCH_RequestProc proc, void* context);

// Whether what a client window holds on the server (a control's documents)
// would be lost with its connection: asked, for each window the
// connection's requests named, before the connection would give its place
// to a newcomer. True keeps it. Null (the default): nothing is held.
using PCH_KeepProc = bool (*)(void* context, uint32_t window);
void PCH_ServerSetKeepProc(PCH_Server* server, PCH_KeepProc proc, void* context);

// Registers the server's sockets as poll sources of the calling thread's
// window loop, so that PW_GetMessage serves requests, and installs the
// window system's foreign post hook so that posts to client windows become
// notifications. Call once, on the UI thread.
void PCH_ServerAttachToLoop(PCH_Server* server);

// Serves what is ready: accepts, reads and handles requests, for at most
// timeoutMs (0: only what is ready now). For servers not attached to a loop.
void PCH_ServerPoll(PCH_Server* server, int32_t timeoutMs);

// Sends a notification to the client whose last request named `window` at
// the start of its record (requests of kinds with any bit 0xF000, and kinds
// 2 and 3). False when no connection is known for the window or it is gone.
bool PCH_ServerNotify(PCH_Server* server, uint32_t window, uint32_t message, uint32_t wParam,
                      int32_t lParam);

// The descriptor a client passed with the request being served (see
// PCH_SendRequestWithFd), handed to the caller, who then owns it; -1 when
// none came or it was taken. One not taken is closed after the handler.
int PCH_TakeRequestFd();

// Sets the reply of the request being served in this process (replacing
// one set before during the same request); it goes back with the result.
// Ignored when no request is being served or count exceeds PCH_MAX_REPLY.
void PCH_ServerSetReply(const void* data, uint32_t count);
// The same for the request's side reply; ignored above PCH_MAX_SIDE_REPLY.
void PCH_ServerSetSideReply(const void* data, uint32_t count);
// The side reply the notifications sent from now on carry, until it is set
// again (count 0: none; ignored above PCH_MAX_SIDE_REPLY).
void PCH_ServerSetNotifySide(const void* data, uint32_t count);

// For a handler that runs long, called every few tens of milliseconds:
// sends the client whose request is served a progress frame (when
// `permille` changed), accepts new clients, answers every request that
// waits on another connection with `busyResult` and the `busyReply` bytes
// (without running its handler; a descriptor that came with it is
// closed), and flushes queued frames. Returns false once the asking client
// cancelled the request (a cancel frame, or it hung up); true otherwise,
// also when no request is being served.
bool PCH_ServerKeepBusy(int32_t permille, int32_t busyResult, const void* busyReply,
                        uint32_t replyCount);

// For the handler of the request being served: how many other clients are
// connected (peers that have hung up do not count); whether `window` is a
// window of the asking client (its requests named it); and ending the
// asking client's connection once its result has gone out. 0, false and
// nothing when no request is being served.
int PCH_ServerOtherClients();
bool PCH_ServerWindowOfAsker(uint32_t window);
void PCH_ServerEndAsker();

// Holding a result: a handler whose work goes on after it returns (a draw
// made in slices between which the loop serves the other clients) holds
// its request's result. The result and the reply the handler leaves are
// kept and go out only when the work calls PCH_ServerReleaseResult, with
// `result` in place of the handler's when `replace`. Meanwhile the asking
// connection sends nothing else (its client waits for the result); a
// cancel it sends or its hanging up shows in PCH_ServerHeldGivenUp. Answers
// a token for the release (0 when no request is being served, or it is
// held already). A token whose connection has gone releases nothing. A
// release before the handler returns (the work was done in time) sends
// nothing then: the result goes out once, as the handler returns, unless
// the handler held it again.
uint64_t PCH_ServerHoldResult();
void PCH_ServerReleaseResult(uint64_t token, bool replace, int32_t result);
bool PCH_ServerHeldGivenUp(uint64_t token);

// The process id of a connection's peer.
int32_t PCH_ConnectionPeerPid(const PCH_Connection* connection);

// Number of live client connections.
int PCH_ServerConnectionCount(const PCH_Server* server);

// ---- client -------------------------------------------------------------------

struct PCH_Client;

struct PCH_Notification {
  uint32_t window;
  uint32_t message;
  uint32_t wParam;
  int32_t lParam;
  std::vector<uint8_t> side;  // the side reply it came with (empty: none)
};
using PCH_NotifyProc = void (*)(void* context, const PCH_Notification* note);

// Connects to the server of `className`, retrying for up to timeoutMs while the
// server is starting. Refuses a server of another user. Returns 0, kErrExists
// when there is none, kErrOpenAccess when it belongs to someone else, kErrOpen
// on failure.
int PCH_ClientConnect(const char* className, int32_t timeoutMs, PCH_Client** out);
int PCH_ClientConnectAt(const char* socketPath, int32_t timeoutMs, PCH_Client** out);
void PCH_ClientClose(PCH_Client* client);

// The server's process id.
int32_t PCH_ClientServerPid(const PCH_Client* client);

// Whether the server refused this client because all its places were held
// (their connections keep documents, or are busy); 0 when it did not, else
// the number of places it has.
int32_t PCH_ClientRefused(const PCH_Client* client);

// Whether the last request failed because its wait ran out: kErrEndOfData
// then means no answer came, not that the server closed the connection.
bool PCH_ClientTimedOut(const PCH_Client* client);

// Sends a request and waits at most timeoutMs (< 0: without limit) for its
// result. Returns 0 and *result, kErrEndOfData when the server closed the
// connection or timed out (the connection is then closed: a late result can
// never be taken for the next request's), kErrOpenTooMany when the server
// refused the connection for want of a free place (PCH_ClientRefused),
// kErrBadArg for a payload above PCH_MAX_PAYLOAD.
int PCH_SendRequest(PCH_Client* client, uint32_t kind, const void* data, uint32_t count,
                    int32_t* result, int32_t timeoutMs);
// The same passing a descriptor (SCM_RIGHTS) with the request, for a window
// surface handed to the server; the caller keeps its own copy. passFd < 0
// passes none. The request is announced by a frame of its own: a server
// takes descriptors only from frames it was told of.
int PCH_SendRequestWithFd(PCH_Client* client, uint32_t kind, const void* data, uint32_t count,
                          int passFd, int32_t* result, int32_t timeoutMs);

// The reply that came with the last result (count 0: none); valid until
// the next request. *data may be null when count is 0.
uint32_t PCH_ClientReply(const PCH_Client* client, const uint8_t** data);
// The side reply that came with the last result, likewise.
uint32_t PCH_ClientSideReply(const PCH_Client* client, const uint8_t** data);

void PCH_ClientSetNotifyProc(PCH_Client* client, PCH_NotifyProc proc, void* context);

// Called from PCH_SendRequest for each progress frame of the request it
// waits for, with the thousandths done (-1: unknown); false cancels the
// request (PCH_ClientCancel).
using PCH_ProgressProc = bool (*)(void* context, int32_t permille);
void PCH_ClientSetProgressProc(PCH_Client* client, PCH_ProgressProc proc, void* context);

// Asks the server to give up the request this client waits for; its result
// (the handler's failure) still comes. May be called from another thread
// than the one waiting. A cancel that arrives after the result is ignored.
// False when the connection is gone.
bool PCH_ClientCancel(PCH_Client* client);

// Hands the kept notifications to the notify procedure in arrival order, then
// reads and hands on those waiting on the socket. Returns how many were
// delivered; kErrEndOfData when the server has gone.
int PCH_ClientPump(PCH_Client* client);

// Number of notifications kept and not yet delivered.
int PCH_ClientPendingCount(const PCH_Client* client);

// The socket, for polling. It is a blocking socket whose receive time-out
// the client sets for its waits: leave its flags and options alone.
int PCH_ClientFd(const PCH_Client* client);
