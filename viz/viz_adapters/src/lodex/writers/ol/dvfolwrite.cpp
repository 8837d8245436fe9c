// dvfolwrite.cpp: the OL v6-v8 writer's entry points, set-up pass, header
// and sections (see dvfolwrite.h).
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "viz/viz_adapters/src/lodex/conversion/dvfoutfile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvffile.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfmodel.h"
#include "viz/viz_adapters/src/lodex/libdvf/dvfshape.h"
#include "viz/viz_adapters/src/lodex/writers/common/dwgzip.h"
#include "viz/viz_adapters/src/lodex/writers/ol/dvfolwriter.h"

namespace {

// Trace bits of the writer's monitor ("dvf").
constexpr uint32_t kTraceShape = 0x200;
constexpr uint32_t kTraceSections = 0x10000;

// Output flags of the conversion the options read.
constexpr uint32_t kOutputAnalytical = 0x20;
constexpr uint32_t kOutputAsciiOL = 0x800;
constexpr uint32_t kOutputMassProps = 0x40000;
// The conversion's second output word: geometry in double precision.
constexpr uint32_t kOutputDoublePrecision = 0x100;

// The directory entry that ends the header's list.
constexpr int32_t kLastSection = 0xffffff;
// Binary sections are compressed: bit 24 of their directory entry.
constexpr uint32_t kCompressedSection = 0x1000000u;
// The header record starts after the magic and the binary form marker.
constexpr size_t kHeaderOffset = 10;

// Ids 2, 3 and 4 share "ZEK-OL07", so the magic alone does not tell v7, v7a and v7b apart. Each
// magic has 8 characters, which with the two-character form marker of binary files gives
// kHeaderOffset.
const char* OL_Magic(int writerId) {
  return writerId == DVF_OL_V6 ? "ZEK-OL06" : writerId == DVF_OL_V8 ? "ZEK-OL08" : "ZEK-OL07";
}

// The section numbers the content flags announce, in ascending order.
std::vector<int> OL_Sections(uint32_t content) {
  std::vector<int> v{0};
  if (content & kOLContentRegions) v.push_back(1);
  if (content & kOLContentWireframes) v.push_back(2);
  // Sections 3 and 4 exclude each other, and single precision wins if both flags are set. Regions
  // with double geometry, for example, give 0, 1, 4.
  if (content & kOLContentGeometry) v.push_back(3);
  else if (content & kOLContentGeometryDouble) v.push_back(4);
  return v;
}

// Sections 3 and 4 both reach the default case, and dvfOLGeometryWrite is not given the number.
void OL_SectionContent(dvfOLWriter* w, int n) {
  switch (n) {
    case 0:
      dvfOLAppearancesWrite(w);
      dvfOLAttributesWrite(w);
      dvfOLFeaturesWrite(w);
      dvfOLSymbolsWrite(w);
      dvfOLMassPropertyWrite(w);
      dvfOLShapeTolerancesWrite(w);
      dvfOLBodiesWrite(w);
      break;
    case 1: dvfOLRegionsWrite(w); break;
    case 2: dvfOLWireframesWrite(w); break;
    default: dvfOLGeometryWrite(w); break;
  }
}

void OL_SectionWrite(dvfOLWriter* w, int n) {
  // The geometry section is the long one.
  if (n >= 3) dvconProgressTick();
  // The content goes to w->out between the begin and end calls, after the section number, so
  // OL_Write must have set up a fresh w->out beforehand.
  dpgMonitorPrint(dvfMonitorIndex, kTraceSections, "Writing section %d\n", n);
  dvfOLOut* o = &w->out;
  dvfOLBegin(o, OLK_SECTION);
  dvfOLInt(o, OLK_SECTION_NUMBER, n);
  dvfOLFieldsDone(o);
  OL_SectionContent(w, n);
  dvfOLEnd(o, OLK_SECTION);
}

// Builds the whole file in memory: set-up, a header with placeholder offsets, the sections, and
// for binary files the real header over the placeholder. On false, file holds an incomplete image
// that the caller must not save.
bool OL_Write(dvfOLWriter* w, std::string* file) {
  dvconProgressTick();
  // Both set-up passes come before OL_Sections, because the content flags decide the directory and
  // the header is laid out before any section is written.
  dvfOLMeshSetUp(w);
  dvfOLBrepSetUp(w);
  const std::vector<int> sections = OL_Sections(w->content);
  const int s = static_cast<int>(sections.size());
  const bool ascii = w->options.ascii;

  dpgMonitorPrint(dvfMonitorIndex, kTraceSections, "Writing header\n");
  dvfOLOut head;
  head.ascii = ascii;
  head.big = w->options.bigEndian;
  head.bytes = OL_Magic(w->writerId);
  head.bytes += ascii ? "A \n" : (w->options.bigEndian ? "BB" : "BL");
  dvfOLBegin(&head, OLK_HEADER);
  // The count includes the closing entry: sections 0, 1 and 3 make s 3 and the stored count 4.
  dvfOLInt(&head, OLK_SECTION_COUNT, s + 1);
  // The offsets start as -1 and in text files stay so, since only binary files get the rewritten
  // header.
  for (int n : sections) dvfOLPair(&head, OLK_SECTION, n, -1);
  dvfOLPair(&head, OLK_SECTION, ascii ? -1 : kLastSection, -1);
  // The binary header is laid out now and completed once the offsets are
  // known; its first length word stays 0 until then.
  if (!ascii) head.open.back().patched = true;
  dvfOLEnd(&head, OLK_HEADER);
  *file = std::move(head.bytes);

  std::vector<std::pair<uint32_t, int32_t>> directory;
  for (int n : sections) {
    // Each section starts with an empty output, so that it can be compressed by itself. The reset
    // also clears the form and byte order, which is why both are set again.
    w->out = dvfOLOut{};
    w->out.ascii = ascii;
    w->out.big = w->options.bigEndian;
    OL_SectionWrite(w, n);
    if (ascii) {
      *file += w->out.bytes;
      continue;
    }
    std::string packed;
    if (!dwGzip(w->out.bytes.data(), w->out.bytes.size(), &packed)) {
      // The error number follows the section, 11151 for section 0 up to 11154, which sections 3
      // and 4 share because of the min.
      dpgError(11151 + std::min(n, 3), 1, "Failed to start writing ol section\n");
      return false;
    }
    // The offset is taken before the packed bytes are appended, so it points at the start of this
    // section. Section 3 gets the descriptor 0x1000003.
    directory.push_back({kCompressedSection + static_cast<uint32_t>(n), static_cast<int32_t>(file->size())});
    *file += packed;
  }
  if (ascii) return true;

  dpgMonitorPrint(dvfMonitorIndex, kTraceSections, "Rewriting header\n");
  dvconProgressTick();
  dvfOLOut patch;
  // The byte order must match that of the header and sections already written.
  patch.big = w->options.bigEndian;
  dvfOLRawInt(&patch, OLK_HEADER);
  // The length counts what follows this word: 4 bytes for the count and 8 for each of the s + 1
  // entries. With s = 3 that is 4 + 32 = 36.
  dvfOLRawInt(&patch, 8 * s + 12);
  dvfOLRawInt(&patch, s + 1);
  for (const auto& [descriptor, offset] : directory) {
    dvfOLRawInt(&patch, static_cast<int32_t>(descriptor));
    dvfOLRawInt(&patch, offset);
  }
  dvfOLRawInt(&patch, kLastSection);
  // The closing entry holds the file size, which is where the last section ends.
  dvfOLRawInt(&patch, static_cast<int32_t>(file->size()));
  // As many bytes are replaced as are put in, so the file keeps its size and the offsets just
  // stored stay valid. With s = 3 the patch is 44 bytes: kind, length and the 36 above.
  file->replace(kHeaderOffset, patch.bytes.size(), patch.bytes);
  return true;
}

}  // namespace

