// The CGM reader.
//
// Decoding: a binary metafile of 1,000,000 POLYLINE elements, and its clear
// text twin, read from a file through the element loop (command headers,
// parameters at the precisions in force, typed parameter blocks), without a
// document. The reference reads the same file into a buffer kept between
// rounds and does the least work that cuts it into elements (the binary
// command headers and lengths; the clear text's ';').
//
// Opening: generated drawings of 1, 10 and 50 MB (a drawing-like mix, with
// and without 10% text) opened into a document window as the engine opens a
// file, rounds alternating between the two. Printed per size: the time and
// throughput of each, the ratio text over no text (against the ratio the
// two files' element counts give when a text costs what another element
// costs), the decode-only time of the same file, the peak
// memory of the open and the memory the open document keeps resident, both
// over the file's size and both as ps reads them (resident pages, from
// /proc), with the heap's share of what it keeps broken down.
//
// What one text costs against one other element: a per-file ratio mixes the
// price of a text with the count of elements, since the text drawing holds
// more, smaller elements per MB. The generator counts the elements of each
// kind it writes, so each file's time is also printed per element, and the
// text's own price is estimated from the two files: the drawing without text
// gives the price of one other element (its time over its elements); the
// drawing with text, less its other elements at that price, over its texts,
// gives the price of one text (the character height and font index elements
// written before some texts counted with them). Each round's pair is priced
// on its own and the medians printed; the two prices' ratio is the figure to
// bring to 1. The same estimate on a drawing of texts only prices a text
// by itself, without other elements between texts.
//
// Closing: the 10 MB drawings closed after their open, with the open's time
// beside.
//
// Pens: drawings with 500 and 4,000 distinct line colours (a new pen for
// each polyline).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/benchratio.h"
#include "bench/cgmgen.h"
#include "engine/cgm/cgmreader.h"
#include "engine/document/docassembly.h"
#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/records/textcolorshare.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/osshell.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

constexpr int kElements = 1000000;

// A private run folder, the window system and the document model, once.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string tmpl = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    tmpl += "/qorbenchcgm.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
    setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
    static AppProcs procs{[] { return 0; }, [] {}, [](EventRecord*) { return false; }, nullptr};
    OS_SetAppProcs(&procs);
    // Large blocks mapped on their own, as the engine's start-up has them
    // (OS_StartApplication): a file buffer freed into the heap would stay
    // resident and count as the next document's.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    DOC_AssembleModel();
    if (!Win_InitApplication(&procs, nullptr, u"", kShowMinNoActive) || DOC_InitDocumentModel() != 0)
      std::abort();
    // The fonts as the engine starts them: without a font list every
    // character measures as nothing, and a text's price would leave out
    // its measuring.
    FNT_StartFontService();
    if (FNT_BuildFontList() != 0 || FNT_CountFonts(FNT_GetFontList()) == 0) {
      std::fprintf(stderr, "bench_cgm: no fonts to measure texts with\n");
      std::abort();
    }
    // The folder's name outlives the static string it is returned in: that
    // string is made after this handler is registered, so it is destroyed
    // before the handler runs, and the generated drawings (over 100 MB)
    // would stay behind.
    static const std::string* const kept = new std::string(tmpl);
    std::atexit([] { std::filesystem::remove_all(*kept); });
    return tmpl;
  }();
  return folder;
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// ---- decoding ------------------------------------------------------------------------------

std::vector<uint8_t> PolylineMetafile() {
  std::vector<uint8_t> b;
  auto word = [&](uint32_t w) {
    b.push_back(static_cast<uint8_t>(w >> 8));
    b.push_back(static_cast<uint8_t>(w));
  };
  word(0x0020 | 2);  // BEGIN METAFILE, a name of one character
  b.push_back(1);
  b.push_back('b');
  word(0x0060 | 2);  // BEGIN PICTURE
  b.push_back(1);
  b.push_back('p');
  word(0x0080);  // BEGIN PICTURE BODY
  for (int k = 0; k < kElements; k++) {
    word(0x4020 | 12);  // POLYLINE, 12 bytes
    for (int p = 0; p < 6; p++) word(static_cast<uint32_t>((k + p * 37) & 0x7FFF));
  }
  word(0x00A0);  // END PICTURE
  word(0x0040);  // END METAFILE
  return b;
}

