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
// import.
//
// A file that cannot be read whole is named on stderr with the reason: the
// file system's (no such file, is a folder...), not a CGM file, or where
// reading stopped: "damaged at byte N" (the start of the element that could
// not be read; in a gzip file, counted in its uncompressed data) or "cut
// short". Exit status: 0 read to END METAFILE, 1 not readable or stopped
// early, 2 usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cgm/cgmbinary.h"
#include "engine/cgm/cgmlog.h"
#include "engine/cgm/cgmnames.h"
#include "engine/cgm/cgmreader.h"
#include "base/qorprogram.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr char kUsage[] = "usage: cgmdump FILE [--params]\n";
constexpr char kHelp[] =
    "usage: cgmdump FILE [--params]\n"
    "Lists the elements of a CGM metafile (binary or clear text, plain or gzip):\n"
    "its encoding, then one line per element (class/id, name, size), the\n"
    "reader's notes on skipped and faulty elements after \"! \", and a summary.\n"
    "  --params    also each element's decoded parameters\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "Example: cgmdump samples/catalogue.cgm --params\n"
    "Exit status: 0 read to its end, 1 not readable or damaged (the reason on\n"
    "stderr), 2 usage error.\n";

struct DumpState {
  bool params = false;
  long elements = 0;
  int64_t elementStart = 0;  // where the element being read began
  int64_t lastStart = 0;     // where the last element read whole began
  bool readFailed = false;   // the decoder could not read the element at elementStart
};

void LogLine(void*, int, const char* line) { std::printf("! %s\n", line); }

void Observe(CgmReaderRecord* rec, int cls, int id, int status, void* context) {
  auto* dump = static_cast<DumpState*>(context);
  if (status != kNoErr && status != kErrCgmParamsExhausted) {
    std::printf("%d/%d read error %d at byte %lld\n", cls, id, status,
                static_cast<long long>(dump->elementStart));
    dump->readFailed = true;
    return;
  }
  // The next element begins where this one ended.
  dump->lastStart = dump->elementStart;
  int64_t pos = 0;
  if (CgmStreamTell(rec, &pos) == kNoErr) dump->elementStart = pos;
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

int Fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "cgmdump: %s: %s\n", path, why.c_str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = QOR_AnswerHelpOrVersion(argc, argv, "cgmdump", kHelp); answered >= 0)
    return answered;
  const char* path = nullptr;
  DumpState dump;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--params") == 0)
      dump.params = true;
    else if (argv[i][0] == '-' && argv[i][1])
      return QOR_UsageError("cgmdump", (std::string("unknown option ") + argv[i]).c_str(), kUsage);
    else if (path)
      return QOR_UsageError("cgmdump", "one FILE only", kUsage);
    else
      path = argv[i];
  }
  if (!path) return QOR_UsageError("cgmdump", "a FILE is needed", kUsage);
  if (const std::string problem = OS_FileProblem(path); !problem.empty())
    return Fail(path, problem);
  std::u16string wide = OS_PathFromUtf8(path);
  int16_t encoding = -1;
  bool gzipped = false;
  int status = DetectCgmEncoding(wide.c_str(), &encoding, &gzipped);
  // In the words every tool uses for a file that is not what it is taken for.
  if (status != kNoErr) return Fail(path, OS_NotAFile("CGM") + " " + OS_StatusBrackets(kErrBadFile));
  std::printf("encoding: %s%s\n", encoding == kCgmEncodingBinary ? "binary" : "clear text",
              gzipped ? " (gzip)" : "");
  CgmReaderRecord* rec = nullptr;
  status = NewCgmReader(encoding, &rec);
  if (status == kNoErr) status = OpenCgmStream(rec, wide.c_str(), gzipped);
  if (status != kNoErr) {
    if (rec) DisposeCgmReader(rec);
    return Fail(path, OS_ReadFailureReason(path, status));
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
  std::fflush(stdout);
  // A stop in the decoder is at the element it could not read; one in the
  // interpreter (a precision it cannot read) at the element just read.
  const std::string where = std::to_string(dump.readFailed ? dump.elementStart : dump.lastStart) +
                            (gzipped ? " of its uncompressed data" : "");
  int rc = 0;
  int64_t end = 0;
  if (status != kNoErr) {
    rc = Fail(path, OS_ReadFailureReason(path, status));
  } else if ((rec->stopStatus == kErrEndOfData || (rec->truncated && !rec->stopStatus)) &&
             CgmStreamTell(rec, &end) == kNoErr) {
    // The bytes ran out inside an element, or after the last whole one: in
    // the words every tool uses (where the data ends), then which.
    const std::string which = rec->stopStatus
                                  ? "the element at byte " +
                                        std::to_string(dump.readFailed ? dump.elementStart : dump.lastStart) +
                                        " is incomplete"
                                  : "it ends before END METAFILE";
    rc = Fail(path, OS_CutShortAt(end, gzipped) + " (" + which + ") " + OS_StatusBrackets(kErrEndOfData));
  } else if (rec->truncated) {
    rc = Fail(path, "damaged at byte " + where + ": reading stopped there " +
                        OS_StatusBrackets(rec->stopStatus));
  }
  CloseCgmStream(rec);
  DisposeCgmReader(rec);
  return rc;
}
