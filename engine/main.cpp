// main.cpp: the engine program QorEngine73.
//
// The application procedures here are placeholders for the viewer front end:
// they start, report the documents the command line names (also those handed
// over by a second start), answer the shut-down request 255 and quit. Every
// other request is left unhandled (result 0).
//
// Show state: the viewer control starts the engine hidden. It sets
// QORVIEW_SHOW_STATE=7 in the engine's environment ("minimised without
// activation"); without it the frame is shown (on the headless screen).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qor_common/files/osfile.h"
#include "qor_common/log/oslog.h"
#include "qor_common/osshell/osshell.h"

namespace {

constexpr uint32_t kRequestShutdown = 255;

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

int InitApp() {
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"QorEngine73 started\r\n");
  std::fprintf(stderr, "QorEngine73: ready\n");
  return 0;
}

void QuitApp() {
  OS_WriteLog(__FILE__, __LINE__, false, kLogTypeError, 0, 0, 0, u"QorEngine73 quits\r\n");
  std::fprintf(stderr, "QorEngine73: quitting\n");
}

bool HandleEvent(EventRecord* e) {
  switch (e->what) {
    case EVT_OPEN_DOCUMENTS: {
      auto list = reinterpret_cast<DocList>(e->message);
      for (int32_t i = 0; i < OS_CountDocEntries(list); ++i) {
        DocEntry entry = OS_GetDocEntry(list, i);
        if (entry.kind == kDocEntryOpen || entry.kind == kDocEntryPrint)
          std::fprintf(stderr, "QorEngine73: %s %s\n", entry.kind == kDocEntryOpen ? "open" : "print",
                       Narrow(static_cast<FileRecord*>(entry.data)->path).c_str());
        else if (entry.kind == kDocEntryRest)
          std::fprintf(stderr, "QorEngine73: unparsed %s\n",
                       Narrow(static_cast<const char16_t*>(entry.data)).c_str());
      }
      return true;
    }
    case EVT_COPY_DATA: {
      auto* rec = reinterpret_cast<CopyDataRecord*>(e->message);
      if (rec->kind != kRequestShutdown) return false;
      rec->result = 0;
      OS_RequestQuit();
      return true;
    }
    case EVT_QUIT_REQUEST:
      return true;
    default:
      return false;
  }
}

// The command line as one UTF-16 text; arguments with blanks are quoted so
// that the parser sees them as one path.
std::u16string CommandLine(int argc, char** argv) {
  std::u16string text;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool quote = arg.find(' ') != std::string::npos;
    if (!text.empty()) text.push_back(u' ');
    if (quote) text.push_back(u'"');
    // UTF-8 to UTF-16, replacing malformed bytes with U+FFFD.
    for (size_t k = 0; k < arg.size();) {
      unsigned char c = static_cast<unsigned char>(arg[k]);
      uint32_t cp = 0xFFFD;
      size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (len == 0 || k + len > arg.size()) {
        ++k;
      } else {
        cp = len == 1 ? c : c & (0xFF >> (len + 1));
        bool ok = true;
        for (size_t j = 1; j < len; ++j) {
          unsigned char d = static_cast<unsigned char>(arg[k + j]);
          ok = ok && (d & 0xC0) == 0x80;
          cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) cp = 0xFFFD;
        k += ok ? len : 1;
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(cp));
      }
    }
    if (quote) text.push_back(u'"');
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  AppProcs procs{InitApp, QuitApp, HandleEvent, nullptr};
  OS_SetAppProcs(&procs);
  const char* show = std::getenv("QORVIEW_SHOW_STATE");
  int showState = show ? std::atoi(show) : kShowNormal;
  std::u16string commandLine = CommandLine(argc, argv);
  static int instance;
  return WinMain(&instance, nullptr, commandLine.c_str(), showState);
}
