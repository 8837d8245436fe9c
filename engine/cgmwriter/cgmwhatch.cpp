// cgmwhatch.cpp: hatching fills. A hatching draws with its own small object
// list and its own private tables; the metafile has one set of tables, so
// at set-up the private entries of every hatching the document uses go into
// the export's copy of the document tables under keys that do not collide
// (the hatching's objects rewritten to them; the document is not touched).
// A fill that the metafile can name by a hatch index (the hatching's first
// object carries it as its information id, or the hatch map has its key) is
// written as a hatch interior; any other is drawn by objects: the hatching's
// tiles clipped to the filled object, with its background area, written
// through the walk.
#include "engine/cgm/cgmhatch.h"
#include "engine/cgmwriter/cgmwriter.h"
#include "engine/document/transforms/docmerge.h"
#include "engine/document/model/doccolors.h"
#include "engine/document/model/document.h"
#include "engine/document/model/grwalk.h"
#include "engine/document/transforms/hatchexpand.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/model/objinfo.h"
#include "engine/render/export/exportwalk.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/strings/ostext.h"

#include <cstring>
#include <new>

namespace {

// The standard hatch indices 1 to 6 are all that the restricted profiles
// allow; the others take any index below 20.
bool HatchIndexAllowed(int16_t profile, int32_t index) {
  const bool restricted = (profile >= 2 && profile <= 8) || (profile >= 16 && profile <= 21);
  return index != 0 && index <= (restricted ? 6 : 19);
}

int32_t HatchIndexOfHatching(const CgmDriverContext* c, const HatchingEntry& h) {
  // A hatching whose definition was written is known by that definition's
  // index; its information id is then only the automatic one of its group.
  for (const CgmHatchMapEntry& m : c->hatchMap)
    if (m.key == h.key) return m.index;
  int32_t index = 0;
  if (h.objects && OBJ_Info(h.objects)) {
    char16_t id[256] = {};
    GetObjectInfoId(id, OBJ_Info(h.objects), 255);
    if (!STR_ParseIntW(id, &index)) index = 0;
  }
  return HatchIndexAllowed(c->settings.profile, index) ? index : 0;
}

// The one colour every object of the hatching draws in: solid fills, and the
// pen and shadow colour of every segment. False when two differ, when an
// object has another kind of fill or is not a plain drawing, or when there
// is no colour at all. The hatching's keys are those of the export tables
// once they are merged.
bool HatchingColour(const CgmDriverContext* c, const HatchingEntry& h, ColorSpec* out) {
  const DocTables* t = &c->head->tables;
  ColorSpec common{};
  bool found = false, agree = true;
  auto take = [&](const ColorSpec& v) {
    if (!found) common = v;
    else agree = agree && EqualColorSpecs(&common, &v);
    found = true;
  };
  using Take = decltype(take);
  struct Walk {
    const DocTables* t;
    Take* take;
    bool ok;
  } w{t, &take, true};
  WalkObjects(
      h.objects,
      [](GrObjectHandle obj, uint32_t, void* context) {
        auto* w = static_cast<Walk*>(context);
        const int type = OBJ_Type(obj);
        if (type == GROBJ_GROUP || type == GROBJ_LAYER) return true;
        // Lines are what most hatchings are made of; threads, texts,
        // rasters and the rest carry colours of other kinds.
        if (!(type >= GROBJ_POLYLINE && type <= GROBJ_ELLIPSE) && type != GROBJ_BEZIER) return w->ok = false;
        const FillSpec& fill = *OBJ_Fill(obj);
        if (fill.kind == kFillSolid) (*w->take)(fill.color);
        else if (fill.kind != kFillNone) return w->ok = false;
        for (int32_t i = 0; i < OBJ_PointCount(obj); ++i) {
          const SegmentStyle style = OBJ_SegStyle(obj, i);
          PenEntry pen{};
          if (style.pen != kNoKey && GetPenEntry(w->t, style.pen, &pen)) (*w->take)(pen.color);
          ShadowEntry shadow{};
          if (style.shadow != kNoKey && GetShadowEntry(w->t, style.shadow, &shadow) >= 0) (*w->take)(shadow.color);
        }
        return true;
      },
      kWalkEverything, &w);
  if (!w.ok || !found || !agree) return false;
  *out = common;
  return true;
}

// The definition writer hands over the stored bytes of a definition; they
// become the element's parameters here.
int EmitHatchDefinition(void* context, int cls, int id, const uint8_t* data, int32_t length) {
  auto* c = static_cast<CgmDriverContext*>(context);
  CgmHatchDefinition d;
  if (!DecodeCgmHatchDefinition(data, size_t(length), &d)) return kErrBadArg;
  c->params.Clear();
  const int32_t n = static_cast<int32_t>(d.gaps.size());
  c->params.ints = {d.index, d.style, n};
  c->params.ints.insert(c->params.ints.end(), d.gaps.begin(), d.gaps.end());
  c->params.ints.insert(c->params.ints.end(), d.lineTypes.begin(), d.lineTypes.end());
  c->params.reals = {d.direction[0], d.direction[1], d.direction[2], d.direction[3], d.dutyCycle};
  return CGM_EmitElement(cls, id, c);
}

}  // namespace

