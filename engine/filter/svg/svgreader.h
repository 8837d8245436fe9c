// svgreader.h: SVG drawings read into documents.
//
// The reader takes SVG (the Tiny profile's elements, SMIL animation and the
// system's own extension attributes) from the XML library's SAX2 callbacks
// and builds graphic objects, layers, named colours and object information
// in an open document. It keeps its own stack of open elements; each
// element kind has a start handler and, where it makes an object, an end
// handler (svginternal.h). No document tree is built.
//
// The file is outside input, so the XML library runs with the network off,
// no external entity or DTD ever loaded, internal entities expanded only
// within the library's amplification limits and nesting bounded by the
// library and by the import's budget (importlimits.h): the file is read
// into memory under the import's expansion budget first, every object and
// point is charged before it is made, and progress is reported per element.
//
// Messages go to the import log (importlog.h) as "Error!" or "Warning!"
// lines with the line number and the element's name.
//
// Everything here runs on the engine's UI thread, one import at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/geometry/matrix.h"

// The namespace of the system's own extension attributes ("apsattr",
// "apstype", "sequenceLink", "import" and the extension forms of "from"
// and "to"): one fixed value for the whole system.
constexpr char kSvgExtensionNamespace[] = "http://www.qorview.org/svgfilter/1.0";
constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";
constexpr char kXLinkNamespace[] = "http://www.w3.org/1999/xlink";
constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// The file-format code of SVG in the open dispatch's list.
constexpr int16_t kSvgFileFormatCode = 4;

// Whether the file is SVG: its first element is named exactly "svg" (no
// prefix) and is either in the SVG namespace or in none. A file that is not
// well-formed before its first element, or has none, is not SVG. *code
// (may be null) becomes 4 on success. The file is read from its path.
bool SVG_IsSvgFile(const FileRecord* file, int16_t* code);

// Reads the SVG file into the document (which normally holds the default
// layers of a new document). Statuses: 0; kErrRefused for a null document
// or file; kErrMemory when the reader's state or the root element's group
// cannot be made, or when the measuring of the document that ends the
// import could not store a box (the objects read stay in the document);
// kErrBadFile
// when the document is not well-formed XML (the objects whose end tags were
// read stay in the document); the import budget's status when a limit was
// met. The statuses of single elements do not reach the caller: a failing
// element is dropped with a line in the import log. The document is marked
// imported in every case; when the root svg element was read, its page
// (window preferences' extents) becomes the root element's viewport in mm.
int SVG_ImportFile(DocumentRecord* doc, const FileRecord* file);

// The same, from bytes in memory; `path` (may be null) names the file for
// the log and for resolving relative image references.
int SVG_ImportMemory(DocumentRecord* doc, const uint8_t* data, int64_t size, const char16_t* path);

// ---- animation ---------------------------------------------------------------------

// The animation subsystem sits above this reader; it registers how SMIL
// elements (animate, set, animateColor, animateTransform) become animation
// sequences. Without hooks the animation elements are read and dropped.
struct SvgSmilAttribute {
  std::string_view name;   // local name
  std::string_view value;
  bool extension;          // in the extension namespace
};
enum SvgSmilKind : int32_t { kSvgSmilAnimate, kSvgSmilSet, kSvgSmilAnimateColor, kSvgSmilAnimateTransform };
// What the reader knows of the animated element.
struct SvgSmilContext {
  int32_t kind;           // SvgSmilKind
  int32_t parentCode;     // the animated element's element code
  bool parentRendered;
  Matrix3 parentMatrix;   // its element matrix x the viewport matrix
  double dpi;
  double flipHeight;      // H, mm
  // An SVG colour into 0-255 channels; false when it is none.
  bool (*parsePaint)(std::string_view text, uint16_t rgb[3]);
};
struct SvgAnimationHooks {
  // Reads one element into the animated element's timing list (*timing,
  // made on first use): 0 when read or skipped, kErrRefused when the
  // element is to fail with a message.
  int (*read)(const SvgSmilContext* context, const SvgSmilAttribute* attributes, size_t count,
              void** timing);
  // The list's sequences onto the object (which has information); the
  // list is freed and *timing cleared.
  int (*build)(GrObjectHandle object, void** timing);
  // Converts the object's atoms once it is placed.
  void (*place)(GrObjectHandle object, double flipHeight, double viewportScale);
  // Drops from a group's descendants the animations the group runs itself.
  void (*removeGroupDuplicates)(GrObjectHandle group);
  // Frees a list that was never built.
  void (*dispose)(void** timing);
};
// Installs the hooks (copied; null removes them).
void SVG_SetAnimationHooks(const SvgAnimationHooks* hooks);
