// qvregister: registers the viewer control with the user's desktop, or
// removes its registration.
//
//   qvregister register [--data-home DIR] [--library PATH] [--host PATH]
//   qvregister unregister [--data-home DIR]
//
// Everything is written below the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share, or DIR): the class registry and type information our
// hosts read, the content types with a shared-mime-info package, and the
// desktop viewer's .desktop file as the handler and default of the drawing
// types (see control/shell/ctlmodule.h for the files). Nothing outside it is
// touched. The library defaults to QorViewX73.so and the host to qorview,
// both beside this program when they are there.
//
// Exit status 0 on success; 1 when anything could not be written, with a
// line on stderr saying what; 2 on a usage error.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/shell/ctlmodule.h"

namespace {

constexpr char kUsage[] =
    "usage: qvregister register [--data-home DIR] [--library PATH] [--host PATH]\n"
    "       qvregister unregister [--data-home DIR]\n";

// A usage error names what was wrong before the usage, so that a typing
// slip is seen at once.
int Usage(const std::string& what = "") {
  if (!what.empty()) std::fprintf(stderr, "qvregister: %s\n", what.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("Registers the viewer control with your desktop, or removes the registration.\n"
             "Writes below the data folder ($XDG_DATA_HOME, else ~/.local/share, or DIR):\n"
             "the control's class registry and type information, the drawing content\n"
             "types, and the desktop viewer's .desktop file as their handler. Reads\n"
             "nothing but the paths given.\n"
             "  --data-home DIR  the data folder to write below\n"
             "  --library PATH   the control's library (QorViewX73.so beside this program)\n"
             "  --host PATH      the desktop viewer (qorview beside this program)\n"
             "  --help           this text\n"
             "Example: qvregister register --data-home /tmp/qv-data\n"
             "Exit status: 0 done, 1 something could not be written (what, on stderr),\n"
             "2 usage error.\n",
             stdout);
  return 0;
}

// The folder of this program, with its slash; empty when unknown.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

// A file beside this program when it is there, else the bare name.
std::string Beside(const char* name) {
  const std::string p = ProgramFolder() + name;
  return access(p.c_str(), F_OK) == 0 ? p : name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("register or unregister is needed");
  const std::string verb = argv[1];
  if (verb == "--help" || verb == "-h") return Help();
  if (verb != "register" && verb != "unregister")
    return Usage((verb[0] == '-' ? "unknown option " : "unknown command ") + verb);
  CtlRegistration options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool known = arg == "--data-home" || ((arg == "--library" || arg == "--host") && verb == "register");
    if (!known)
      return Usage(arg == "--library" || arg == "--host" ? arg + " goes with register only"
                                                         : "unknown argument " + arg);
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    if (arg == "--data-home") options.dataHome = argv[++i];
    else if (arg == "--library") options.libraryPath = argv[++i];
    else options.hostProgram = argv[++i];
  }
  if (!options.dataHome.empty() && options.dataHome[0] != '/') {
    std::fprintf(stderr, "qvregister: the data folder must be an absolute path: %s\n",
                 options.dataHome.c_str());
    return 2;
  }
  if (options.libraryPath.empty()) options.libraryPath = Beside("QorViewX73.so");
  if (options.hostProgram.empty()) options.hostProgram = Beside("qorview");
  const std::string data = CTL_DataHome(options);

  if (verb == "unregister") {
    const HRESULT hr = CTL_UnregisterServer(options);
    if (hr != S_OK) {
      std::fprintf(stderr, "qvregister: cannot remove the control's registration in %s\n",
                   data.c_str());
      return 1;
    }
    return 0;
  }
  std::string typesError;
  const HRESULT hr = CTL_RegisterServer(options, &typesError);
  if (hr == SELFREG_E_TYPELIB || hr == SELFREG_E_CLASS) {
    std::fprintf(stderr, "qvregister: cannot write the control's %s in %s\n",
                 hr == SELFREG_E_TYPELIB ? "type information" : "class registration", data.c_str());
    return 1;
  }
  if (!typesError.empty()) {
    std::fprintf(stderr, "qvregister: %s in %s\n", typesError.c_str(), data.c_str());
    return 1;
  }
  return 0;
}
