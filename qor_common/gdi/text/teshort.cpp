// teshort.cpp: the short form of a text (one run on one line, kept in the
// text's own block; see TETextRecord): making it, making it long, copying
// and freeing it, and the walks over what a text holds that either form
// answers.
#include <cstring>
#include <new>

#include "base/qorassert.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

constexpr int32_t kChar = static_cast<int32_t>(sizeof(char16_t));

bool IsDefaultFrame(const FloatBounds& f) {
  return std::memcmp(&f, &kTEDefaultFrame, sizeof f) == 0;
}

}  // namespace

bool TE_QualifiesShort(const FloatBounds& frame, Handle tabStops, const char16_t* text,
                       int32_t count) {
  if (!IsDefaultFrame(frame) || (tabStops && tabStops != TE_MixedHandle())) return false;
  if (!text || count < 1 || count > kTEShortMaxChars) return false;
  for (int32_t i = 0; i < count; ++i)
    if (text[i] == u'\t' || text[i] == u'\r') return false;
  return true;
}

namespace {

// The short text of n characters (1 to the short form's most, none of them
// refused), its run's style difference `style` (taken: released when no
// memory holds the text) and its item data. The alignment as the long
// form's maker keeps it: the one given, when it names one (a short text
// always has characters), else left.
int NewShortRecord(Handle style, uint16_t alignment, int32_t paraStyleId, Handle itemData,
                   const char16_t* text, int32_t n, TEHandle* out) {
  Handle h = nullptr;
  if (SL_NewHandle(kTEShortHeader + n * kChar, &h, false) != 0) {
    TE_ReleaseStyle(style);
    return kErrMemory;
  }
  TETextRecord* t = new (SL_HandleData(h)) TETextRecord{};
  t->procIndex = TE_DefaultElementProcIndex();
  t->form = kTEFormShort;
  t->shortAlignment = alignment != kTEMixedU16 && alignment != 0 ? alignment : kTEAlignLeft;
  TEShortText* s = new (t + 1) TEShortText{};
  s->paraStyleId = paraStyleId;
  s->leadData = itemData;
  s->style = style;
  std::memcpy(const_cast<char16_t*>(TE_ShortChars(h)), text, static_cast<size_t>(n) * kChar);
  *out = h;
  return 0;
}

}  // namespace

int TE_NewTextTakingData(const FloatBounds* frame, const TEStyleInfo* info, Handle itemData,
                         const char16_t* text, int32_t count, TEHandle* out) {
  if (!out) return kErrBadHandle;
  *out = nullptr;
  // A text of one run on one line (see TE_QualifiesShort) is made short,
  // here and in one pass over its characters: nearly every text a drawing
  // makes is, once, from a cold instruction cache. Any other is made long.
  const Handle tabs = info ? info->tabStops : nullptr;
  const bool defaultFrame =
      !frame || TE_Left(*frame) == TE_Right(*frame) || IsDefaultFrame(*frame);
  if (!defaultFrame || (tabs && tabs != TE_MixedHandle()) || !text || count < 1)
    return TE_NewLongText(frame, info, itemData, text, count, out);
  // Up to the first NUL; a paragraph break before it is refused as the
  // long form's maker refuses it.
  int32_t n = 0;
  bool tab = false;
  for (; n < count && text[n] != u'\0'; ++n) {
    if (n == kTEShortMaxChars) return TE_NewLongText(frame, info, itemData, text, count, out);
    if (text[n] == u'\r') return kErrBadArg;
    tab |= text[n] == u'\t';
  }
  if (n == 0 || tab) return TE_NewLongText(frame, info, itemData, text, count, out);
  QOR_ASSERT(TE_QualifiesShort(kTEDefaultFrame, nullptr, text, n));
  // The run's style: what the info's differs in from the paragraph's base.
  Handle style = nullptr;
  if (info) {
    if (const int err = TE_ShareStyleDelta(&info->style, info->paraStyleId, &style)) return err;
  }
  return NewShortRecord(style, info ? info->alignment : kTEAlignLeft,
                        info ? info->paraStyleId : kTEMixedI32, itemData, text, n, out);
}

bool TE_ShortStyleTakes(const TEShortStyle& s, const char16_t* text, int32_t count) {
  if (!text || count < 1 || count > kTEShortMaxChars) return false;
  // No NUL (0), tab (9) or paragraph break (13): one test of a mask for
  // the characters below 16.
  constexpr uint32_t kRefused = 1u << 0 | 1u << 9 | 1u << 13;
  bool plain = true;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = text[i];
    plain &= !(c < 16 && ((kRefused >> c) & 1));
  }
  return plain && TE_ShortStyleStands(s);
}

