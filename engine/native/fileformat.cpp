// fileformat.cpp: the detectors and the detection (fileformat.h); their
// order is the format table's (formattable.cpp).
#include "engine/native/fileformat.h"

#include "engine/filter/hn/hnviewi.h"

#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/native/formattable.h"
#include "engine/native/nativeheader.h"
#include "engine/filter/bmp/bmpfilter.h"
#include "engine/filter/cals/calsfilter.h"
#include "engine/filter/jpeg/jpegfilter.h"
#include "engine/filter/pcx/pcxfilter.h"
#include "engine/filter/png/pngfilter.h"
#include "engine/filter/svg/svgreader.h"
#include "engine/filter/tiff/tiffread.h"
#include "qor_common/files/osfilereason.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/oscharset.h"

namespace {

bool gStartingUp = false;

// Reads up to `count` bytes from the start; the number read (a short file
// gives what it has), -1 on a read error.
int32_t ReadHead(FileRecord* file, uint8_t* out, int32_t count) {
  if (!OS_RewindFile(file)) return -1;
  int64_t left = 0;
  if (OS_GetBytesLeft(file, &left) != kNoErr) return -1;
  const int32_t n = left < count ? static_cast<int32_t>(left) : count;
  if (n > 0 && OS_ReadBytes(file, out, n) != kNoErr) return -1;
  return n;
}

}  // namespace

bool IsTaggedNativeVersion(uint32_t v) {
  return (v >= 512 && v <= 515) || (v >= 592 && v <= 595) || (v >= 608 && v <= 612);
}

bool IsKnownNativeVersion(uint32_t v) {
  if ((v >= 256 && v <= 259) || v == 336 || v == 337 || IsTaggedNativeVersion(v)) return true;
  switch (v) {
    case 768: case 784: case 1024: case 1027: case 1280: case 1536: case 1616:
    case 1792: case 1793: case 2565: case 2594:
      return true;
    default:
      return false;
  }
}

int DetectNativeFormat(int16_t* code, FileRecord* file) {
  *code = kFormatUnknown;
  Handle header = nullptr;
  const int status = ReadNativeHeader(&header, file);
  if (status != kNoErr) return status;
  const uint32_t v = NAT_Header(header)->version;
  const uint32_t magic = NAT_Header(header)->magic;
  SL_DisposeHandle(header);
  const bool plain = magic == kNativeMagic, packed = magic == kCompressedMagic;
  auto pick = [&](int16_t p, int16_t z) {
    *code = plain ? p : packed ? z : static_cast<int16_t>(kFormatUnknown);
  };
  if (v >= 2594) pick(kFormatNative2594, kFormatCompressed2594);
  else if (v >= 2565) pick(kFormatNative2565, kFormatCompressed2565);
  else if (v >= 1793) pick(kFormatNative1793, kFormatCompressed1793);
  else if (v == 1792) pick(kFormatNative1792, kFormatCompressed1792);
  else if (v >= 1536) *code = kFormatNative1536;
  else if (v >= 1280) *code = kFormatNative1280;
  else if (v >= 1024) *code = kFormatNative1024;
  else if (v >= 768) *code = kFormatNative768;
  else if (IsTaggedNativeVersion(v)) *code = kFormatNativeTagged;
  return *code == kFormatUnknown ? kErrNotThisLayout : kNoErr;
}

bool DetectCgmFile(FileRecord* file) { return IsCgmStream(file); }

bool DetectHNFile(FileRecord* file) { return HN_IsHNFile(file, nullptr); }

bool DetectSvgFile(FileRecord* file) { return SVG_IsSvgFile(file, nullptr); }

bool DetectTiffFile(FileRecord* file) {
  uint8_t h[8];
  return ReadHead(file, h, 8) == 8 && TIFF_IsTiffHeader(h, 8, nullptr);
}

bool DetectJpegFile(FileRecord* file) {
  int type = 0;
  return JPG_IsJpegFile(file, &type) == 1;
}

