// svgframe.cpp: the reader's frame: detection, the import entry, the SAX2
// callbacks, element dispatch, the element stack with its error state, the
// messages, and how the finished objects reach the document's layers.
#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/qorassert.h"
#include "engine/document/model/grbounds.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/grhooks.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/import/importlog.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/objinfo.h"
#include "engine/filter/svg/svginternal.h"
#include "engine/filter/svg/svgreader.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/resource/osresource.h"
#include "qor_common/strings/oscharset.h"

namespace {

struct NameCode {
  const char* name;
  int32_t code;
};
const NameCode kElementCodes[] = {
    {"a", kSvgA},
    {"animate", kSvgAnimate},
    {"animateColor", kSvgAnimateColor},
    {"animateMotion", kSvgAnimateMotion},
    {"animateTransform", kSvgAnimateTransform},
    {"circle", kSvgCircle},
    {"defs", kSvgDefs},
    {"desc", kSvgDesc},
    {"ellipse", kSvgEllipse},
    {"font-face", kSvgFontFace},
    {"font-face-name", kSvgFontFaceName},
    {"font-face-src", kSvgFontFaceSrc},
    {"foreignObject", kSvgForeignObject},
    {"g", kSvgG},
    {"glyph", kSvgGlyph},
    {"hkern", kSvgHkern},
    {"image", kSvgImage},
    {"line", kSvgLine},
    {"metadata", kSvgMetadata},
    {"missing-glyph", kSvgMissingGlyph},
    {"mpath", kSvgMpath},
    {"path", kSvgPath},
    {"polygon", kSvgPolygon},
    {"polyline", kSvgPolyline},
    {"rect", kSvgRect},
    {"solidColor", kSvgSolidColor},
    {"set", kSvgSet},
    {"svg", kSvgSvg},
    {"switch", kSvgSwitch},
    {"text", kSvgText},
    {"title", kSvgTitle},
    {"tspan", kSvgTspan},
    {"use", kSvgUse},
};

// The code of a tag: 2 for another namespace, else by its local name.
int32_t TagCode(const char* localName, const char* uri) {
  if (uri && std::strcmp(uri, kSvgNamespace) != 0) return kSvgForeign;
  return SVG_ElementCode(localName);
}

// Bytes fed to the parser at a time; progress is reported between chunks.
constexpr int kChunkBytes = 64 * 1024;

// No external entity or DTD is ever loaded, whatever the file declares.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

class ExternalLoaderScope {
 public:
  ExternalLoaderScope() : saved_(xmlGetExternalEntityLoader()) {
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  }
  ~ExternalLoaderScope() { xmlSetExternalEntityLoader(saved_); }
  ExternalLoaderScope(const ExternalLoaderScope&) = delete;
  ExternalLoaderScope& operator=(const ExternalLoaderScope&) = delete;

