// qvbatch.cpp: the desktop viewer driven by a script (qvhost.h).
//
// One command a line; blank lines and lines starting with '#' are skipped.
//   open URL_OR_FILE[#fragment]   navigates and opens, as the command line does
//   call NAME [ARG...]            calls a member of the control's scripting
//                                 interface; prints "NAME -> RESULT"
//   get NAME                      a property; prints "NAME = VALUE"
//   put NAME VALUE                sets a property; prints "NAME := VALUE"
//   size W H                      resizes the control's window
//   click X Y                     a left click in the window; prints the
//                                 engine's answer and the object it hit
//   drag X1 Y1 X2 Y2              a left-button drag with the current tool
//   wheel X Y NOTCHES             the wheel turned over the point
//   snapshot OUT.png              the window's picture as a PNG
//   expect notify CODE [SECONDS]  waits (10 s, or SECONDS, at most) for the
//                                 engine's notification CODE; prints
//                                 "notify CODE VALUE"
// Arguments: an integer is a 4-byte integer, a number with a '.' or an
// exponent a double, true and false are booleans, "text" (with \" and \\)
// or any other word is a string. A member that raises prints "NAME raised
// 0xSCODE: description" and the script goes on; so does one the control
// refuses ("NAME failed 0xHRESULT"), a snapshot that cannot be written and
// a size the control refuses. Each such line is also named on stderr
// ("qorview: SCRIPT:LINE: what failed"), and the run's exit status is then
// 1: a script that ran into failures did not do its work.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/shell/ctlscript.h"
#include "control/client/engwindow.h"
#include "host/qorview/qvhost.h"
#include "platform/com/pbstr.h"
#include "platform/com/pvariant.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr double kExpectSeconds = 10;

// The words of a line; false for an unterminated string.
bool Words(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          w += line[i + 1];
          i += 2;
        } else if (line[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          w += line[i++];
        }
      }
      if (!closed) return false;
      quoted->push_back(true);
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
      quoted->push_back(false);
    }
    words->push_back(w);
  }
  return true;
}

VARIANT ValueOf(const std::string& w, bool quoted) {
  if (!quoted) {
    if (w == "true" || w == "false") return COM_VariantBool(w == "true");
    char* end = nullptr;
    errno = 0;
    const long long i = std::strtoll(w.c_str(), &end, 10);
    if (!w.empty() && *end == 0 && errno == 0 && i >= INT32_MIN && i <= INT32_MAX)
      return COM_VariantI4(static_cast<int32_t>(i));
    const double d = std::strtod(w.c_str(), &end);
    if (!w.empty() && *end == 0) return COM_VariantR8(d);
  }
  return COM_VariantString(STR_Utf8ToU16(w));
}

// The dispatcher's refusals a script writer meets, in words.
const char* DispatchFailure(HRESULT hr) {
  switch (static_cast<uint32_t>(hr)) {
    case 0x80020006u: return "no member of that name";
    case 0x8002000Eu: return "wrong number of arguments";
    case 0x80020005u: return "an argument of the wrong type";
    case 0x80020003u: return "not a member of that kind (method or property)";
    case 0x8002000Fu: return "an argument is missing";
    default: return "refused";
  }
}

std::string Printed(const VARIANT& v) {
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: return "(nothing)";
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_R4: std::snprintf(buf, sizeof(buf), "%.9g", v.fltVal); return buf;
    case VT_R8: std::snprintf(buf, sizeof(buf), "%.17g", v.dblVal); return buf;
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_BSTR: return "\"" + STR_U16ToUtf8(COM_StringView(v.bstrVal)) + "\"";
    case VT_DISPATCH: return v.pdispVal ? "(object)" : "(no object)";
    default: std::snprintf(buf, sizeof(buf), "(type %u)", v.vt); return buf;
  }
}

