// qorview-serve: the viewer in web pages. A local HTTP and WebSocket server:
// a page it serves (with qorview.js) shows the viewer control in a canvas
// and scripts it; each page connection has a control of its own.
//
//   qorview-serve [--port N] [--root DIR] [--page NAME] [--pages N]
//
// It listens on 127.0.0.1 only and prints the address of a page, with the
// token made for this start: pages, drawings and sockets are served only
// with it, and sockets only to pages of this server (see wsaccess.h).
// Drawings are opened from under DIR, the folder of the pages. The address
// printed is the page NAME; without --page the example catalogue when DIR
// has it, else DIR's index.html, else a listing of DIR's pages (see
// wsindex.h). Refusals come as pages that say what to do.
//
// At most N pages (32 unless --pages says) have a control at once: each
// control holds one of the engine's places, which every host of the session
// shares. The socket of a page past the cap is told so in an error message
// and closed.
//
// The engine: the running engine of the user's session, else the program
// $QOR_ENGINE names, else QorEngine73 beside this program, else the engine
// of the build tree this program was built in.
//
// Exit status: 0 stopped by SIGINT or SIGTERM; 1 failed (the reason on
// stderr); 2 usage error.
#include <libwebsockets.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/qorprogram.h"
#include "control/client/engconnection.h"
#include "host/qorview/qvbrowser.h"
#include "host/web/wsaccess.h"
#include "host/web/wsindex.h"
#include "host/web/wsjson.h"
#include "host/web/wspage.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr char kUsage[] = "usage: qorview-serve [--port N] [--root DIR] [--page NAME] [--pages N]\n";
constexpr char kHelp[] =
    "usage: qorview-serve [--port N] [--root DIR] [--page NAME] [--pages N]\n"
    "Serves web pages that show and script the viewer (qorview.js), on\n"
    "127.0.0.1 only, and prints the address to open, with this start's token;\n"
    "without the token nothing is served.\n"
    "  --port N     the port (0, the default: one the system gives)\n"
    "  --root DIR   the folder of the pages and their drawings (the examples)\n"
    "  --page NAME  the page of DIR whose address is printed; without it\n"
    "               catalogue.html when DIR has one, else DIR's index.html,\n"
    "               else a listing of DIR's pages\n"
    "  --pages N    how many pages show the viewer at once (32, the default;\n"
    "               1 to 64): a page past them is told to close another\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "Example: qorview-serve --root host/web/examples\n"
    "Exit status: 0 stopped by a signal, 1 failed, 2 usage error.\n";

// A page sends requests, not drawings: a message larger than this is not
// one of ours.
constexpr size_t kMaxRequest = 1 << 20;
constexpr lws_usec_t kTickUs = 40 * LWS_US_PER_MS;
// How long the pages let go have to end their controls when the server stops.
constexpr int32_t kStopWaitMs = 10000;

struct Server {
  std::string token, root, script;
  int port = 0;
  lws_context* context = nullptr;
  lws_sorted_usec_list_t tick{};
  std::set<struct Session*> sessions;
};
Server g_server;
volatile sig_atomic_t g_stop = 0;

struct Session {
  lws* wsi;
  WSP_Page* page;  // null for a page refused (past the cap): `refusal` says why
  std::string incoming;
  bool closing;
  std::string refusal;
};

// What the library keeps for each connection.
struct Slot {
  Session* session;
  int width, height;  // of the control's window, from the socket's URL
  bool ui;            // the page draws the control's menus and dialogs
};

const char* MimeOf(const std::string& path) {
  static const struct {
    const char* ext;
    const char* mime;
  } kTypes[] = {{".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
                {".css", "text/css"}, {".png", "image/png"}, {".svg", "image/svg+xml"}};
  for (const auto& t : kTypes) {
    const size_t n = std::strlen(t.ext);
    if (path.size() > n && path.compare(path.size() - n, n, t.ext) == 0) return t.mime;
  }
  return "application/octet-stream";
}

std::string Header(lws* wsi, lws_token_indexes which) {
  const int n = lws_hdr_total_length(wsi, which);
  if (n <= 0 || n > 4096) return "";
  std::string text(static_cast<size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, &text[0], n + 1, which) < 0) return "";
  text.resize(static_cast<size_t>(n));
  return text;
}

