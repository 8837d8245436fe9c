// dhnwoutput.cpp: the HN writers of the writing stage (dhnwoutput.h).
#include "viz/viz_adapters/src/lodex/writers/hn/dhnwoutput.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfnames.h"
#include "viz/viz_adapters/src/lodex/conversion/dvfwriters.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/writers/asxml/dasxmlwrite.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhngwrite.h"
#include "viz/viz_adapters/src/lodex/writers/hn/dhnswrite.h"

namespace {

// Author State documents without a file name get the conversion's next
// numbered one, so that the file can refer to them.
void NameAuthorStates(dvfFile* conversion) {
  // Components are shared between instances, so each node is handled once; this also ends the walk
  // if the tree leads back to a node.
  std::unordered_set<const dvfAssembly*> seen;
  std::vector<dvfAssembly*> stack(1, conversion->root);
  while (!stack.empty()) {
    dvfAssembly* node = stack.back();
    stack.pop_back();
    // Null entries are expected: the root may be missing, and subAssembly is pushed below without
    // a test.
    if (!node || !seen.insert(node).second) continue;
    for (dvfAuthorState* s = node->authorStates; s; s = s->next)
      if (s->document && !s->text[1]) s->text[1] = dvfFileBuildNumberedName(conversion, 0, "hna");
    stack.push_back(node->subAssembly);
    for (dvfAssembly* c = node->firstChild; c; c = c->next) stack.push_back(c);
  }
}

// Runs one assembly output for writer version 2 to 5 and returns 1 or 0. The path is owned here
// and freed on the single way out after it was obtained.
int WriteHns(dvfFile* conversion, int version) {
  char* path = dvfFileAssemblyOutputPath(conversion, "hns");
  if (!path) {
    dpgError(11193, 1, "No assembly file name for the HNS output\n");
    return 0;
  }
  // Naming has to come first: the assembly file stores these names, and a document still unnamed
  // would be referred to by an empty one.
  if (conversion->outputFlags & kDvfOutputAuthorState) NameAuthorStates(conversion);
  int written = dhnswFileWrite(conversion, path, version, (conversion->outputFlags & kDvfOutputAsciiEd) != 0);
  // The Author State documents the file refers to go beside it.
  if (written && (conversion->outputFlags & kDvfOutputAuthorState)) {
    // The folder is the path up to its last slash, "out" for "out/asm.hns", and empty when the
    // path has none.
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash ? std::string(path, size_t(slash - path)) : std::string();
    // Documents that cannot be written turn the result into a failure even though the assembly
    // file exists.
    if (dasTreeWrite(conversion, conversion->root, folder.c_str()) != 0) written = 0;
  }
  free(path);
  return written ? 1 : 0;
}

}  // namespace

// Shape writers answer 0 for success and -1 for failure, the reverse of the 1 and 0 of
// dhngwShapeWrite and of the assembly writers below, so the result is translated here.
int dvfWriteHngV1(dvfFile* conversion, dvfAssembly* node) {
  char* path = dvfFileShapeOutputPath(conversion, node, "hng");
  if (!path) return -1;
  const int written = dhngwShapeWrite(conversion, node, path, (conversion->outputFlags & kDvfOutputAsciiOl) != 0);
  free(path);
  return written ? 0 : -1;
}

// The registered functions take no version, so each of these four fixes one: v2 is 2, v2a is 3, v3
// is 4 and v3a is 5.
int dvfWriteHnsV2(dvfFile* conversion) { return WriteHns(conversion, 2); }
int dvfWriteHnsV2a(dvfFile* conversion) { return WriteHns(conversion, 3); }
int dvfWriteHnsV3(dvfFile* conversion) { return WriteHns(conversion, 4); }
int dvfWriteHnsV3a(dvfFile* conversion) { return WriteHns(conversion, 5); }

// Ties each writer id to its function. The version a file gets depends on this pairing together
// with the number passed in the four functions above, so the two must be changed together.
void dhnwRegisterWriters() {
  dvfWriterRegisterShape(DVF_WRITER_HNG_V1, dvfWriteHngV1);
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V2, dvfWriteHnsV2);
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V2A, dvfWriteHnsV2a);
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V3, dvfWriteHnsV3);
  dvfWriterRegisterAssembly(DVF_WRITER_ED_V3A, dvfWriteHnsV3a);
}
