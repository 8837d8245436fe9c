// redlinestore.cpp: the redlining store (redlinestore.h).
#include "engine/native/redlinestore.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/model/doctables.h"
#include "engine/document/model/grbuild.h"
#include "engine/document/model/layers.h"
#include "engine/document/model/textobject.h"
#include "engine/native/nativelayers.h"
#include "qor_common/files/ospaths.h"
#include "qor_common/gdi/font/fontlist.h"
#include "qor_common/memory/osmemhandles.h"
#include "qor_common/osshell/oswindows.h"
#include "qor_common/strings/oscharset.h"

namespace {

// One entry ties a document's normalised URL to the name of a mark-up file in the store folder.
// LoadRedliningIndex fills the list from the index file, and adding or deleting an entry changes
// it in place, so a pointer or position taken from it does not outlast such a change.
std::vector<RedlineIndexEntry> gIndex;
std::u16string gFolder;  // empty: the default
// The starting style is a 0.25 wide pure red pen. The empty font name and zero size mean "leave
// the text as it is" in ApplyRedliningTextStyle.
RedliningStyle gStyle{0.25, 255, 0, 0, {}, 0};

constexpr char16_t kTab = u'\t';

std::u16string DefaultFolder() {
  std::string base;
  // A relative XDG_DATA_HOME is passed over, and HOME is tried next. With neither usable the
  // result is empty, which RED_GetStoreFolder turns into kErrExists.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && d[0] == '/') base = d;
  else if (const char* h = std::getenv("HOME"); h && h[0]) base = std::string(h) + "/.local/share";
  else return u"";
  return OS_PathFromUtf8((base + "/KORVATH/QorDraw/Redlining").c_str());
}

// The path of a file in the store folder; empty when there is no folder.
std::u16string StorePath(const std::u16string& name) {
  std::u16string folder;
  // Asking for the folder also creates it and sets its mode when needed, so even a plain lookup of
  // a path can touch the disk.
  if (RED_GetStoreFolder(&folder) != kNoErr) return u"";
  return folder + name;
}

int DeleteStoreFile(const std::u16string& name) {
  const std::u16string path = StorePath(name);
  if (path.empty()) return kErrExists;
  FileRecord f{};
  OS_InitFileRecord(path.c_str(), &f);
  // A file that is already gone counts as deleted, so an entry whose file has vanished can still
  // be dropped from the index.
  if (!OS_FileExists(&f)) return kNoErr;
  return OS_DeleteFile(&f);
}

bool StoreFileExists(const std::u16string& name) {
  const std::u16string path = StorePath(name);
  FileRecord f{};
  OS_InitFileRecord(path.c_str(), &f);
  // The empty path has to be ruled out here, as StorePath gives one when the folder cannot be had.
  return !path.empty() && OS_FileExists(&f);
}

// ---- the index file -----------------------------------------------------------------------------

// One line's fields; false when the line is malformed.
bool ParseLine(const std::u16string& line, RedlineIndexEntry* e) {
  // A line is three texts, each ended by a tab, then eight whole numbers parted by tabs. All eight
  // must be there; anything after the eighth is ignored.
  size_t pos = 0;
  std::u16string* texts[3] = {&e->url, &e->fileName, &e->description};
  for (std::u16string* t : texts) {
    const size_t tab = line.find(kTab, pos);
    if (tab == std::u16string::npos) return false;
    *t = line.substr(pos, tab - pos);
    pos = tab + 1;
  }
  int32_t v[8] = {};
  for (int i = 0; i < 8; ++i) {
    size_t p = pos;
    bool negative = false;
    if (p < line.size() && (line[p] == u'-' || line[p] == u'+')) negative = line[p++] == u'-';
    if (p >= line.size() || line[p] < u'0' || line[p] > u'9') return false;
    // The bound on n stops after nine digits at most: 99999999 may still take one more digit and
    // become 999999999, which fits int32_t. Digits beyond that are skipped by the search for the
    // next tab.
    int64_t n = 0;
    while (p < line.size() && line[p] >= u'0' && line[p] <= u'9' && n < 100000000) n = n * 10 + (line[p++] - u'0');
    v[i] = static_cast<int32_t>(negative ? -n : n);
    const size_t tab = line.find(kTab, p);
    // Without a further tab, pos moves to the end of the line, so a number still expected after
    // this one fails the digit test and the line is malformed.
    pos = tab == std::u16string::npos ? line.size() : tab + 1;
  }
  // The order of the numbers is the file's layout: SaveRedliningIndex writes the same eight in the
  // same order, with the day of the week after the second. Change both together.
  e->made.year = static_cast<uint16_t>(v[0]);
  e->made.month = static_cast<uint8_t>(v[1]);
  e->made.day = static_cast<uint8_t>(v[2]);
  e->made.hour = static_cast<uint8_t>(v[3]);
  e->made.minute = static_cast<uint8_t>(v[4]);
  e->made.second = static_cast<uint8_t>(v[5]);
  e->made.dayOfWeek = static_cast<uint8_t>(v[6]);
  e->made.milliseconds = static_cast<uint16_t>(v[7]);
  return true;
}

// Used when an entry is added and when one is read, so both ways in keep the same limits. The URL
// and file name must not be empty; the description may be.
bool FitsFormat(const std::u16string& url, const std::u16string& name, const std::u16string& description) {
  return !url.empty() && !name.empty() && url.size() <= kRedliningUrlChars && name.size() <= kRedliningNameChars &&
         description.size() <= kRedliningNameChars;
}

// Reads every entry from the bytes of an index file.
void ParseIndex(const std::vector<uint8_t>& bytes) {
  // The byte order mark is required: without FF FE or FE FF nothing is read and the index stays
  // empty.
  if (bytes.size() < 2) return;
  bool bigEndian;
  if (bytes[0] == 0xFF && bytes[1] == 0xFE) bigEndian = false;
  else if (bytes[0] == 0xFE && bytes[1] == 0xFF) bigEndian = true;
  else return;
  std::u16string line;
  auto finish = [&]() -> bool {  // false ends reading
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (line.empty()) return true;
    RedlineIndexEntry e;
    // A malformed line ends the reading, and the entries before it are kept. A line that parses
    // but breaks the field limits is merely skipped.
    if (!ParseLine(line, &e)) return false;
    // Lines past the format's field limits are skipped: the entry could not
    // be written back as it stands. The URL was normalised when it was
    // added; normalising it again would change it ("x:////y" loses one
    // more slash at every restart) and it would no longer be found.
    if (FitsFormat(e.url, e.fileName, e.description)) gIndex.push_back(std::move(e));
    line.clear();
    return true;
  };
  // Units are built from byte pairs: after FF FE, the bytes 41 00 give 0x0041, "A". An odd last
  // byte has no partner and is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const char16_t u = bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                                 : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
    if (u == u'\n') {
      if (!finish()) return;
    } else {
      line.push_back(u);
    }
  }
  // The last line may lack its line feed, so what has gathered is finished here; an empty rest
  // adds nothing.
  finish();
}

