// drawscript: runs a drawing script (dsrun.h) into an off-screen port and
// writes the picture as a PNG.
//
//   drawscript SCRIPT OUTPUT.png      (SCRIPT "-" reads standard input)
//
// Exit status: 0 written; 1, with the reason on stderr, when the script
// cannot be read or fails or the picture cannot be written; 2 on a usage
// error.
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/qorprogram.h"
#include "qor_common/files/osfilereason.h"
#include "tools/drawscript/dsrun.h"

namespace {

constexpr char kUsage[] = "usage: drawscript SCRIPT|- OUTPUT.png\n";
constexpr char kHelp[] =
    "usage: drawscript SCRIPT|- OUTPUT.png\n"
    "Runs a drawing script (SCRIPT, or standard input for -) into an off-screen\n"
    "port and writes the picture to OUTPUT.png.\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Example: drawscript tools/drawscript/tests/data/mixed.ds mixed.png\n"
    "Exit status: 0 written, 1 failed (the reason on stderr), 2 usage error.\n";

int Fail(const std::string& what) {
  std::cerr << "drawscript: " << what << "\n";
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "drawscript", kHelp); answered >= 0)
    return answered;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1])
      return QOR_UsageError("drawscript", (std::string("unknown option ") + argv[i]).c_str(), kUsage);
  if (argc != 3)
    return QOR_UsageError("drawscript", argc < 3 ? "SCRIPT and OUTPUT.png are needed" : "too many files",
                          kUsage);
  const std::string script = argv[1];
  std::stringstream text;
  if (script == "-") {
    text << std::cin.rdbuf();
  } else {
    if (const std::string problem = OS_FileProblem(script.c_str()); !problem.empty())
      return Fail("cannot read " + script + ": " + problem);
    std::ifstream in(script);
    if (in) text << in.rdbuf();
    if (!in || in.bad()) return Fail("cannot read " + script);
  }
  DS_Image image;
  std::string error;
  if (!DS_RunScript(text.str(), &image, &error)) return Fail(script + ": " + error);
  if (!DS_WritePNG(argv[2], image, &error)) return Fail(error);
  return 0;
}
