// epstestfile.h: what the writer's tests share: a writer call on a context
// whose output driver writes to a file, and the bytes the file then holds.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/filter/eps/epsinternal.h"
#include "qor_common/strings/oscharset.h"

namespace epstestfile {

// Runs `write` on a fresh context whose output driver writes to the file at
// `out` (`prepare` sets the driver's other fields first) and returns the
// file's bytes; `status` gets what `write` returned.
inline std::string EPST_WriteFile(const std::string& out, const std::function<void(OutputDriverRecord*)>& prepare,
                                  const std::function<int(EpsContext*)>& write, int* status) {
  FileRecord file{};
  const std::u16string path = OS_PathFromUtf8(out.c_str());
  OS_InitFileRecord(path.c_str(), &file);
  EXPECT_EQ(OS_OpenFile(&file, kFileOpenWrite, true), kNoErr);
  OutputDriverRecord d{};
  d.outputFile = &file;
  prepare(&d);
  EpsContext c{};
  c.d = &d;
  *status = write(&c);
  OS_CloseFile(&file);
  std::ifstream in(out, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace epstestfile