std::vector<uint8_t> PolylineClearText() {
  std::string t = "BEGMF 'b';\nBEGPIC 'p';\nBEGPICBODY;\n";
  for (int k = 0; k < kElements; k++) {
    t += "LINE";
    for (int p = 0; p < 3; p++)
      t += " (" + std::to_string((k + 2 * p * 37) & 0x7FFF) + ", " +
           std::to_string((k + (2 * p + 1) * 37) & 0x7FFF) + ")";
    t += ";\n";
  }
  t += "ENDPIC;\nENDMF;\n";
  return std::vector<uint8_t>(t.begin(), t.end());
}

// Reads a file through the element loop without a document; false when it
// does not read to the end. Texts are measured in one batch, as an import
// measures them (else each would make and clear a port of its own, which
// no open does).
bool DecodeFile(const std::string& path, int16_t encoding) {
  std::u16string wide = STR_Utf8ToU16(path);
  CgmReaderRecord* rec = nullptr;
  NewCgmReader(encoding, &rec);
  FNT_BeginMeasureBatch();
  bool ok = OpenCgmStream(rec, wide.c_str(), false) == 0 && RunCgmElementLoop(rec) == 0 &&
            !rec->truncated && rec->lastId == 2;
  FNT_EndMeasureBatch();
  CloseCgmStream(rec);
  DisposeCgmReader(rec);
  return ok;
}

// The file into a buffer kept between calls (so no round pays for fresh pages).
const std::vector<uint8_t>& ReadInto(const std::string& path, std::vector<uint8_t>* buffer) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  std::fseek(f, 0, SEEK_END);
  buffer->resize(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(buffer->data(), 1, buffer->size(), f) != buffer->size()) std::abort();
  std::fclose(f);
  return *buffer;
}

int64_t WalkBinaryHeaders(const std::vector<uint8_t>& b) {
  size_t at = 0;
  int64_t elements = 0;
  uint32_t sum = 0;
  while (at + 2 <= b.size()) {
    uint32_t head = (b[at] << 8) | b[at + 1];
    uint32_t len = head & 0x1F;
    at += 2;
    for (uint32_t k = 0; k < len && at + k < b.size(); k++) sum += b[at + k];
    at += (len + 1) & ~1u;
    elements++;
  }
  benchmark::DoNotOptimize(sum);
  return elements;
}

int64_t ScanClearText(const std::vector<uint8_t>& b) {
  int64_t elements = 0;
  uint32_t sum = 0;
  for (uint8_t c : b) {
    sum += c;
    elements += c == ';';
  }
  benchmark::DoNotOptimize(sum);
  return elements;
}

void Decode(benchmark::State& state, int16_t encoding, const char* what) {
  static const std::string binary = WriteFile("lines.cgm", PolylineMetafile());
  static const std::string text = WriteFile("lines.cgm.txt", PolylineClearText());
  const std::string& path = encoding == kCgmEncodingBinary ? binary : text;
  std::vector<uint8_t> buffer;
  benchratio::Rounds rounds;
  for (auto _ : state) {
    bool ok = true;
    auto [a, b] = benchratio::TimeBoth([&] { ok = DecodeFile(path, encoding); },
                                       [&] {
                                         const auto& bytes = ReadInto(path, &buffer);
                                         benchmark::DoNotOptimize(
                                             encoding == kCgmEncodingBinary ? WalkBinaryHeaders(bytes)
                                                                            : ScanClearText(bytes));
                                       });
    if (!ok) {
      state.SkipWithError("not read to the end");
      return;
    }
    state.SetIterationTime(a);
    rounds.Add(a, b, 1e3);
  }
  benchratio::Report(state, rounds, what, "scan", "file read and element scan", "ms", 1, "-");
}

void BM_CgmDecodeBinaryFile(benchmark::State& state) {
  Decode(state, kCgmEncodingBinary, "decode 1,000,000 binary polylines");
}
BENCHMARK(BM_CgmDecodeBinaryFile)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_CgmDecodeClearTextFile(benchmark::State& state) {
  Decode(state, kCgmEncodingClearText, "decode 1,000,000 clear-text polylines");
}
BENCHMARK(BM_CgmDecodeClearTextFile)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// ---- opening -----------------------------------------------------------------------------

