// tepersist.cpp: the byte format of a styled text inside native drawing
// files, big-endian: frame, paragraphs, runs with their text and style, and
// items whose data the element callback writes and reads.
//
// Every count read from a file is checked against the bytes left before
// anything is allocated for it, so a damaged or crafted record gives
// kErrEndOfData instead of a huge allocation. Every real is checked where it is
// read: a NaN, an infinity or a value beyond the bounds below gives
// kErrBadFile, so that layout and hit testing only ever see sizes and positions
// they can turn into integers.
#include <limits>
#include <string>
#include <vector>

#include "qor_common/strings/oscharset.h"
#include "qor_common/files/osfile.h"
#include "qor_common/gdi/text/teprivate.h"

namespace {

constexpr uint8_t kFormWide = 0x55;    // 'U'
constexpr uint8_t kFormNarrow = 0x41;  // 'A'
constexpr uint8_t kStyleFollows = 0xFF;
constexpr int kWesternCodePage = 1252;

// Bounds of what a style or a frame can hold: points for sizes, spacing and
// shifts, document units for frames and tab stops, a fraction of the advance
// for character spacing.
constexpr float kMaxPoints = 32767.0f;
constexpr float kMaxCoordinate = 1e8f;
constexpr float kMaxCharSpacing = 100.0f;

int ReadReal(FileRecord* file, float* out, float limit) {
  return OS_ReadCheckedFloat32BE(file, out, -limit, limit);
}

// Character spacing, or the "mixed" marker that a run's style can carry
// (it lies outside the bounds of a real spacing, as the line spacing's
// automatic marker does): what the writer stores, the reader takes back.
int ReadCharSpacing(FileRecord* file, float* out) {
  float v = 0;
  int err = OS_ReadCheckedFloat32BE(file, &v, kTEMixedF32, kMaxCharSpacing);
  if (err) return err;
  if (v < -kMaxCharSpacing && v != kTEMixedF32) return kErrBadFile;
  *out = v;
  return 0;
}

// A frame edge in document units, or the right edge of a text without a
// width limit (kTENoWidthLimit).
int ReadFrameEdge(FileRecord* file, float* out) {
  float v = 0;
  const float most = std::numeric_limits<float>::max();
  int err = OS_ReadCheckedFloat32BE(file, &v, -most, most);
  if (err) return err;
  if ((v < -kMaxCoordinate || v > kMaxCoordinate) && v != kTENoWidthLimit) return kErrBadFile;
  *out = v;
  return 0;
}

// A fixed line height in points, or automatic (kTEAutoLineSpacing, which
// lies far outside the bounds of a real height).
int ReadLineSpacing(FileRecord* file, float* out) {
  float v = 0;
  int err = OS_ReadCheckedFloat32BE(file, &v, -std::numeric_limits<float>::max(), kMaxPoints);
  if (err) return err;
  if (v < -kMaxPoints && v != kTEAutoLineSpacing) return kErrBadFile;
  *out = v;
  return 0;
}

// Fails unless at least count * unit bytes are left.
int CheckLeft(FileRecord* file, int64_t count, int64_t unit) {
  if (count < 0) return kErrEndOfData;
  int64_t left = 0;
  const int err = OS_GetBytesLeft(file, &left);
  if (err) return err;
  return count * unit <= left ? 0 : kErrEndOfData;
}

int ReadByte(FileRecord* file, uint8_t* out) { return OS_ReadBytes(file, out, 1); }

int WriteStyle(FileRecord* file, const TextStyle& s) {
  int err = OS_WriteShortBE(static_cast<int16_t>(s.fontId), file);
  if (!err) err = OS_WriteShortBE(static_cast<int16_t>(s.face), file);
  if (!err) err = OS_WriteFloat32BE(file, s.size);
  if (!err) err = OS_WriteFloat32BE(file, s.lineSpacing);
  if (!err) err = OS_WriteFloat32BE(file, s.baselineShift);
  if (!err) err = OS_WriteFloat32BE(file, s.charSpacing);
  if (!err) err = OS_WriteLongBE(file, s.clientValue);
  return err;
}

// Writes a run: its characters and its style (null: none).
int WriteRun(FileRecord* file, const char16_t* text, int32_t len, Handle style, bool wide) {
  int err = OS_WriteByte(file, wide ? kFormWide : kFormNarrow);
  if (err) return err;
  if (wide) {
    err = OS_WriteLongBE(file, len);
    if (!err && len > 0) {
      // Written from a swapped copy: the run's own text stays as it is.
      std::vector<int16_t> units(text, text + len);
      err = OS_WriteShortsBE(units.data(), file, len);
    }
  } else {
    int32_t bytes = len > 0 ? STR_WideToMultiByte(len, nullptr, text, 0, kWesternCodePage) : 0;
    std::string out;
    if (bytes > 0) {
      out.assign(static_cast<size_t>(bytes) + 1, '\0');
      bytes = STR_WideToMultiByte(len, out.data(), text, bytes + 1, kWesternCodePage);
    }
    err = OS_WriteLongBE(file, bytes);
    if (!err && bytes > 0) err = OS_WriteBytes(file, out.data(), bytes);
  }
  if (err) return err;
  if (!style) return OS_WriteByte(file, 0);
  err = OS_WriteByte(file, kStyleFollows);
  if (!err) err = WriteStyle(file, *static_cast<const TextStyle*>(SL_HandleData(style)));
  return err;
}

// Its elements as stored: the leading item, then those of its list.
int32_t CountElements(Handle para) {
  int32_t n = 1;
  for (Handle e = TE_Para(para)->firstElement; e; e = TE_Next(e)) ++n;
  return n;
}

// Writes an item (a paragraph: its leading item) with its type.
int WriteItemData(FileRecord* file, TEHandle text, Handle data) {
  int err = OS_WriteLongBE(file, kTENodeItem);
  if (!err) err = OS_WriteLongBE(file, data ? 1 : 0);
  // The owner writes its data; its answer is not a status.
  if (!err && data) TE_DefaultElementProc(text, kTEMsgWriteData, file, data);
  return err;
}
int WriteItem(FileRecord* file, TEHandle text, Handle item) {
  return WriteItemData(file, text, TE_ItemData(item));
}

// Reads a run after its type.
int ReadRun(FileRecord* file, Handle* out) {
  *out = nullptr;
  uint8_t form = 0;
  int err = ReadByte(file, &form);
  if (err) return err;
  std::u16string text;
  uint8_t flag = form;
  if (form == kFormWide || form == kFormNarrow) {
    int32_t n = 0;
    err = OS_ReadLongBE(file, &n);
    if (!err) err = CheckLeft(file, n, form == kFormWide ? 2 : 1);
    if (err) return err;
    if (n > 0 && form == kFormWide) {
      std::vector<int16_t> units(static_cast<size_t>(n));
      err = OS_ReadShortsBE(units.data(), file, n);
      if (err) return err;
      text.assign(units.begin(), units.end());
    } else if (n > 0) {
      std::string bytes(static_cast<size_t>(n), '\0');
      err = OS_ReadBytes(file, bytes.data(), n);
      if (err) return err;
      // Code page 1252 gives one unit per byte.
      text.assign(static_cast<size_t>(n) + 1, u'\0');
      const int32_t got = STR_MultiByteToWide(n, text.data(), bytes.data(),
                                              (n + 1) * 2, kWesternCodePage);
      text.resize(static_cast<size_t>(got / 2));
      while (!text.empty() && text.back() == 0) text.pop_back();
    }
    err = ReadByte(file, &flag);
    if (err) return err;
  }
  TextStyle style{};
  if (flag) {
    int16_t v = 0;
    if (!err && (flag & 0x01)) {
      err = OS_ReadShortBE(file, &v);
      style.fontId = static_cast<uint16_t>(v);
    }
    if (!err && (flag & 0x02)) {
      err = OS_ReadShortBE(file, &v);
      style.face = static_cast<uint16_t>(v);
    }
    if (!err && (flag & 0x04)) err = ReadReal(file, &style.size, kMaxPoints);
    if (!err && (flag & 0x08)) err = ReadLineSpacing(file, &style.lineSpacing);
    if (!err && (flag & 0x10)) err = ReadReal(file, &style.baselineShift, kMaxPoints);
    if (!err && (flag & 0x20)) err = ReadCharSpacing(file, &style.charSpacing);
    if (!err && (flag & 0x30)) err = OS_ReadLongBE(file, &style.clientValue);
    if (err) return err;
  }
  return TE_NewRun(text.data(), static_cast<int32_t>(text.size()), flag ? &style : nullptr, out);
}

// Reads an item after its type; its data through the element callback's
// read message. Only the callback knows how many bytes the data takes, so
// a text without one cannot go on past data: the rest of the record would
// be read out of step. A callback that could not read the bytes, or read
// them and found no memory for the block, fails the read: a text kept
// without its item data (its runs' colours, in a drawing) would look read
// and be wrong. The writer stores kind 0 (no data) or 1 (data) only:
// another kind is a damaged record, and whatever follows it could be data
// of unknown length.
int ReadItem(FileRecord* file, TEHandle text, Handle* out) {
  *out = nullptr;
  int32_t kind = 0;
  int err = OS_ReadLongBE(file, &kind);
  if (err) return err;
  if (kind == 0) return TE_NewItem(nullptr, out);
  if (kind != 1) return kErrBadFile;
  const TEElementProc proc = TE_GetElementProc(text);
  if (!proc) return kErrUnavailable;
  Handle data = nullptr;
  const bool read = proc(text, kTEMsgReadData, file, &data);
  if (!read || !data) {
    if (data) TE_DefaultElementProc(text, kTEMsgFreeData, &data, nullptr);
    return read ? kErrMemory : kErrBadFile;
  }
  err = TE_NewItem(data, out);
  TE_DefaultElementProc(text, kTEMsgFreeData, &data, nullptr);
  return err;
}

// The reader's repairs: drops a paragraph that does not begin with an item
// or has no run (false), and stray items. The items before its first run
// become its leading item (the last of them says what it is).
bool RepairParagraph(TEHandle text, Handle para) {
  if (TE_NodeType(TE_Para(para)->firstElement) != kTENodeItem) return false;
  while (Handle e = TE_Para(para)->firstElement) {
    if (TE_NodeType(e) != kTENodeItem) break;
    TE_ReleaseItemData(text, para);
    TE_StoreItemData(para, TE_ItemData(e));
    TE_StoreItemData(e, nullptr);
    TE_DisposeNode(text, e);
  }
  Handle lastRun = nullptr;
  for (Handle e = TE_Para(para)->firstElement; e;) {
    Handle next = TE_Next(e);
    if (TE_NodeType(e) == kTENodeItem && TE_NodeType(next) == kTENodeItem) {
      // Of two adjacent items only the second says anything.
      TE_DisposeNode(text, e);
    } else if (TE_NodeType(e) == kTENodeRun) {
      lastRun = e;
    }
    e = next;
  }
  if (!lastRun) return false;
  while (Handle after = TE_Next(lastRun)) TE_DisposeNode(text, after);
  return true;
}

int ReadParagraph(FileRecord* file, TEHandle text, Handle* out) {
  *out = nullptr;
  int32_t type = 0, count = 0;
  int err = OS_ReadLongBE(file, &type);
  if (err) return err;
  if (type != kTENodeParagraph) return kErrBadHandle;
  err = OS_ReadLongBE(file, &count);
  if (err) return err;
  if (count <= 0) return 0;
  err = CheckLeft(file, count, 4);  // every element has at least its type
  if (err) return err;
  Handle para = nullptr;
  {
    TEStyleInfo info{};
    int16_t alignment = 0;
    err = OS_ReadLongBE(file, &info.paraStyleId);
    if (!err) err = OS_ReadShortBE(file, &alignment);
    if (err) return err;
    if (info.paraStyleId <= 0) info.paraStyleId = 1;
    info.alignment = static_cast<uint16_t>(alignment);
    TE_SetMixedStyle(&info.style);
    err = TE_ReadTabStops(file, &info.tabStops);
    if (err) return err;
    err = TE_NewParagraphWithContent(&info, nullptr, &para);
    SL_DisposeHandle(info.tabStops);
    if (err) return err;
    // Keep the alignment as stored, and start with no elements.
    TE_Para(para)->header.alignment = static_cast<uint16_t>(alignment);
    while (Handle e = TE_Para(para)->firstElement) TE_DisposeNode(text, e);
  }
  for (int32_t i = 0; i < count && !err; ++i) {
    int32_t etype = 0;
    err = OS_ReadLongBE(file, &etype);
    if (err) break;
    Handle e = nullptr;
    if (etype == kTENodeRun)
      err = ReadRun(file, &e);
    else if (etype == kTENodeItem)
      err = ReadItem(file, text, &e);
    if (!err && e) TE_AppendElement(para, e);
  }
  if (err || !RepairParagraph(text, para)) {
    TE_DisposeNode(text, para);
    return err;
  }
  *out = para;
  return 0;
}

}  // namespace