// The value of the request URL's argument `name` ("" when absent). The
// library keeps the arguments apart, decoded.
std::string UrlArg(lws* wsi, const char* name) {
  char buf[256];
  for (int n = 0; lws_hdr_copy_fragment(wsi, buf, sizeof buf, WSI_TOKEN_HTTP_URI_ARGS, n) > 0; ++n) {
    const std::string value = WSA_QueryValue(buf, name);
    if (!value.empty()) return value;
  }
  return "";
}

bool HasToken(lws* wsi) { return WSA_TokenMatches(g_server.token, UrlArg(wsi, "token")); }

int UrlInt(lws* wsi, const char* name, int otherwise) {
  const std::string text = UrlArg(wsi, name);
  if (text.empty() || text.size() > 6) return otherwise;
  return std::atoi(text.c_str());
}

// Answers with a page of the server's own (a refusal or the listing) and
// ends the transaction.
int Answer(lws* wsi, unsigned status, const std::string& html) {
  unsigned char head[LWS_PRE + 1024];
  unsigned char *start = head + LWS_PRE, *p = start, *end = head + sizeof head;
  if (lws_add_http_common_headers(wsi, status, "text/html; charset=utf-8", html.size(), &p, end) ||
      lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CACHE_CONTROL,
                                   reinterpret_cast<const unsigned char*>("no-store"), 8, &p, end) ||
      lws_finalize_write_http_header(wsi, start, &p, end))
    return -1;
  std::string body(LWS_PRE, '\0');
  body += html;
  if (lws_write(wsi, reinterpret_cast<unsigned char*>(&body[LWS_PRE]), html.size(),
                LWS_WRITE_HTTP_FINAL) < static_cast<int>(html.size()))
    return -1;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