// Opens a file into a new document window (with the default layers) as the
// engine does; closes it when `keep` is null, else hands the window back.
// `seconds` (may be null) gets the time of the import alone: making the
// window and closing it are not part of opening the file.
bool OpenIntoWindow(const std::string& path, WindowRef* keep = nullptr, double* seconds = nullptr) {
  WindowRef w = 0;
  if (Win_NewWindow(&w, Rect{10, 10, 210, 310}, WIN_KIND_DOCUMENT, u"bench") != 0) return false;
  Handle doc = NewDocumentWithLayers();
  Win_SetWindowData(w, doc);
  Win_SelectWindow(w);
  std::u16string wide = STR_Utf8ToU16(path);
  bool truncated = false;
  auto t0 = std::chrono::steady_clock::now();
  bool ok = ImportCgmFile(GetDocumentRecord(w), wide.c_str(), nullptr, &truncated) == 0 && !truncated;
  if (seconds) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (keep) *keep = w;
  else CloseDocumentWindow(w);
  return ok;
}

// Opens two files in alternating rounds (benchratio's order) and adds the
// import times of each round. A pair met for the first time is opened once
// untimed first: benchratio warms up a comparison once a process, and every
// pair here is one comparison to it, so the drawings after the first would
// pay their first open (the file's first read, the pool growing to a larger
// document) in their first timed round.
bool OpenBoth(const std::string& a, const std::string& b, benchratio::Rounds* rounds) {
  static std::string lastA, lastB;
  if (a != lastA || b != lastB) {
    if (!OpenIntoWindow(a) || !OpenIntoWindow(b)) return false;
    lastA = a;
    lastB = b;
  }
  double ta = 0, tb = 0;
  bool oka = true, okb = true;
  benchratio::TimeBoth([&] { oka = OpenIntoWindow(a, nullptr, &ta); },
                       [&] { okb = OpenIntoWindow(b, nullptr, &tb); });
  if (oka && okb) rounds->Add(ta, tb, 1e3);
  return oka && okb;
}

double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Where the kept bytes go: the handles the open made; the pool's pages that
// hold their small data blocks and the bytes of those blocks (rounded to
// their classes); the memory module's other blocks (usable sizes, through a
// counting allocator): its arenas of master entries apart from the rest
// (data blocks of large handles, Ptrs); so what is left for the heap's own
// headers and everything allocated outside the memory module.
struct KeptBreakdown {
  double heapKept = 0;     // the heap's bytes the document keeps, less unused pool pages
  double handles = 0;
  double poolBytes = 0;    // the pool's pages that hold blocks, and chunk headers
  double pooledBytes = 0;  // blocks in them
  double otherBytes = 0;   // the module's other blocks, arenas aside
  double arenaBytes = 0;   // arenas of master entries: their pages that have memory
};

// The counting allocator pools as the default one does (the document is laid
// out as it would be), and counts the usable size of every live block it
// gave, the pool's chunks included; an arena of master entries is told by
// its request (1 MB holding 512 KB of entries on a boundary of their size,
// or a window's 4 MB holding four such arenas in 2 MB on its boundary). An
// arena's block is mostly address space never touched (entries not handed
// out yet, the room around the arena or window) or given back: what it
// keeps is its pages that have memory (ArenaResidentBytes).
constexpr size_t kArenaRequest = size_t{1} << 20;
constexpr size_t kArenaPairRequest = size_t{4} << 20;
size_t g_moduleBytes = 0, g_arenaBytes = 0;
std::vector<void*> g_arenas;  // live ones
size_t& CountFor(void* p) {
  return std::find(g_arenas.begin(), g_arenas.end(), p) != g_arenas.end() ? g_arenaBytes
                                                                           : g_moduleBytes;
}
void* CountingAlloc(size_t n) {
  void* p = std::malloc(n);
  if (p && (n == kArenaRequest || n == kArenaPairRequest)) g_arenas.push_back(p);
  if (p) CountFor(p) += malloc_usable_size(p);
  return p;
}
void* CountingRealloc(void* old, size_t n) {
  if (old) CountFor(old) -= malloc_usable_size(old);
  void* p = std::realloc(old, n);
  if (p) CountFor(p) += malloc_usable_size(p);
  else if (old) CountFor(old) += malloc_usable_size(old);
  return p;
}
void CountingFree(void* p) {
  if (p) CountFor(p) -= malloc_usable_size(p);
  std::erase(g_arenas, p);
  std::free(p);
}
const SL_Allocator kCountingAllocator = {CountingAlloc, CountingRealloc, CountingFree};

