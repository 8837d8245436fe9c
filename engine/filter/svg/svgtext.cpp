// svgtext.cpp: text and tspan: character data collected into runs, white
// space, the font of each run chosen by glyph coverage, and one text object
// (or a group of them when tspans carry their own positions).
#include <algorithm>
#include <cstring>

#include "engine/document/model/grbuild.h"
#include "engine/document/import/importlimits.h"
#include "engine/document/model/textobject.h"
#include "engine/filter/svg/svginternal.h"
#include "qor_common/gdi/font/fonttables.h"

// One run of a text element: text and the style it is drawn in.
struct SvgTextRun {
  std::string text;  // UTF-8
  ColorSpec stroke;
  ColorSpec fill;
  uint16_t fontId;
  uint16_t face;
  float size;  // points
  int16_t fonts[kSvgFontSlots];
  bool positioned;
  // A positioned run that gave only one coordinate goes on from the current
  // text position in the other, as SVG places it.
  bool haveX, haveY;
  FloatPoint3D position;
};

namespace {

ColorSpec PaintColor(const SvgStyle* style, const SvgPaint& paint) {
  const SvgPaint& p = paint.type == kPaintCurrentColor ? style->color : paint;
  return p.kind == 1 ? p.color : kNoColorSpec;
}

// The pending character data becomes a run in the style, with or without a
// position of its own. A run that cannot be stored is left out.
void TakeRun(SvgImportContext* ctx, SvgRecordData* text, const SvgStyle* style, bool positioned,
             const FloatPoint3D& position, bool haveX = true, bool haveY = true) {
  if (ctx->chars.empty() && !positioned) return;
  SvgTextRun run{};
  run.text = std::move(ctx->chars);
  ctx->chars.clear();
  run.stroke = PaintColor(style, style->stroke);
  run.fill = PaintColor(style, style->fill);
  run.fontId = uint16_t(style->fonts[0]);
  run.face = style->weight ? 1 : 0;
  run.size = float(style->fontSize);
  std::memcpy(run.fonts, style->fonts, sizeof(run.fonts));
  run.positioned = positioned;
  run.haveX = haveX;
  run.haveY = haveY;
  run.position = position;
  try {
    text->runs->push_back(std::move(run));
  } catch (const std::bad_alloc&) {
  }
}

bool IsBlank(char c) { return c == ' '; }

// White space of each run: line feeds become blanks; with xml:space
// "preserve" tabs and carriage returns too and nothing else changes;
// otherwise leading and trailing blanks go (one stays where a neighbouring
// run needs it as a separator) and runs of blanks become one.
void NormalizeSpace(std::vector<SvgTextRun>* runs, bool preserve) {
  for (SvgTextRun& r : *runs)
    for (char& c : r.text)
      if (c == '\n' || (preserve && (c == '\t' || c == '\r'))) c = ' ';
  if (preserve) return;
  for (size_t i = 0; i < runs->size(); ++i) {
    std::string& t = (*runs)[i].text;
    std::string out;
    out.reserve(t.size());
    for (char c : t)
      if (!(IsBlank(c) && !out.empty() && IsBlank(out.back()))) out.push_back(c);
    // Leading blank: kept when the run before ends in something else.
    if (!out.empty() && IsBlank(out.front())) {
      const bool keep = i > 0 && !(*runs)[i - 1].text.empty() && !IsBlank((*runs)[i - 1].text.back()) &&
                        !(*runs)[i].positioned;
      if (!keep) out.erase(0, 1);
    }
    // Trailing blank: kept when another run follows.
    if (!out.empty() && IsBlank(out.back()) && i + 1 == runs->size()) out.pop_back();
    t = std::move(out);
  }
}

// The candidate that has glyphs for most of the run's characters (the
// earlier one on a tie); the first one covering every character ends the search.
uint16_t ChooseRunFont(const SvgTextRun& run, const std::u16string& text) {
  if (run.fonts[0] < 0 || run.fonts[1] < 0) return run.fontId;
  int best = -1;
  uint16_t chosen = run.fontId;
  for (int k = 0; k < kSvgFontSlots && run.fonts[k] >= 0; ++k) {
    int count = 0;
    for (char16_t c : text) count += FNT_HasGlyph(c, uint16_t(run.fonts[k])) ? 1 : 0;
    if (count > best) {
      best = count;
      chosen = uint16_t(run.fonts[k]);
    }
    if (count == int(text.size())) break;
  }
  return chosen;
}

void RunAttributes(const TextAttributes& element, const SvgTextRun& run, uint16_t font,
                   TextAttributes* out) {
  *out = element;
  out->styleInfo.style.fontId = font;
  out->styleInfo.style.face = run.face;
  out->styleInfo.style.size = std::max(0.1f, run.size);
  out->text = run.fill;
  out->second = run.stroke;
}

void InsertRunColour(TEHandle te, const SvgTextRun& run) {
  TextRunColors colours = {run.stroke, run.fill};
  Handle h = nullptr;
  if (SL_NewHandleFromBytes(sizeof(colours), &h, &colours) != 0) return;
  TE_InsertItem(te, h);
  SL_DisposeHandle(h);
}

// Inserts the run into an existing text object; false when the text engine
// refuses it.
bool InsertRun(GrObjectHandle obj, const TextAttributes& attrs, const SvgTextRun& run,
               const std::u16string& text) {
  TEHandle te = OBJ_Rec<GrTextObject>(obj)->text;
  if (!te) return false;
  InsertRunColour(te, run);
  return TE_InsertText(int32_t(text.size()), te, text.data(), &attrs.styleInfo) == 0;
}

// The current text position after the object's text (not yet placed): the
// end of its laid-out line on its baseline.
FloatPoint3D EndOfText(GrObjectHandle obj) {
  const auto* t = OBJ_Rec<GrTextObject>(obj);
  FloatPoint3D at = t->position;
  if (t->text && UpdateTextObject(obj) == 0) {
    const FloatPoint end{TE_Right(TE_Record(t->text)->textBounds), 0};
    FloatPoint world;
    TextPointToWorld(&end, obj, &world);
    at.x = world.x;
  }
  return at;
}

}  // namespace