 private:
  xmlExternalEntityLoader saved_;
};

SvgImportContext* Ctx(void* userData) {
  auto* parser = static_cast<xmlParserCtxtPtr>(userData);
  return static_cast<SvgImportContext*>(parser->_private);
}

void Stop(SvgImportContext* ctx) {
  if (ctx->parser) xmlStopParser(ctx->parser);
}

// ---- start and end tags --------------------------------------------------------------

void PushIgnored(SvgImportContext* ctx, int32_t code) {
  if (SVG_PushElement(ctx, nullptr, code, nullptr, 0, nullptr) != 0) ctx->status = kErrMemory;
}

SvgAnimationHooks gAnimation{};
bool gHaveAnimation = false;

// A colour of an animation value in 0-255 channels.
bool PaintToRgb(std::string_view text, uint16_t rgb[3]) {
  SvgPaint paint{};
  if (SVG_ParseColor(text, &paint) != 0 || paint.type != kPaintColor) return false;
  for (int k = 0; k < 3; ++k) rgb[k] = uint16_t(std::lround(paint.color.values[k] * 255));
  return true;
}

int DispatchStart(SvgImportContext* ctx, int32_t code, const char* localName, const char* prefix,
                  const std::vector<SvgAttr>& attrs) {
  switch (code) {
    case kSvgA: return SVG_StartLink(ctx, attrs);
    case kSvgAnimate: return SVG_StartAnimation(ctx, kSvgSmilAnimate, attrs);
    case kSvgSet: return SVG_StartAnimation(ctx, kSvgSmilSet, attrs);
    case kSvgAnimateColor: return SVG_StartAnimation(ctx, kSvgSmilAnimateColor, attrs);
    case kSvgAnimateTransform: return SVG_StartAnimation(ctx, kSvgSmilAnimateTransform, attrs);
    case kSvgCircle: case kSvgEllipse: case kSvgLine: case kSvgPath: case kSvgPolygon:
    case kSvgPolyline: case kSvgRect:
      return SVG_StartShape(ctx, code, attrs);
    case kSvgDefs: return SVG_StartDefs(ctx);
    case kSvgG: case kSvgSwitch: return SVG_StartGroup(ctx, code, attrs);
    case kSvgSolidColor: return SVG_StartSolidColor(ctx, attrs);
    case kSvgImage: return SVG_StartImage(ctx, attrs);
    case kSvgSvg: return SVG_StartSvg(ctx, localName, prefix, attrs);
    case kSvgText: return SVG_StartText(ctx, attrs);
    case kSvgTspan: return SVG_StartTspan(ctx, attrs);
    case kSvgUse: return SVG_StartUse(ctx, attrs);
    case kSvgForeign: case kSvgDesc: case kSvgForeignObject: case kSvgMetadata: case kSvgTitle:
      return SVG_PushElement(ctx, nullptr, kSvgUnknown, nullptr, 0, nullptr);
    default:
      SVG_Report(ctx, localName, prefix, "is not supported, element ignored.", false);
      return SVG_PushElement(ctx, nullptr, kSvgUnknown, nullptr, 0, nullptr);
  }
}

int DispatchEnd(SvgImportContext* ctx, int32_t code, const char* localName) {
  switch (code) {
    case kSvgA: return SVG_EndLink(ctx);
    case kSvgCircle: case kSvgEllipse: case kSvgLine: case kSvgPath: case kSvgPolygon:
    case kSvgPolyline: case kSvgRect:
      return SVG_EndShape(ctx, code, localName);
    case kSvgDefs:
      if (ctx->defsDepth > 0) --ctx->defsDepth;
      return 0;
    case kSvgG: case kSvgSwitch: return SVG_EndGroup(ctx, code);
    case kSvgImage: return SVG_EndImage(ctx);
    case kSvgText: return SVG_EndText(ctx);
    case kSvgTspan: return SVG_EndTspan(ctx);
    case kSvgUse: return SVG_EndUse(ctx);
    default: return 0;
  }
}

void StartElement(void* userData, const xmlChar* localName, const xmlChar* prefix,
                  const xmlChar* uri, int, const xmlChar**, int attrCount, int,
                  const xmlChar** attributes) {
  SvgImportContext* ctx = Ctx(userData);
  const char* name = reinterpret_cast<const char*>(localName);
  const char* pre = reinterpret_cast<const char*>(prefix);
  if (ctx->status != 0) {
    PushIgnored(ctx, kSvgErrorEntry);
    return;
  }
  // The budget: nesting is bounded for the walks over the document, and a
  // limit met elsewhere (objects, points) stops the parse here.
  if (int st = IMP_CheckNesting(int64_t(ctx->stack.size())); st != 0) {
    ctx->status = st;
    Stop(ctx);
    return;
  }
  if (IMP_Status() != 0) {
    ctx->status = IMP_Status();
    Stop(ctx);
    return;
  }
  ++ctx->elements;
  std::vector<SvgAttr> attrs;
  attrs.reserve(size_t(attrCount));
  for (int i = 0; i < attrCount; ++i) {
    const xmlChar** a = attributes + 5 * i;
    attrs.push_back({reinterpret_cast<const char*>(a[0]), reinterpret_cast<const char*>(a[1]),
                     reinterpret_cast<const char*>(a[2]),
                     std::string_view(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]))});
  }
  const size_t depth = ctx->stack.size();
  const int32_t code = TagCode(name, reinterpret_cast<const char*>(uri));
  const int status = DispatchStart(ctx, code, name, pre, attrs);
  // Every handler pushes exactly one entry, also when it fails.
  if (ctx->stack.size() == depth) {
    if (SVG_PushElement(ctx, nullptr, kSvgUnknown, nullptr, 0, nullptr) != 0) {
      ctx->status = kErrMemory;
      return;
    }
  }
  if (status != 0) {
    ctx->status = status;
    SVG_Report(ctx, name, pre, "syntax not supported, element ignored.", true);
    ctx->errorMarker = int32_t(ctx->stack.size()) - 1;
    // A root that found no memory for its group is no element dropped:
    // everything else is read into that group, so the rest of the file is
    // read in the error state (no marker) and the import fails.
    if (code == kSvgSvg && !ctx->root && status == kErrMemory) ctx->errorMarker = -1;
    // A limit of the import is no element's fault: the import ends.
    if (IMP_Status() != 0) {
      ctx->errorMarker = -1;
      Stop(ctx);
    }
  }
}

