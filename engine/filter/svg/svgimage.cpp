// svgimage.cpp: the image element: its reference resolved to bytes (a
// base64 data URI, a local file or file URL, or a remote URL), decoded as
// JPEG or PNG, fitted into the element's rectangle by preserveAspectRatio
// and placed as a raster object.
//
// Remote references (http:, https:, ftp:, and www. as http) are fetched by
// the platform's downloader into a private temporary folder, removed after:
// http, https and ftp only, redirects included (never to a file or another
// scheme), at most kRemoteImageMaxBytes, waiting at most
// kRemoteImageWaitMs. Data URIs are decoded in memory; no temporary file is
// made. A local file is read only as the import's rule for named files
// allows (importrefs.h: a regular file of this machine's own, inside the
// web host's folder for a page's drawing, none for a drawing from the
// network). Whatever the source, only a file whose first bytes are a PNG's
// or a JPEG's is read on: of any other, no more than those bytes.
#include <libxml/uri.h>

#include <cstdio>
#include <cstring>

#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importrefs.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "engine/filter/rasterfilter.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"
#include "platform/download/pdownload.h"
#include "platform/tempfolder/ptempfolder.h"
#include "qor_common/files/osfile.h"
#include "qor_common/strings/osbase64.h"
#include "qor_common/strings/oscharset.h"

