// cgmwcolours.cpp: indexed colour: the choice between indexed and direct
// colour, the export colour table and the index each colour is written as.
//
// A metafile in indexed colour carries its colours once, in COLOUR TABLE,
// and every colour parameter is one byte. The table starts with the
// document's white and black (indexes 0 and 1, which the defaults of every
// reader also give) and then lists every colour and tint the survey found
// in use. A colour the table cannot hold (the table stops at 254 entries)
// falls back to black rather than to a nearest entry, so that a drawing too
// colourful for the table is caught by the mode choice (direct colour above
// 253 entries) and never silently recoloured.
#include <cmath>
#include <new>

#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"

namespace {

constexpr size_t kMaxColours = 254;

bool NearValue(double a, double b) { return std::fabs(a - b) <= 0.0001; }

// Appends a triple unless the list holds it already or is full.
void AddRGB(CgmDriverContext* c, const uint16_t rgb[3]) {
  std::vector<uint8_t>& l = c->colourList;
  for (size_t i = 0; i + 2 < l.size(); i += 3)
    if (l[i] == rgb[0] && l[i + 1] == rgb[1] && l[i + 2] == rgb[2]) return;
  if (l.size() / 3 >= kMaxColours) return;
  for (int k = 0; k < 3; ++k) l.push_back(static_cast<uint8_t>(std::min<uint16_t>(rgb[k], 255)));
}

// The triple of a document colour at a tint.
void TintedRGB(const CgmDriverContext* c, int32_t key, float tint, uint16_t out[3]) {
  float rgb[3];
  DocColorToRGB(&c->head->tables, key, rgb);
  if (tint != 1.0f) ApplyTintToRGB(rgb, tint);
  RGBToRGB255(rgb, out);
}

int32_t PositionOf(const CgmDriverContext* c, const uint16_t rgb[3]) {
  const std::vector<uint8_t>& l = c->colourList;
  for (size_t i = 0; i + 2 < l.size(); i += 3)
    if (l[i] == rgb[0] && l[i + 1] == rgb[1] && l[i + 2] == rgb[2]) return static_cast<int32_t>(i / 3);
  return 1;
}

const UsedColorEntry* Entries(const UsedColorList& l) {
  return l.count > 0 && l.entries ? static_cast<const UsedColorEntry*>(SL_HandleData(l.entries)) : nullptr;
}

// The survey's list of a base colour kind: process, RGB or spot.
const UsedColorList* ListOfKind(const UsedColors& u, int32_t kind) {
  switch (kind) {
    case kDocColorProcess: return &u.process;
    case kDocColorRGB: return &u.rgb;
    case kDocColorSpot: return &u.spot;
    default: return nullptr;
  }
}

void AddSurveyList(CgmDriverContext* c, const UsedColorList& l) {
  const UsedColorEntry* e = Entries(l);
  for (int32_t i = 0; e && i < l.count; ++i) {
    const int32_t n = e[i].tints ? static_cast<int32_t>(SL_GetHandleSize(e[i].tints) / sizeof(UsedColorTint)) : 0;
    const auto* tints = n ? static_cast<const UsedColorTint*>(SL_HandleData(e[i].tints)) : nullptr;
    for (int32_t t = 0; t < n; ++t) {
      uint16_t rgb[3];
      TintedRGB(c, e[i].key, tints[t].tint, rgb);
      AddRGB(c, rgb);
    }
  }
}

bool TreeHas3DGroup(GrObjectHandle first) {
  for (GrObjectHandle o = first; o; o = OBJ_Header(o)->next) {
    if (!OBJ_IsLive(o)) continue;
    if (OBJ_Type(o) == GROBJ_3DGROUP || TreeHas3DGroup(OBJ_FirstChild(o))) return true;
  }
  return false;
}

GrObjectHandle DocumentObjects(const CgmDriverContext* c) {
  DocumentRecord* doc = c->head && c->head->document ? DOC_Record(c->head->document) : nullptr;
  return doc ? doc->objects.drawing : nullptr;
}

}  // namespace

bool CGM_DocumentUsesPatternsOrHatches(GrObjectHandle first) {
  return ObjectTreeUsesPattern(first, 0) || ObjectTreeUsesHatching(first, 0);
}