int TE_WriteTabStops(Handle tabStops, FileRecord* file) {
  if (!file) return kErrBadHandle;
  const int32_t n = TE_TabStopCount(tabStops);
  int err = OS_WriteLongBE(file, n);
  const TabStop* s = static_cast<const TabStop*>(SL_HandleData(tabStops));
  for (int32_t i = 0; i < n && !err; ++i) {
    err = OS_WriteFloat32BE(file, s[i].position);
    if (!err) err = OS_WriteShortBE(s[i].kind, file);
  }
  return err;
}

int TE_ReadTabStops(FileRecord* file, Handle* out) {
  if (!file || !out) return kErrBadHandle;
  *out = nullptr;
  int32_t n = 0;
  int err = OS_ReadLongBE(file, &n);
  if (err || n <= 0) return err;
  err = CheckLeft(file, n, 6);
  if (err) return err;
  Handle h = nullptr;
  err = SL_NewClearHandle(static_cast<int32_t>(n * sizeof(TabStop)), &h);
  if (err) return err;
  for (int32_t i = 0; i < n && !err; ++i) {
    TabStop* s = static_cast<TabStop*>(SL_HandleData(h)) + i;
    err = ReadReal(file, &s->position, kMaxCoordinate);
    if (!err) err = OS_ReadShortBE(file, &s->kind);
  }
  if (err) {
    SL_DisposeHandle(h);
    return err;
  }
  *out = h;
  return 0;
}

