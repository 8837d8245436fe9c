// benchengine.h: the engine's application started in a benchmark's own
// process, as the tools start it (toolengine.h), once, with its private
// folder for the files a benchmark writes. Header only: every bench_*.cpp
// is a program of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/toolengine/toolengine.h"

namespace benchengine {

struct Started {
  TE_Engine engine;
  bool ok = false;
};

// The engine, started on first use; ok is false (and a line printed) when
// it could not start. Kept to the end: the engine's own clean-up runs at
// exit.
inline Started& Engine(const char* prefix) {
  static Started* s = [prefix] {
    auto* started = new Started;
    std::string error;
    started->ok = started->engine.Start(prefix, &error);
    if (!started->ok) std::fprintf(stderr, "%s: %s\n", prefix, error.c_str());
    return started;
  }();
  return *s;
}

// Writes the bytes into the engine's private folder; the file's path.
inline std::string WriteFile(Started& s, const std::string& name, const std::string& bytes) {
  const std::string path = s.engine.folder() + "/" + name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}
inline std::string WriteFile(Started& s, const std::string& name, const std::vector<uint8_t>& bytes) {
  return WriteFile(s, name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace benchengine