void SVG_DisposeRuns(SvgRecordData* data) {
  delete data->runs;
  data->runs = nullptr;
  delete data->textAttrs;
  data->textAttrs = nullptr;
}

int SVG_StartText(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  SvgRecordStart start;
  if (int result = 0; !SVG_BeginRecord(ctx, kSvgText, GROBJ_TEXT, &start, &result)) return result;
  SvgStackEntry* parent = start.parent;
  Handle record = start.record;
  SvgRecordData* d = start.data;
  d->runs = new (std::nothrow) std::vector<SvgTextRun>();
  d->textAttrs = new (std::nothrow) TextAttributes();
  if (!d->runs || !d->textAttrs) {
    SVG_FreeElementRecord(record);
    return SVG_PushElement(ctx, nullptr, kSvgText, nullptr, 0, nullptr), kErrMemory;
  }
  ctx->chars.clear();
  std::unique_ptr<SvgStyle> style = std::move(start.style);
  Matrix3 own = kIdentityMatrix3;
  double x = 0, y = 0;
  SvgCommonRead r{&SVG_Rec(record)->info, SVG_Rec(record)->hdr.id, style.get(), &own};
  int status = SVG_ReadAttributes(ctx, attrs, r, [&](const SvgAttr& a, int*) {
    if (SVG_IsPlain(a) && std::strcmp(a.localName, "x") == 0) return x = SVG_FirstNumber(a.value), true;
    if (SVG_IsPlain(a) && std::strcmp(a.localName, "y") == 0) return y = SVG_FirstNumber(a.value), true;
    return false;
  });
  int16_t render = 0;
  Matrix3 matrix = kIdentityMatrix3;
  if (status == 0 && style->render == 1) {
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    MTX_Multiply3(&parent->matrix, &matrix, &own);
    d->position = FloatPoint3D{float(x * ctx->s), float(SVG_FlipY(ctx, y)), 0};
    TextAttributes& ta = *d->textAttrs;
    InitTextAttributes(&ta);
    ta.styleInfo.style.fontId = uint16_t(style->fonts[0]);
    ta.styleInfo.style.face = style->weight ? 1 : 0;
    ta.styleInfo.style.size = float(std::max(0.1, style->fontSize));
    ta.text = PaintColor(style.get(), style->fill);
    ta.second = PaintColor(style.get(), style->stroke);
    // The anchor is the origin's place in the line; y is the baseline.
    ta.hAlign = style->anchor;
    ta.vAlign = 4;
    ta.styleInfo.alignment = style->anchor == 1 ? kTEAlignCentre : style->anchor == -1 ? kTEAlignRight
                                                                                       : kTEAlignLeft;
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, kSvgText, &matrix, render, std::move(style));
  return status != 0 ? status : pushed;
}