void EndElement(void* userData, const xmlChar* localName, const xmlChar* prefix,
                const xmlChar* uri) {
  SvgImportContext* ctx = Ctx(userData);
  if (ctx->stack.size() <= 1) return;  // the sentinel stays until the end
  if (ctx->status != 0) {
    if (ctx->errorMarker == int32_t(ctx->stack.size()) - 1) {
      ctx->errorMarker = -1;
      ctx->status = 0;
    }
    SVG_PopElement(ctx);
    return;
  }
  const char* name = reinterpret_cast<const char*>(localName);
  const int32_t code = TagCode(name, reinterpret_cast<const char*>(uri));
  // The object the element makes lands at the front of its parent's list;
  // it remembers the coordinate system of the elements around it. The
  // children an a element hands to its parent keep what they had.
  const size_t parentAt = ctx->stack.size() - 2;
  Handle parentObject = ctx->stack[parentAt].object;
  const GrObjectHandle firstBefore = parentObject ? OBJ_FirstChild(parentObject) : nullptr;
  const int status = DispatchEnd(ctx, code, name);
  if (parentObject && code != kSvgA) {
    const GrObjectHandle made = OBJ_FirstChild(parentObject);
    if (made && made != firstBefore) ctx->ancestors[made] = ctx->stack[parentAt].matrix;
  }
  SVG_PopElement(ctx);
  if (!ctx->stack.empty() && ctx->stack.back().code == kSvgSwitch && ctx->stack.back().render == 1)
    SVG_SwitchChildEnded(ctx);
  if (status != 0) {
    SVG_Report(ctx, name, reinterpret_cast<const char*>(prefix),
               "syntax not supported, element ignored.", true);
    if (IMP_Status() != 0) {
      ctx->status = IMP_Status();
      Stop(ctx);
    }
  }
}

void Characters(void* userData, const xmlChar* text, int length) {
  SvgImportContext* ctx = Ctx(userData);
  if (ctx->status != 0 || ctx->stack.empty()) return;
  const SvgStackEntry& top = ctx->stack.back();
  if (top.render != 1 || !top.object || (top.code != kSvgText && top.code != kSvgTspan)) return;
  // Text the file expands (entities) is charged like any other bytes made.
  if (IMP_ChargeExpanded(length) != 0) {
    ctx->status = IMP_Status();
    Stop(ctx);
    return;
  }
  try {
    ctx->chars.append(reinterpret_cast<const char*>(text), size_t(length));
  } catch (const std::bad_alloc&) {
    ctx->status = kErrMemory;  // no marker: the rest of the file is read in the error state
  }
}

void StructuredError(void* userData, xmlErrorPtr error) {
  // The library hands the parser context (its user data is itself).
  auto* parser = static_cast<xmlParserCtxtPtr>(userData);
  SvgImportContext* ctx = parser ? static_cast<SvgImportContext*>(parser->_private) : nullptr;
  if (!ctx || !error || error->level < XML_ERR_ERROR) return;
  std::string msg = error->message ? error->message : "XML error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  SVG_Report(ctx, nullptr, nullptr, msg.c_str(), true);
}

// ---- end of the document ----------------------------------------------------------

// Finishes the g, a and use elements still open after a parse that stopped
// inside a failed element's subtree; every other entry is only dropped.
void UnwindElements(SvgImportContext* ctx, bool finish) {
  ctx->status = 0;
  while (ctx->stack.size() > 1) {
    const int32_t code = ctx->stack.back().code;
    if (finish && ctx->stack.back().render == 1) {
      if (code == kSvgG) SVG_EndGroup(ctx, code);
      else if (code == kSvgA) SVG_EndLink(ctx);
      else if (code == kSvgUse) SVG_EndUse(ctx);
    }
    SVG_PopElement(ctx);
  }
}

void AppendLayer(GrObjectHandle* chain, int32_t resource, int32_t kind, bool printable) {
  char16_t name[kStringResourceChars] = {};
  OS_LoadStringResource(name, resource);
  GrObjectHandle layer = NewLayer(nullptr, name);
  if (!layer) return;
  auto* l = OBJ_Rec<GrLayerObject>(layer);
  l->kind = kind;
  l->printable = l->exportable = printable ? 1 : 0;
  RecomputeObjectBounds(layer);
  AppendObjects(chain, layer, nullptr, false);
}

bool HasLayerNamed(GrObjectHandle chain, int32_t resource) {
  char16_t name[kStringResourceChars] = {};
  OS_LoadStringResource(name, resource);
  return FindLayerByName(chain, name) != nullptr;
}