// The bytes of the live arenas' pages that have memory (mincore): of a
// single arena, and of a window (the room around either is never touched,
// but the allocator may have put memory the program held before there).
double ArenaResidentBytes() {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  constexpr uintptr_t kWindow = uintptr_t{2} << 20;
  double bytes = 0;
  std::vector<unsigned char> in;
  for (void* p : g_arenas) {
    const bool window = malloc_usable_size(p) >= kArenaPairRequest;
    const uintptr_t span = window ? kWindow : kSlArenaBytes;
    const auto start = (reinterpret_cast<uintptr_t>(p) + span - 1) & ~(span - 1);
    const auto end = start + span;
    in.assign((end - start) / page, 0);
    if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) continue;
    for (unsigned char c : in) bytes += (c & 1) ? static_cast<double>(page) : 0;
  }
  return bytes;
}

// Where the objects' bytes go, by type: how many objects, the bytes of their
// records (handle sizes), and for texts the handles and bytes of the styled
// text each owns (every node of it is a handle of its own; the shared run
// styles are not any one text's, a shared colour block is its holders').
struct TypeTally {
  double objects = 0, recordBytes = 0, textHandles = 0, textBytes = 0;
  double points = 0, sideBlocks = 0, sideBytes = 0;  // fill, segment side and extras blocks
};
struct ObjectTally {
  TypeTally types[GROBJ_INFONODE + 1];
};

void TallyHandle(Handle h, TypeTally* t) {
  if (!h) return;
  t->textHandles += 1;
  t->textBytes += SL_GetHandleSize(h);
}

// Colour blocks that texts of equal colours share: each holder counts its
// part.
void TallyColors(void* context, Handle data) {
  if (!data) return;
  auto* t = static_cast<TypeTally*>(context);
  const double holders = std::max<int32_t>(1, TXC_RunColorsHolders(data));
  t->textHandles += 1 / holders;
  t->textBytes += SL_GetHandleSize(data) / holders;
}

void TallyText(TEHandle te, TypeTally* t) {
  if (!TE_Record(te)) return;
  // The blocks of either form; run styles are shared by every run of that
  // style: counted apart.
  TE_VisitBlocks(te, [](Handle h, void* c) { TallyHandle(h, static_cast<TypeTally*>(c)); }, t);
  TEContentVisitor visit{};
  visit.paragraph = [](void* c, int32_t, uint16_t, Handle, Handle leadData) {
    TallyColors(c, leadData);  // its leading item's
  };
  visit.item = TallyColors;
  TE_VisitContent(te, visit, t);
}

bool TallyObject(GrObjectHandle obj, uint32_t, void* context) {
  auto* tally = static_cast<ObjectTally*>(context);
  const int type = OBJ_Type(obj);
  if (type <= 0 || type > GROBJ_INFONODE) return true;
  TypeTally& t = tally->types[type];
  t.objects += 1;
  t.recordBytes += SL_GetHandleSize(obj);
  t.points += OBJ_PointCount(obj);
  Handle sides[3] = {OBJ_Header(obj)->extras, nullptr, nullptr};
  if (const GrDrawHeader* d = OBJ_Draw(obj)) sides[1] = d->fillBlock;
  if (const GrObjectExtras* x = OBJ_Extras(obj)) sides[2] = x->segments;  // paths' and ellipses'
  for (Handle h : sides) {
    if (!h) continue;
    t.sideBlocks += 1;
    t.sideBytes += SL_GetHandleSize(h);
  }
  if (type == GROBJ_TEXT) TallyText(OBJ_Rec<GrTextObject>(obj)->text, &t);
  return true;
}

