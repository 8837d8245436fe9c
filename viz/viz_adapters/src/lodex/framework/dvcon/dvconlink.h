// dvconlink.h: the adapter's link to its parent and the status it sends.
//
// A converter built on the framework (the adapter) runs alone (plain mode),
// as the child of a converter parent over its standard handles (convert
// mode: status lines start with the byte 0x01 and a letter), or as a worker
// of a server over pipes or a TCP socket (worker mode: "$TIME$", "$DONE$",
// "$ERROR$" lines). Inside the engine's 3D import it runs in plain mode with
// no link. The bytes of each message are fixed by the parents; protocol
// versions from 800 end every worker line with a newline.
//
// Long steps announce themselves (dvconStatus) and then tick
// (dvconProgressTick) from their loops; a tick sends a heartbeat at most
// every time-out x 500 ms, so a parent that waits for a time-out hears from
// the child twice in it.
//
// The state is process-wide: one adapter per process, on one thread.
#pragma once

#include <cstdint>

struct drcpRecipe;

struct dvconState {
  int mode;             // 0 plain, 1 publish, 2 convert, 3 worker, 4 restarting
  int link;             // 0 none, 1 pipes, 2 socket
  int socket;           // the socket of link 2, else -1
  int readFd, writeFd;  // the handles of link 1
  int protocolVersion;  // of the parent; 0 until known
  int serverKind;       // 0 unknown, 1 helper, 2 "vlt"
  int timeoutCurrent, timeoutShort, timeoutLong, timeoutAnnounced;  // seconds
  uint64_t nextBeat;    // clock reading (ms) when the next heartbeat is due
  int spinner;          // position in the spinner's characters
  bool smiley;          // the spinner's smiley form
  char input[1024];     // the line reader's buffer
  int inputFill, inputPos;
  char* outputFile;     // announced output file of the job; owned
  bool outputAnnounced;
  int jobNumber, failedCount;
  int depthDefault, depthCurrent;  // -1 unlimited
  int conversionType, fileType, inputKind, outputKind;
  int conversionMode;   // 0 normal, 1 Pellmark, 2 Corvale
  // Set by the command line (dvconargs.h); owned texts.
  char* recipeName;     // "-r"
  char* outputBase;     // "-o"
  char* outputPath;     // "-p"
  char* workerAlias;    // "-DA"
  char* workerType;     // "-EW"
  bool jobFile;         // "-j": the first input file is an XML job file
};
extern dvconState dvconAdapter;

// The clock of the heartbeat (milliseconds); tests install their own, null
// restores the system's monotonic clock.
void dvconSetClock(uint64_t (*milliseconds)());

// Connects the link to a server: 0, or -1 after error 13001 (no socket) or
// 13002 (no connection). The host is a name or a dotted address.
int dvconConnect(const char* host, int port);
// The link over the standard handles (0 and 1).
int dvconPipeInit();
// The link over two given descriptors (a parent that hands its child other
// handles than the standard ones; the tests).
int dvconPipeInitOn(int readFd, int writeFd);
// Closes a socket link; the link becomes none.
void dvconLinkClose();

// Writes to the parent: the bytes written. A socket that fails is fatal
// ("Lost connection to Parent").
int dvconChildWrite(const char* data, int length);
// Reads what the parent sent: the bytes read, or -1 when the link ended.
int dvconChildRead(char* buffer, int size);
// One line from the parent, newline kept (a "\r\n" becomes "\n"), at most
// size - 1 bytes: the length, or -1 when the link ended. In worker mode a
// line also ends where the received data run out.
int dvconChildReadLine(char* buffer, int size);

// A message to the parent (convert mode: 0x01 'I' and the text) or to the
// console.
void dvconMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Announces a long step: type 1 short, 2 long time-out, other: no heartbeat.
void dvconStatus(int type, const char* text);
// The heartbeat of long loops (nothing until it is due).
void dvconProgressTick();
// A host that runs the conversion in its own process (the engine's 3D
// import) is asked at every tick whether the conversion is to end (true: a
// fatal error ends it, inside the innermost guard). The hook is dropped once
// it has ended one; null removes it.
using dvconCancelHook = bool (*)(void* context);
void dvconSetCancelHook(dvconCancelHook hook, void* context);
// The end of a long step.
void dvconComplete();
// Stores and announces (once per job) the output file; null forgets it.
void dvconSetOutputFile(const char* name);
// The end of a command: its status to the parent (-1 failed), then the
// job's state back to its start.
void dvconChildCompleteCommand(int status);
// The time-outs of the server kind, from the recipe (may be null).
void dvconSetTimeouts(const drcpRecipe* recipe);

// The count of failed commands (the glue starts each import at 0).
void dvconSetFailedCount(int count);

// Frees the job's texts (in worker mode also the output path and base name).
void dvconJobClear();
// Everything back to the start: plain mode, no link, no job, limits
// unlimited, the message channel afresh (the glue before and after each
// import).
void dvconReset();
// A worker serving a helper asks it for a fresh worker: 0 with the mode 4
// and the job marked to end, or -1 after error 13025 (wrong mode), 13026
// (no answer) or 13027 (refused).
int dvconServerRestart();