// These three return plain pointers in oldest-first order; the records themselves are not copied.
std::vector<dvfBody*> dvfOLBodies(const dvfShape* shape) { return dvfOLOldest(shape->bodies); }
std::vector<dglRegion*> dvfOLRegions(const dvfBody* body) { return dvfOLOldest(body->regions); }
std::vector<dglShell*> dvfOLShells(const dglRegion* region) { return dvfOLOldest(region->shells); }

int dvfOLWriterIdFromVersion(int v) {
  if (v >= 600 && v <= 620) return DVF_OL_V6;
  if (v >= 621 && v <= 699) return DVF_OL_V7;
  if (v >= 700 && v <= 799) return DVF_OL_V7A;
  if (v >= 800 && v <= 999) return DVF_OL_V7B;
  if (v >= 1000 && v != 2000) return DVF_OL_V8;
  // Reached by values below 600, negative ones included, and by 2000. As 0 is no writer id,
  // dvfOLShapeBytes refuses it.
  return 0;
}

// bigEndian is not set here and keeps its default, so binary files written with these options are
// little-endian.
dvfOLOptions dvfOLOptionsFromRecipe(const dvfFile* conversion, dregNode* recipe) {
  dvfOLOptions o;
  const uint32_t flags = conversion ? conversion->outputFlags : 0;
  o.ascii = (flags & kOutputAsciiOL) != 0;
  o.analytical = (flags & kOutputAnalytical) != 0;
  o.massProperties = (flags & kOutputMassProps) != 0;
  // Either source is enough to turn double precision on, and the recipe cannot turn off what the
  // flag asks for. Only the recipe value 1 counts.
  o.doublePrecision = (conversion && (conversion->outputFlags2 & kOutputDoublePrecision)) ||
                      drcpNodeGetInt(recipe, "outputDoublePrecision", 0) == 1;
  o.compactSize = drcpNodeGetInt(recipe, "compactOLSize", 0);
  o.skipSecondary = drcpNodeGetInt(recipe, "skipSecondaryRep", 0);
  return o;
}