// The process's resident memory in bytes, as ps reads it.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Memory of one open, measured in a child process so that each size starts
// from the same heap: the peak resident size and the resident size the open
// document keeps, each over the size before (as ps reads them, in bytes);
// with `parts`, the heap's share of what it keeps (the heap's bytes less the
// pool's pages that hold no blocks) and its breakdown. False when the child
// fails.
bool OpenMemory(const std::string& path, double* peak, double* kept,
                KeptBreakdown* parts = nullptr) {
  static const std::string warm =
      WriteFile("warm.cgm", cgmgen::CgmGenDrawing(size_t{256} << 10, 0.10, 3));
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child shares the parent's program but not its page table: the
    // program's code that the parent ran is resident, yet the child's first
    // run of it counts its pages as they fault in (some 2 MB of the reader
    // and the libraries). A small drawing opened first brings them in, as
    // a program that opened a drawing before has them (bench_engineopen
    // warms its engine likewise).
    if (!OpenIntoWindow(warm)) _exit(2);
    // The memory the heap and the pool keep from the parent's opens would
    // be filled again without counting in the peak.
    malloc_trim(0);
    SL_TrimPool();
    const double before = ResidentBytes();
    // Blocks made before the swap are freed through free() all the same,
    // but the count only goes down for blocks it saw: start from the live
    // handles' blocks of this child.
    const int32_t handles0 = SL_CountHandlesInUse();
    SL_Allocator counting = kCountingAllocator;
    counting.pooled = SL_SetAllocator(nullptr)->pooled;  // as the default allocator does
    SL_SetAllocator(&counting);
    const size_t bytes0 = g_moduleBytes, arena0 = g_arenaBytes;
    int64_t held0 = 0, unused0 = 0, pooled0 = 0;
    SL_GetPoolUsage(&held0, &unused0, &pooled0);
    struct mallinfo2 m0 = mallinfo2();
    WindowRef w = 0;
    bool ok = OpenIntoWindow(path, &w, nullptr);
    const double residentKept = ResidentBytes() - before;
    struct mallinfo2 m1 = mallinfo2();
    int64_t held1 = 0, unused1 = 0, pooled1 = 0;
    SL_GetPoolUsage(&held1, &unused1, &pooled1);
    if (parts && ok) {
      ObjectTally tally;
      WalkDocument(DOC_Record(static_cast<Handle>(Win_GetWindowData(w))), TallyObject,
                   kWalkEverything | kWalkSubObjects, kAllTypesMask, &tally);
      for (int type = 1; type <= GROBJ_INFONODE; type++) {
        const TypeTally& t = tally.types[type];
        if (t.objects == 0) continue;
        std::fprintf(stderr, "  type %2d: %8.0f objects, records %6.1f B each", type, t.objects,
                     t.recordBytes / t.objects);
        if (t.points > 0) std::fprintf(stderr, " (%.1f point records each)", t.points / t.objects);
        std::fprintf(stderr, ", side blocks %.3f each", t.sideBlocks / t.objects);
        if (t.sideBlocks > 0) std::fprintf(stderr, " of %.1f B", t.sideBytes / t.sideBlocks);
        if (t.textHandles > 0)
          std::fprintf(stderr, "; their texts %.1f handles and %.1f B each",
                       t.textHandles / t.objects, t.textBytes / t.objects);
        std::fprintf(stderr, "\n");
      }
      std::fprintf(stderr, "  run styles shared by all texts: %d\n", TE_SharedStyleCount());
    }
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    // The pool's pages that hold no blocks were given back to the system or
    // never touched, as were the arenas' pages without memory: the heap
    // counts them, the document does not keep them.
    const double arenaBlocks = static_cast<double>(g_arenaBytes) - static_cast<double>(arena0);
    const double arenaKept = ArenaResidentBytes();
    double out[10] = {ok ? 1.0 : 0.0, use.ru_maxrss * 1024.0 - before, residentKept,
                     static_cast<double>(SL_CountHandlesInUse() - handles0),
                     static_cast<double>(m1.uordblks + m1.hblkhd) -
                         static_cast<double>(m0.uordblks + m0.hblkhd) -
                         static_cast<double>(unused1 - unused0) - (arenaBlocks - arenaKept),
                     static_cast<double>((held1 - unused1) - (held0 - unused0)),
                     static_cast<double>(pooled1 - pooled0),
                     static_cast<double>(g_moduleBytes) - static_cast<double>(bytes0),
                     arenaKept, static_cast<double>(held1 - held0)};
    if (write(fds[1], out, sizeof out) != sizeof out) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double in[10] = {};
  bool got = read(fds[0], in, sizeof in) == sizeof in;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  *peak = in[1];
  *kept = in[2];
  if (parts) {
    parts->handles = in[3];
    parts->heapKept = in[4];
    parts->poolBytes = in[5];
    parts->pooledBytes = in[6];
    // New chunks came through the counting allocator too.
    parts->otherBytes = in[7] - in[9];
    parts->arenaBytes = in[8];
  }
  return got && in[0] == 1.0;
}

