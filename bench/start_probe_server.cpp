// start_probe_server: the least a server loaded like the engine does before
// it answers: load the shared objects named after the class on the command
// line (the engine's, as the loader maps them at its start), open the
// channel of the class, answer every request with 1, quit on request 255.
// bench_start times its start beside the engine's, so the two differ only by
// the engine's own start-up work.
#include <dlfcn.h>

#include <cstdio>

#include "platform/channel/pchannel.h"

namespace {

bool gQuit = false;

int32_t Answer(void*, PCH_Connection*, uint32_t kind, const uint8_t*, uint32_t) {
  if (kind == 255) gQuit = true;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: start_probe_server CLASS [SHARED-OBJECT...]\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    // Bound lazily, as the loader binds a program's own libraries.
    if (!dlopen(argv[i], RTLD_LAZY | RTLD_GLOBAL)) {
      std::fprintf(stderr, "start_probe_server: %s\n", dlerror());
      return 1;
    }
  }
  PCH_Server* server = nullptr;
  if (PCH_ServerOpen(argv[1], &server) != 0) {
    std::fprintf(stderr, "start_probe_server: cannot open the channel\n");
    return 1;
  }
  PCH_ServerSetHandler(server, Answer, nullptr);
  while (!gQuit) PCH_ServerPoll(server, 1000);
  PCH_ServerClose(server);
  return 0;
}