// Calls the member and prints the outcome in the line's form; false when
// the member raised or could not be called.
bool Invoke(QVH_Host* host, const std::string& name, uint16_t kind,
            const std::vector<VARIANT>& args, const char* joiner, const std::string& shown,
            FILE* out) {
  VARIANT result;
  COM_VariantInit(&result);
  EXCEPINFO ex{};
  const std::u16string wide = STR_Utf8ToU16(name);
  const HRESULT hr = COM_InvokeByName(QVH_Script(host->control), wide.c_str(), kind, args.data(),
                                      static_cast<uint32_t>(args.size()), &result, &ex);
  if (hr == S_OK) {
    std::fprintf(out, "%s %s %s\n", name.c_str(), joiner,
                 kind == DISPATCH_PROPERTYPUT ? shown.c_str() : Printed(result).c_str());
  } else if (hr == DISP_E_EXCEPTION) {
    std::fprintf(out, "%s raised 0x%08X: %s\n", name.c_str(), static_cast<uint32_t>(ex.scode),
                 STR_U16ToUtf8(COM_StringView(ex.bstrDescription)).c_str());
  } else {
    std::fprintf(out, "%s failed 0x%08X (%s)\n", name.c_str(), static_cast<uint32_t>(hr),
                 DispatchFailure(hr));
  }
  COM_FreeString(ex.bstrSource);
  COM_FreeString(ex.bstrDescription);
  COM_FreeString(ex.bstrHelpFile);
  COM_VariantClear(&result);
  return hr == S_OK;
}

// Waits for the notification `code`; true with its value.
bool Expect(QVH_Host* host, uint32_t code, double seconds, int32_t* value) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  for (;;) {
    for (auto it = host->notifications.begin(); it != host->notifications.end(); ++it) {
      if (it->first != code) continue;
      *value = it->second;
      // What came before it was not asked for here.
      host->notifications.erase(host->notifications.begin(), it + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{QVH_NotifyFd(host->control), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) > 0 && !QVH_PumpNotifications(host->control))
      return false;
  }
}

bool Int(const std::string& w, int32_t* v) {
  char* end = nullptr;
  errno = 0;
  const long x = std::strtol(w.c_str(), &end, 10);
  if (w.empty() || *end || errno || x < INT32_MIN || x > INT32_MAX) return false;
  *v = static_cast<int32_t>(x);
  return true;
}

// A waiting time of at most an hour; -1 when the word is none.
double Seconds(const std::string& w) {
  char* end = nullptr;
  const double s = std::strtod(w.c_str(), &end);
  return !w.empty() && *end == 0 && s >= 0 && s <= 3600 ? s : -1;
}

}  // namespace

