// drawscript: runs a drawing script (dsrun.h) into an off-screen port and
// writes the picture as a PNG.
//
//   drawscript SCRIPT OUTPUT.png      (SCRIPT "-" reads standard input)
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/drawscript/dsrun.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: drawscript SCRIPT|- OUTPUT.png\n";
    return 2;
  }
  std::stringstream text;
  if (std::string(argv[1]) == "-") {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(argv[1]);
    if (!in) {
      std::cerr << "drawscript: cannot open " << argv[1] << "\n";
      return 1;
    }
    text << in.rdbuf();
  }
  DS_Image image;
  std::string error;
  if (!DS_RunScript(text.str(), &image, &error) || !DS_WritePNG(argv[2], image, &error)) {
    std::cerr << "drawscript: " << error << "\n";
    return 1;
  }
  return 0;
}