bool DetectPngFile(FileRecord* file) {
  int type = 0;
  return PNG_IsPngFile(&type, file) == 1;
}

bool DetectPcxFile(FileRecord* file) {
  uint8_t h[128];
  PcxHeader header;
  return ReadHead(file, h, sizeof(h)) == 128 && h[0] == 10 &&
         PCX_ReadHeader(h, sizeof(h), &header) == kNoErr;
}

bool DetectBmpFile(FileRecord* file) {
  uint8_t h[14 + 40];
  const int32_t n = ReadHead(file, h, sizeof(h));
  BmpHeader header;
  return n > 0 && BMP_ReadHeader(h, n, &header) == kNoErr;
}

bool DetectCalsFile(FileRecord* file) {
  // The header is 2,048 bytes; a CALS file has data after it.
  std::vector<uint8_t> h(kCalsHeaderBytes + 1);
  const int32_t n = ReadHead(file, h.data(), int32_t(h.size()));
  return n > 0 && CALS_IsCalsData(h.data(), n, nullptr);
}

bool IsGzipCgmFile(const FileRecord* file, int16_t* code) {
  const int fd = OS_OpenReadDescriptor(file->path);
  if (fd < 0) return false;
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    return false;
  }
  bool cgm = false;
  uint8_t bytes[127];
  const int n = gzread(gz, bytes, sizeof(bytes));
  // Only a really compressed stream: zlib passes other files through as
  // they are, and those were tested above.
  if (!gzdirect(gz) && n >= 1) cgm = CgmEncodingOfHeader(bytes, n) > 0;
  gzclose(gz);
  if (cgm) *code = kFormatCgm;
  return cgm;
}

int DetectFileFormat(FileRecord* file, int16_t* code) {
  *code = kFormatUnknown;
  // A protected drawing whose password is not known here is reported as
  // such when no other test takes the file.
  int otherwise = kNoErr;
  bool first = true;
  for (const FileFormatRow& row : FMT_Rows()) {
    if (!row.detect || (gStartingUp && !(row.flags & kFormatAtStartUp))) continue;
    if (!first && !OS_RewindFile(file)) return otherwise;
    first = false;
    const int status = row.detect(file, code);
    if (status == kNoErr && *code != kFormatUnknown) return kNoErr;
    *code = kFormatUnknown;
    // A native file of a version this engine cannot read is not handed on to
    // be called a file no reader takes; no memory for the header says
    // nothing of the file.
    if (status == kErrNotThisLayout || status == kErrMemory) return status;
    if (status == kErrPassword) otherwise = kErrPassword;
  }
  return otherwise;
}

int GetFileFormatFromFile(FileRecord* file, int16_t* code) {
  *code = kFormatUnknown;
  // A detector that refuses a file it knows (a bitmap header of another
  // size) notes what it refused; that note is the reason only while no
  // other reader takes the file.
  OS_ClearUnsupported();
  int status = OS_OpenFile(file, kFileOpenRead, false);
  if (status != kNoErr) return status;
  int32_t size = 0;
  OS_GetFileSize(file, &size);
  OS_StartFileBuffer(file, size, kFileChunked);
  status = DetectFileFormat(file, code);
  OS_EndFileBuffer(file);
  OS_CloseFile(file);
  if (status == kNoErr && *code == kFormatUnknown) IsGzipCgmFile(file, code);
  if (*code != kFormatUnknown) OS_ClearUnsupported();
  return status;
}

void NAT_SetStartingUp(bool startingUp) { gStartingUp = startingUp; }
bool NAT_StartingUp() { return gStartingUp; }

bool ExportOptionFileName(char16_t* out, int16_t format, uint32_t flags) {
  // The formats the engine writes have option profiles, named after them.
  const FileFormatRow* row = FMT_Row(format);
  std::u16string name = u"Opt";
  const bool known = row && row->write;
  if (known) {
    for (const char* p = row->name; *p; ++p) name += static_cast<char16_t>(*p);
    if (format == kFormatCgm && (flags & 1)) name += u"Exp";
    name += u".prf";
  }
  std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return known;
}