int ServeHttp(lws* wsi, const char* uri) {
  // A page's browser asks for the Host it was given: any other name is a
  // page of another site that reached 127.0.0.1 by a rebound name.
  if (!WSA_IsOwnHost(Header(wsi, WSI_TOKEN_HOST), g_server.port))
    return Answer(wsi, HTTP_STATUS_FORBIDDEN, WSI_OtherHostPage(g_server.port));
  std::string file;
  const std::string path = uri ? uri : "";
  if (path == "/qorview.js") {
    // The module holds no secret and pages name it without the token.
    file = g_server.script;
  } else if (path == kWSIDrawingPagePath) {
    // The page of a drawing of the root, which links to other drawings open.
    if (!HasToken(wsi)) return Answer(wsi, HTTP_STATUS_FORBIDDEN, WSI_NoTokenPage());
    const std::string name = UrlArg(wsi, "src");
    struct stat st;
    if (!WSP_ResolveUnderRoot(g_server.root, name, &file) || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return Answer(wsi, HTTP_STATUS_NOT_FOUND, WSI_NotFoundPage(name, g_server.token));
    return Answer(wsi, HTTP_STATUS_OK, WSI_DrawingPage(name));
  } else {
    if (!HasToken(wsi)) return Answer(wsi, HTTP_STATUS_FORBIDDEN, WSI_NoTokenPage());
    struct stat st;
    // The root's address is its index page, else the listing of its pages.
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    if (!WSP_ResolveUnderRoot(g_server.root, name, &file) || stat(file.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      if (path == "/") return Answer(wsi, HTTP_STATUS_OK, WSI_Listing(WSI_Pages(g_server.root), g_server.token));
      return Answer(wsi, HTTP_STATUS_NOT_FOUND, WSI_NotFoundPage(name, g_server.token));
    }
  }
  const int n = lws_serve_http_file(wsi, file.c_str(), MimeOf(file), nullptr, 0);
  if (n < 0 || (n > 0 && lws_http_transaction_completed(wsi))) return -1;
  return 0;
}

void Close(Session* s) {
  s->closing = true;
  lws_set_timeout(s->wsi, PENDING_TIMEOUT_CLOSE_SEND, LWS_TO_KILL_ASYNC);
}

int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  // The connection's own space (zeroed by the library) holds the session.
  auto* slot = static_cast<Slot*>(user);
  Session* s = slot ? slot->session : nullptr;
  switch (reason) {
    case LWS_CALLBACK_HTTP:
      return ServeHttp(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_FILE_COMPLETION:
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      // Non-zero refuses the upgrade.
      if (!HasToken(wsi)) return 1;
      if (!WSA_SameOrigin(Header(wsi, WSI_TOKEN_ORIGIN), Header(wsi, WSI_TOKEN_HOST), g_server.port)) return 1;
      // The request's arguments are gone once the socket is open.
      if (slot) {
        slot->width = UrlInt(wsi, "width", 800);
        slot->height = UrlInt(wsi, "height", 600);
        slot->ui = UrlArg(wsi, "ui") == "1";
      }
      return 0;
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      // A page's worker has messages for its page (WSP_SetWakeProc).
      for (Session* waiting : g_server.sessions)
        if (!waiting->closing && waiting->page && WSP_HasMessages(waiting->page))
          lws_callback_on_writable(waiting->wsi);
      return 0;
    case LWS_CALLBACK_ESTABLISHED: {
      std::string error;
      // A size past a screen's is refused by the page, which says so.
      WSP_Page* page = WSP_NewPage(g_server.root, slot->width ? slot->width : 800,
                                   slot->height ? slot->height : 600, &error, slot->ui);
      if (!page) {
        // The page hears why (past the cap, too large) before its socket closes.
        std::fprintf(stderr, "qorview-serve: %s\n", error.c_str());
        s = slot->session = new Session{wsi, nullptr, std::string(), false,
                                        "{\"type\":\"error\",\"error\":" +
                                            WSJ_Quote(STR_Utf8ToU16(error)) + "}"};
        lws_callback_on_writable(wsi);
        return 0;
      }
      s = slot->session = new Session{wsi, page, std::string(), false, std::string()};
      g_server.sessions.insert(s);
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
      if (!s || s->closing || !s->page) return 0;
      if (lws_frame_is_binary(wsi) || s->incoming.size() + len > kMaxRequest) return -1;
      s->incoming.append(static_cast<const char*>(in), len);
      if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi)) return 0;
      const std::string request = std::move(s->incoming);
      s->incoming.clear();
      if (!WSP_Request(s->page, request)) Close(s);
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      if (!s) return 0;
      if (!s->page) {
        std::string buffer(LWS_PRE, '\0');
        buffer += s->refusal;
        lws_write(wsi, reinterpret_cast<unsigned char*>(&buffer[LWS_PRE]), s->refusal.size(),
                  LWS_WRITE_TEXT);
        lws_close_reason(wsi, LWS_CLOSE_STATUS_POLICY_VIOLATION, nullptr, 0);
        return -1;
      }
      WSP_Message m;
      if (!WSP_NextMessage(s->page, &m)) return 0;
      std::string buffer(LWS_PRE + m.bytes.size(), '\0');
      std::memcpy(&buffer[LWS_PRE], m.bytes.data(), m.bytes.size());
      const int n = lws_write(wsi, reinterpret_cast<unsigned char*>(&buffer[LWS_PRE]), m.bytes.size(),
                              m.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
      if (n < static_cast<int>(m.bytes.size())) return -1;
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_CLOSED:
      if (s) {
        g_server.sessions.erase(s);
        if (s->page) WSP_DisposePage(s->page);
        delete s;
        slot->session = nullptr;
      }
      return 0;
    default:
      return 0;
  }
}

// Closes the pages whose control has gone a few times a second (their
// workers hand on what the engines did, and wake the loop to send it).
void Tick(lws_sorted_usec_list_t*) {
  for (Session* s : g_server.sessions) {
    if (s->closing) continue;
    if (!WSP_Tick(s->page)) {
      Close(s);
      continue;
    }
    if (WSP_HasMessages(s->page)) lws_callback_on_writable(s->wsi);
  }
  lws_sul_schedule(g_server.context, 0, &g_server.tick, Tick, kTickUs);
}

void OnSignal(int) {
  g_stop = 1;
  if (g_server.context) lws_cancel_service(g_server.context);
}

const lws_protocols kProtocols[] = {
    {"qorview", Callback, sizeof(Slot), 65536, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

int Usage(const std::string& what) { return QOR_UsageError("qorview-serve", what.c_str(), kUsage); }

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "qorview-serve", kHelp); answered >= 0)
    return answered;
  std::string root = QORVIEW_WEB_DIR "/examples", page;
  int port = 0, pages = kWSPDefaultPageCap;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc && *argv[i + 1];
    if (std::strcmp(argv[i], "--port") == 0) {
      char tail = 0;
      if (!hasValue || std::sscanf(argv[i + 1], "%d%c", &port, &tail) != 1 || port < 0 || port > 65535)
        return Usage("--port needs a number from 0 to 65535");
      ++i;
    } else if (std::strcmp(argv[i], "--root") == 0) {
      if (!hasValue) return Usage("--root needs a DIR");
      root = argv[++i];
    } else if (std::strcmp(argv[i], "--page") == 0) {
      if (!hasValue) return Usage("--page needs a NAME");
      page = argv[++i];
    } else if (std::strcmp(argv[i], "--pages") == 0) {
      char tail = 0;
      if (!hasValue || std::sscanf(argv[i + 1], "%d%c", &pages, &tail) != 1 || pages < 1 ||
          pages > kEngMaxControls)
        return Usage("--pages needs a number from 1 to " + std::to_string(kEngMaxControls));
      ++i;
    } else {
      return Usage(std::string("unknown argument ") + argv[i]);
    }
  }
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "qorview-serve: %s is not a folder\n", root.c_str());
    return 1;
  }
  std::string start, why;
  if (!WSI_StartPage(root, page, "catalogue.html", &start, &why)) {
    std::fprintf(stderr, "qorview-serve: %s\n", why.c_str());
    return 1;
  }