int CGM_BuildColourTable(CgmDriverContext* c) {
  try {
    c->colourList.clear();
    c->colourList.reserve(3 * kMaxColours);
    uint16_t rgb[3];
    TintedRGB(c, kColorKeyWhite, 1.0f, rgb);
    AddRGB(c, rgb);
    TintedRGB(c, kColorKeyBlack, 1.0f, rgb);
    AddRGB(c, rgb);
    if (c->monochrome) return kNoErr;
    AddSurveyList(c, c->survey.process);
    AddSurveyList(c, c->survey.rgb);
    AddSurveyList(c, c->survey.spot);
    const UsedColorList& d = c->survey.direct;
    const auto* direct = d.count > 0 && d.entries ? static_cast<const DirectColorEntry*>(SL_HandleData(d.entries)) : nullptr;
    for (int32_t i = 0; direct && i < d.count; ++i) {
      ColorSpecToRGB255(&c->head->tables, &direct[i].color, rgb);
      AddRGB(c, rgb);
    }
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return kNoErr;
}

int32_t CGM_ColourIndex(const CgmDriverContext* c, const ColorSpec& v) {
  if (v.reference == kColorRefNone) return 1;
  const DocTables* t = c->head ? &c->head->tables : nullptr;
  const float* x = v.values;
  if (c->monochrome) {
    if (v.reference == kColorRefCMYK)
      return NearValue(x[0], 0) && NearValue(x[1], 0) && NearValue(x[2], 0) && NearValue(x[3], 0) ? 0 : 1;
    if (v.reference == kColorRefRGB) return NearValue(x[0], 0) && NearValue(x[1], 0) && NearValue(x[2], 0) ? 1 : 0;
    if ((v.reference == kColorKeyWhite || v.reference == kColorKeyBlack) && NearValue(v.tint, 1))
      return v.reference - 1;
    uint16_t rgb[3];
    ColorSpecToRGB255(t, &v, rgb);
    return rgb[0] + rgb[1] + rgb[2] < 382 ? 1 : 0;
  }
  uint16_t rgb[3];
  if (v.reference == kColorRefCMYK) {
    if (NearValue(x[0], 0) && NearValue(x[1], 0) && NearValue(x[2], 0) && NearValue(x[3], 0)) return 0;
    if (NearValue(x[0], 0) && NearValue(x[1], 0) && NearValue(x[2], 0) && NearValue(x[3], 1)) return 1;
    ColorSpecToRGB255(t, &v, rgb);
    return PositionOf(c, rgb);
  }
  if (v.reference == kColorRefRGB) {
    if (NearValue(x[0], 0) && NearValue(x[1], 0) && NearValue(x[2], 0)) return 1;
    if (x[0] > 0.9999f && x[1] > 0.9999f && x[2] > 0.9999f) return 0;
    ColorSpecToRGB255(t, &v, rgb);
    return PositionOf(c, rgb);
  }
  if ((v.reference == kColorKeyWhite || v.reference == kColorKeyBlack) && NearValue(v.tint, 1))
    return v.reference - 1;
  if (v.reference <= 0 || !t) return 1;
  DocColorEntry base{};
  float tint = 1.0f;
  if (!ResolveDocColor(t, v.reference, &base, &tint)) return 1;
  tint *= v.tint;
  const UsedColorList* l = ListOfKind(c->survey, base.kind);
  const UsedColorEntry* e = l ? Entries(*l) : nullptr;
  for (int32_t i = 0; e && i < l->count; ++i) {
    if (e[i].key != base.key) continue;
    const int32_t n = e[i].tints ? static_cast<int32_t>(SL_GetHandleSize(e[i].tints) / sizeof(UsedColorTint)) : 0;
    const auto* tints = n ? static_cast<const UsedColorTint*>(SL_HandleData(e[i].tints)) : nullptr;
    for (int32_t k = 0; k < n; ++k)
      if (NearValue(tints[k].tint, tint)) {
        TintedRGB(c, base.key, tints[k].tint, rgb);
        return PositionOf(c, rgb);
      }
  }
  return 1;
}

int CGM_ChooseColorMode(CgmDriverContext* c) {
  c->colourMode = 1;
  c->colourIndexBits = 8;
  c->monochrome = false;
  c->colourList.clear();
  GrObjectHandle first = DocumentObjects(c);
  if (!c->head) return kNoErr;
  const TreeKeyUsage* used = first ? OUT_KeyUsage(c->head) : nullptr;
  if (int s = CollectUsedColorsWithUsage(&c->survey, &c->head->tables, first, used)) return s;
  c->surveyed = true;
  // Pattern tiles and hatch lines carry colours of their own that the
  // survey does not see.
  if (used ? used->UsesPattern(0) || used->UsesHatching(0) : CGM_DocumentUsesPatternsOrHatches(first))
    return kNoErr;
  c->monochrome = UsedColorMode(&c->survey) == 1;
  // Rasters are written with direct cell colours (cell arrays are always
  // written from a 24-bit copy, bitonal ones too); a 3D group's shading
  // makes colours the survey cannot list.
  const int32_t* r = c->survey.rasters;
  if (r[0] || r[1] || r[2] || r[3] || r[4]) return kNoErr;
  if (TreeHas3DGroup(first) || c->settings.profile == 11) {
    c->monochrome = false;
    return kNoErr;
  }
  if (int s = CGM_BuildColourTable(c)) return s;
  if (c->colourList.size() / 3 > 253) {
    c->colourList.clear();
    return kNoErr;
  }
  c->colourMode = 0;
  // Readers take a one-byte index as signed: an index past 127 would name
  // an entry below 0.
  c->colourIndexBits = c->colourList.size() / 3 > 127 ? 16 : 8;
  return kNoErr;
}

void CGM_DisposeColourSurvey(CgmDriverContext* c) {
  if (c->surveyed) DisposeUsedColors(&c->survey);
  c->surveyed = false;
}