// The root's animations when the file's groups are layers: the layers
// are drawn (and hit) as containers whose own state is not applied, so
// each layer's members go into one group that carries the animations,
// built on the first such group and copied to the others. Every group is
// placed as a group is (transform centres through the viewport). A group
// that cannot be made leaves its layer as it was, without the animations.
void AnimateLayerContents(SvgImportContext* ctx, GrObjectHandle firstLayer) {
  if (!gAnimation.build) return;
  std::vector<GrObjectHandle> groups;
  for (GrObjectHandle layer = firstLayer; layer; layer = OBJ_Header(layer)->next) {
    GrObjectHandle members = OBJ_FirstChild(layer);
    if (!members) continue;
    GrObjectHandle group = NewGroupObject();
    if (!group) continue;
    if (SVG_EnsureInfo(group) != 0 || AddChildren(group, members, true) != 0) {
      DeleteObject(&group, nullptr, false);
      continue;
    }
    // The layer had members, so its list has room: giving it the group
    // in their place needs no memory.
    (void)OBJ_SetFirstChild(layer, nullptr);
    [[maybe_unused]] const int linked = AddChildren(layer, group, true);
    QOR_ASSERT(linked == 0);
    RecomputeObjectBounds(group);
    groups.push_back(group);
  }
  if (groups.empty() || gAnimation.build(groups[0], &ctx->rootTiming) != 0) return;
  for (size_t i = 1; i < groups.size(); ++i)
    if (OBJ_GetHooks()->copySequences(groups[0], groups[i]) != 0) break;
  MTX_SetCurrent3(&ctx->viewport);
  for (GrObjectHandle group : groups) (void)SVG_PlaceObject(ctx, group);
}

// Puts what was read into the document and measures it: 0, or kErrMemory
// when the measuring could not store a box (UpdateDocBounds), which would
// leave the document framed by stale boxes.
int EndDocument(SvgImportContext* ctx) {
  // Open elements are dropped; after a failed element's subtree stopped the
  // parse, the open groups, links and uses keep what they have.
  if (ctx->status != 0 || ctx->stack.size() > 1) UnwindElements(ctx, ctx->status != 0);
  SVG_ResolvePendingUses(ctx);
  EngineStateFlags &= ~kEngBoundsSuspended;
  if (!ctx->stack.empty()) SVG_PopElement(ctx);
  if (!ctx->root) return kNoErr;
  DocumentRecord* doc = ctx->doc;
  ObjectDocState* state = OBJ_DocState(doc);
  if (GrObjectHandle defs = FindLayerByName(state->drawing, u"SVG-Defs"))
    DeleteObject(&defs, &state->drawing, false);
  GrObjectHandle first = OBJ_FirstChild(ctx->root);
  if (ctx->rootTiming && first && OBJ_Type(first) != GROBJ_LAYER) {
    // The root's animations run the whole drawing: one group holds it and
    // carries them.
    GrObjectHandle all = NewGroupObject();
    if (all && gAnimation.build && SVG_EnsureInfo(all) == 0 && gAnimation.build(all, &ctx->rootTiming) == 0) {
      (void)OBJ_SetFirstChild(ctx->root, nullptr);
      AddChildren(all, first, true);
      RecomputeObjectBounds(all);
      // Placed as a group is: its transform animations' centres through
      // the viewport, its own geometry left as its children have it.
      MTX_SetCurrent3(&ctx->viewport);
      SVG_PlaceObject(ctx, all);
      AddChildren(ctx->root, all, true);
      first = all;
    } else if (all) {
      DeleteObject(&all, nullptr, false);
    }
  }
  if (ctx->rootTiming && first && OBJ_Type(first) == GROBJ_LAYER) AnimateLayerContents(ctx, first);
  if (ctx->rootTiming && gAnimation.dispose) gAnimation.dispose(&ctx->rootTiming);
  if (first && OBJ_Type(first) == GROBJ_LAYER) {
    // The file's groups were layers: they replace the document's layers.
    GrObjectHandle chain = first;
    (void)OBJ_SetFirstChild(ctx->root, nullptr);
    SetObjectsParent(chain, nullptr);
    AppendLayer(&chain, 2541, kLayerBackground, false);
    if (!HasLayerNamed(chain, 2540)) AppendLayer(&chain, 2540, kLayerStandard, true);
    GrObjectHandle previous = state->drawing;
    state->drawing = chain;
    if (state->root) (void)OBJ_SetFirstChild(state->root, chain);
    SetActiveLayer(doc, chain);
    for (GrObjectHandle l = chain; l; l = OBJ_Header(l)->next)
      if (l != chain) OBJ_Rec<GrLayerObject>(l)->active = 0;
    OBJ_Rec<GrLayerObject>(chain)->active = 1;
    if (previous) DeleteObjectList(&previous, false, false, false);
  } else if (state->drawing) {
    GrObjectHandle layer = GetActiveLayer(doc);
    if (!layer) layer = state->drawing;
    if (first) {
      (void)OBJ_SetFirstChild(ctx->root, nullptr);
      AddChildren(layer, first, true);
    }
    if (Handle info = OBJ_Info(ctx->root)) {
      Handle copy = nullptr;
      if (DuplicateObjectInfo(info, &copy) == 0) {
        DisposeObjectInfo(OBJ_Info(layer));
        OBJ_SetInfo(layer, nullptr);
        if (OBJ_SetInfo(layer, copy) != 0) DisposeObjectInfo(copy);
      }
    }
  }
  const int measured = UpdateDocBounds(doc, &doc->tables, 0);
  // The page is the root element's viewport.
  doc->prefs.window.extentX = float(ctx->viewportW);
  doc->prefs.window.extentY = float(ctx->viewportH);
  return measured;
}