// Low byte first, to match the FF FE mark that SaveRedliningIndex puts at the start.
void AppendUnits(std::vector<uint8_t>* out, const std::u16string& s) {
  for (char16_t u : s) {
    out->push_back(static_cast<uint8_t>(u & 0xFF));
    out->push_back(static_cast<uint8_t>(u >> 8));
  }
}
// The tab goes before the number, which is what closes the description ahead of the first one. The
// text is ASCII, so a zero high byte makes each character a UTF-16 unit: 7 becomes 09 00 37 00.
void AppendNumber(std::vector<uint8_t>* out, int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\t%d", static_cast<int>(n));
  for (const char* p = buf; *p; ++p) {
    out->push_back(static_cast<uint8_t>(*p));
    out->push_back(0);
  }
}

// Writes bytes as the file at path through a new file renamed into place.
int WriteFileSafely(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  FileRecord temp{};
  int st = OS_CreateTempFileBeside(&temp, path.c_str());
  if (st != kNoErr) return st;
  int32_t n = static_cast<int32_t>(bytes.size());
  // n goes in as the count wanted and is compared afterwards with the size, so a short write
  // counts as a failure even when the status is good.
  if (n > 0) st = OS_WriteFileRaw(&n, &temp, bytes.data());
  if (st == kNoErr && n != static_cast<int32_t>(bytes.size())) st = kErrOpen;
  // The order matters: the data is synced and the file closed before the rename, so the old file
  // is replaced only by a complete new one. Any failure before that leaves the old file in place
  // and removes the temporary one.
  if (st == kNoErr) st = OS_SyncFile(&temp);
  const int closed = OS_CloseFile(&temp);
  // The file is closed whatever happened before, but the close's status counts only when no
  // earlier step failed.
  if (st == kNoErr) st = closed;
  if (st == kNoErr) st = OS_ReplaceFile(&temp, path.c_str());
  if (st != kNoErr) OS_DeleteFile(&temp);
  return st;
}