#ifdef QV_BUILD_TREE_ENGINE
  EngUseBuildTreeEngine(QV_BUILD_TREE_ENGINE);
#endif
  g_server.root = root;
  WSP_SetPageCap(pages);
  g_server.script = QORVIEW_WEB_DIR "/qorview.js";
  g_server.token = WSA_NewToken();
  if (g_server.token.empty()) {
    std::fprintf(stderr, "qorview-serve: the system gave no random bytes for the token\n");
    return 1;
  }
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info{};
  info.port = port;
  info.iface = "127.0.0.1";
  info.protocols = kProtocols;
  info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
  g_server.context = lws_create_context(&info);
  if (!g_server.context) {
    std::fprintf(stderr, "qorview-serve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  g_server.port = lws_get_vhost_listen_port(lws_get_vhost_by_name(g_server.context, "default"));
  WSP_SetWakeProc([](void*) { lws_cancel_service(g_server.context); }, nullptr);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  signal(SIGPIPE, SIG_IGN);
  std::printf("http://127.0.0.1:%d/%s?token=%s\n", g_server.port, QVH_EncodeUrlPath(start).c_str(),
              g_server.token.c_str());
  std::fflush(stdout);
  lws_sul_schedule(g_server.context, 0, &g_server.tick, Tick, kTickUs);
  while (!g_stop && lws_service(g_server.context, 0) >= 0) {
  }
  WSP_SetWakeProc(nullptr, nullptr);
  // Closing the sockets lets their pages go; their workers end the controls.
  lws_context_destroy(g_server.context);
  g_server.context = nullptr;
  if (!WSP_WaitForPages(kStopWaitMs)) {
    std::fprintf(stderr, "qorview-serve: pages still ending their controls at exit\n");
    std::fflush(stderr);
    _exit(0);
  }
  return 0;
}