void BM_CgmOpenDrawing(benchmark::State& state) {
  const size_t megabytes = static_cast<size_t>(state.range(0));
  const std::string tag = std::to_string(megabytes);
  cgmgen::DrawingCounts textCounts, plainCounts;
  const std::string withText = WriteFile(
      "text" + tag + ".cgm", cgmgen::CgmGenDrawing(megabytes << 20, 0.10, 7, &textCounts));
  const std::string without = WriteFile(
      "plain" + tag + ".cgm", cgmgen::CgmGenDrawing(megabytes << 20, 0.0, 7, &plainCounts));
  const double fileMB = static_cast<double>(std::filesystem::file_size(withText)) / (1 << 20);
  const double plainMB = static_cast<double>(std::filesystem::file_size(without)) / (1 << 20);
  benchratio::Rounds rounds;
  for (auto _ : state) {
    if (!OpenBoth(withText, without, &rounds)) {
      state.SkipWithError("open failed");
      return;
    }
    state.SetIterationTime(rounds.ours.back() / 1e3);
  }
  std::vector<double> decode;
  for (int k = 0; k < 3; k++)
    decode.push_back(Seconds([&] { DecodeFile(withText, kCgmEncodingBinary); }) * 1e3);
  double peak = 0, kept = 0, plainPeak = 0, plainKept = 0;
  KeptBreakdown parts;
  bool mem = OpenMemory(withText, &peak, &kept, &parts) &&
             OpenMemory(without, &plainPeak, &plainKept);
  const double ms = benchratio::Median(rounds.ours), plainMs = benchratio::Median(rounds.theirs);
  const double mb = 1 << 20;
  // The goal is a text's price (below). The file with text holds more
  // elements than the one without (a text and its attribute elements take
  // fewer bytes than a line), so the files' ratio that goal allows is the
  // ratio of what their elements would cost at one price each, not 1.
  const double textElements = static_cast<double>(textCounts.Elements());
  const double plainElements = static_cast<double>(plainCounts.Elements());
  const double textOthers =
      textElements - static_cast<double>(textCounts.texts + textCounts.textAttributes);
  const double fileGoal =
      (textOthers + static_cast<double>(textCounts.texts)) / plainElements;
  state.counters["text_ms"] = ms;
  state.counters["plain_ms"] = plainMs;
  state.counters["ratio"] = benchratio::Median(rounds.ratios);
  state.counters["decode_ms"] = benchratio::Median(decode);
  state.counters["peak_x_file"] = peak / mb / fileMB;
  state.counters["resident_x_file"] = kept / mb / fileMB;
  std::fprintf(stderr,
               "open %zu MB: with 10%% text %.0f ms (%.1f MB/s), without %.0f ms (%.1f MB/s), "
               "ratio %.2f (goal <= %.2f: a text priced as another element); decode only "
               "%.0f ms; peak %.0f MB (%.1fx the file) and "
               "%.0f MB (%.1fx); the document keeps %.0f MB resident (%.2fx; goal <= 4) and %.0f MB "
               "(%.2fx)%s\n",
               megabytes, ms, fileMB / ms * 1e3, plainMs, plainMB / plainMs * 1e3,
               benchratio::Median(rounds.ratios), fileGoal, benchratio::Median(decode), peak / mb,
               peak / mb / fileMB, plainPeak / mb, plainPeak / mb / plainMB, kept / mb,
               kept / mb / fileMB, plainKept / mb, plainKept / mb / plainMB,
               mem ? "" : " (memory not measured: the child failed)");
  // Per element, in microseconds (see the header for the estimate), each
  // round's pair priced on its own and the medians taken: the text's price is
  // a difference, so one slow round would move an estimate from the medians.
  std::vector<double> otherPrices, textPrices, priceRatios;
  for (size_t k = 0; k < rounds.ours.size(); k++) {
    const double other = rounds.theirs[k] * 1e3 / plainElements;
    const double text =
        (rounds.ours[k] * 1e3 - textOthers * other) / static_cast<double>(textCounts.texts);
    otherPrices.push_back(other);
    textPrices.push_back(text);
    priceRatios.push_back(text / other);
  }
  const double otherUs = benchratio::Median(otherPrices);
  const double textUs = benchratio::Median(textPrices);
  state.counters["text_el_us"] = textUs;
  state.counters["other_el_us"] = otherUs;
  std::fprintf(stderr,
               "  per element: with text %.0f elements (%zu texts), %.2f us each; without "
               "%.0f elements, %.2f us each; one text %.2f us against one other element "
               "%.2f us, ratio %.2f (goal <= 1; the middle half of the rounds %.2f to %.2f)\n",
               textElements, textCounts.texts, ms * 1e3 / textElements, plainElements, otherUs,
               textUs, otherUs, benchratio::Median(priceRatios),
               benchratio::Quantile(priceRatios, 0.25), benchratio::Quantile(priceRatios, 0.75));
  if (mem && parts.handles > 0) {
    std::fprintf(stderr,
                 "  with text the document keeps %.0f handles (%.0f per file KB) and %.1f MB of "
                 "the heap (%.2fx): pool pages %.1f MB holding %.1f MB of blocks (%.0f B a "
                 "handle), other blocks of the memory module %.1f MB, master-entry arenas %.1f MB "
                 "(pages with memory), heap headers and all else %.1f MB\n",
                 parts.handles, parts.handles / (fileMB * 1024), parts.heapKept / mb,
                 parts.heapKept / mb / fileMB, parts.poolBytes / mb, parts.pooledBytes / mb,
                 parts.poolBytes / parts.handles, parts.otherBytes / mb, parts.arenaBytes / mb,
                 (parts.heapKept - parts.poolBytes - parts.otherBytes - parts.arenaBytes) / mb);
  }
}
// A text's price is a difference of two times some ten times its size: the
// rounds' medians need many rounds to settle (a round of 1 MB takes 50 ms).
BENCHMARK(BM_CgmOpenDrawing)
    ->Arg(1)->Iterations(41)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CgmOpenDrawing)->Arg(10)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
