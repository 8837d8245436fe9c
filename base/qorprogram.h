// qorprogram.h: what every program of the system answers on its command line.
//
// Each program (the engine and the tools) answers --help with what it does
// and how to call it, and --version with its name and the system's version,
// both on stdout with exit status 0, wherever the option stands. A usage
// error goes to stderr with exit status 2; a failure of the work itself to
// stderr with exit status 1.
#pragma once

#include <cstdio>
#include <cstring>

// The version of the system the programs belong to.
constexpr char kQorVersion[] = "7.3";

// Exit statuses shared by the programs.
constexpr int kExitFailure = 1, kExitUsage = 2;

// When argv holds --help or --version: prints the help text (help may hold
// several lines) or "<program> (QorView <version>)" on stdout and returns 0.
// Otherwise returns -1 and the program goes on.
inline int QOR_AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(help, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s (QorView %s)\n", program, kQorVersion);
      return 0;
    }
  }
  return -1;
}

// A usage error: "<program>: <what>" and the usage line on stderr; returns 2.
inline int QOR_UsageError(const char* program, const char* what, const char* usage) {
  if (what && *what) std::fprintf(stderr, "%s: %s\n", program, what);
  std::fprintf(stderr, "%s(try %s --help)\n", usage, program);
  return kExitUsage;
}