// A store file name not used by an entry nor by a file in the folder:
// "red" and the time's hour, minute, second and milliseconds, unpadded; a
// clash (09:05:12.078 and 09:51:02.078 both give red951278) adds "_2", "_3"...
std::u16string NewStoreFileName(const DateTimeRecord& t) {
  char base[48];
  std::snprintf(base, sizeof base, "red%d%d%d%d", t.hour, t.minute, t.second, t.milliseconds);
  // The folder is checked as well as the index, because a file may lie there without an entry.
  // After 9999 taken names the result is empty, and SaveDocumentRedlining gives up with
  // kErrExists.
  for (int n = 1; n < 10000; ++n) {
    std::string name = base;
    if (n > 1) name += "_" + std::to_string(n);
    const std::u16string u = OS_PathFromUtf8(name.c_str());
    bool used = StoreFileExists(u);
    for (const RedlineIndexEntry& e : gIndex) used = used || e.fileName == u;
    if (!used) return u;
  }
  return u"";
}

// The whole field is zeroed first and at most kEntryNameChars - 1 units are copied, so a longer
// name is cut and the result still ends in a zero.
void CopyName(char16_t* out, const char16_t* name) {
  std::memset(out, 0, kEntryNameChars * sizeof(char16_t));
  for (int i = 0; i < kEntryNameChars - 1 && name[i]; ++i) out[i] = name[i];
}

// The document's "__Redlining__" pen, added or refreshed from the style.
void SetUpRedliningPen(DocumentRecord* doc) {
  DocTables* t = &doc->tables;
  const int32_t at = FindPenByName(t, kRedliningLayerName);
  PenEntry pen{};
  if (at >= 0) {
    // An existing pen is copied out, changed and written back, so its key, line style and other
    // fields survive; only the width and the colours follow the style.
    pen = static_cast<PenEntry*>(SL_HandleData(t->pens))[at];
  } else {
    pen.key = NewPenKey(t);
    // Key 0 means that no key could be had: the pen is then not added, though the layer is still
    // returned by GetRedliningLayer.
    if (pen.key == 0) return;
    CopyName(pen.name, kRedliningLayerName);
    pen.lineStyle = 1;
    pen.shadow = -256;
    pen.partner = pen.key;
  }
  pen.width = static_cast<float>(gStyle.lineWidth);
  // The colour is held twice, as fractions here and as bytes in display, and both must be set
  // together: 255 gives 1.0 and 0 gives 0.
  pen.color = ColorSpec{{gStyle.red / 255.0f, gStyle.green / 255.0f, gStyle.blue / 255.0f, 0}, kColorRefRGB, 1.0f};
  pen.display[0] = gStyle.red;
  pen.display[1] = gStyle.green;
  pen.display[2] = gStyle.blue;
  if (at >= 0) static_cast<PenEntry*>(SL_HandleData(t->pens))[at] = pen;
  else AddPenEntry(t, &pen);
}

// Objects that are no longer live can remain in the chain and do not count, so a layer holding
// nothing else is empty to StoreDocumentRedlining.
bool LayerHasObjects(GrObjectHandle layer) {
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
    if (OBJ_IsLive(o)) return true;
  return false;
}

std::u16string DocLocation(const DocumentRecord* doc) {
  Handle h = doc ? doc->location : nullptr;
  if (!h || SL_GetHandleSize(h) < 2) return u"";
  const auto* s = static_cast<const char16_t*>(SL_HandleData(h));
  // The handle's size is in bytes, so half of it is the number of units. The scan stops at a zero
  // or at that bound, and the text need not be terminated.
  const size_t cap = static_cast<size_t>(SL_GetHandleSize(h)) / 2;
  size_t n = 0;
  while (n < cap && s[n]) ++n;
  return std::u16string(s, n);
}

}  // namespace

// ---- folder and style ---------------------------------------------------------------------------

void RED_SetStoreFolder(const char16_t* folder) { gFolder = folder ? folder : u""; }

