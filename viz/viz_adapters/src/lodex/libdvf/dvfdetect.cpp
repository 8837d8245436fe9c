// dvfdetect.cpp: file type detection and the reader dispatch (dvfdetect.h).
#include "viz/viz_adapters/src/lodex/libdvf/dvfdetect.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfattr.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfprepare.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"

namespace {

// Classifies shape and assembly files by their leading bytes and passes each to the reader
// registered for its type. Both read functions follow one path: fetch the header, announce the
// file, classify it, refuse types that cannot be read, then call a function pointer from a table.
// The tables start out null, so a reader must be registered before a file of its type is read. A
// cut-short note is tidied up only after a successful read, so a failed one leaves its note
// standing.
constexpr size_t kHead = 40;

dvfShapeReader gShapeReaders[DVF_SHAPE_TYPES];
dvfAssemblyReader gAssemblyReaders[DVF_ASM_TYPES];

// There is no length check, so h needs at least strlen(magic) bytes left. The calls below stay
// near the start of a 40-byte header.
bool Starts(const uint8_t* h, const char* magic) {
  return std::memcmp(h, magic, std::strlen(magic)) == 0;
}

// The four characters behind `key` and its double quote in the header, or
// null when the key is not there.
const char* AttributeValue(const uint8_t* h, const char* key) {
  // Built with an explicit length, so a zero byte does not end the text and the search stays
  // inside the header.
  const std::string text(reinterpret_cast<const char*>(h), kHead);
  const size_t at = text.find(std::string(key) + "\"");
  if (at == std::string::npos) return nullptr;
  // Skips the key and the opening quote: "type=" found at 9 gives 9 + 5 + 1 = 15, so the value is
  // bytes 15 to 18. The last start that still leaves four bytes is 36.
  const size_t value = at + std::strlen(key) + 1;
  return value + 4 <= kHead ? reinterpret_cast<const char*>(h) + value : nullptr;
}

// The first 40 bytes of a regular file (zeros after its end); false when it
// cannot be read. Devices and pipes are refused: a name in a file must not
// make the reader block on a FIFO.
bool ReadHead(const char* path, uint8_t head[kHead]) {
  // The check must come before the open, because opening a FIFO is what would block. stat follows
  // symbolic links, so a link to a regular file passes.
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  dfuFile* f = dfuFileReadOpen(path, nullptr, 0);
  if (!f) return false;
  std::memset(head, 0, kHead);
  for (size_t i = 0; i < kHead; ++i) {
    const int c = dfuFileGetc(f);
    // A negative result ends the loop but the read still counts as successful: an empty file
    // yields 40 zeros, which both detectors classify as unknown.
    if (c < 0) break;
    head[i] = static_cast<uint8_t>(c);
  }
  dfuFileClose(f);
  return true;
}

void Announce(const char* path) {
  const std::string text = std::string("Loading ") + dpgFileNameStripDirectory(path);
  dvconStatus(1, text.c_str());
}

// "name.ol" of a package becomes "name_i<n>.???": each instance of a package
// is written as a shape of its own.
void RenamePackageShape(dvfAssembly* node) {
  if (!node->shapeName) return;
  std::string name = node->shapeName;
  if (name.size() > 3) {
    std::string tail = name.substr(name.size() - 3);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".ol") name.resize(name.size() - 3);
  }
  name += "_i" + std::to_string(node->instanceNumber) + ".???";
  dvfAssemblySetShapeName(node, name.c_str());
  // Cleared only now, since the reader and the new name both need the number first.
  node->instanceNumber = 0;
}

// A read that succeeded lacked nothing: a note it made of a file's end
// (a text file read to its last byte) says nothing, while one made before
// it, by the read that called it, stands.
int KeepCutShortNote(long long before, int result) {
  // Clearing drops whatever the reader noted; the earlier note is then put back. A negative value
  // means there was none.
  dpgClearCutShort();
  if (before >= 0) dpgNoteCutShort(before);
  return result;
}

}  // namespace