int CGM_WriteHatchStyleDefinitions(CgmDriverContext* c) {
  c->hatchMap.clear();
  c->lastHatchIndex = 0;
  if (!c->head || !c->head->document || !c->head->tables.hatchings) return kNoErr;
  CgmHatchWriter w;
  w.version = c->settings.version;
  w.profile = c->settings.profile;
  w.tables = &c->head->tables;
  w.drawing = DOC_Record(c->head->document)->objects.drawing;
  w.usage = OUT_KeyUsage(c->head);
  w.emitElement = EmitHatchDefinition;
  w.context = c;
  const int s = WriteCgmHatchStyleDefinitions(&w);
  try {
    for (const auto& [key, index] : w.hatchMap)
      if (key != 0 && index != 0) c->hatchMap.push_back({key, index});
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  return s;
}

int CGM_SelectHatchFill(CgmDriverContext* c, const FillSpec& fill, bool* written) {
  *written = false;
  HatchingEntry h{};
  if (!c->head || GetHatchingEntry(&c->head->tables, fill.key, &h) < 0) return kNoErr;
  // The metafile's hatches have no placement of their own.
  Matrix3 m = kIdentityMatrix3;
  if (GetFillSpecMatrix(&fill, &m) && !MTX_IsIdentity3(&m)) return kNoErr;
  const int32_t index = HatchIndexOfHatching(c, h);
  if (index == 0) return kNoErr;
  // The lines take the fill's foreground, else the one colour the
  // hatching's own objects share; with neither only drawing them shows it.
  ColorSpec fg{};
  const bool own = GetFillSpecForeground(&fill, &fg) && fg.reference != kColorRefNone &&
                   fg.reference != kColorRefFillDefault;
  if (!own && !HatchingColour(c, h, &fg)) return kNoErr;
  // A background shows in the gaps as the auxiliary colour with
  // transparency off; the profiles that leave transparency to the reader
  // cannot promise it, so there the fill is drawn.
  ColorSpec bg{};
  const bool background =
      GetFillSpecBackground(&fill, &bg) && bg.reference != kColorRefNone && bg.reference != kColorRefFillDefault;
  if (background && (c->settings.profile == 2 || c->settings.profile == 17)) return kNoErr;
  int s = CGM_SetTransparency(c, background ? 0 : 1);
  if (s == kNoErr && background) s = CGM_SetAuxColor(c, bg);
  if (s == kNoErr) s = CGM_SetFillColor(c, fg);
  if (s == kNoErr) s = CGM_SetInteriorStyle(c, 3);
  if (s == kNoErr && index != c->lastHatchIndex) {
    c->params.Clear();
    c->params.ints = {index};
    s = CGM_EmitElement(5, 24, c);
    if (s == kNoErr) c->lastHatchIndex = index;
  }
  if (s == kNoErr) *written = true;
  return s;
}

// Any hatching the drawing uses that draws with the style: its lines are
// written with the style's line type like any other line. The merged
// copies carry names that begin "H_", but a hatching may also draw with a
// document style it shares unchanged, so the test is by use, not by name.
bool CGM_IsHatchLineStyle(const LineStyleEntry& style, GrObjectHandle first, const DocTables* tables,
                          const TreeKeyUsage* used) {
  const int32_t n = tables ? CountHatchings(tables) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const auto* e = static_cast<const HatchingEntry*>(SL_HandleData(tables->hatchings)) + i;
    if (e->objects && ObjectTreeUsesLineStyle(e->objects, style.key) &&
        (used ? used->UsesHatching(e->key) : ObjectTreeUsesHatching(first, e->key)))
      return true;
  }
  return false;
}