// The 50 MB drawing's document outgrows the processor's caches, so each of
// its opens waits on memory, whose speed on a virtual machine swings from
// round to round.
BENCHMARK(BM_CgmOpenDrawing)->Arg(50)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// A text alone: a 1 MB drawing of texts only (with their attribute
// elements) against the drawing without text, rounds alternating. The
// price of one text there, beside its price in the mixed drawing above,
// tells what a text costs by itself from what it costs by running between
// other elements (their code and data pushed out of the caches by its own,
// and back).
void BM_CgmOpenTextsOnly(benchmark::State& state) {
  cgmgen::DrawingCounts textCounts, plainCounts;
  const std::string texts =
      WriteFile("textonly1.cgm", cgmgen::CgmGenDrawing(1 << 20, 1.0, 7, &textCounts));
  const std::string without =
      WriteFile("plain1.cgm", cgmgen::CgmGenDrawing(1 << 20, 0.0, 7, &plainCounts));
  benchratio::Rounds rounds;
  for (auto _ : state) {
    if (!OpenBoth(texts, without, &rounds)) {
      state.SkipWithError("open failed");
      return;
    }
    state.SetIterationTime(rounds.ours.back() / 1e3);
  }
  // As the mixed drawing's estimate: what is not a text or its attribute
  // element is priced at the other drawing's price per element.
  const double plainElements = static_cast<double>(plainCounts.Elements());
  const double rest = static_cast<double>(textCounts.Elements() - textCounts.texts -
                                          textCounts.textAttributes);
  std::vector<double> textPrices, otherPrices, priceRatios;
  for (size_t k = 0; k < rounds.ours.size(); k++) {
    const double other = rounds.theirs[k] * 1e3 / plainElements;
    const double text = (rounds.ours[k] * 1e3 - rest * other) / static_cast<double>(textCounts.texts);
    otherPrices.push_back(other);
    textPrices.push_back(text);
    priceRatios.push_back(text / other);
  }
  const double ratio = benchratio::Median(priceRatios);
  state.counters["ratio"] = ratio;
  std::fprintf(stderr,
               "texts only, 1 MB: %zu texts (%zu attribute elements) in %.0f ms; one text %.2f us "
               "against one other element %.2f us, ratio %.2f\n",
               textCounts.texts, textCounts.textAttributes, benchratio::Median(rounds.ours),
               benchratio::Median(textPrices), benchratio::Median(otherPrices), ratio);
}
BENCHMARK(BM_CgmOpenTextsOnly)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Closing: the 10 MB drawings with and without text opened into a window
// (untimed) and closed, in alternating rounds; the close alone is timed, as
// CloseDocumentWindow does it (the document record and everything its
// objects own given back, the window disposed). Printed beside each close:
// the open of the same file, since a close that costs a fair part of an
// open is a close that walks more than it frees.
void BM_CgmCloseDrawing(benchmark::State& state) {
  const size_t megabytes = static_cast<size_t>(state.range(0));
  const std::string tag = std::to_string(megabytes);
  const std::string withText =
      WriteFile("text" + tag + ".cgm", cgmgen::CgmGenDrawing(megabytes << 20, 0.10, 7));
  const std::string without =
      WriteFile("plain" + tag + ".cgm", cgmgen::CgmGenDrawing(megabytes << 20, 0.0, 7));
  benchratio::Rounds closes;
  std::vector<double> opens, plainOpens;
  bool ok = true;
  auto openAndClose = [&](const std::string& path, std::vector<double>* openMs) {
    WindowRef w = 0;
    double open = 0;
    ok = OpenIntoWindow(path, &w, &open) && ok;
    openMs->push_back(open * 1e3);
    return w;
  };
  for (auto _ : state) {
    WindowRef a = openAndClose(withText, &opens);
    WindowRef b = openAndClose(without, &plainOpens);
    auto [ta, tb] = benchratio::TimeBoth([&] { CloseDocumentWindow(a); },
                                         [&] { CloseDocumentWindow(b); });
    if (!ok) {
      state.SkipWithError("open failed");
      return;
    }
    closes.Add(ta, tb, 1e3);
    state.SetIterationTime(ta);
  }
  const double textMs = benchratio::Median(closes.ours), plainMs = benchratio::Median(closes.theirs);
  state.counters["close_text_ms"] = textMs;
  state.counters["close_plain_ms"] = plainMs;
  std::fprintf(stderr,
               "close %zu MB: with 10%% text %.1f ms (its open %.0f ms), without %.1f ms (its "
               "open %.0f ms)\n",
               megabytes, textMs, benchratio::Median(opens), plainMs,
               benchratio::Median(plainOpens));
}
BENCHMARK(BM_CgmCloseDrawing)->Arg(10)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// 4,000 distinct pen colours against 500: the pen table must not make the
// open grow faster than the count of pens.
void BM_CgmOpenPenColours(benchmark::State& state) {
  const std::string many = WriteFile("pens4000.cgm", cgmgen::CgmGenPenColours(4000));
  const std::string few = WriteFile("pens500.cgm", cgmgen::CgmGenPenColours(500));
  benchratio::Rounds rounds;
  for (auto _ : state) {
    if (!OpenBoth(many, few, &rounds)) {
      state.SkipWithError("open failed");
      return;
    }
    state.SetIterationTime(rounds.ours.back() / 1e3);
  }
  benchratio::Report(state, rounds, "open 4,000 pen colours (goal under 20 ms)", "pens500",
                     "500 pen colours", "ms", 2, "8 (linear)");
}
BENCHMARK(BM_CgmOpenPenColours)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