int SVG_StartTspan(SvgImportContext* ctx, const std::vector<SvgAttr>& attrs) {
  SvgStackEntry* parent = SVG_TopElement(ctx);
  if (!parent || parent->code != kSvgText || parent->render != 1 || !parent->object || !SVG_IsRendered(ctx))
    return SVG_PushElement(ctx, nullptr, kSvgTspan, nullptr, 0, nullptr);
  SvgRecordData* text = SVG_Data(parent->object);
  TakeRun(ctx, text, parent->style.get(), false, FloatPoint3D{});
  Handle record = SVG_NewElementRecord(GROBJ_TEXT, parent->object);
  if (!record) return SVG_PushElement(ctx, nullptr, kSvgTspan, nullptr, 0, nullptr), kErrMemory;
  SvgRecordData* d = SVG_Data(record);
  d->textRecord = parent->object;
  auto style = std::make_unique<SvgStyle>();
  SVG_InitStyle(style.get(), ctx->defaultFont);
  bool haveX = false, haveY = false;
  double x = 0, y = 0;
  int status = 0;
  for (const SvgAttr& a : attrs) {
    const std::string_view n = a.localName;
    if (SVG_IsPlain(a) && n == "x") {
      x = SVG_FirstNumber(a.value);
      haveX = true;
    } else if (SVG_IsPlain(a) && n == "y") {
      y = SVG_FirstNumber(a.value);
      haveY = true;
    } else {
      bool consumed = false;
      status = SVG_ParsePresentationAttribute(ctx, a, style.get(), &consumed);
    }
    if (status != 0) break;
  }
  int16_t render = 0;
  if (status == 0 && style->render == 1) {
    SVG_TakeChild(ctx, parent->style.get(), style.get());
    if (haveX || haveY) {
      d->positioned = true;
      d->haveX = haveX;
      d->haveY = haveY;
      d->position = FloatPoint3D{float(x * ctx->s), float(SVG_FlipY(ctx, y)), 0};
    }
    render = 1;
  }
  const int pushed = SVG_PushElement(ctx, record, kSvgTspan, nullptr, render, std::move(style));
  return status != 0 ? status : pushed;
}

int SVG_EndTspan(SvgImportContext* ctx) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, kSvgTspan);
  if (!top) return 0;
  SvgRecordData* d = SVG_Data(top->object);
  SvgRecordData* text = SVG_Data(d->textRecord);
  if (text && text->runs)
    TakeRun(ctx, text, top->style.get(), d->positioned, d->position, d->haveX, d->haveY);
  SVG_FreeElementRecord(top->object);
  top->object = nullptr;
  return 0;
}

int SVG_EndText(SvgImportContext* ctx) {
  SvgStackEntry* top = SVG_DrawnTop(ctx, kSvgText);
  if (!top) return 0;
  Handle record = top->object;
  SvgElementRecord* rec = SVG_Rec(record);
  SvgRecordData* d = rec->data;
  const SvgStyle* style = top->style.get();
  TakeRun(ctx, d, style, false, FloatPoint3D{});
  std::vector<SvgTextRun>& runs = *d->runs;
  NormalizeSpace(&runs, style->space == 1);
  const bool positioned = std::any_of(runs.begin(), runs.end(), [](const SvgTextRun& r) { return r.positioned; });
  const TextAttributes& element = *d->textAttrs;
  GrObjectHandle own = nullptr;  // the text element's own object
  GrObjectHandle group = nullptr;
  std::vector<GrObjectHandle> texts;  // every text object made, in order
  GrObjectHandle current = nullptr;
  for (const SvgTextRun& run : runs) {
    if (run.text.empty()) continue;
    const std::u16string text = SVG_Utf16(run.text);
    TextAttributes attrs;
    RunAttributes(element, run, ChooseRunFont(run, text), &attrs);
    if (IMP_ChargePoints(int64_t(text.size())) != 0) break;
    if (run.positioned || !current) {
      // A new text object: at the run's position, or the element's own.
      if (IMP_ChargeObjects(1) != 0) break;
      FloatPoint3D at = run.positioned ? run.position : d->position;
      if (run.positioned && !(run.haveX && run.haveY)) {
        const FloatPoint3D from = current ? EndOfText(current) : d->position;
        if (!run.haveX) at.x = from.x;
        if (!run.haveY) at.y = from.y;
      }
      GrObjectHandle obj = NewTextObject(&at, nullptr, text.c_str(), &attrs);
      if (!obj) break;
      if (!run.positioned) own = obj;
      texts.push_back(obj);
      current = obj;
      continue;
    }
    if (!InsertRun(current, attrs, run, text)) break;
  }
  (void)own;
  if (texts.empty()) {
    SVG_FreeElementRecord(record);
    top->object = nullptr;
    return 0;
  }
  const double scale = SVG_SetPlacement(ctx, &top->matrix);
  (void)scale;
  GrObjectHandle result = texts[0];
  if (positioned) {
    group = NewGroupObject();
    if (!group) {
      for (GrObjectHandle t : texts) DeleteObject(&t, nullptr, false);
      return kErrMemory;
    }
    for (GrObjectHandle t : texts) AddChildren(group, t, false);
    result = group;
  }
  int status = 0;
  for (GrObjectHandle t : texts) {
    UpdateTextObject(t);
    const int placed = SVG_PlaceObject(ctx, t);
    if (status == 0) status = placed;
  }
  if (status == 0) status = SVG_AttachObjectInfo(ctx, result, record);
  if (status == 0) status = SVG_ApplyStyle(ctx, style, result, false, 1);
  const int attached = SVG_AttachToParent(rec->hdr.parent, result);
  if (status == 0) status = attached;
  SVG_FreeElementRecord(record);
  top->object = nullptr;
  return status;
}
