// start_probe_server: the least a server linked like the engine does before
// it answers: open the channel of the class named on the command line,
// answer every request with 1, quit on request 255. bench_start times its
// start beside the engine's, so the two differ only by the engine's own
// start-up work.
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: start_probe_server CLASS\n");
    return 2;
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