int TE_WriteText(FileRecord* file, TEHandle text, bool wide) {
  const TETextRecord* t = TE_Record(text);
  if (!file || !t) return kErrBadHandle;
  const FloatBounds& f = TE_FrameOf(t);
  const float frame[4] = {f.minY, f.minX, f.maxY, f.maxX};
  int err = OS_WriteFloat32sBE(frame, file, 4);
  if (t->form & kTEFormShort) {
    // As its long form: one paragraph of its leading item and its run.
    const TEShortText s = *TE_ShortOf(text);
    if (!err) err = OS_WriteLongBE(file, 1);
    if (!err) err = OS_WriteLongBE(file, kTENodeParagraph);
    if (!err) err = OS_WriteLongBE(file, 2);
    if (!err) err = OS_WriteLongBE(file, s.paraStyleId);
    if (!err) err = OS_WriteShortBE(static_cast<int16_t>(TE_Record(text)->shortAlignment), file);
    if (!err) err = TE_WriteTabStops(nullptr, file);
    if (!err) err = WriteItemData(file, text, s.leadData);
    if (!err) err = OS_WriteLongBE(file, kTENodeRun);
    if (!err) err = WriteRun(file, TE_ShortChars(text), TE_ShortLength(text), TE_ShortOf(text)->style, wide);
    return err;
  }
  int32_t count = 0;
  for (Handle p = TE_Paragraphs(t); p; p = TE_Next(p)) ++count;
  if (!err) err = OS_WriteLongBE(file, count);
  for (Handle p = TE_Paragraphs(TE_Record(text)); p && !err; p = TE_Next(p)) {
    const TEParagraph* para = TE_Para(p);
    err = OS_WriteLongBE(file, kTENodeParagraph);
    if (!err) err = OS_WriteLongBE(file, CountElements(p));
    if (!err) err = OS_WriteLongBE(file, para->paraStyleId);
    if (!err) err = OS_WriteShortBE(static_cast<int16_t>(para->header.alignment), file);
    if (!err) err = TE_WriteTabStops(para->tabStops, file);
    // The leading item goes first, as the element it stands for.
    if (!err) err = WriteItem(file, text, p);
    for (Handle e = para->firstElement; e && !err; e = TE_Next(e)) {
      if (TE_NodeType(e) == kTENodeRun) {
        err = OS_WriteLongBE(file, kTENodeRun);
        if (!err) err = WriteRun(file, TE_RunText(e), TE_RunLength(e), TE_RunNode(e)->style, wide);
      } else {
        err = WriteItem(file, text, e);
      }
    }
  }
  return err;
}

int TE_ReadText(FileRecord* file, TEHandle* out) {
  if (!file || !out) return kErrBadHandle;
  *out = nullptr;
  TEHandle text = nullptr;
  int err = TE_NewEmpty(nullptr, &text);
  if (err) return err;
  float frame[4];
  int32_t count = 0;
  for (int k = 0; k < 4 && !err; ++k) err = ReadFrameEdge(file, &frame[k]);
  if (!err) {
    err = TE_StoreFrame(text, FloatBounds{frame[0], frame[1], frame[2], frame[3]});
    if (!err) err = OS_ReadLongBE(file, &count);
  }
  if (!err) err = CheckLeft(file, count, 8);  // type and count of each paragraph
  for (int32_t i = 0; i < count && !err; ++i) {
    Handle para = nullptr;
    err = ReadParagraph(file, text, &para);
    if (!err && para) TE_AppendParagraph(text, para);
  }
  if (err) {
    TE_Dispose(&text);
    return err;
  }
  // A stored drawing's texts are mostly one run on one line: kept short,
  // as the texts of an imported one are (out of memory it stays long).
  TE_MakeShortIfCan(text);
  *out = text;
  return 0;
}