int QVH_RunBatch(QVH_Host* host, FILE* script, const char* scriptName, FILE* out) {
  int status = 0, lineNo = 0;
  char* raw = nullptr;
  size_t cap = 0;
  ssize_t n;
  auto bad = [&](const char* why) {
    std::fprintf(stderr, "qorview: %s:%d: %s\n", scriptName, lineNo, why);
    status = 2;
  };
  // A line that ran and failed: the script goes on, the run fails.
  auto failed = [&](const std::string& line) {
    std::fprintf(stderr, "qorview: %s:%d: failed: %s\n", scriptName, lineNo, line.c_str());
    if (status == 0) status = 1;
  };
  while (status != 2 && (n = getline(&raw, &cap, script)) >= 0) {
    ++lineNo;
    std::string line(raw, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::vector<std::string> w;
    std::vector<bool> q;
    if (!Words(line, &w, &q)) {
      bad("a string is not closed");
      break;
    }
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& cmd = w[0];
    if (cmd == "open" && w.size() == 2) {
      if (QVH_Open(host, QVH_UrlOfArgument(w[1].c_str()))) {
        std::fprintf(out, "open: %s\n", STR_U16ToUtf8(QVH_DocumentLink(host->control)).c_str());
      } else {
        std::fprintf(out, "open failed: %s\n", host->error.c_str());
        failed(line);
      }
      fflush(out);
      continue;
    }
    // Everything else talks to the control, made (and the engine started)
    // at the first line that needs it.
    const bool known = cmd == "call" || cmd == "get" || cmd == "put" || cmd == "size" ||
                       cmd == "click" || cmd == "drag" || cmd == "wheel" || cmd == "snapshot" ||
                       cmd == "expect";
    if (!known || (cmd == "open")) {
      bad(cmd == "open" ? "open takes one URL or file" : ("unknown command " + cmd).c_str());
      break;
    }
    if (!QVH_EnsureControl(host)) {
      std::fprintf(out, "%s failed: %s\n", cmd.c_str(), host->error.c_str());
      status = 1;
      break;
    }
    int32_t v[4] = {};
    if (cmd == "call" && w.size() >= 2) {
      std::vector<VARIANT> args;
      for (size_t i = 2; i < w.size(); ++i) args.push_back(ValueOf(w[i], q[i]));
      if (!Invoke(host, w[1], DISPATCH_METHOD, args, "->", "", out)) failed(line);
      for (VARIANT& a : args) COM_VariantClear(&a);
    } else if (cmd == "get" && w.size() == 2) {
      if (!Invoke(host, w[1], DISPATCH_PROPERTYGET, {}, "=", "", out)) failed(line);
    } else if (cmd == "put" && w.size() == 3) {
      VARIANT a = ValueOf(w[2], q[2]);
      if (!Invoke(host, w[1], DISPATCH_PROPERTYPUT, {a}, ":=", Printed(a), out)) failed(line);
      COM_VariantClear(&a);
    } else if (cmd == "size" && w.size() == 3 && Int(w[1], &v[0]) && Int(w[2], &v[1]) &&
               v[0] > 0 && v[1] > 0 && v[0] <= 16384 && v[1] <= 16384) {
      host->width = v[0];
      host->height = v[1];
      const bool sized = QVH_Resize(host->control, v[0], v[1]);
      std::fprintf(out, "size: %s\n", sized ? "ok" : "refused");
      if (!sized) failed(line);
    } else if ((cmd == "click" && w.size() == 3 && Int(w[1], &v[0]) && Int(w[2], &v[1])) ||
               (cmd == "drag" && w.size() == 5 && Int(w[1], &v[0]) && Int(w[2], &v[1]) &&
                Int(w[3], &v[2]) && Int(w[4], &v[3]))) {
      const Point from{v[0], v[1]}, to = cmd == "drag" ? Point{v[2], v[3]} : from;
      QVH_ButtonDown(host->control, 1, from, 0);
      if (cmd == "drag") QVH_PointerMove(host->control, Point{(from.x + to.x) / 2, (from.y + to.y) / 2});
      QVH_PointerMove(host->control, to);
      QVH_ButtonUp(host->control, 1, to, 0);
      const QVH_ClickAnswer a = QVH_LastClick(host->control);
      std::fprintf(out, "%s: result %d object \"%s\" \"%s\"\n", cmd.c_str(), a.result,
                   STR_U16ToUtf8(a.objectId).c_str(), STR_U16ToUtf8(a.objectName).c_str());
      if (QVH_FollowNavigation(host))
        std::fprintf(out, "open: %s\n", STR_U16ToUtf8(QVH_DocumentLink(host->control)).c_str());
    } else if (cmd == "wheel" && w.size() == 4 && Int(w[1], &v[0]) && Int(w[2], &v[1]) &&
               Int(w[3], &v[2])) {
      QVH_Wheel(host->control, Point{v[0], v[1]}, v[2]);
      std::fprintf(out, "wheel: ok\n");
    } else if (cmd == "snapshot" && w.size() == 2) {
      bool changed = false;
      const PG_Surface* picture = QVH_Picture(host->control, &changed);
      if (!picture || !EngWriteSurfacePng(picture, w[1].c_str())) {
        std::fprintf(out, "snapshot failed: cannot write %s\n", w[1].c_str());
        failed(line);
      } else {
        std::fprintf(out, "snapshot: %s\n", w[1].c_str());
      }
    } else if (cmd == "expect" && (w.size() == 3 || w.size() == 4) && w[1] == "notify" &&
               Int(w[2], &v[0]) && v[0] >= 0 && (w.size() == 3 || Seconds(w[3]) >= 0)) {
      int32_t value = 0;
      if (Expect(host, static_cast<uint32_t>(v[0]), w.size() == 4 ? Seconds(w[3]) : kExpectSeconds,
                 &value)) {
        std::fprintf(out, "notify %d %d\n", v[0], value);
      } else {
        std::fprintf(out, "expect failed: no notification %d came\n", v[0]);
        failed(line);
      }
    } else {
      bad(("wrong arguments for " + cmd).c_str());
    }
    fflush(out);
  }
  std::free(raw);
  return status;
}