void FreeContext(SvgImportContext* ctx) {
  while (!ctx->stack.empty()) SVG_PopElement(ctx);
  if (ctx->rootTiming && gAnimation.dispose) gAnimation.dispose(&ctx->rootTiming);
  if (ctx->root) DeleteObject(&ctx->root, nullptr, false);
}

int Parse(SvgImportContext* ctx, const uint8_t* data, int64_t size) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof(sax));
  xmlSAXVersion(&sax, 2);
  // The library's own handlers keep the internal subset's entity
  // declarations; nothing external is ever read.
  sax.externalSubset = nullptr;
  sax.resolveEntity = nullptr;
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = Characters;
  sax.ignorableWhitespace = Characters;
  sax.cdataBlock = nullptr;
  sax.comment = nullptr;
  sax.processingInstruction = nullptr;
  sax.warning = nullptr;
  sax.error = nullptr;
  sax.fatalError = nullptr;
  sax.serror = StructuredError;
  sax.endDocument = nullptr;
  ExternalLoaderScope noExternal;
  std::string name = ctx->path.empty() ? std::string("memory.svg") : OS_PathToUtf8(ctx->path.c_str());
  xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, name.c_str());
  if (!parser) return kErrMemory;
  parser->_private = ctx;
  xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOENT);
  ctx->parser = parser;
  int result = 0;
  int64_t done = 0;
  while (done < size) {
    const int n = int(std::min<int64_t>(kChunkBytes, size - done));
    result = xmlParseChunk(parser, reinterpret_cast<const char*>(data + done), n, 0);
    done += n;
    if (result != 0 || parser->disableSAX || IMP_Progress(done, size) != 0) break;
  }
  if (result == 0 && !parser->disableSAX) result = xmlParseChunk(parser, nullptr, 0, 1);
  const bool wellFormed = parser->wellFormed && result == 0;
  if (parser->myDoc) xmlFreeDoc(parser->myDoc);
  parser->myDoc = nullptr;
  ctx->parser = nullptr;
  xmlFreeParserCtxt(parser);
  return wellFormed ? 0 : kErrBadFile;
}

}  // namespace

// ---- shared operations -----------------------------------------------------------------

int32_t SVG_ElementCode(const char* localName) {
  if (!localName) return kSvgUnknown;
  for (const NameCode& e : kElementCodes)
    if (std::strcmp(e.name, localName) == 0) return e.code;
  return kSvgUnknown;
}

void SVG_Report(SvgImportContext* ctx, const char* localName, const char* prefix, const char* msg,
                bool error) {
  std::string line = error ? "Error!" : "Warning!";
  if (ctx && ctx->parser) line += " line " + std::to_string(xmlSAX2GetLineNumber(ctx->parser));
  line += ": ";
  if (localName) {
    line += "<";
    if (prefix && *prefix) line += std::string(prefix) + ":";
    line += localName;
    line += "> ";
  }
  line += msg;
  // The log keeps 254 characters of a line.
  LogImportText(line.c_str(), 0);
}

int SVG_PushElement(SvgImportContext* ctx, Handle object, int32_t code, const Matrix3* matrix,
                    int16_t render, std::unique_ptr<SvgStyle> style) {
  try {
    SvgStackEntry e;
    e.object = object;
    e.code = code;
    e.render = render;
    e.hasMatrix = matrix != nullptr;
    if (matrix) e.matrix = *matrix;
    e.style = std::move(style);
    ctx->stack.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    if (object && SVG_IsRecord(ctx, object)) SVG_FreeElementRecord(object);
    return kErrMemory;
  }
  return 0;
}

void SVG_PopElement(SvgImportContext* ctx) {
  if (ctx->stack.empty()) return;
  SvgStackEntry& e = ctx->stack.back();
  if (e.object && SVG_IsRecord(ctx, e.object)) SVG_FreeElementRecord(e.object);
  if (e.code == kSvgSwitch && e.render == 1) SVG_SwitchClose(ctx);
  ctx->stack.pop_back();
}

SvgStackEntry* SVG_TopElement(SvgImportContext* ctx) {
  return ctx->stack.empty() ? nullptr : &ctx->stack.back();
}

