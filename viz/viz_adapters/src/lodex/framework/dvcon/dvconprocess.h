// dvconprocess.h: programs the adapter starts and talks to.
//
// The adapter is itself a child of its parent (dvconlink.h); this is the
// other direction: the programs that recipes name ("externalProcessPost",
// "externalProcessFinal"), the thumbnail generator, and converters started
// as children of a parent. A child gets the adapter's own line protocol:
// lines on its standard output, each status line starting with the byte
// 0x01 and a letter, and the single line "X" asking it to end.
//
// A program is started from an argument vector, never through a shell: a
// name or a word from a recipe or a job can never become a command of its
// own. The command line text that the monitor shows quotes words with
// blanks, as the parents expect to see it.
//
// The records form one process-wide list (newest first), so that a program
// started again under the same name is the running one; one thread only.
#pragma once

#include <sys/types.h>

struct dvconProcess {
  dvconProcess* next;
  char* name;         // the name it was started under; owned
  int state;          // 1 running, -3 closed by request, -4 connection lost
  int readFd;         // its standard output (or the accepted socket)
  int writeFd;        // its standard input (or the same socket)
  pid_t pid;          // 0 when not known
  bool socket;        // the link is one socket accepted from the child
  bool exited;        // reaped; `exitStatus` holds its wait status
  int exitStatus;
  char buffer[2048];  // what was read but not yet returned as lines
  int fill, pos;
};

// Starts `argv[0]` (found by dpgFileFindProgram) with the words of the null-
// terminated `argv`, or returns the running process already started under
// `name`. With `remoteHost` the program runs there through "rsh", each word
// quoted for the remote shell. With `listenSocket` -1 the child's standard
// input and output (and error, a copy of its output) are pipes to us;
// otherwise the child is expected to connect to that listening socket,
// which is accepted once and then closed. Null after error 13015/13016 (no
// pipe), 13017 (not started or not found) or 13018 (never connected).
dvconProcess* dvconProcessStart(const char* name, char* const* argv, const char* remoteHost, int listenSocket);

// One line of the child into `buffer` (newline kept, "\r\n" becomes "\n",
// at most size - 1 bytes; a 0x01 after other bytes of a line starts the
// next line). With `waitMs` above 0 and nothing arriving within it: -2, or
// the part of a line read so far. -1 after error 13019 (level 3) when the
// child closed its output or the read failed; the record is then marked -4.
// With `waitMs` 0 the read blocks.
int dvconProcessReadLine(dvconProcess* process, char* buffer, int size, int waitMs);

// Ends a child: a running one is told "X", then, when it has not ended
// within a moment, terminated (its whole process group); it is reaped, its
// handles closed, and the record leaves the list and is freed.
void dvconProcessStop(dvconProcess* process);

// Waits up to `waitMs` for the child to end: true with its wait status in
// `exitStatus` once it has.
bool dvconProcessWait(dvconProcess* process, int waitMs);

// Runs a recipe's external program with the job's output file as its one
// argument and relays its output: 1 when it ran (or could not be started:
// a warning), 0 when it reported failure ("EXITSTATUS:" with a number other
// than 0; error 13024) or ended abnormally without reporting.
int dvconRunExternal(const char* command);

// Makes the thumbnail of the assembly file `file` just written into
// `folder`: the generator <root>/bin/hnsthumb (root: dpgRootDir; looked for
// once per root; missing: the warning "Failed to find
// $HNVIEW_HOME/bin/hnsthumb - cannot generate a thumbnail") runs with the
// words file, "-p", folder, "-ED", and "-r" and `recipe` when that is not
// empty, under the status "Generating thumbnail". Its status lines: 0x01
// 'F' 'S' ends it done; 0x01 'F' with anything else is error 13023
// "Thumbnail generation failed"; 0x01 'O' lines are traced (bit 0x80) as
// "Output thumbnail: %s", 0x01 'I' lines and plain lines as they are; an
// output that ends before the final line is error 13022. 1 made, 0 failed,
// -1 without a generator.
int dvconMakeThumbnail(const char* file, const char* folder, const char* recipe);

// Asks the parent (or the user) whether to flip a section of `triangles`
// triangles of which `flipped` face the other way: 1 yes, 2 quit, 0 no.
int dvconAskFlip(int triangles, int flipped);