int TE_NewShortTextInStyle(const TEShortStyle& s, Handle itemData, const char16_t* text,
                           int32_t count, TEHandle* out) {
  QOR_ASSERT(TE_ShortStyleTakes(s, text, count));
  *out = nullptr;
  // TE_NewTextTakingData's short text, its run's style difference the
  // record's.
  Handle style = nullptr;
  if (const int err = TE_HoldShortStyle(s, &style)) return err;
  if (const int err =
          NewShortRecord(style, s.info.alignment, s.info.paraStyleId, itemData, text, count, out))
    return err;
#if QOR_ASSERTS_ON
  const Handle h = *out;
  const TEShortText* r = TE_ShortOf(h);
  // The same bytes as the general maker's text.
  TEHandle general = nullptr;
  Handle lead = nullptr;
  if (TE_NewTextTakingData(nullptr, &s.info, lead, text, count, &general) == 0) {
    QOR_ASSERT(SL_GetHandleSize(general) == SL_GetHandleSize(h));
    QOR_ASSERT(TE_ShortOf(general)->style == style);
    QOR_ASSERT(std::memcmp(SL_HandleData(general), SL_HandleData(h), sizeof(TETextRecord)) == 0);
    QOR_ASSERT(TE_ShortOf(general)->paraStyleId == r->paraStyleId);
    QOR_ASSERT(std::memcmp(TE_ShortChars(general), TE_ShortChars(h), static_cast<size_t>(count) * kChar) == 0);
    TE_Dispose(&general);
  }
#endif
  return 0;
}

int TE_MakeLong(TEHandle text) {
  TETextRecord* t = TE_Record(text);
  if (!t) return kErrBadHandle;
  if (!(t->form & kTEFormShort)) return 0;
  const int32_t count = TE_ShortLength(text);
  // The blocks the long form's maker makes for a paragraph of text: the
  // paragraph at the size of a one-line table, the run with its characters
  // and their NUL.
  const int32_t sizes[2] = {
      static_cast<int32_t>(sizeof(TEParagraph) + TE_LineTableBytes(1, 1)),
      static_cast<int32_t>(sizeof(TERun)) + (count + 1) * kChar};
  Handle made[2] = {};
  if (SL_NewHandles(2, sizes, made) != 0) return kErrMemory;
  t = TE_Record(text);
  const TEShortText s = *TE_ShortOf(text);
  const bool laidOut = (t->form & kTEFormLaidOut) != 0;
  const Handle para = made[0], run = made[1];
  TEParagraph* p = new (SL_HandleData(para)) TEParagraph{};
  p->header.type = kTENodeParagraph;
  p->header.alignment = t->shortAlignment;
  p->header.parent = text;
  p->firstElement = run;
  p->paraStyleId = s.paraStyleId;
  p->leadData = s.leadData;
  // Its bounds are the text's (zero while it is not laid out).
  p->bounds = t->textBounds;
  TERun* r = new (SL_HandleData(run)) TERun{};
  r->header.type = kTENodeRun;
  r->header.parent = para;
  r->style = s.style;
  r->textLength = count;
  auto* chars = reinterpret_cast<char16_t*>(r + 1);
  std::memcpy(chars, TE_ShortChars(text), static_cast<size_t>(count) * kChar);
  chars[count] = 0;
  if (laidOut) {
    p->header.paraFlags = kTEParaLaidOut;
    auto* line = reinterpret_cast<TELine*>(p + 1);
    *line = TELine{};
    line->baselineOffset = s.baselineOffset;
    line->bottom = TE_Bottom(t->textBounds);
    line->width = s.lineWidth;
    line->segmentCount = 1;
    line->segmentOffset = static_cast<int32_t>(sizeof(TELine));
    auto* seg = reinterpret_cast<TESegment*>(line + 1);
    *seg = TESegment{};
    seg->node = run;
    seg->start = 0;
    seg->end = count;
    // Aligning a lone line in its own paragraph moves it by 0.
    seg->left = 0.0f + 0.0f;
    seg->right = s.lineWidth + 0.0f;
  }
  // The record alone stays in the text's block: shrinking keeps it in place.
  const int err = SL_SetHandleSize(text, static_cast<int32_t>(sizeof(TETextRecord)));
  QOR_ASSERT(err == 0);
  (void)err;
  t = TE_Record(text);
  t->form = 0;
  t->shortAlignment = 0;
  t->firstParagraph = para;
  return 0;
}

bool TE_MakeShortIfCan(TEHandle text) {
  const TETextRecord* t = TE_Record(text);
  if (!t || (t->form & kTEFormShort) || t->selection || t->frame) return false;
  const Handle para = t->firstParagraph;
  const TEParagraph* p = TE_Para(para);
  if (!p || p->header.next || p->tabStops || (p->header.paraFlags & kTEParaLaidOut)) return false;
  // Not laid out, its paragraph's bounds are the text's (zero), as a short
  // text's are.
  if (std::memcmp(&p->bounds, &t->textBounds, sizeof p->bounds) != 0) return false;
  const Handle run = p->firstElement;
  if (TE_NodeType(run) != kTENodeRun || TE_Next(run)) return false;
  const int32_t count = TE_RunLength(run);
  if (!TE_QualifiesShort(kTEDefaultFrame, nullptr, TE_RunText(run), count)) return false;
  if (SL_SetHandleSize(text, kTEShortHeader + count * kChar) != 0) return false;
  TETextRecord* r = TE_Record(text);
  p = TE_Para(para);
  TEShortText* s = new (r + 1) TEShortText{};
  s->paraStyleId = p->paraStyleId;
  s->leadData = p->leadData;
  s->style = TE_RunNode(run)->style;
  std::memcpy(const_cast<char16_t*>(TE_ShortChars(text)), TE_RunText(run),
              static_cast<size_t>(count) * kChar);
  // The alignment as the paragraph kept it.
  r->shortAlignment = p->header.alignment;
  r->form = kTEFormShort;
  r->firstParagraph = nullptr;
  // What the nodes held is the short text's now.
  SL_DisposeHandle(run);
  SL_DisposeHandle(para);
  return true;
}