int RED_GetStoreFolder(std::u16string* out) {
  std::u16string folder = gFolder.empty() ? DefaultFolder() : gFolder;
  if (folder.empty()) return kErrExists;
  // Mark-up can be private: the store is the user's alone. A folder that
  // is there and so already is left as it is (a change of mode is a write
  // to the disk, at every start).
  const std::string native = OS_PathToUtf8(folder.c_str());
  struct stat info {};
  if (stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    const int st = OS_CreateFolderPath(folder.c_str());
    if (st != kNoErr) return st;
    // A mode of 0 can't equal 0700, so a folder just created gets its mode set by the test below.
    info.st_mode = 0;
  }
  if ((info.st_mode & 0777) != 0700) chmod(native.c_str(), 0700);
  // StorePath joins folder and name without a separator, so the slash has to be there.
  if (folder.back() != u'/') folder += u'/';
  *out = folder;
  return kNoErr;
}

// Null brings back the built-in style. Pens and text already in documents change when
// GetRedliningLayer or ApplyRedliningTextStyle next runs on them.
void RED_SetStyle(const RedliningStyle* style) {
  gStyle = style ? *style : RedliningStyle{0.25, 255, 0, 0, {}, 0};
}

// ---- the index ----------------------------------------------------------------------------------

std::u16string NormalizeRedliningUrl(const char16_t* url) {
  std::u16string s = url ? url : u"";
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    else if (c == u'\\') c = u'/';
  }
  const size_t at = s.find(u":///");
  if (at != std::u16string::npos) s.erase(at + 3, 1);
  return s;
}

// Folds case and slashes as it goes, but leaves ":///" alone, so that difference must be
// normalised beforehand. Neither argument may be null.
int CompareRedliningUrls(const char16_t* a, const char16_t* b) {
  auto fold = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
    return c == u'\\' ? u'/' : c;
  };
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

namespace {

// The whole of an open file; false when it could not be read. Apart from
// LoadRedliningIndex, so that its 64 KB buffer is taken only when there is
// an index to read: the calls before it would otherwise run 64 KB down the
// stack, and each such depth is a page the system makes.
[[gnu::noinline]] bool ReadWholeFile(FILE* f, std::vector<uint8_t>* bytes) {
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  // A read of zero bytes means either the end or an error, and only ferror tells them apart.
  return std::ferror(f) == 0;
}

}  // namespace

// Answers kNoErr in every case: with no folder, no file or a failed read, the index is simply
// empty. Bytes from a read that broke off are not parsed.
int LoadRedliningIndex() {
  gIndex.clear();
  const std::u16string path = StorePath(kRedliningIndexName);
  if (path.empty()) return kNoErr;
  FILE* f = std::fopen(OS_PathToUtf8(path.c_str()).c_str(), "rb");
  if (!f) return kNoErr;
  std::vector<uint8_t> bytes;
  const bool read = ReadWholeFile(f, &bytes);
  std::fclose(f);
  if (read) ParseIndex(bytes);
  return kNoErr;
}

void DisposeRedliningIndex() {
  gIndex.clear();
  gIndex.shrink_to_fit();
}

int32_t RED_EntryCount() { return static_cast<int32_t>(gIndex.size()); }
const RedlineIndexEntry* RED_Entry(int32_t i) {
  return i >= 0 && i < RED_EntryCount() ? &gIndex[static_cast<size_t>(i)] : nullptr;
}

// Gives the position of the first match, or -1. The copy lets a caller go on using the entry after
// the index has changed.
int32_t FindRedliningEntry(const char16_t* url, RedlineIndexEntry* copy) {
  if (!url) return -1;
  // The URL asked for is normalised like the stored ones, so that
  // "file:///x" and "file://x" find each other whichever was stored.
  const std::u16string wanted = NormalizeRedliningUrl(url);
  for (size_t i = 0; i < gIndex.size(); ++i)
    if (CompareRedliningUrls(gIndex[i].url.c_str(), wanted.c_str()) == 0) {
      if (copy) *copy = gIndex[i];
      return static_cast<int32_t>(i);
    }
  return -1;
}

// Does not look for an entry with the same URL; SaveDocumentRedlining calls it only after finding
// none. With save false the entry is in memory only until the next SaveRedliningIndex.
int AddRedliningEntry(const char16_t* fileName, const char16_t* url, const char16_t* description,
                      const DateTimeRecord* made, bool save) {
  RedlineIndexEntry e;
  e.url = NormalizeRedliningUrl(url);
  e.fileName = fileName ? fileName : u"";
  e.description = description ? description : u"";
  if (!FitsFormat(e.url, e.fileName, e.description)) return kErrRefused;
  e.made = made ? *made : DateTimeRecord{};
  gIndex.push_back(std::move(e));
  if (!save) return kNoErr;
  const int st = SaveRedliningIndex();
  // The index in memory stays what the file says.
  if (st != kNoErr) gIndex.pop_back();
  return st;
}

