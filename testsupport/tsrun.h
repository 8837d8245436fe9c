// tsrun.h: running a program of the system as a user runs it.
//
// Tests of a program check what its user sees: the exit status, what it
// printed on stdout and on stderr (kept apart, since a message on the wrong
// stream is a fault of its own) and the files it left. The command runs
// through /bin/sh, in the test program's private session (tsenv.h), with
// the environment of the test process.
#pragma once

#include <string>

struct TS_RunResult {
  int exit = -1;        // the exit status; 128 + N when signal N ended it
  std::string out;      // what it wrote on stdout
  std::string err;      // what it wrote on stderr
  // Both streams, for failure messages.
  std::string Both() const { return "stdout:\n" + out + "stderr:\n" + err; }
};

// Runs `command` with /bin/sh -c, standard input from /dev/null, and waits
// for it.
TS_RunResult TS_Run(const std::string& command);

// The text quoted for the shell ('...').
std::string TS_Quote(const std::string& text);