namespace {

bool StartsWith(std::string_view v, std::string_view what) { return v.substr(0, what.size()) == what; }

// A remote picture's limits: the time a drawing's open may wait for it, and
// the bytes it may bring.
constexpr int32_t kRemoteImageWaitMs = 10000;
constexpr int64_t kRemoteImageMaxBytes = int64_t{64} << 20;

bool IsRemote(std::string_view href) {
  return StartsWith(href, "http:") || StartsWith(href, "https:") || StartsWith(href, "ftp:") ||
         StartsWith(href, "www.");
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%xx" escapes decoded; the file URL prefixes removed.
std::string LocalPath(std::string_view href) {
  std::string out;
  for (size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() && HexValue(href[i + 1]) >= 0 && HexValue(href[i + 2]) >= 0) {
      out.push_back(char(HexValue(href[i + 1]) * 16 + HexValue(href[i + 2])));
      i += 2;
    } else {
      out.push_back(href[i]);
    }
  }
  if (StartsWith(out, "file://localhost/")) out.erase(0, 16);
  else if (StartsWith(out, "file:///")) out.erase(0, 7);
  else if (StartsWith(out, "file:/")) out.erase(0, 5);
  return out;
}

// The href against a base (RFC 3986 rules of the XML library); the href
// itself when that gives nothing.
std::string Resolve(const std::string& href, const std::string& base) {
  if (base.empty()) return href;
  xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(href.c_str()),
                               reinterpret_cast<const xmlChar*>(base.c_str()));
  if (!built) return href;
  std::string out(reinterpret_cast<const char*>(built));
  xmlFree(built);
  return out;
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool IsPng(const uint8_t* b, size_t n) { return n > 8 && std::memcmp(b, kPngSignature, 8) == 0; }
bool IsJpeg(const uint8_t* b, size_t n) { return n > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

// The bytes that tell a picture: the PNG signature, or a JPEG's start.
constexpr size_t kPictureHeadBytes = sizeof kPngSignature;

// The open file's bytes when its first bytes are a picture's. The head is
// read unbuffered: a buffered read would take a whole block (all of a small
// file) of one that is no picture.
bool ReadPictureFile(FileRecord* file, std::vector<uint8_t>* bytes) {
  if (!file->stream || std::setvbuf(file->stream, nullptr, _IONBF, 0) != 0) return false;
  uint8_t head[kPictureHeadBytes] = {};
  int32_t n = int32_t(sizeof head);
  int status = OS_ReadFileRaw(file, &n, head);
  const bool png = n == int32_t(sizeof head) && std::memcmp(head, kPngSignature, sizeof head) == 0;
  const bool jpeg = n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (status == 0 && !png && !jpeg) status = kErrBadFile;
  if (status == 0) status = FLT_ReadWholeFile(file, bytes);
  return status == 0;
}

// A remote picture, fetched into a folder of its own that goes after.
bool FetchRemote(const std::string& url, std::vector<uint8_t>* bytes) {
  const std::string fetch = StartsWith(url, "www.") ? "http://" + url : url;
  const std::string folder = PTF_MakePrivateFolder("qorsvgimage");
  if (folder.empty()) return false;
  const std::string path = folder + "image";
  bool ok = PDL_DownloadToFileLimited(fetch.c_str(), path.c_str(), kRemoteImageWaitMs,
                                      kRemoteImageMaxBytes, nullptr) == 0;
  if (ok) {
    FileRecord file{};
    OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
    ok = OS_OpenFile(&file, kFileOpenRead, false) == 0 && ReadPictureFile(&file, bytes);
    OS_CloseFile(&file);
  }
  // A download abandoned at the limit leaves its file to its worker, which
  // removes it; the folder goes either way.
  PTF_RemoveTree(folder);
  return ok;
}

// The picture of the bytes (JPEG first, then PNG): a new pixel map, or 0
// with a status.
int Decode(std::vector<uint8_t>& bytes, PixMap* out) {
  *out = nullptr;
  if (bytes.size() > 0x7FFFFFFF) return kErrMemory;
  Handle data = nullptr;
  const bool png = IsPng(bytes.data(), bytes.size());
  const bool jpeg = IsJpeg(bytes.data(), bytes.size());
  if (!png && !jpeg) return kErrBadFile;
  const size_t skip = png ? 8 : 0;
  if (SL_NewHandleFromBytes(int32_t(bytes.size() - skip), &data, bytes.data() + skip) != 0) return kErrMemory;
  int status = 0;
  if (jpeg) {
    FilterMemory memory{data, int32_t(bytes.size()), 0};
    JpegDataTarget source{nullptr, &memory};
    JpegImage image{};
    status = JPG_ReadPixmap(&source, &image);
    if (status == 0) *out = image.pixmap;
  } else {
    status = PNG_DecodePixmapFromMemory(data, int32_t(bytes.size() - skip), out);
  }
  SL_DisposeHandle(data);
  return status;
}

// The bytes the href names; false when it names nothing that can be read
// here.
bool ReadHref(SvgImportContext* ctx, const SvgRecordData* d, const SvgStyle* style,
              std::vector<uint8_t>* bytes) {
  const std::string& href = d->imageHref;
  if (d->dataUri) {
    const size_t at = href.find(";base64,");
    const std::string_view text = std::string_view(href).substr(at + 8);
    if (IMP_ChargeExpanded(int64_t(text.size())) != 0) return false;
    try {
      bytes->resize(text.size() * 3 / 4 + 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
    bytes->resize(size_t(STR_DecodeBase64(text.data(), int32_t(text.size()), bytes->data())));
    return true;
  }
  std::string target = href;
  if (!style->base.empty()) target = Resolve(target, style->base);
  if (IsRemote(target)) return FetchRemote(target, bytes);
  // A drawing from the network names no file of this machine.
  if (IMP_RefPolicy().rule == kImportRefsNone) return false;
  if (!ctx->path.empty()) target = Resolve(target, OS_PathToUtf8(ctx->path.c_str()));
  if (IsRemote(target)) return FetchRemote(target, bytes);
  const std::string path = LocalPath(target);
  if (path.empty()) return false;
  FileRecord file{};
  OS_InitFileRecord(OS_PathFromUtf8(path.c_str()).c_str(), &file);
  if (IMP_OpenReference(&file) != 0) return false;
  const bool read = ReadPictureFile(&file, bytes);
  OS_CloseFile(&file);
  return read;
}

}  // namespace

int SVG_StartImage(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, kSvgImage, GROBJ_RASTER, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  double x = 0, y = 0, w = 0, h = 0;
  bool haveW = false, haveH = false, haveHref = false, defer = false;
  SvgCommonRead r{&SVG_Rec(record)->info, SVG_Rec(record)->hdr.id, style.get(), &d->own};
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int* st) {
    const std::string_view n = a.localName;
    if (SVG_IsPlain(a)) {
      double* slot = n == "x" ? &x : n == "y" ? &y : n == "width" ? &w : n == "height" ? &h : nullptr;
      if (slot) {
        if (!SVG_PlainNumber(a.value, slot)) *st = kErrRefused;
        haveW = haveW || n == "width";
        haveH = haveH || n == "height";
        return true;
      }
      if (n == "preserveAspectRatio") {
        *st = SVG_ParsePreserveAspectRatio(a.value, &defer, &d->align, &d->meet);
        return true;
      }
    }
    if (n == "href" && (!a.uri || SVG_InNamespace(a, kXLinkNamespace))) {
      haveHref = true;
      const std::string_view v = a.value;
      if (v.size() > 4 && StartsWith(v, "data:")) {
        // A data URI must carry its bytes in base64.
        if (v.find(";base64,", 5) == std::string_view::npos) *st = kErrMemory;
        d->dataUri = true;
      } else if (v.empty()) {
        *st = kErrRefused;
      }
      d->imageHref = std::string(v);
      return true;
    }
    return false;
  });
  int16_t render = 0;
  Matrix3 matrix = parent->matrix;
  if (status == 0 && haveW && haveH && haveHref && w > 0 && h > 0 && style->render == 1) {
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    d->a[0] = x, d->a[1] = y, d->a[2] = w, d->a[3] = h;
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, kSvgImage, &matrix, render, std::move(style));
  return status != 0 ? status : pushed;
}

int SVG_EndImage(SvgImportContext* ctx) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, kSvgImage);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  SvgRecordData* d = rec->data;
  std::vector<uint8_t> bytes;
  PixMap pm = nullptr;
  if (!ReadHref(ctx, d, top->style.get(), &bytes)) return IMP_Status() != 0 ? IMP_Status() : kErrMemory;
  if (int st = Decode(bytes, &pm); st != 0) return IMP_Status() != 0 ? IMP_Status() : st;
  const PixMapRecord* pr = PM_Record(pm);
  const double pw = pr->bounds.right - pr->bounds.left, ph = pr->bounds.bottom - pr->bounds.top;
  // Fitting, in user units (y down): the picture's natural size is its
  // pixels; the viewport is the element's rectangle.
  const double x = d->a[0], y = d->a[1], w = d->a[2], h = d->a[3];
  double fw = w, fh = h, left = x, top_ = y;
  if (d->align != 0 && pw > 0 && ph > 0) {
    const double k = d->meet ? std::min(w / pw, h / ph) : std::max(w / pw, h / ph);
    fw = k * pw;
    fh = k * ph;
    const int col = (d->align - 1) % 3, row = (d->align - 1) / 3;
    left = x + (col == 0 ? 0 : col == 1 ? (w - fw) / 2 : w - fw);
    top_ = y + (row == 0 ? 0 : row == 1 ? (h - fh) / 2 : h - fh);
  }
  const double s = ctx->s;
  const FloatPoint3D at{float(left * s), float(SVG_FlipY(ctx, top_ + fh)), 0};
  const FloatBounds box{0, 0, float(fh * s), float(fw * s)};
  if (IMP_ChargeObjects(1) != 0) {
    PM_DisposePixMap(&pm);
    return IMP_Status();
  }
  GrObjectHandle obj = NewRasterObject(&at, &box, 0, 0, pr->pixelType, 72, 72);
  if (!obj) {
    PM_DisposePixMap(&pm);
    return kErrMemory;
  }
  OBJ_Rec<GrRasterObject>(obj)->pixmap = pm;
  Matrix3 m = d->own;
  MTX_Multiply3(&top->matrix, &m, &m);
  SVG_SetPlacement(ctx, &m);
  int status = SVG_AttachObjectInfo(ctx, obj, record);
  if (status == 0) status = SVG_ApplyStyle(ctx, top->style.get(), obj, false, 1);
  if (status == 0) status = SVG_PlaceObject(ctx, obj);
  if (status != 0) {
    DeleteObject(&obj, nullptr, false);
    return status;
  }
  const int attached = SVG_AttachToParent(rec->hdr.parent, obj);
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return attached;
}