// Rewrites the whole file from memory, so what is not in gIndex at this moment is gone from the
// file afterwards.
int SaveRedliningIndex() {
  const std::u16string path = StorePath(kRedliningIndexName);
  if (path.empty()) return kErrExists;
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  for (const RedlineIndexEntry& e : gIndex) {
    if (e.url.empty() || e.fileName.empty()) continue;
    AppendUnits(&bytes, e.url + kTab + e.fileName + kTab + e.description);
    const DateTimeRecord& t = e.made;
    for (int32_t v : {int32_t(t.year), int32_t(t.month), int32_t(t.day), int32_t(t.hour), int32_t(t.minute),
                      int32_t(t.second), int32_t(t.dayOfWeek), int32_t(t.milliseconds)})
      AppendNumber(&bytes, v);
    AppendUnits(&bytes, u"\r\n");
  }
  return WriteFileSafely(path, bytes);
}

// The file goes first and the entry after it, so a file that cannot be deleted keeps its entry. An
// unknown URL is a success, which lets callers delete without asking first.
int DeleteRedliningEntry(const char16_t* url) {
  const int32_t i = FindRedliningEntry(url, nullptr);
  if (i < 0) return kNoErr;
  const int st = DeleteStoreFile(gIndex[static_cast<size_t>(i)].fileName);
  if (st != kNoErr) return st;
  gIndex.erase(gIndex.begin() + i);
  return kNoErr;
}

// ---- documents ----------------------------------------------------------------------------------

GrObjectHandle GetRedliningLayer(DocumentRecord* doc, bool create) {
  // Finding the layer also has effects: even with create false, the layer is marked as not
  // exportable and its pen is refreshed from the current style.
  if (!doc) return nullptr;
  ObjDocumentScope scope(doc);
  GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName);
  if (layer && !OBJ_IsLive(layer)) layer = nullptr;
  if (!layer && create) {
    layer = NewLayer(doc, kRedliningLayerName);
    // The root's first child is set to the document's drawing chain again, since NewLayer has just
    // worked on that chain.
    if (layer && doc->objects.root) (void)OBJ_SetFirstChild(doc->objects.root, doc->objects.drawing);
  }
  if (!layer) return nullptr;
  // Mark-up is the viewer user's own: it never leaves through an export.
  OBJ_Rec<GrLayerObject>(layer)->exportable = 0;
  SetUpRedliningPen(doc);
  return layer;
}

void ApplyRedliningTextStyle(DocumentRecord* doc) {
  GrObjectHandle layer = GetRedliningLayer(doc, false);
  if (!layer) return;
  TextAttributes attrs;
  InitTextAttributes(&attrs);
  // The mask says which attributes to apply: 1 for the font, 2 for the size. A known font with
  // size 12 gives 3; an unknown font with size 12 gives 2 and leaves the objects' fonts alone.
  int32_t mask = 0;
  const int32_t font = gStyle.fontName[0] ? FNT_GetFontID(gStyle.fontName) : -1;
  if (font >= 0) {
    attrs.styleInfo.style.fontId = static_cast<uint16_t>(font);
    mask |= 1;
  }
  if (gStyle.fontSize > 0) {
    attrs.styleInfo.style.size = static_cast<float>(gStyle.fontSize);
    mask |= 2;
  }
  if (!mask) return;
  ObjDocumentScope scope(doc);
  for (GrObjectHandle o = OBJ_FirstChild(layer); o; o = OBJ_Header(o)->next)
    if (OBJ_IsLive(o) && OBJ_Type(o) == GROBJ_TEXT) ApplyTextAttributes(o, &attrs, mask);
}

int LoadDocumentRedlining(DocumentRecord* doc, const char16_t* url) {
  RedlineIndexEntry e;
  // A document without stored mark-up is the ordinary case and a success.
  if (FindRedliningEntry(url, &e) < 0) return kNoErr;
  const std::u16string path = StorePath(e.fileName);
  Handle request = NAT_LayerRequest(kRedliningLayerName);
  if (!request) return kErrMemory;
  FileRecord file{};
  OS_InitFileRecord(path.c_str(), &file);
  int st = path.empty() ? kErrExists : ImportLayersFromFile(doc, &file, request, nullptr);
  SL_DisposeHandle(request);
  if (st == kNoErr) {
    ApplyRedliningTextStyle(doc);
  } else if (st != kErrMemory) {
    // A damaged or missing store file is forgotten, not retried at every open.
    DeleteRedliningEntry(url);
  }
  return st;
}