SvgStackEntry* SVG_DrawnTop(SvgImportContext* ctx, int32_t code) {
  SvgStackEntry* top = SVG_TopElement(ctx);
  return top && top->code == code && top->render == 1 && top->object ? top : nullptr;
}

bool SVG_IsRendered(SvgImportContext* ctx) {
  const SvgStackEntry* p = SVG_TopElement(ctx);
  if (!p || p->render == 0) return false;
  if (p->render == 1 && p->code == kSvgSwitch && ctx->switchDepth <= 16 &&
      (ctx->switchState & 3) == 3)
    return false;
  return true;
}

void SVG_SwitchOpen(SvgImportContext* ctx) {
  // Levels past the 16 the word holds are counted but not tracked: such a
  // switch draws all its children.
  if (ctx->switchDepth < 16) ctx->switchState = (ctx->switchState << 2) | 1;
  ++ctx->switchDepth;
}

void SVG_SwitchClose(SvgImportContext* ctx) {
  if (ctx->switchDepth <= 0) return;
  --ctx->switchDepth;
  if (ctx->switchDepth < 16) ctx->switchState >>= 2;
}

void SVG_SwitchChildTaken(SvgImportContext* ctx) {
  const SvgStackEntry* p = SVG_TopElement(ctx);
  if (!p || p->code != kSvgSwitch || ctx->switchDepth == 0 || ctx->switchDepth > 16) return;
  if ((ctx->switchState & 3) == 1) ctx->switchState = (ctx->switchState & ~3u) | 2;
}

void SVG_TakeChild(SvgImportContext* ctx, const SvgStyle* parentStyle, SvgStyle* style) {
  SVG_InheritStyle(parentStyle, style);
  SVG_SwitchChildTaken(ctx);
}

void SVG_SwitchChildEnded(SvgImportContext* ctx) {
  if (ctx->switchDepth == 0 || ctx->switchDepth > 16) return;
  if ((ctx->switchState & 3) == 2) ctx->switchState |= 3;
}

bool SVG_InNamespace(const SvgAttr& a, const char* uri) {
  return a.uri && std::strcmp(a.uri, uri) == 0;
}

bool SVG_IsPlain(const SvgAttr& a) { return !a.uri || std::strcmp(a.uri, kSvgNamespace) == 0; }

size_t SVG_SkipBlanks(std::string_view v, size_t i) {
  while (i < v.size() && SVG_IsBlank(v[i])) ++i;
  return i;
}

size_t SVG_SkipSeparator(std::string_view v, size_t i) {
  i = SVG_SkipBlanks(v, i);
  if (i < v.size() && v[i] == ',') i = SVG_SkipBlanks(v, i + 1);
  return i;
}

std::u16string SVG_Utf16(std::string_view utf8) { return STR_Utf8ToU16(utf8); }
std::string SVG_Utf8(std::u16string_view utf16) { return STR_U16ToUtf8(utf16); }

// ---- element records ----------------------------------------------------------------------

Handle SVG_NewElementRecord(int32_t kind, Handle parent) {
  if (IMP_ChargeObjects(1) != 0) return nullptr;
  Handle h = nullptr;
  if (SL_NewClearHandle(int32_t(sizeof(SvgElementRecord)), &h) != 0) return nullptr;
  SvgElementRecord* r = SVG_Rec(h);
  r->hdr.parent = parent;
  r->hdr.id = NextFreeObjectId(nullptr);
  r->hdr.type = int16_t(kind);
  r->hdr.state = kObjLive;
  r->kind = kind;
  r->data = new (std::nothrow) SvgRecordData();
  if (!r->data) {
    SL_DisposeHandle(h);
    return nullptr;
  }
  return h;
}

bool SVG_BeginRecord(SvgImportContext* ctx, int32_t code, int32_t kind, SvgRecordStart* out, int* status) {
  out->parent = SVG_TopElement(ctx);
  const SvgStackEntry* p = out->parent;
  *status = 0;
  if (!SVG_IsRendered(ctx) || !p->object || !p->hasMatrix || !p->style) {
    *status = SVG_PushElement(ctx, nullptr, code, nullptr, 0, nullptr);
    return false;
  }
  out->record = SVG_NewElementRecord(kind, p->object);
  if (!out->record) {
    SVG_PushElement(ctx, nullptr, code, nullptr, 0, nullptr);
    *status = kErrMemory;
    return false;
  }
  out->data = SVG_Data(out->record);
  out->style = std::make_unique<SvgStyle>();
  SVG_InitStyle(out->style.get(), ctx->defaultFont);
  return true;
}

SvgRecordData* SVG_Data(Handle record) {
  SvgElementRecord* r = SVG_Rec(record);
  return r ? r->data : nullptr;
}

