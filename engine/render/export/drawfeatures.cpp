// drawfeatures.cpp: the feature word of an export: what the document uses
// that a writer may not be able to express.
#include <cstring>

#include "engine/document/model/docwaiting.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/model/document.h"
#include "engine/document/model/modelstate.h"
#include "engine/document/records/objectfill.h"
#include "engine/document/model/objinfo.h"
#include "engine/document/model/textformats.h"
#include "engine/render/export/exportwalk.h"
#include "engine/render/export/outputdriver.h"
#include "qor_common/strings/oscharset.h"

namespace {

// Roman text has script 256; a text of no script at all (empty, digits
// only) counts as Roman too.
bool NonRoman(const char16_t* text, int32_t count = 0) {
  // The comparison is strictly greater, so a script at or below kScriptLatin1 counts as Roman, and
  // so does a null pointer.
  return text && STR_ScriptOfText(text, count) > kScriptLatin1;
}
bool NonRomanHandle(Handle h) {
  if (!h) return false;
  const int32_t units = SL_GetHandleSize(h) / 2;
  // An empty handle is turned away here because a count of 0 is also NonRoman's default, given
  // when the caller states no length.
  return units > 0 && NonRoman(static_cast<const char16_t*>(SL_HandleData(h)), units);
}

// The handle is read as a packed array of Entry, so the type named by the caller must be the one
// the table really holds: the entry count and the stride both come from sizeof(Entry).
template <typename Entry>
bool NonRomanNames(Handle table) {
  DOC_FillIfWaiting(table);  // a new document's table may wait for its first reader
  const int32_t n = table ? SL_GetHandleSize(table) / static_cast<int32_t>(sizeof(Entry)) : 0;
  const Entry* e = static_cast<const Entry*>(SL_HandleData(table));
  for (int32_t i = 0; i < n; ++i)
    if (NonRoman(e[i].name, kEntryNameChars)) return true;
  return false;
}

// The header's own strings are tested first, then the attributes behind it. Info without a header
// has no text to report.
bool NonRomanInfo(Handle info) {
  const ObjectInfoHeader* h = INFO_Header(info);
  if (!h) return false;
  if (NonRomanHandle(h->id) || NonRomanHandle(h->name) || NonRomanHandle(h->screenTip) ||
      NonRomanHandle(h->numberLabel))
    return true;
  const ObjectInfoAttribute* a = INFO_Attributes(info);
  for (int32_t i = 0; a && i < h->attributeCount; ++i) {
    if (NonRoman(a[i].prefix, kInfoPrefixChars) || NonRoman(a[i].name, kInfoAttrNameChars))
      return true;
    // Only string and link attributes have their value read as a text handle; for the other types
    // the prefix and name alone decide.
    if ((a[i].type == INFOATTR_STRING || a[i].type == INFOATTR_LINK) && NonRomanHandle(a[i].value.h))
      return true;
  }
  return false;
}

bool NonRomanTextObject(GrObjectHandle obj) {
  Handle chars = nullptr;
  // Starting at -1 makes a length that was not filled in fail the test for length > 0 below.
  int32_t length = -1;
  const GrTextObject* t = OBJ_Rec<GrTextObject>(obj);
  if (!t->text || TE_GetText(t->text, &chars, &length) != 0) {
    SL_DisposeHandle(chars);
    return false;
  }
  // The answer is worked out before the handle is disposed, since the characters are read straight
  // from its data.
  const bool found = length > 0 && NonRoman(static_cast<const char16_t*>(SL_HandleData(chars)), length);
  SL_DisposeHandle(chars);
  return found;
}

// One survey is shared by the whole recursion. Its flags start false and are only ever switched
// on, so the order in which objects are visited does not matter.
struct TreeSurvey {
  DocumentRecord* doc;
  bool nonRoman, pattern, hatching, fileReference, raster, info, callout, model, animation;
};

// Every live object at any depth, layers included (their names count).
void Survey(GrObjectHandle first, TreeSurvey* s) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    // Skipping here also passes over the recursion at the end of the loop, so the children of an
    // object that is not live are not surveyed either.
    if (!OBJ_IsLive(o)) continue;
    const GrObjectHeader* h = OBJ_Header(o);
    const int type = h->type;
    // A layer adds only its name; fill, info, sequences and the type flags are taken from the
    // other objects.
    if (type == GROBJ_LAYER) {
      s->nonRoman = s->nonRoman || NonRoman(OBJ_Rec<GrLayerObject>(o)->name, kLayerNameChars);
    } else {
      const int32_t fill = GetObjectFillKind(o);
      s->pattern = s->pattern || fill == kFillPattern;
      s->hatching = s->hatching || fill == kFillHatching;
      s->raster = s->raster || type == GROBJ_RASTER;
      s->callout = s->callout || type == GROBJ_CALLOUT;
      s->model = s->model || type == GROBJ_3DGROUP;
      // The flag is tested first, so once one referenced file has been found the check is not made
      // again.
      s->fileReference = s->fileReference || OUT_IsReferencedFileGroup(s->doc, o);
      if (OBJ_Info(o)) {
        s->info = true;
        s->nonRoman = s->nonRoman || NonRomanInfo(OBJ_Info(o));
      }
      s->animation = s->animation || OBJ_Sequences(o);
      if (type == GROBJ_TEXT) s->nonRoman = s->nonRoman || NonRomanTextObject(o);
    }
    Survey(OBJ_HeaderFirstChild(h), s);
  }
}

