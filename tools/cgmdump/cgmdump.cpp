// cgmdump: lists the elements of a CGM file.
//
//   cgmdump FILE [--params]
//
// Prints the detected encoding (and whether the file is gzip-compressed),
// then one line per element: class, id, name, the element's byte size, and
// with --params its decoded parameters. Lines of the import log (skipped and
// faulty elements) appear where they happen, after a "! ". The last line
// sums up the counts and says whether reading stopped before END METAFILE.
// The file is read through the reader's element loop with no target
// document, so precisions, colour modes and defaults take effect as in an
// import. Exit status: 0 read, 1 not readable as CGM, 2 usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmnames.h"
#include "engine/cgm/cgmreader.h"
#include "qor_common/strings/oscharset.h"

namespace {

struct DumpState {
  bool params = false;
  long elements = 0;
};

void LogLine(void*, int, const char* line) { std::printf("! %s\n", line); }

void Observe(CgmReaderRecord* rec, int cls, int id, int status, void* context) {
  auto* dump = static_cast<DumpState*>(context);
  if (status != kNoErr && status != kErrCgmParamsExhausted) {
    std::printf("%d/%d read error %d\n", cls, id, status);
    return;
  }
  dump->elements++;
  const char* name = CgmElementName(cls, id);
  std::printf("%d/%d %s size=%ld", cls, id, name ? name : "?", static_cast<long>(rec->elementLength));
  if (rec->longForm) std::printf(" long");
  if (dump->params && status == kNoErr) {
    std::string text = CgmFormatParameters(rec->params, 16);
    if (!text.empty()) std::printf(": %s", text.c_str());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  DumpState dump;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--params") == 0)
      dump.params = true;
    else if (!path)
      path = argv[i];
    else
      path = nullptr, i = argc;
  }
  if (!path) {
    std::fprintf(stderr, "usage: cgmdump FILE [--params]\n");
    return 2;
  }
  std::u16string wide = OS_PathFromUtf8(path);
  int16_t encoding = -1;
  bool gzipped = false;
  int status = DetectCgmEncoding(wide.c_str(), &encoding, &gzipped);
  if (status != kNoErr) {
    std::printf("not a CGM file (status %d)\n", status);
    return 1;
  }
  std::printf("encoding: %s%s\n", encoding == kCgmEncodingBinary ? "binary" : "clear text",
              gzipped ? " (gzip)" : "");
  CgmReaderRecord* rec = nullptr;
  status = NewCgmReader(encoding, &rec);
  if (status == kNoErr) status = OpenCgmStream(rec, wide.c_str(), gzipped);
  if (status != kNoErr) {
    std::printf("cannot open (status %d)\n", status);
    if (rec) DisposeCgmReader(rec);
    return 1;
  }
  CgmImportLog log = {nullptr, nullptr, LogLine, nullptr};
  rec->log = &log;
  rec->observer = Observe;
  rec->observerContext = &dump;
  status = ReadCgmMetafile(rec);
  std::printf("elements: %ld, skipped: %ld, faulty: %ld%s", dump.elements,
              static_cast<long>(rec->skippedCount), static_cast<long>(rec->faultyCount),
              rec->truncated ? ", stopped before END METAFILE" : "");
  if (rec->stopStatus) std::printf(" (status %d)", rec->stopStatus);
  std::printf("\n");
  CloseCgmStream(rec);
  DisposeCgmReader(rec);
  return status == kNoErr ? 0 : 1;
}
