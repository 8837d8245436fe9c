// xcfreader.h: applying a WebCGM XML companion file to an open document.
//
// A companion file binds to the document's application structures by id
// ("bindById", "grobject", "layer", "para", "subpara") or by name
// ("bindByName") and sets their DOM attributes through the setters of the
// DOM (domnodes.h), adds links ("linkuri" children), sets document-wide
// settings on the root ("webcgm"), and may carry elements of other
// vocabularies. Those (and the elements of the authoring product's own
// namespaces: animation sequences, replacement texts) are kept as generic
// element nodes: a group (a layer directly under "webcgm") whose
// information has the element's local name as type, its namespace and
// prefix, the id "AUTOID_<object id>" and the element's attributes; text
// inside them becomes "#text" information nodes. New nodes go in front of
// their parent's children, so DOM order is document order; the companion
// metadata conversion turns the authoring elements into animations and
// texts later.
//
// The file is outside input. It is read whole under an import budget and
// parsed with libxml2's SAX2 interface with the network off; no DTD is
// loaded, no external entity resolved and no entity expanded: a reference
// to any entity other than the five predefined ones refuses the file, and
// so does nesting deeper than the document's walks are built for. What a
// file applied before its reading stopped (a binding element without
// "apsid", a refused value) stays applied; the stop is logged.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/document/records/grobject.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// The namespaces a companion file's elements are read in.
constexpr char16_t kXcfWebCgmNamespace[] = u"http://www.cgmopen.org/schema/webcgm/";
constexpr char16_t kXcfXmlNamespace[] = u"http://www.w3.org/XML/1998/namespace";
// The authoring product's two vocabularies, the former maker's and the
// maker's: either selects the authoring elements.
constexpr char16_t kXcfAuthoringNamespaceOld[] = u"http://www.korvath-software.com/qordraw/7.0/";
constexpr char16_t kXcfAuthoringNamespace[] = u"http://www.korvath.com/qordraw/7.0/";

// True for either authoring namespace (compared exactly).
bool IsAuthoringNamespace(const char16_t* uri);

// XcfElement: what an element is, from its namespace and local name.
enum XcfElement : int32_t {
  kXcfIgnored = -1,
  kXcfForeign = 1,  // any element of another namespace: kept as a node
  kXcfBindById = 2,
  kXcfBindByName = 3,
  kXcfGrobject = 4,
  kXcfAniSequence = 5,
  kXcfAniStep = 6,
  kXcfAniRotate = 7,
  kXcfAniScale = 8,
  kXcfAniTranslate = 9,
  kXcfAniShear = 10,
  kXcfAniVisibility = 11,  // also "aniInteractivity"
  kXcfAniColor = 12,
  kXcfAniStrokeWidth = 13,
  kXcfAniFontSize = 14,
  kXcfAniRasterIntensity = 15,
  kXcfTextContent = 16,
  kXcfBr = 17,
  kXcfLayer = 18,
  kXcfLinkUri = 19,
  kXcfPara = 20,
  kXcfSubpara = 21,
  kXcfWebCgm = 22,
};
// The code of an element; a null or empty namespace counts as WebCGM.
int32_t XcfElementCode(const char16_t* nameSpace, const char16_t* localName);

// Applies the companion file at path (UTF-16, handed to the OS as UTF-8)
// to the document. Appends to changedIds the id of every
// object whose information or style changed, once per change, in order of
// change, and returns their number; 0 when the file does not exist; -1
// when the reader cannot be set up or the file is refused (not
// well-formed, an entity other than the predefined ones, too deep, over
// the budget). readerStatus (may be null) receives why reading stopped
// early: 0, kErrOpenAccess (-13) a binding element without "apsid" or a
// "linkuri" without "uri", kErrRefused (-70) an empty or refused value,
// kErrMemory (-50) something that could not be stored.
int32_t ApplyCompanionFile(DocumentRecord* doc, const char16_t* path, std::vector<std::u16string>* changedIds,
                           int* readerStatus = nullptr);

// The setter of WebCGM style properties ("text-size", "fill-color",
// "intensity", "stroke-color", "stroke-weight", "text-color", "text-font",
// "raster-intensity", and for the root "background-color") that the style
// module installs: 0 when set, else the refusal that stops the reading.
// The default keeps no style and answers 0, so files that carry style
// properties apply their other settings.
using XcfStyleProc = int (*)(GrObjectHandle obj, const char16_t* property, const char16_t* value);
void XCF_SetStyleProc(XcfStyleProc proc);