// Views and text formats are kept outside DocTables, so they are taken from the document itself.
bool NonRomanTables(DocumentRecord* doc) {
  const DocTables& t = doc->tables;
  if (NonRomanNames<PenEntry>(t.pens) || NonRomanNames<LineStyleEntry>(t.lineStyles) ||
      NonRomanNames<ShadowEntry>(t.shadows) || NonRomanNames<DocColorEntry>(t.colors) ||
      NonRomanNames<CalloutStyle>(t.calloutStyles) || NonRomanNames<ViewEntry>(doc->viewTable) ||
      NonRomanNames<TextFormatEntry>(doc->textFormats.formats))
    return true;
  return false;
}

bool UsesRgbColors(DocumentRecord* doc, const TreeKeyUsage* usage) {
  UsedColors used{};
  // When the colours cannot be collected the answer is no RGB, and the export goes on without that
  // feature bit.
  if (CollectUsedColorsWithUsage(&used, &doc->tables, doc->objects.drawing, usage) != 0) return false;
  bool rgb = used.rgb.count > 0;
  const DirectColorEntry* direct = static_cast<const DirectColorEntry*>(SL_HandleData(used.direct.entries));
  // The direct colours are searched only while no RGB colour is known, and the search stops at the
  // first one.
  for (int32_t i = 0; !rgb && direct && i < used.direct.count; ++i)
    rgb = direct[i].color.reference == kColorRefRGB;
  DisposeUsedColors(&used);
  return rgb;
}

}  // namespace

uint32_t ComputeDrawingFeatures(DocumentRecord* doc, int16_t kind,
                                const TreeKeyUsage* usage) {
  if (!doc) return 0;
  TreeSurvey s{};
  s.doc = doc;
  Survey(doc->objects.drawing, &s);
  uint32_t f = 0;
  if (s.nonRoman || NonRomanTables(doc)) f |= kFeatureNonRomanText;
  if (s.pattern) f |= kFeaturePatternFill;
  if (s.hatching) f |= kFeatureHatchingFill;
  if (s.fileReference) f |= kFeatureFileReference;
  if (s.raster) f |= kFeatureRaster;
  if (s.info) f |= kFeatureObjectInfo;
  if (s.callout) f |= kFeatureCallout;
  if (UsesRgbColors(doc, usage)) f |= kFeatureRgbColor;
  // Sequences count only when some object in the drawing also has info. The two need not sit on
  // the same object, because the survey keeps one flag for each.
  if (s.info && s.animation) f |= kFeatureAnimation;
  if (s.model) f |= kFeature3DGroup;
  if (CountNamedEntries(&doc->tables) > 0) f |= kFeatureInfoTable;
  if (kind == kDriverCgm) {
    const OutputWriterProcs* w = OUT_GetWriter(kind);
    // The CGM writer sees the word collected so far and its answer is ORed in, so it can add
    // features but not take one away. This must therefore stay the last step.
    if (w && w->profileFeatures) f |= w->profileFeatures(doc, f);
  }
  return f;
}