int dvfShapeFileType(const uint8_t* bytes, size_t size) {
  // The zero-padded copy lets the tests below use fixed offsets whatever the size; bytes beyond 40
  // are ignored.
  uint8_t h[kHead] = {};
  std::memcpy(h, bytes, size < kHead ? size : kHead);
  if (Starts(h, "HN-HNG")) return Starts(h + 6, "01") ? DVF_SHAPE_HNG : DVF_SHAPE_FUTURE;
  if (Starts(h, "<HN_FILE ")) {
    const char* type = AttributeValue(h, "type=");
    const char* version = AttributeValue(h, "version=");
    // The closing quote is part of the type comparison, so a longer type name does not match. Only
    // two version characters count, so "0102" is accepted like "01".
    if (type && std::memcmp(type, "HNG\"", 4) == 0 && version)
      return std::memcmp(version, "01", 2) == 0 ? DVF_SHAPE_HNG_ASCII : DVF_SHAPE_FUTURE;
    return DVF_SHAPE_UNKNOWN;
  }
  struct Ol {
    const char* minus;
    const char* plus;
    int binary;
  };
  // Each entry names the binary type, and the ASCII type must be the next enum value: "ZEK+OL07A"
  // gives 6 + 1 = 7, DVF_SHAPE_OL7_ASCII. Renumbering the enum must keep these pairs adjacent.
  static const Ol kOl[] = {{"ZEK-OL08", "ZEK+OL08", DVF_SHAPE_OL8_BINARY},
                           {"ZEK-OL07", "ZEK+OL07", DVF_SHAPE_OL7_BINARY},
                           {"ZEK-OL06", nullptr, DVF_SHAPE_OL6_BINARY}};
  for (const Ol& ol : kOl) {
    if (!Starts(h, ol.minus) && !(ol.plus && Starts(h, ol.plus))) continue;
    if (h[8] == 'B') return ol.binary;
    if (h[8] == 'A') return ol.binary + 1;
    return DVF_SHAPE_UNKNOWN;
  }
  if (Starts(h, "ZEK-PL01")) return DVF_SHAPE_PACKAGE;
  if (Starts(h, "ZEK-BIZ2")) return DVF_SHAPE_BGF;
  // The first byte alone decides here, and the second only separates packed from plain. No text
  // tag above begins with either value.
  if (h[0] == 0xFE || h[0] == 0xFF) return h[1] == 'Z' ? DVF_SHAPE_OL5_PACKED : DVF_SHAPE_OL5;
  return DVF_SHAPE_UNKNOWN;
}

int dvfAssemblyFileType(const uint8_t* bytes, size_t size) {
  uint8_t h[kHead] = {};
  std::memcpy(h, bytes, size < kHead ? size : kHead);
  if (Starts(h, "HN-HN")) {
    if (Starts(h + 5, "S03")) return DVF_ASM_HNS_0301;
    // "HN-HNS0202" gives DVF_ASM_HNS_0202; any other ending after S02, such as "01", falls back to
    // DVF_ASM_HNS_02.
    if (Starts(h + 5, "S02")) return Starts(h + 8, "02") ? DVF_ASM_HNS_0202 : DVF_ASM_HNS_02;
    if (Starts(h + 5, "P02")) return DVF_ASM_HNP;
    return DVF_ASM_NEWER;
  }
  if (Starts(h, "<HN_FILE ")) {
    const char* type = AttributeValue(h, "type=");
    const char* version = AttributeValue(h, "version=");
    if (!type || !version) return DVF_ASM_UNKNOWN;
    const bool hns = std::memcmp(type, "HNS\"", 4) == 0;
    const bool hnp = std::memcmp(type, "HNP\"", 4) == 0;
    if (!hns && !hnp) return DVF_ASM_UNKNOWN;
    // Passes any version beginning with 02, plus 0301. For HNP the next test narrows this to 02.
    if (std::memcmp(version, "02", 2) != 0 && std::memcmp(version, "0301", 4) != 0)
      return DVF_ASM_NEWER;
    if (hnp) return std::memcmp(version, "02", 2) == 0 ? DVF_ASM_HNP_ASCII : DVF_ASM_NEWER;
    if (std::memcmp(version, "0301", 4) == 0) return DVF_ASM_HNS_ASCII_0301;
    // The exact 0202 must be tested before the fallback, which takes every remaining 02 version,
    // for example "0203".
    if (std::memcmp(version, "0202", 4) == 0) return DVF_ASM_HNS_ASCII_0202;
    return DVF_ASM_HNS_ASCII_02;
  }
  if (Starts(h, "ZEK-VDI4")) return DVF_ASM_VDI4;
  if (Starts(h, "ZEK-VDI3")) return DVF_ASM_VDI3;
  // The loosest test, so it comes last: a letter, a space and a digit, as in "d 1". The unsigned
  // bytes keep the character functions within their valid range.
  if (std::isalpha(h[0]) && h[1] == ' ' && std::isdigit(h[2])) return DVF_ASM_ED;
  return DVF_ASM_UNKNOWN;
}

void dvfSetShapeReader(int type, dvfShapeReader reader) {
  // Type 0 and out-of-range types are ignored without an error. A later registration replaces the
  // earlier one.
  if (type > 0 && type < DVF_SHAPE_TYPES) gShapeReaders[type] = reader;
}