Handle TE_FirstParagraph(TEHandle text) {
  if (!TE_Record(text) || TE_NeedLong(text) != 0) return nullptr;
  return TE_Record(text)->firstParagraph;
}

void TE_FreeData(TEHandle text, Handle data) {
  if (!data) return;
  TE_DefaultElementProc(text, kTEMsgFreeData, &data, nullptr);
  // An owner that declined leaves the Handle: it is still ours to free.
  if (data) SL_DisposeHandle(data);
}

void TE_DisposeShort(TEHandle text) {
  // As the long form frees them: the run's style, then the leading item's
  // data, then the record's blocks.
  TE_ReleaseStyle(TE_ShortOf(text)->style);
  const Handle lead = TE_ShortOf(text)->leadData;
  TE_ShortOf(text)->leadData = nullptr;
  TE_FreeData(text, lead);
  SL_DisposeHandle(TE_Record(text)->selection);
  SL_DisposeHandle(TE_Record(text)->frame);
  SL_DisposeHandle(text);
}

int TE_DuplicateShort(TEHandle src, TEHandle* out) {
  *out = nullptr;
  Handle lead = nullptr;
  if (const Handle from = TE_ShortOf(src)->leadData) {
    if (SL_DuplicateHandle(from, &lead) != 0) return kErrMemory;
  }
  Handle style = nullptr;
  if (const Handle from = TE_ShortOf(src)->style) {
    if (TE_ShareStyle(static_cast<const TextStyle*>(SL_HandleData(from)), &style) != 0) {
      SL_DisposeHandle(lead);
      return kErrMemory;
    }
  }
  Handle copy = nullptr;
  if (SL_DuplicateHandle(src, &copy) != 0) {
    TE_ReleaseStyle(style);
    SL_DisposeHandle(lead);
    return kErrMemory;
  }
  // A short text has no selection nor frame block of its own.
  TETextRecord* c = TE_Record(copy);
  QOR_ASSERT(!c->selection && !c->frame);
  c->selection = nullptr;
  c->frame = nullptr;
  TE_ShortOf(copy)->leadData = lead;
  TE_ShortOf(copy)->style = style;
  *out = copy;
  return 0;
}

void TE_VisitContent(TEHandle text, const TEContentVisitor& visitor, void* context) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return;
  if (t->form & kTEFormShort) {
    const TEShortText* s = TE_ShortOf(text);
    if (visitor.paragraph)
      visitor.paragraph(context, s->paraStyleId, t->shortAlignment, nullptr, s->leadData);
    if (visitor.run) {
      s = TE_ShortOf(text);
      visitor.run(context, TE_ShortChars(text), TE_ShortLength(text), s->style);
    }
    return;
  }
  for (Handle p = t->firstParagraph; p; p = TE_Next(p)) {
    const TEParagraph* para = TE_Para(p);
    if (visitor.paragraph)
      visitor.paragraph(context, para->paraStyleId, para->header.alignment, para->tabStops,
                        para->leadData);
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) {
      const int32_t type = TE_NodeType(e);
      if (type == kTENodeRun && visitor.run) {
        visitor.run(context, TE_RunText(e), TE_RunLength(e), TE_RunNode(e)->style);
      } else if (type == kTENodeItem && visitor.item) {
        visitor.item(context, TE_ItemNode(e)->kind == 1 ? Handle{TE_ItemNode(e)->data} : nullptr);
      }
    }
  }
}

void TE_VisitBlocks(TEHandle text, void (*visit)(Handle block, void* context), void* context) {
  const TETextRecord* t = TE_Record(text);
  if (!t) return;
  visit(text, context);
  if (const Handle sel = TE_Record(text)->selection) visit(sel, context);
  if (const Handle frame = TE_Record(text)->frame) visit(frame, context);
  if (TE_IsShort(text)) return;
  for (Handle p = TE_Record(text)->firstParagraph; p; p = TE_Next(p)) {
    visit(p, context);
    if (const Handle stops = TE_Para(p)->tabStops) visit(stops, context);
    for (Handle e = TE_Para(p)->firstElement; e; e = TE_Next(e)) visit(e, context);
  }
}
