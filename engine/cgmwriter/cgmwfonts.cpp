// cgmwfonts.cpp: the metafile's fonts: the substitution table that maps
// face names to the names other readers know, the font table behind FONT
// LIST (a run's CGM font index is its entry's position), the line metrics
// of its entries, and CHARACTER SET LIST.
#include <algorithm>
#include <cmath>

#include "engine/cgm/cgmfonts.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/texts/docfonts.h"
#include "engine/document/model/document.h"
#include "engine/document/model/textobject.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/gdi/font/fonttables.h"
#include "qor_common/gdi/font/portfont.h"
#include "qor_common/gdi/port/gport.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

namespace {

std::vector<FontSubstEntry> gSubstitutions;

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return STR_CompareNoCaseW(a.c_str(), b.c_str()) == 0;
}

const char16_t* const kStyleSuffix[] = {u"", u" Bold", u" Oblique", u" BoldOblique"};

// The font ids of the export's font list.
std::vector<uint16_t> UsedFonts(const CgmDriverContext* c) {
  std::vector<uint16_t> ids;
  const Handle list = c->head ? c->head->fontList : nullptr;
  const int32_t n = list ? SL_GetHandleSize(list) / static_cast<int32_t>(sizeof(uint16_t)) : 0;
  const auto* v = n ? static_cast<const uint16_t*>(SL_HandleData(list)) : nullptr;
  for (int32_t i = 0; i < n; ++i) ids.push_back(v[i]);
  return ids;
}

// The styles (bit n: style n, 1 bold, 2 oblique, 3 bold oblique) in which
// the document's texts and callouts use each font.
void CollectStyles(GrObjectHandle first, std::vector<std::pair<uint16_t, uint32_t>>* out) {
  auto note = [out](uint16_t id, uint16_t face) {
    if (id == 0xFE00 || face == 0xFE00) return;
    const uint32_t bit = 1u << (face & 3);
    for (auto& [font, styles] : *out)
      if (font == id) {
        styles |= bit;
        return;
      }
    out->emplace_back(id, bit);
  };
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    CollectStyles(OBJ_FirstChild(o), out);
    if (OBJ_Type(o) == GROBJ_CALLOUT) {
      const TextStyle& st = OBJ_Rec<GrCalloutObject>(o)->text.styleInfo.style;
      note(st.fontId, st.face);
    }
    if (OBJ_Type(o) != GROBJ_TEXT) continue;
    GrObjectHandle pieces = nullptr;
    if (SplitTextObject(&pieces, kTextAttrFont | kTextAttrFace, o) != 0) {
      OBJ_DisposeList(&pieces);
      continue;
    }
    for (GrObjectHandle p = pieces ? pieces : o; p; p = pieces ? OBJ_Header(p)->next : nullptr) {
      TextAttributes a{};
      bool first = true;
      GatherTextAttributes(p, &a, kTextAttrFont | kTextAttrFace, &first);
      note(a.styleInfo.style.fontId, a.styleInfo.style.face);
    }
    OBJ_DisposeList(&pieces);
  }
}

std::u16string FaceName(uint16_t fontId) {
  char16_t name[65] = {};
  if (!FNT_GetFontName(name, fontId)) return {};
  return name;
}

const DocumentRecord* ExportedDocument(const CgmDriverContext* c) {
  return c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
}

// The metafile names the document's own fonts, as the file it was read from
// named them, not the faces that stand in for them here: choosing a
// substitute is each reader's business. A font the document has no name
// for keeps its face's name.
std::u16string OwnName(const CgmDriverContext* c, uint16_t fontId, int16_t style) {
  char16_t name[kFontNameLength] = {};
  int16_t noted = style;
  if (!DOC_FontName(ExportedDocument(c), fontId, &noted, name)) return FaceName(fontId) + kStyleSuffix[style & 3];
  if (noted == style) return name;
  // Named in another style: its family in this one.
  return CgmFontFamilyName(name, nullptr) + kStyleSuffix[style & 3];
}

// The family that the substitution table of the profiles that map names
// looks up: the document's own name without its style words.
std::u16string MappingSource(const CgmDriverContext* c, uint16_t fontId) {
  char16_t name[kFontNameLength] = {};
  int16_t noted = 0;
  if (!DOC_FontName(ExportedDocument(c), fontId, &noted, name)) return FaceName(fontId);
  return CgmFontFamilyName(name, nullptr);
}