void SVG_FreeElementRecord(Handle record) {
  SvgElementRecord* r = SVG_Rec(record);
  if (!r) return;
  if (GrObjectHandle first = OBJ_TakeChildren(record)) {
    SetObjectsParent(first, nullptr);
    DeleteObjectList(&first, false, false, false);
  }
  if (SvgRecordData* d = r->data) {
    if (d->shape) DeleteObject(&d->shape, nullptr, false);
    if (d->textObject) DeleteObject(&d->textObject, nullptr, false);
    SVG_DisposeRuns(d);
    if (d->timing && gHaveAnimation && gAnimation.dispose) gAnimation.dispose(&d->timing);
    DisposeObjectInfo(r->info);
    delete d;
  }
  OBJ_FreeExtras(record);  // the header's, should anything have stored a handle there
  SL_DisposeHandle(record);
}

bool SVG_IsRecord(SvgImportContext* ctx, Handle object) {
  if (!object || object == ctx->root) return false;
  // The defs layer and the root group are engine objects; records carry a
  // kind word equal to their header's type and live outside any list.
  return OBJ_Type(object) != GROBJ_LAYER;
}

int SVG_MoveChildren(Handle record, GrObjectHandle obj) {
  SvgElementRecord* r = SVG_Rec(record);
  if (!r || !OBJ_FirstChild(record)) return kNoErr;
  GrObjectHandle chain = OBJ_TakeChildren(record);
  if (int st = AddChildren(obj, chain, false)) {
    // The object found no room for them: they stay the record's.
    (void)OBJ_SetFirstChild(record, chain);
    return st;
  }
  return kNoErr;
}

int SVG_AttachToParent(Handle parent, GrObjectHandle obj) {
  if (!parent || !obj) return kNoErr;
  const int st = AddChildren(parent, obj, true);
  if (st != 0) DeleteObject(&obj, nullptr, false);
  return st;
}

// ---- animation ----------------------------------------------------------------------------

void SVG_SetAnimationHooks(const SvgAnimationHooks* hooks) {
  gHaveAnimation = hooks != nullptr;
  gAnimation = hooks ? *hooks : SvgAnimationHooks{};
}

int SVG_StartAnimation(SvgImportContext* ctx, int32_t kind, const std::vector<SvgAttr>& attrs) {
  const int32_t code = kind == kSvgSmilAnimateTransform ? kSvgAnimateTransform : kSvgAnimate;
  SvgStackEntry* parent = SVG_TopElement(ctx);
  // The animated element is the parent, when it keeps a record until its
  // end tag. A tspan is part of its text's object: its animations are the
  // text's. The root svg's animate the whole drawing (kept in the context
  // until the end of the document). A use's copy is not animated.
  void** timing = nullptr;
  if (parent && parent->code == kSvgTspan && parent->render == 1 && ctx->stack.size() >= 2) {
    SvgStackEntry* text = &ctx->stack[ctx->stack.size() - 2];
    if (text->code == kSvgText && text->object && SVG_IsRecord(ctx, text->object)) {
      parent = text;
      timing = &SVG_Data(text->object)->timing;
    }
  } else if (parent && parent->code == kSvgSvg && parent->object == ctx->root && ctx->root &&
             parent->render == 1) {
    timing = &ctx->rootTiming;
  } else if (parent && parent->object && SVG_IsRecord(ctx, parent->object) && parent->code != kSvgTspan &&
             parent->code != kSvgUse) {
    timing = &SVG_Data(parent->object)->timing;
  }
  int status = 0;
  if (gHaveAnimation && gAnimation.read && timing) {
    SvgSmilContext c{};
    c.kind = kind;
    c.parentCode = parent->code;
    c.parentRendered = parent->render == 1;
    Matrix3 m = parent->hasMatrix ? parent->matrix : kIdentityMatrix3;
    MTX_Multiply3(&ctx->viewport, &m, &m);
    c.parentMatrix = m;
    c.dpi = ctx->dpi;
    c.flipHeight = ctx->flipH;
    c.parsePaint = PaintToRgb;
    std::vector<SvgSmilAttribute> list;
    list.reserve(attrs.size());
    for (const SvgAttr& a : attrs)
      list.push_back({a.localName, a.value, SVG_InNamespace(a, kSvgExtensionNamespace)});
    status = gAnimation.read(&c, list.data(), list.size(), timing);
  }
  const int pushed = SVG_PushElement(ctx, nullptr, code, nullptr, 0, nullptr);
  return status != 0 ? status : pushed;
}

int SVG_BuildObjectAnimations(GrObjectHandle obj, Handle record) {
  SvgRecordData* d = SVG_Data(record);
  if (!d || !d->timing || !gHaveAnimation || !gAnimation.build) return 0;
  if (int st = SVG_EnsureInfo(obj); st != 0) return st;
  return gAnimation.build(obj, &d->timing);
}