bool dvfOLShapeBytes(const dvfFile* conversion, dvfAssembly* node, int writerId, const dvfOLOptions& options,
                     std::string* out) {
  // The range test relies on the writer ids being consecutive, 1 to 5. An id outside it gives the
  // same error as a missing shape.
  if (!node || !node->shape || writerId < DVF_OL_V6 || writerId > DVF_OL_V8) {
    dpgError(11205, 1, "No shape to write\n");
    return false;
  }
  // Version 8 files are UTF-8, and the choice stays for what is written
  // after.
  if (writerId == DVF_OL_V8) dpgSetOutputCharSet(DPG_CS_UTF8);
  dvfOLWriter w{};
  w.conversion = conversion;
  w.node = node;
  w.shape = node->shape;
  w.octree = node->shape->octree;
  w.writerId = writerId;
  w.options = options;
  w.wide = options.doublePrecision;
  w.content = kOLContentShape;
  dpgMonitorPrint(dvfMonitorIndex, kTraceSections, "Writing OL id %d file -> [%s]\n", writerId,
                  node->shapeName ? node->shapeName : "");
  const bool ok = OL_Write(&w, out);
  // Runs after a failed write too, since the set-up has changed the shape by then and later
  // writers must find its loops as they were.
  dvfOLBrepRestore(&w);
  dpgMonitorPrint(dvfMonitorIndex, kTraceSections, "Writing complete\n");
  return ok;
}

int dvfOLShapeWrite(const dvfFile* conversion, dvfAssembly* node, const char* path, int writerId,
                    const dvfOLOptions& options) {
  dpgMonitorPrint(dvfMonitorIndex, kTraceShape, "Writing Shape for Assembly [%s] to OL v6 file [%s]\n",
                  node && node->name ? node->name : "", path ? path : "");
  std::string bytes;
  // The bytes are complete before the path is looked at, so a failure here leaves the disk
  // untouched.
  if (!dvfOLShapeBytes(conversion, node, writerId, options, &bytes)) return -1;
  if (!path) return dpgError(11144, 1, "Failed to open output file [%s]\n", "");
  // Any nonzero result of the save becomes -1.
  return dvfOutputSave(conversion, path, bytes.data(), bytes.size()) == 0 ? 0 : -1;
}

int dvfOLShapeWriteV6(const dvfFile* c, dvfAssembly* n, const char* p, const dvfOLOptions& o) {
  return dvfOLShapeWrite(c, n, p, DVF_OL_V6, o);
}
int dvfOLShapeWriteV7(const dvfFile* c, dvfAssembly* n, const char* p, const dvfOLOptions& o) {
  return dvfOLShapeWrite(c, n, p, DVF_OL_V7, o);
}
int dvfOLShapeWriteV7a(const dvfFile* c, dvfAssembly* n, const char* p, const dvfOLOptions& o) {
  return dvfOLShapeWrite(c, n, p, DVF_OL_V7A, o);
}
int dvfOLShapeWriteV7b(const dvfFile* c, dvfAssembly* n, const char* p, const dvfOLOptions& o) {
  return dvfOLShapeWrite(c, n, p, DVF_OL_V7B, o);
}
int dvfOLShapeWriteV8(const dvfFile* c, dvfAssembly* n, const char* p, const dvfOLOptions& o) {
  return dvfOLShapeWrite(c, n, p, DVF_OL_V8, o);
}
