// pprintdc.cpp: printer device contexts, capabilities, escapes and jobs.
//
// PDF jobs draw straight into one cairo PDF surface, one cairo page per
// printed page. PostScript jobs are written here: each page holds runs of
// drawing (a cairo EPS each, made when the run ends) and pass-through text,
// in the order they came, so text sent between two drawings lands between
// them on the page.
#include "platform/print/pprintdc.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/print/pprintprivate.h"

struct PP_PrinterDC {
  PP_PrinterInfo info;
  PP_DevMode mode;
  PP_PageGeometry geometry;
  bool valid;  // geometry computed
  PG_DC* draw;

  // The job.
  bool inJob;
  bool inPage;
  bool writeFailed;
  int32_t pages;
  std::string title;
  std::string tempPath;  // the file being written
  std::string lastPath;  // where the last finished job went
  FILE* file;
  cairo_surface_t* pdf;  // PDF jobs
  cairo_t* cr;           // the current page (PDF) or drawing run (PostScript)

  // PostScript jobs.
  cairo_surface_t* eps;   // the current drawing run
  std::string epsBytes;   // what cairo wrote for it
  bool runDrawn;          // the run holds any drawing
  bool passThroughOpen;   // device space set up for pass-through text
};

namespace {

int32_t gJobCounter = 0;

double PaperWidthPoints(const PP_PageGeometry& g) { return g.sheetWidth; }
double PaperHeightPoints(const PP_PageGeometry& g) { return g.sheetHeight; }
// PostScript jobs use whole points for the sheet: cairo's EPS output flips
// its y axis at a whole number, and pass-through text must meet the same
// axis.
double PSWidth(const PP_PageGeometry& g) { return std::round(g.sheetWidth); }
double PSHeight(const PP_PageGeometry& g) { return std::round(g.sheetHeight); }

// Device pixels (origin at the printable area's top-left, y down) to cairo's
// points (origin at the sheet's top-left), clipped to the printable area.
void SetDeviceSpace(cairo_t* cr, const PP_PageGeometry& g) {
  cairo_translate(cr, g.offsetX * 72.0 / g.dpiX, g.offsetY * 72.0 / g.dpiY);
  cairo_scale(cr, 72.0 / g.dpiX, 72.0 / g.dpiY);
  cairo_rectangle(cr, 0, 0, g.pageWidth, g.pageHeight);
  cairo_clip(cr);
}

bool WriteBytes(PP_PrinterDC* dc, const void* data, size_t count) {
  if (dc->writeFailed || !dc->file) return false;
  if (count && std::fwrite(data, 1, count, dc->file) != count) dc->writeFailed = true;
  return !dc->writeFailed;
}
bool WriteText(PP_PrinterDC* dc, const std::string& text) {
  return WriteBytes(dc, text.data(), text.size());
}

cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  PP_PrinterDC* dc = static_cast<PP_PrinterDC*>(closure);
  return WriteBytes(dc, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

cairo_status_t WriteToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A PostScript string literal of the text (for DSC titles).
std::string PSString(const std::string& text) {
  std::string out = "(";
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// A number for PostScript: '.' as the decimal point whatever the locale.
std::string Fmt(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// A file name from a job title: no folder separators, control characters or
// leading dot, at most 120 bytes (never cutting a UTF-8 sequence).
std::string FileNameOfTitle(const std::string& title) {
  std::string name;
  for (unsigned char c : title) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || c == ':' || c == '*' || c == '?' ||
        c == '"' || c == '<' || c == '>' || c == '|')
      name += '_';
    else
      name += static_cast<char>(c);
  }
  size_t b = name.find_first_not_of(" .");
  name = b == std::string::npos ? std::string() : name.substr(b);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 120) {
    size_t n = 120;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    name.resize(n);
  }
  return name.empty() ? std::string("Document") : name;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* Extension(const PP_PrinterInfo& info) {
  return info.sink == PP_SinkKind::PostScript ? ".ps" : ".pdf";
}

// Moves the finished temporary file to its target. A folder target gets a
// new file named after the title, numbered when the name is taken; a file
// target is replaced.
bool MoveIntoPlace(PP_PrinterDC* dc) {
  std::string output = dc->info.output;
  if (IsFolder(output)) {
    std::string base = output;
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    base += FileNameOfTitle(dc->title);
    for (int n = 1; n < 10000; ++n) {
      std::string target = base + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") +
                           Extension(dc->info);
      // link() never replaces an existing file.
      if (link(dc->tempPath.c_str(), target.c_str()) == 0) {
        unlink(dc->tempPath.c_str());
        dc->lastPath = target;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  if (rename(dc->tempPath.c_str(), output.c_str()) != 0) return false;
  dc->lastPath = output;
  return true;
}

void DropTempFile(PP_PrinterDC* dc) {
  if (dc->file) {
    std::fclose(dc->file);
    dc->file = nullptr;
  }
  if (!dc->tempPath.empty()) {
    unlink(dc->tempPath.c_str());
    dc->tempPath.clear();
  }
}

void DestroyCairo(PP_PrinterDC* dc) {
  if (dc->cr) cairo_destroy(dc->cr);
  dc->cr = nullptr;
  if (dc->eps) cairo_surface_destroy(dc->eps);
  dc->eps = nullptr;
  if (dc->pdf) cairo_surface_destroy(dc->pdf);
  dc->pdf = nullptr;
  dc->epsBytes.clear();
  dc->runDrawn = false;
}

void ResetJob(PP_PrinterDC* dc) {
  DestroyCairo(dc);
  DropTempFile(dc);
  dc->inJob = dc->inPage = dc->writeFailed = dc->passThroughOpen = false;
}

bool MakeDrawDC(PP_PrinterDC* dc) {
  if (dc->draw) PG_DeleteDC(dc->draw);
  dc->draw = nullptr;
  dc->valid = PP_ComputeGeometry(&dc->info, &dc->mode, &dc->geometry);
  if (!dc->valid) return true;  // a broken printer opens but draws nothing
  const PP_PageGeometry& g = dc->geometry;
  dc->draw = PG_CreateSinkDC(&kPP_CairoSinkProcs, dc, g.pageWidth, g.pageHeight,
                             PP_MulDiv(g.pageWidth, 254, g.dpiX * 10),
                             PP_MulDiv(g.pageHeight, 254, g.dpiY * 10), g.logPixelsX,
                             PG_DT_RASPRINTER);
  return dc->draw != nullptr;
}

// PostScript: ends the pass-through device space when it is set up.
bool ClosePassThrough(PP_PrinterDC* dc) {
  if (!dc->passThroughOpen) return true;
  dc->passThroughOpen = false;
  return WriteText(dc, "\ngrestore\n");
}

// PostScript: ends the current drawing run and writes it as an embedded EPS
// (nothing when it holds no drawing).
bool FlushRun(PP_PrinterDC* dc) {
  if (!dc->eps) return true;
  cairo_destroy(dc->cr);
  dc->cr = nullptr;
  cairo_surface_finish(dc->eps);
  bool ok = cairo_surface_status(dc->eps) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(dc->eps);
  dc->eps = nullptr;
  if (ok && dc->runDrawn) {
    ok = ClosePassThrough(dc) && WriteText(dc, "QorEPSBegin\n%%BeginDocument: drawing\n") &&
         WriteText(dc, dc->epsBytes) && WriteText(dc, "\n%%EndDocument\nQorEPSEnd\n");
  }
  dc->epsBytes.clear();
  dc->runDrawn = false;
  if (!ok) dc->writeFailed = true;
  return ok;
}

// PostScript: a new drawing run for the page.
bool OpenRun(PP_PrinterDC* dc) {
  const PP_PageGeometry& g = dc->geometry;
  dc->epsBytes.clear();
  dc->eps = cairo_ps_surface_create_for_stream(WriteToString, &dc->epsBytes, PSWidth(g),
                                               PSHeight(g));
  if (cairo_surface_status(dc->eps) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(dc->eps);
    dc->eps = nullptr;
    return false;
  }
  cairo_ps_surface_set_eps(dc->eps, 1);
  dc->cr = cairo_create(dc->eps);
  SetDeviceSpace(dc->cr, g);
  dc->runDrawn = false;
  return true;
}

constexpr const char* kPSProlog =
    "%%BeginProlog\n"
    "% Embedding of drawing runs (EPS): private dictionary stack, no showpage.\n"
    "/QorEPSBegin { /QorEPSState save def /QorDictCount countdictstack def\n"
    "  /QorOpCount count 1 sub def userdict begin /showpage {} def\n"
    "  0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit\n"
    "  [] 0 setdash newpath } bind def\n"
    "/QorEPSEnd { count QorOpCount sub {pop} repeat\n"
    "  countdictstack QorDictCount sub {end} repeat QorEPSState restore } bind def\n"
    "%%EndProlog\n";

}  // namespace

// ---- making and freeing ------------------------------------------------------------

PP_PrinterDC* PP_CreateDC(const PP_PrinterInfo* info, const PP_DevMode* mode) {
  if (!info || !mode) return nullptr;
  PP_PrinterDC* dc = new (std::nothrow) PP_PrinterDC{};
  if (!dc) return nullptr;
  dc->info = *info;
  dc->mode = *mode;
  if (!MakeDrawDC(dc)) {
    delete dc;
    return nullptr;
  }
  return dc;
}

bool PP_ResetDC(PP_PrinterDC* dc, const PP_DevMode* mode) {
  if (!dc || !mode || dc->inPage) return false;
  dc->mode = *mode;
  return MakeDrawDC(dc);
}

void PP_DeleteDC(PP_PrinterDC* dc) {
  if (!dc) return;
  ResetJob(dc);
  if (dc->draw) PG_DeleteDC(dc->draw);
  delete dc;
}

const PP_PrinterInfo* PP_GetPrinterInfo(PP_PrinterDC* dc) { return dc ? &dc->info : nullptr; }
const PP_DevMode* PP_GetDevMode(PP_PrinterDC* dc) { return dc ? &dc->mode : nullptr; }
PG_DC* PP_GetDrawDC(PP_PrinterDC* dc) { return dc ? dc->draw : nullptr; }

int32_t PP_GetDeviceCaps(PP_PrinterDC* dc, int cap) {
  if (!dc || !dc->valid) return 0;
  const PP_PageGeometry& g = dc->geometry;
  bool physical = dc->info.reportsPhysical;
  switch (cap) {
    case PP_CAP_TECHNOLOGY: return PG_DT_RASPRINTER;
    case PP_CAP_HORZSIZE: return PP_MulDiv(g.pageWidth, 254, g.dpiX * 10);
    case PP_CAP_VERTSIZE: return PP_MulDiv(g.pageHeight, 254, g.dpiY * 10);
    case PP_CAP_HORZRES: return g.pageWidth;
    case PP_CAP_VERTRES: return g.pageHeight;
    case PP_CAP_LOGPIXELSX: return g.logPixelsX;
    case PP_CAP_LOGPIXELSY: return g.logPixelsY;
    case PP_CAP_PHYSICALWIDTH: return physical ? g.paperWidth : 0;
    case PP_CAP_PHYSICALHEIGHT: return physical ? g.paperHeight : 0;
    case PP_CAP_PHYSICALOFFSETX: return physical ? g.offsetX : 0;
    case PP_CAP_PHYSICALOFFSETY: return physical ? g.offsetY : 0;
    default: return 0;  // includes the scaling factors: no hardware scaling
  }
}

// ---- escapes ---------------------------------------------------------------------------

bool PP_QueryEscape(PP_PrinterDC* dc, int escape) {
  if (!dc) return false;
  switch (escape) {
    case PP_QUERYESCSUPPORT: return true;
    case PP_GETPRINTINGOFFSET: return dc->info.reportsOffset && dc->valid;
    case PP_PASSTHROUGH:
    case PP_POSTSCRIPT_PASSTHROUGH:
      return dc->info.postScript && dc->info.sink == PP_SinkKind::PostScript;
    default: return false;
  }
}

bool PP_GetPrintingOffset(PP_PrinterDC* dc, Point* out) {
  if (!out || !PP_QueryEscape(dc, PP_GETPRINTINGOFFSET)) return false;
  out->x = dc->geometry.offsetX;
  out->y = dc->geometry.offsetY;
  return true;
}

int32_t PP_PassThrough(PP_PrinterDC* dc, int escape, const void* data, int32_t size) {
  if (!dc || !data || size < 4) return -1;
  if ((escape != PP_PASSTHROUGH && escape != PP_POSTSCRIPT_PASSTHROUGH) ||
      !PP_QueryEscape(dc, escape) || !dc->inPage)
    return -1;
  uint32_t count = 0;
  std::memcpy(&count, data, sizeof count);
  if (count > static_cast<uint32_t>(size - 4)) return -1;
  if (count == 0) return 0;
  const PP_PageGeometry& g = dc->geometry;
  // Drawing so far goes out first, so the text lands above it.
  if (dc->runDrawn && (!FlushRun(dc) || !OpenRun(dc))) return -1;
  if (!dc->passThroughOpen) {
    // Device space: pixels from the printable area's top-left, y down.
    std::string setup = "gsave [" + Fmt(72.0 / g.dpiX) + " 0 0 " + Fmt(-72.0 / g.dpiY) + " " +
                        Fmt(g.offsetX * 72.0 / g.dpiX) + " " +
                        Fmt(PSHeight(g) - g.offsetY * 72.0 / g.dpiY) + "] concat\n";
    if (!WriteText(dc, setup)) return -1;
    dc->passThroughOpen = true;
  }
  if (!WriteBytes(dc, static_cast<const char*>(data) + 4, count) || !WriteText(dc, "\n")) return -1;
  return static_cast<int32_t>(count);
}

// ---- jobs ---------------------------------------------------------------------------------

int32_t PP_StartDoc(PP_PrinterDC* dc, const char* title) {
  if (!dc || dc->inJob || !dc->valid || !dc->draw || !dc->info.output[0]) return 0;
  dc->title = (title && title[0]) ? title : "Document";
  std::string output = dc->info.output;
  std::string folder = IsFolder(output) ? output : FolderOf(output);
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".qorprint-XXXXXX";
  std::string temp = pattern;
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  fchmod(fd, 0644);
  dc->file = fdopen(fd, "wb");
  if (!dc->file) {
    close(fd);
    unlink(temp.c_str());
    return 0;
  }
  dc->tempPath = temp;
  dc->inJob = true;
  dc->pages = 0;
  dc->writeFailed = false;
  const PP_PageGeometry& g = dc->geometry;
  if (dc->info.sink == PP_SinkKind::Pdf) {
    dc->pdf = cairo_pdf_surface_create_for_stream(WriteToFile, dc, PaperWidthPoints(g),
                                                  PaperHeightPoints(g));
    if (cairo_surface_status(dc->pdf) != CAIRO_STATUS_SUCCESS) {
      ResetJob(dc);
      return 0;
    }
    cairo_pdf_surface_set_metadata(dc->pdf, CAIRO_PDF_METADATA_TITLE, dc->title.c_str());
  } else {
    std::string header = "%!PS-Adobe-3.0\n%%Creator: QorView\n%%Title: " + PSString(dc->title) +
                         "\n%%Pages: (atend)\n%%EndComments\n";
    if (!WriteText(dc, header) || !WriteText(dc, kPSProlog)) {
      ResetJob(dc);
      return 0;
    }
  }
  return ++gJobCounter;
}

int32_t PP_StartPage(PP_PrinterDC* dc) {
  if (!dc || !dc->inJob || dc->inPage || !dc->valid) return 0;
  const PP_PageGeometry& g = dc->geometry;
  ++dc->pages;
  if (dc->info.sink == PP_SinkKind::Pdf) {
    // The sheet of this page (orientation may have changed since the last).
    cairo_pdf_surface_set_size(dc->pdf, PaperWidthPoints(g), PaperHeightPoints(g));
    dc->cr = cairo_create(dc->pdf);
    if (cairo_status(dc->cr) != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(dc->cr);
      dc->cr = nullptr;
      --dc->pages;
      return 0;
    }
    SetDeviceSpace(dc->cr, g);
  } else {
    std::string n = std::to_string(dc->pages);
    std::string setup = "%%Page: " + n + " " + n + "\n%%BeginPageSetup\n<< /PageSize [" +
                        Fmt(PSWidth(g)) + " " + Fmt(PSHeight(g)) +
                        "] >> setpagedevice\n%%EndPageSetup\nsave\n";
    if (!WriteText(dc, setup) || !OpenRun(dc)) {
      --dc->pages;
      return 0;
    }
  }
  dc->inPage = true;
  return 1;
}

int32_t PP_EndPage(PP_PrinterDC* dc) {
  if (!dc || !dc->inPage) return 0;
  dc->inPage = false;
  bool ok;
  if (dc->info.sink == PP_SinkKind::Pdf) {
    cairo_show_page(dc->cr);
    ok = cairo_status(dc->cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(dc->cr);
    dc->cr = nullptr;
  } else {
    ok = FlushRun(dc) && ClosePassThrough(dc) && WriteText(dc, "restore\nshowpage\n%%PageTrailer\n");
  }
  return ok && !dc->writeFailed ? 1 : 0;
}

int32_t PP_EndDoc(PP_PrinterDC* dc) {
  if (!dc || !dc->inJob) return 0;
  if (dc->inPage) PP_EndPage(dc);
  bool ok = true;
  if (dc->info.sink == PP_SinkKind::Pdf) {
    cairo_surface_finish(dc->pdf);
    ok = cairo_surface_status(dc->pdf) == CAIRO_STATUS_SUCCESS;
  } else {
    ok = WriteText(dc, "%%Trailer\n%%Pages: " + std::to_string(dc->pages) + "\n%%EOF\n");
  }
  DestroyCairo(dc);
  ok = ok && !dc->writeFailed;
  if (dc->file) {
    if (std::fflush(dc->file) != 0 || fsync(fileno(dc->file)) != 0) ok = false;
    if (std::fclose(dc->file) != 0) ok = false;
    dc->file = nullptr;
  }
  ok = ok && MoveIntoPlace(dc);
  if (!ok) {
    ResetJob(dc);
    return 0;
  }
  dc->tempPath.clear();
  dc->inJob = false;
  if (dc->info.queue[0] &&
      PP_SubmitJob(dc->lastPath.c_str(), dc->info.queue, dc->title.c_str(), 30000) != 0)
    return 0;
  return 1;
}

int32_t PP_AbortDoc(PP_PrinterDC* dc) {
  if (!dc || !dc->inJob) return 0;
  ResetJob(dc);
  return 1;
}

const char* PP_GetLastJobPath(PP_PrinterDC* dc) { return dc ? dc->lastPath.c_str() : ""; }
int32_t PP_GetJobPageCount(PP_PrinterDC* dc) { return dc ? dc->pages : 0; }

cairo_t* pp_SinkTarget(PP_PrinterDC* dc) {
  if (!dc || !dc->inPage || !dc->cr) return nullptr;
  if (dc->info.sink == PP_SinkKind::PostScript) dc->runDrawn = true;
  return dc->cr;
}

// ---- metafile recording -----------------------------------------------------------------
//
// A recorder is a printer context whose one page is an SVG surface of the
// frame's size in pixels; it draws through the same cairo sink as the PDF
// jobs. The SVG text collects in memory until the recorder is closed.

namespace {

cairo_status_t AppendSvg(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct SvgRecorder {
  PP_PrinterDC dc{};
  cairo_surface_t* svg = nullptr;
  std::string bytes;
};

// The open recorders (few: one per metafile being made).
std::vector<SvgRecorder*> gRecorders;

}  // namespace

PG_DC* PP_NewSvgRecorder(int32_t width, int32_t height, int32_t dpi) {
  if (width <= 0 || height <= 0 || dpi <= 0) return nullptr;
  auto* r = new (std::nothrow) SvgRecorder;
  if (!r) return nullptr;
  r->svg = cairo_svg_surface_create_for_stream(AppendSvg, &r->bytes, width, height);
  if (cairo_surface_status(r->svg) == CAIRO_STATUS_SUCCESS)
    cairo_svg_surface_set_document_unit(r->svg, CAIRO_SVG_UNIT_PX);
  r->dc.cr = cairo_create(r->svg);
  r->dc.info.sink = PP_SinkKind::Pdf;
  r->dc.inPage = true;
  r->dc.draw = cairo_status(r->dc.cr) == CAIRO_STATUS_SUCCESS
                   ? PG_CreateSinkDC(&kPP_CairoSinkProcs, &r->dc, width, height,
                                     PP_MulDiv(width, 254, dpi * 10),
                                     PP_MulDiv(height, 254, dpi * 10), dpi, PG_DT_RASDISPLAY)
                   : nullptr;
  if (!r->dc.draw) {
    cairo_destroy(r->dc.cr);
    cairo_surface_destroy(r->svg);
    delete r;
    return nullptr;
  }
  gRecorders.push_back(r);
  return r->dc.draw;
}

bool PP_CloseSvgRecorder(PG_DC* dc, std::string* svg) {
  auto it = std::find_if(gRecorders.begin(), gRecorders.end(),
                         [dc](const SvgRecorder* r) { return dc && r->dc.draw == dc; });
  if (it == gRecorders.end()) return false;
  SvgRecorder* r = *it;
  gRecorders.erase(it);
  cairo_show_page(r->dc.cr);  // the SVG surface writes its drawing with the page
  cairo_destroy(r->dc.cr);
  cairo_surface_finish(r->svg);
  const bool ok = cairo_surface_status(r->svg) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(r->svg);
  if (ok && svg) *svg = std::move(r->bytes);
  PG_DeleteDC(r->dc.draw);
  delete r;
  return ok;
}