void SVG_PlaceAnimations(SvgImportContext* ctx, GrObjectHandle obj) {
  if (gHaveAnimation && gAnimation.place && OBJ_Sequences(obj))
    gAnimation.place(obj, ctx->flipH, SVG_MatrixScale(&ctx->viewport));
}

void SVG_RemoveDuplicateAnimations(GrObjectHandle group) {
  if (gHaveAnimation && gAnimation.removeGroupDuplicates && OBJ_Sequences(group))
    gAnimation.removeGroupDuplicates(group);
}

// ---- detection and import --------------------------------------------------------------

namespace {

int ReadFile(void* context, char* buffer, int len) {
  return int(std::fread(buffer, 1, size_t(len), static_cast<FILE*>(context)));
}
int CloseFile(void*) { return 0; }
void IgnoreReaderError(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

}  // namespace

bool SVG_IsSvgFile(const FileRecord* file, int16_t* code) {
  if (!file) return false;
  const std::string path = OS_PathToUtf8(file->path);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  ExternalLoaderScope noExternal;
  // Read through our own callbacks: bytes as they stand (no decompression).
  xmlTextReaderPtr reader = xmlReaderForIO(ReadFile, CloseFile, f, path.c_str(), nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  bool svg = false;
  if (reader) {
    xmlTextReaderSetErrorHandler(reader, IgnoreReaderError, nullptr);
    while (xmlTextReaderRead(reader) == 1) {
      if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
      // The namespace decides, not the prefix: <svg:svg> bound to the SVG
      // namespace is an SVG root as much as <svg> is; a root without any
      // namespace counts when it is plainly named svg.
      const xmlChar* local = xmlTextReaderConstLocalName(reader);
      const xmlChar* uri = xmlTextReaderConstNamespaceUri(reader);
      const xmlChar* prefix = xmlTextReaderConstPrefix(reader);
      svg = local && std::strcmp(reinterpret_cast<const char*>(local), "svg") == 0 &&
            (uri ? std::strcmp(reinterpret_cast<const char*>(uri), kSvgNamespace) == 0 : !prefix);
      break;
    }
    xmlFreeTextReader(reader);
  }
  std::fclose(f);
  if (svg && code) *code = kSvgFileFormatCode;
  return svg;
}

int SVG_ImportMemory(DocumentRecord* doc, const uint8_t* data, int64_t size, const char16_t* path) {
  if (!doc || (!data && size > 0)) return kErrRefused;
  SvgImportContext ctx;
  ctx.doc = doc;
  ctx.size = size;
  if (path) ctx.path = path;
  const uint16_t font = FNT_DefaultFontID();
  ctx.defaultFont = font == kFontIdNone ? 0 : int16_t(font);
  const int32_t dpi = OS_GetScreenDpi();
  ctx.dpi = dpi > 0 ? dpi : 72;
  ctx.s = 25.4 / ctx.dpi;
  ObjDocumentScope scope(doc);
  auto style = std::make_unique<SvgStyle>();
  SVG_DefaultStyle(style.get(), ctx.defaultFont);
  EngineStateFlags |= kEngBoundsSuspended;
  int status = SVG_PushElement(&ctx, nullptr, kSvgSentinel, nullptr, 1, std::move(style));
  if (status == 0) status = Parse(&ctx, data, size);
  const int elementStatus = ctx.status;
  const int measured = EndDocument(&ctx);
  FreeContext(&ctx);
  EngineStateFlags &= ~kEngBoundsSuspended;
  doc->imported = 1;
  if (IMP_Status() != 0) return IMP_Status();
  if (status == 0 && elementStatus == kErrMemory) status = kErrMemory;
  if (status == 0) status = measured;
  return status;
}

int SVG_ImportFile(DocumentRecord* doc, const FileRecord* file) {
  if (!doc || !file) return kErrRefused;
  const std::string path = OS_PathToUtf8(file->path);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return kErrOpenAccess;
  std::vector<uint8_t> bytes;
  int status = 0;
  uint8_t buffer[kChunkBytes];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
    if (n == 0) break;
    // The file's own bytes count against what the import may expand.
    if ((status = IMP_ChargeExpanded(int64_t(n))) != 0) break;
    try {
      bytes.insert(bytes.end(), buffer, buffer + n);
    } catch (const std::bad_alloc&) {
      status = kErrMemory;
      break;
    }
  }
  std::fclose(f);
  OpenImportLog(file->path, "SVG");
  if (status == 0) status = SVG_ImportMemory(doc, bytes.data(), int64_t(bytes.size()), file->path);
  else doc->imported = 1;
  CloseImportLog();
  return status;
}