void AddEntry(CgmDriverContext* c, const std::u16string& name, int16_t fontId, int16_t style) {
  for (const CgmWFontEntry& e : c->fonts)
    if (SameNoCase(e.name, name)) return;
  CgmWFontEntry e;
  e.name = name.substr(0, 64);
  e.fontId = fontId;
  e.style = style;
  c->fonts.push_back(std::move(e));
}

int32_t FindEntry(const CgmDriverContext* c, const std::u16string& name) {
  for (size_t i = 0; i < c->fonts.size(); ++i)
    if (SameNoCase(c->fonts[i].name, name)) return static_cast<int32_t>(i + 1);
  return 0;
}

// Measured with the port's own font put back afterwards; the fixed values
// stand in when the font cannot be measured (or there is no port).
void Measure(int16_t fontId, int16_t style, float out[8]) {
  static const float kDefaults[8] = {96, 80, 40, -20, 0, 64, 0, 32};
  std::copy(kDefaults, kDefaults + 8, out);
  // An export without a current port (a tool, a scripted export) measures
  // in a port of its own: the defaults would give every face the same cap
  // height, and a reader that measures the real face would place and size
  // the text differently per font.
  GPort own = nullptr;
  if (!OSG_GetPortDC()) {
    const Rect r{0, 0, 1, 1};
    if (OSG_NewOffscreenPort(&own, &r, 50) != 0) return;
    OSG_SetPort(own);
  }
  int16_t savedStyle = 0, savedId = 0;
  float savedSize = 0;
  const bool hadFont = OSG_GetFont(&savedStyle, &savedSize, &savedId) != 0;
  OSG_SetFont(fontId, 96, style);
  FontLineMetrics m{};
  if (FNT_GetLineMetrics(&m, static_cast<uint16_t>(fontId))) std::copy(m.v, m.v + 8, out);
  if (hadFont) OSG_SetFont(savedId, savedSize, savedStyle);
  if (own) {
    OSG_RestorePort(own);
    OSG_DisposePort(own);
  }
}

}  // namespace

bool CGM_MapsFontNames(int16_t p) { return !(p == 1 || p == 2 || p == 17 || p == 18 || p == 20 || p == 21); }

std::vector<FontSubstEntry>* CGM_FontSubstitutions() { return &gSubstitutions; }

void CGM_EnsureFontSubstitutions() {
  if (!gSubstitutions.empty()) return;
  struct Row {
    const char16_t* source;
    const char16_t* targets[4];
  };
  static const Row kRows[] = {
      {u"helvetica", {u"HELVETICA", u"HELVETICA-BOLD", u"HELVETICA-OBLIQUE", u"HELVETICA-BOLDOBLIQUE"}},
      {u"arial", {u"HELVETICA", u"HELVETICA-BOLD", u"HELVETICA-OBLIQUE", u"HELVETICA-BOLDOBLIQUE"}},
      {u"times", {u"TIMES-ROMAN", u"TIMES-BOLD", u"TIMES-ITALIC", u"TIMES-BOLDITALIC"}},
      {u"times new roman", {u"TIMES-ROMAN", u"TIMES-BOLD", u"TIMES-ITALIC", u"TIMES-BOLDITALIC"}},
      {u"courier", {u"COURIER", u"COURIER-BOLD", u"COURIER-OBLIQUE", u"COURIER-BOLDOBLIQUE"}},
      {u"courier new", {u"COURIER", u"COURIER-BOLD", u"COURIER-OBLIQUE", u"COURIER-BOLDOBLIQUE"}},
  };
  for (const Row& r : kRows)
    for (uint16_t s = 0; s < 4; ++s) gSubstitutions.push_back({r.source, r.targets[s], s, 0});
  gSubstitutions.push_back({u"symbol", u"SYMBOL", 0, 0});
}

bool MapFontName(int32_t flags, const std::u16string& name, int32_t style, std::u16string* outName,
                 int32_t* outStyle) {
  const FontSubstEntry* remembered = nullptr;
  for (const FontSubstEntry& e : gSubstitutions) {
    if (!SameNoCase(e.source, name)) continue;
    if (e.sourceStyle == style) {
      *outName = e.target;
      *outStyle = e.targetStyle;
      return true;
    }
    remembered = &e;
  }
  *outStyle = style;
  if (remembered) {
    *outName = remembered->target;
    return true;
  }
  *outName = (flags & 2) ? u"Helvetica" : u"HELVETICA";
  return false;
}