int SaveDocumentRedlining(DocumentRecord* doc, const char16_t* url) {
  RedlineIndexEntry e;
  // A known URL is saved over its own file and keeps its entry, including the time it was first
  // made; only a new one needs a name and an entry.
  const bool known = FindRedliningEntry(url, &e) >= 0;
  DateTimeRecord now{};
  if (!known) {
    OS_GetLocalTime(&now);
    e.fileName = NewStoreFileName(now);
    if (e.fileName.empty()) return kErrExists;
  }
  const std::u16string path = StorePath(e.fileName);
  if (path.empty()) return kErrExists;
  Handle request = NAT_LayerRequest(kRedliningLayerName);
  if (!request) return kErrMemory;
  int st = SaveLayersOfDocument(doc, path.c_str(), request);
  SL_DisposeHandle(request);
  // The entry is added after the file is written and seen to exist, so the index does not gain a
  // name with no file behind it.
  if (st == kNoErr && !known && StoreFileExists(e.fileName)) {
    st = AddRedliningEntry(e.fileName.c_str(), url, u"", &now, true);
    // An index that cannot be written would leave the file unreachable.
    if (st != kNoErr) DeleteStoreFile(e.fileName);
  }
  return st;
}

int StoreDocumentRedlining(DocumentRecord* doc) {
  const std::u16string url = DocLocation(doc);
  if (url.empty()) return kNoErr;
  GrObjectHandle layer = GetRedliningLayer(doc, false);
  // No layer and an empty layer differ: without a layer the stored mark-up is left alone, while an
  // empty one means that the mark-up was removed, and the stored copy is deleted.
  if (!layer) return kNoErr;
  if (LayerHasObjects(layer)) return SaveDocumentRedlining(doc, url.c_str());
  return DeleteRedliningEntry(url.c_str());
}

// True needs a located document that has the layer, an entry and a file on disk. On the early
// false, *path is left unchanged.
bool GetStoredRedliningFile(DocumentRecord* doc, std::u16string* path) {
  const std::u16string url = DocLocation(doc);
  RedlineIndexEntry e;
  if (url.empty() || !GetRedliningLayer(doc, false) || FindRedliningEntry(url.c_str(), &e) < 0 ||
      !StoreFileExists(e.fileName))
    return false;
  *path = StorePath(e.fileName);
  return !path->empty();
}

int ClearRedliningStore() {
  // Open documents lose their layers too; otherwise a later StoreDocumentRedlining would write the
  // mark-up back to the store.
  for (WindowRef w = Win_FrontWindow(WIN_KIND_DOCUMENT); w; w = Win_NextWindow(w, WIN_KIND_DOCUMENT)) {
    DocumentRecord* doc = GetDocumentRecord(w);
    if (!doc) continue;
    ObjDocumentScope scope(doc);
    if (GrObjectHandle layer = FindLayerByName(doc->objects.drawing, kRedliningLayerName))
      DeleteLayer(layer, doc);
  }
  int st = kNoErr;
  while (!gIndex.empty() && st == kNoErr) {
    const std::u16string url = gIndex.front().url;
    st = DeleteRedliningEntry(url.c_str());
  }
  gIndex.clear();
  const std::u16string path = StorePath(kRedliningIndexName);
  FileRecord f{};
  OS_InitFileRecord(path.c_str(), &f);
  if (!path.empty() && OS_FileExists(&f)) {
    const int deleted = OS_DeleteFile(&f);
    // The first failure is the one reported; deleting the index file is tried even after an
    // earlier one.
    if (st == kNoErr) st = deleted;
  }
  // Reading again makes memory match the disk: if the index file could not be deleted, its entries
  // come back.
  LoadRedliningIndex();
  return st;
}

int PruneRedliningStore(const DateTimeRecord* limit) {
  for (size_t i = 0; i < gIndex.size();) {
    // Strictly earlier than the limit: an entry made at exactly that time stays. The first delete
    // that fails ends the pruning with its status.
    if (OS_CompareDateTime(&gIndex[i].made, limit) < 0) {
      const std::u16string url = gIndex[i].url;
      const int st = DeleteRedliningEntry(url.c_str());
      if (st != kNoErr) return st;
    } else {
      ++i;
    }
  }
  return kNoErr;
}