int CGM_MergeHatchingTables(CgmDriverContext* c) {
  if (!c->head || !c->head->tables.hatchings) return kNoErr;
  DocumentRecord* doc = c->head->document ? DOC_Record(c->head->document) : nullptr;
  GrObjectHandle drawing = doc ? doc->objects.drawing : nullptr;
  DocTables& tables = c->head->tables;
  const TreeKeyUsage* used = OUT_KeyUsage(c->head);
  const int32_t n = CountHatchings(&tables);
  for (int32_t i = 0; i < n; ++i) {
    // The table may move while the merge appends to the others: the entry
    // is found again by its index each time.
    auto* e = static_cast<HatchingEntry*>(SL_HandleData(tables.hatchings)) + i;
    if (!e->objects || !(used ? used->UsesHatching(e->key) : ObjectTreeUsesHatching(drawing, e->key)))
      continue;
    DocTables own{};
    own.pens = e->pens;
    own.lineStyles = e->lineStyles;
    own.shadows = e->shadows;
    own.colors = e->colors;
    const int s = MergeDocumentTables(&own, e->objects, &tables);
    // The merge may have grown the hatching's own tables in place.
    e = static_cast<HatchingEntry*>(SL_HandleData(tables.hatchings)) + i;
    e->pens = own.pens;
    e->lineStyles = own.lineStyles;
    e->shadows = own.shadows;
    e->colors = own.colors;
    if (s != kNoErr) return s;
  }
  return kNoErr;
}

int CGM_WriteFillObjects(OutputDriverRecord* d, GrObjectHandle obj, const FillSpec& fill) {
  CgmDriverContext* c = CGM_Context(d);
  DocumentRecord* doc = d->document ? DOC_Record(d->document) : nullptr;
  GrObjectHandle group = nullptr;
  int s = ExpandHatchFill(obj, &d->tables, &fill, &group, doc);
  // A hatching that cannot be laid (no tile, no clipping service) leaves
  // the area unfilled, as before; only a lack of memory stops the export.
  if (s != kNoErr || !group) return s == kErrMemory ? s : kNoErr;
  GrObjectHandle head = OBJ_FirstChild(group);
  if (head) {
    // A foreground colour of the fill draws every line of the hatching.
    const FillDefinition* def = fill.definition ? static_cast<const FillDefinition*>(SL_HandleData(fill.definition)) : nullptr;
    const bool override = def && !c->overrideActive && def->foreground.reference != kColorRefFillDefault &&
                          def->foreground.reference != kColorRefNone;
    if (override) {
      s = CGM_SetEdgeColor(c, def->foreground);
      c->colourOverride = def->foreground;
      c->overrideActive = true;
    }
    if (s == kNoErr) s = ExportObjectList(d, &head);
    (void)OBJ_SetFirstChild(group, head);
    if (override) c->overrideActive = false;
  }
  OBJ_DisposeList(&group);
  d->currentObject = obj;
  return s;
}
