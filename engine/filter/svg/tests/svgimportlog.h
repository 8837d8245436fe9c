// svgimportlog.h: the SVG reader's tests read a drawing with the import log
// switched on and look at what the log says.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

#include "engine/document/import/importlog.h"
#include "engine/document/model/document.h"
#include "engine/filter/svg/svgreader.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/oscharset.h"

// Writes `svg` to `path`, imports it into `doc` with the log on and puts the
// log's text (written beside the file as UTF-16 after its byte-order mark)
// in *log. The import's status.
inline int SVGT_ImportLogged(DocumentRecord* doc, const std::string& path, const std::string& svg, std::string* log) {
  std::ofstream(path, std::ios::binary) << svg;
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
  IMPLOG_SetSwitch(true);
  const int status = SVG_ImportFile(doc, &file);
  IMPLOG_SetSwitch(false);
  std::ifstream in(path + ".LOG", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  *log = STR_U16ToUtf8(text);
  return status;
}