void dvfSetAssemblyReader(int type, dvfAssemblyReader reader) {
  if (type > 0 && type < DVF_ASM_TYPES) gAssemblyReaders[type] = reader;
}

int dvfShapeFileRead(dvfFile* conversion, dvfAssembly* node, const char* path) {
  uint8_t head[kHead];
  if (!ReadHead(path, head)) {
    dpgError(11155, 1, "Failed to open ol file [%s]\n", path ? path : "");
    return 0;
  }
  Announce(path);
  const int type = dvfShapeFileType(head, kHead);
  if (type < 1 || type >= DVF_SHAPE_TYPES) {
    dpgError(11157, 1, "Failed to identify type of file for [%s]\n", path);
    return 0;
  }
  if (type == DVF_SHAPE_FUTURE) {
    dpgError(1, 1, "Future version of OL file format not supported\n");
    return 0;
  }
  const dvfShapeReader reader = gShapeReaders[type];
  if (!reader) {
    dpgError(1, 1, "No reader for the shape file [%s] (type %d)\n", path, type);
    return 0;
  }
  // Must be fetched before the reader runs; afterwards an older note could not be told from the
  // reader's own.
  const long long before = dpgLastCutShort();
  // Shape readers report success as 0, whereas assembly readers use a result above 0.
  if (reader(conversion, node, path) != 0) return 0;
  if (type == DVF_SHAPE_PACKAGE) RenamePackageShape(node);
  dvfShapeReverseShellLists(node->shape);
  dvconComplete();
  return KeepCutShortNote(before, 1);
}

int dvfAssemblyFileRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flag) {
  uint8_t head[kHead];
  if (!ReadHead(path, head)) {
    dpgError(11155, 1, "Failed to open ed file [%s]\n", path ? path : "");
    return 0;
  }
  Announce(path);
  const int type = dvfAssemblyFileType(head, kHead);
  // Stored before any refusal, so the caller can see the detected type even when the read fails.
  conversion->type = type;
  switch (type) {
    case DVF_ASM_HNP:
    case DVF_ASM_HNP_ASCII:
      dpgError(11165, 1, "HNS Property file cannot be read independently\n");
      return 0;
    case DVF_ASM_NEWER:
      dpgError(11166, 1, "HNS file was created by a newer HNView tool\n");
      return 0;
    case DVF_ASM_VDI3:
    case DVF_ASM_VDI4:
      dpgError(11167, 1, "VDI File format not yet supported\n");
      return 0;
    case DVF_ASM_UNKNOWN:
      dpgError(11168, 1, "Failed to identify type of assembly file [%s]\n", path);
      return 0;
    default:
      break;
  }
  // Needs no range check: every value the detector returns is below DVF_ASM_TYPES, and unknown has
  // already returned.
  const dvfAssemblyReader reader = gAssemblyReaders[type];
  if (!reader) {
    dpgError(1, 1, "No reader for the assembly file [%s] (type %d)\n", path, type);
    return 0;
  }
  const long long before = dpgLastCutShort();
  const int result = reader(conversion, root, path, flag);
  if (result <= 0) return result;
  dvconComplete();
  return KeepCutShortNote(before, result);
}

int dvfAssemblyReadShape(dvfFile* conversion, dvfAssembly* node, uint32_t flags) {
  if (!node->shapeName) return 0;
  char* folder = nullptr;
  dpgFileNameSplit(conversion->sourcePath ? conversion->sourcePath : "", &folder, nullptr,
                   nullptr);
  char* path = dpgFileNameJoin(folder, node->shapeName, nullptr);
  // The level-of-detail flag is lent to the reader only for this read, so the caller's flags must
  // be restored on the failure path as well as on success.
  const uint32_t saved = conversion->flags;
  if (flags & kDvfReadShapeRetessellate) conversion->flags |= kDvfReadLods;
  const int result = dvfShapeFileRead(conversion, node, path);
  free(path);
  free(folder);
  if (result != 1) {
    conversion->flags = saved;
    return result;
  }
  // Hidden layers go before the retessellation, so no work is spent on faces about to be freed.
  if (flags & kDvfReadShapeDropHidden)
    dvfShapeRemoveHiddenLayers(conversion, node, (flags & kDvfReadShapeHideAll) ? 1 : 2);
  if (flags & kDvfReadShapeRetessellate) {
    // Restored before tessellating, which therefore runs under the caller's own flags. The count
    // is discarded and does not affect the result.
    conversion->flags = saved;
    int32_t count = 0;
    dvfShapeRetessellate(conversion, node, 0, &count);
  }
  return 1;
}