int CGM_WriteFontList(CgmDriverContext* c) {
  c->fonts.clear();
  const std::vector<uint16_t> used = UsedFonts(c);
  if (CGM_MapsFontNames(c->settings.profile)) {
    CGM_EnsureFontSubstitutions();
    bool unmapped = false;
    for (uint16_t id : used) {
      std::u16string target;
      int32_t style;
      if (!MapFontName(0, MappingSource(c, id), 0, &target, &style)) unmapped = true;
    }
    for (const FontSubstEntry& e : gSubstitutions)
      for (uint16_t id : used)
        if (SameNoCase(e.source, MappingSource(c, id))) AddEntry(c, e.target, static_cast<int16_t>(id), 0);
    if (unmapped) {
      std::u16string target;
      int32_t style;
      MapFontName(0, u"*", 0, &target, &style);
      AddEntry(c, target, 0, 0);
    }
  } else {
    // The face, then one entry per style it is used in ("Arial Bold").
    std::vector<std::pair<uint16_t, uint32_t>> styles;
    DocumentRecord* doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
    if (doc) CollectStyles(doc->objects.drawing, &styles);
    for (uint16_t id : used) {
      const std::u16string face = OwnName(c, id, 0);
      if (face.empty()) continue;
      AddEntry(c, face, static_cast<int16_t>(id), 0);
      for (const auto& [font, bits] : styles)
        if (font == id)
          for (int16_t style = 1; style <= 3; ++style)
            if (bits & (1u << style)) AddEntry(c, OwnName(c, id, style), static_cast<int16_t>(id), style);
    }
  }
  if (c->fonts.empty()) AddEntry(c, u"HELVETICA", 0, 0);
  c->params.Clear();
  for (const CgmWFontEntry& e : c->fonts) c->params.strings.push_back(e.name);
  if (int s = CGM_EmitElement(1, 13, c)) return s;
  return CGM_WriteFontProperties(c);
}

namespace {

int EmitFontProperties(void* context, const std::vector<CgmFontProperty>& properties) {
  auto* c = static_cast<CgmDriverContext*>(context);
  c->params.Clear();
  for (const CgmFontProperty& p : properties) {
    c->params.ints.push_back(p.indicator);
    c->params.ints.push_back(p.priority);
    c->params.records.push_back(CGM_SdrFromRecord(p.value));
  }
  return CGM_EmitElement(1, 21, c);
}

}  // namespace

int CGM_WriteFontProperties(CgmDriverContext* c) {
  CgmFontPropertyWriter w;
  w.version = c->settings.version;
  w.profile = c->settings.profile;
  for (const CgmWFontEntry& e : c->fonts) w.fonts.push_back(CgmWriterFont{e.name, e.style});
  w.emitElement = EmitFontProperties;
  w.context = c;
  return WriteCgmFontProperties(&w);
}

int CGM_WriteCharacterSetList(CgmDriverContext* c) {
  c->params.Clear();
  c->params.ints = {0, 1};
  c->params.strings = {u"B", u"A"};
  if (!CGM_MapsFontNames(c->settings.profile)) {
    c->params.ints.insert(c->params.ints.end(), {4, 4});
    c->params.strings.insert(c->params.strings.end(), {u"I", u"L"});
  }
  return CGM_EmitElement(1, 14, c);
}

int32_t CGM_FontIndexFor(CgmDriverContext* c, uint16_t fontId, int32_t style) {
  style &= 3;
  std::u16string face, name;
  if (CGM_MapsFontNames(c->settings.profile)) {
    face = MappingSource(c, fontId);
    int32_t outStyle;
    if (!MapFontName(0, face, style, &name, &outStyle)) MapFontName(0, u"*", style, &name, &outStyle);
  } else {
    face = OwnName(c, fontId, 0);
    name = OwnName(c, fontId, static_cast<int16_t>(style));
  }
  if (int32_t i = FindEntry(c, name)) return i;
  if (int32_t i = FindEntry(c, face)) return i;
  return 1;
}

const float* CGM_GetFontMetrics(CgmDriverContext* c, int32_t index) {
  static float loose[8];
  if (index < 1 || index > static_cast<int32_t>(c->fonts.size())) {
    Measure(0, 0, loose);
    return loose;
  }
  CgmWFontEntry& e = c->fonts[static_cast<size_t>(index - 1)];
  if (!e.measured) {
    Measure(e.fontId, e.style, e.metrics);
    e.measured = true;
  }
  return e.metrics;
}
