// doctables.h: the keyed resource tables of a document (pens, line styles,
// shadows, colours, hatchings, patterns, callout styles, named entries) held
// together in a DocTables block with the current drawing attributes.
//
// A table is one Handle holding a packed array of fixed-size entries in
// insertion order; a null Handle is an empty table. Every entry starts with
// an i32 key, unique in its table and positive; objects and other entries
// refer to entries by key, never by index. Tables may begin with fixed
// entries (pens 1-4, line styles 1-16, shadows 1-4, colours 1-2) that are
// never merged, renumbered or dropped from copies. Names are UTF-16 fields of
// 32 units including the terminator, compared whole and case-sensitively.
// Negative keys exist only inside a merge (the two-pass renumbering).
//
// One generic engine (tablekit.h) does the work of every table; the entry
// points below are the names the rest of the system calls.
//
// Ownership: a DocTables block owns its eight table Handles; hatchings and
// patterns own their object lists (and hatchings their four own tables),
// callout styles their fill definitions and tab stops. DisposeDocumentTables
// frees all of it; DuplicateDocumentTables and the deep copies make
// independent copies.
#pragma once

#include <memory>

#include <cstdint>

#include "base/qortypes.h"
#include "engine/document/records/colorspec.h"
#include "engine/document/records/fillspec.h"
#include "engine/document/records/grobject.h"

constexpr int kEntryNameChars = 32;

// First free keys and the fixed ranges.
constexpr int32_t kFixedPens = 4, kFixedLineStyles = 16, kFixedShadows = 4, kFixedColors = 2;
constexpr int32_t kKeyLimit = 32767;  // keys stay below this

struct PenEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  float width;           // mm
  ColorSpec color;
  int32_t lineStyle;     // line-style key
  int32_t shadow;        // shadow key; -256 none
  int32_t partner;       // thick pens name a thin partner, thin pens a thick one
  uint16_t display[3];   // swatch red, green, blue 0..255
};
static_assert(sizeof(PenEntry) == 116);

struct LineStyleEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  int32_t startEnd;  // 1 plain, 2 arrow
  int32_t endEnd;    // 1 plain, 2 arrow, 42 dot
  float scale;       // kept for the line drawer
  int32_t kind;      // 0 solid, 1 dashed, 2 dotted, 4 line ends only
  float dashes[6];   // alternating dash and gap lengths in mm
};
static_assert(sizeof(LineStyleEntry) == 108);

struct ShadowEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  float width;  // > 0 absolute; < 0 pen width x |width|; 0 automatic
  ColorSpec color;
  int32_t startClass;  // 1 long, 2 medium, 3 short
  int32_t endClass;
};
static_assert(sizeof(ShadowEntry) == 104);

struct HatchingEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  int32_t reserved[4];
  GrObjectHandle objects;  // one tile of the hatch; owned
  Handle pens, lineStyles, shadows, colors;  // the hatch's own tables; owned
};

struct PatternEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  int32_t reserved[4];
  GrObjectHandle objects;  // the pattern tile; owned
};

struct NamedEntry {
  int32_t key;
  char16_t name[kEntryNameChars];
  ColorSpec color;
  int32_t flags;  // bit 0: the default entry
};
static_assert(sizeof(NamedEntry) == 96);

// The resource-table block: copied out of and into a document as a whole
// (GetDocTables / SetDocTables). Also a free-standing set of tables (the
// defaults, the transfer buffer, reduced copies).
struct DocTables {
  Handle pens;           // PenEntry
  Handle lineStyles;     // LineStyleEntry
  Handle shadows;        // ShadowEntry
  Handle colors;         // DocColorEntry
  Handle hatchings;      // HatchingEntry
  Handle patterns;       // PatternEntry
  Handle calloutStyles;  // CalloutStyle
  Handle namedEntries;   // NamedEntry
  int32_t currentPen;    // pen of lines drawn without a pen key; 1
  int32_t secondKey;     // 1
  int32_t currentShadow; // -256
  int32_t fourthKey;     // 1
  FillSpec currentFill;  // empty
};

// ---- counts and the count cache --------------------------------------------------

int32_t CountPens(const DocTables* t);
int32_t CountLineStyles(const DocTables* t);
int32_t CountShadows(const DocTables* t);
int32_t CountHatchings(const DocTables* t);
int32_t CountPatterns(const DocTables* t);
int32_t CountNamedEntries(const DocTables* t);
// While a cached count is non-zero, the counts of pens, line styles, shadows
// and colours answer it for any table of their kind. The renderer caches the
// counts of the document it draws; every add, remove and merge clears the
// cache, and so does every operation that counts another document's tables.
void CacheTableCounts(const DocTables* t);
void ClearTableCountCache();

// While one lives, the lookups by key in the given tables' pens, line
// styles, shadows and colours answer from an index of each key's first
// entry instead of scanning the table: objects name their pens by key, and
// a walk over a drawing with thousands of pens (a render, a bounds pass, an
// export, an import measuring each object it makes) would scan the pen
// table for every segment. The block t must outlive the scope. Entries
// appended through the table operations are indexed at the next lookup, and
// a removal makes the tables be indexed anew; a table changed behind them
// (another Handle in the block, another entry count, the entry found no
// longer holding the key) is scanned. Keys changed in place are not
// seen: for walks that do not change them. Scopes nest; each restores what
// was there before.
class TableKeyScope {
 public:
  explicit TableKeyScope(const DocTables* t);
  ~TableKeyScope();
  TableKeyScope(const TableKeyScope&) = delete;
  TableKeyScope& operator=(const TableKeyScope&) = delete;

 private:
  std::shared_ptr<struct TableKeyCache> saved_;
};
// The first index of the key in table h from the live scope's index: true
// with *index (-1: no entry has it) when the scope indexes h and can tell.
bool CachedKeyIndex(Handle h, int32_t key, int32_t* index);
// An entry was appended to, or removed from, a table through the table
// operations: live indices take it in at their next lookup (a removal
// makes them index anew).
void NoteTableEntryAdded();
void NoteTableEntryRemoved();

// ---- the operations of every table -----------------------------------------------
// add: copies the entry to the end; false when out of memory (table unchanged).
// find: index or -1. new key: the first unused key from the first free key,
// below 32767 (named entries: no limit); 0 when none.
// get: copies the entry of a key, or the first entry when the key is absent.
// compare: -1 other name or values, 0 identical with the key, 1 identical but
// the key.

bool AddPenEntry(DocTables* t, const PenEntry* e);
int32_t FindPenByKey(const DocTables* t, int32_t key);
int32_t FindPenByName(const DocTables* t, const char16_t* name);
int32_t NewPenKey(const DocTables* t);
// False without a table.
bool GetPenEntry(const DocTables* t, int32_t key, PenEntry* out);
// The width of the key's pen (of the first pen when the key is absent, as
// GetPenEntry), read in the table without copying the entry: the drawing
// and bounds paths ask for it per segment. 0 for kNoKey or without pens.
float GetPenWidth(const DocTables* t, int32_t key);
int ComparePenEntries(const PenEntry* a, const PenEntry* b);

bool AddLineStyleEntry(DocTables* t, const LineStyleEntry* e);
int32_t FindLineStyleByKey(const DocTables* t, int32_t key);
int32_t FindLineStyleByName(const DocTables* t, const char16_t* name);
int32_t NewLineStyleKey(const DocTables* t);
// Key -1 also takes the first entry.
bool GetLineStyleEntry(const DocTables* t, int32_t key, LineStyleEntry* out);
int CompareLineStyleEntries(const LineStyleEntry* a, const LineStyleEntry* b);

bool AddShadowEntry(DocTables* t, const ShadowEntry* e);
int32_t FindShadowByKey(const DocTables* t, int32_t key);
int32_t FindShadowByName(const DocTables* t, const char16_t* name);
int32_t NewShadowKey(const DocTables* t);
// The index, or -1 when the first entry was taken (or no table: out zeroed).
int32_t GetShadowEntry(const DocTables* t, int32_t key, ShadowEntry* out);
int CompareShadowEntries(const ShadowEntry* a, const ShadowEntry* b);

// Hatching and pattern entries are added as given: the table takes over the
// entry's object list and tables.
bool AddHatchingEntry(DocTables* t, const HatchingEntry* e);
int32_t FindHatchingByKey(const DocTables* t, int32_t key);
int32_t FindHatchingByName(const DocTables* t, const char16_t* name);
int32_t NewHatchingKey(const DocTables* t);
// A shallow copy (the Handles stay the table's); the index or -1.
int32_t GetHatchingEntry(const DocTables* t, int32_t key, HatchingEntry* out);

bool AddPatternEntry(DocTables* t, const PatternEntry* e);
int32_t FindPatternByKey(const DocTables* t, int32_t key);
int32_t FindPatternByName(const DocTables* t, const char16_t* name);
int32_t NewPatternKey(const DocTables* t);
int32_t GetPatternEntry(const DocTables* t, int32_t key, PatternEntry* out);

bool AddNamedEntry(DocTables* t, const NamedEntry* e);
int32_t FindNamedEntryByKey(const DocTables* t, int32_t key);
int32_t FindNamedEntryByName(const DocTables* t, const char16_t* name);
int32_t NewNamedEntryKey(const DocTables* t);
int CompareNamedEntries(const NamedEntry* a, const NamedEntry* b);

// ---- merges ------------------------------------------------------------------------
// Merge one entry: the key under which the entry's values are found in the
// destination (added under a new key when its name is absent; renamed with
// "-1" or a counted-up last character while its name clashes with other
// values), or -1 when nothing is to be renumbered (fixed entries, identical
// entries with the same key, or no unique name could be made).
int32_t MergePenEntry(PenEntry* e, DocTables* destination);
int32_t MergeLineStyleEntry(LineStyleEntry* e, DocTables* destination);
int32_t MergeShadowEntry(ShadowEntry* e, DocTables* destination);
int32_t MergeNamedEntry(NamedEntry* e, DocTables* destination);

// Merge a table: every non-fixed source entry is merged; the objects of the
// tree and the dependants named below are renumbered in two passes through
// negative keys, so that each reference moves exactly once. The source's
// keys are changed in place. Status 0 or kErrMemory.
int MergePens(DocTables* source, DocTables* destination, GrObjectHandle objects);
int MergeLineStyles(DocTables* source, DocTables* destination, GrObjectHandle objects);  // + source pens
int MergeShadows(DocTables* source, DocTables* destination, GrObjectHandle objects);     // + source pens
// Hatchings and patterns are matched by name only: an existing name maps to
// the destination's key, a new name is deep-copied under a new key.
int MergeHatchings(DocTables* source, DocTables* destination, GrObjectHandle objects);
int MergePatterns(DocTables* source, DocTables* destination, GrObjectHandle objects);
int MergeNamedEntries(DocTables* source, DocTables* destination, GrObjectHandle objects);

// Counts the last character of a name up ('0'-'8', 'A'-'Y', 'a'-'y' to the
// next, '9' to 'A', 'Z' to 'a'); a character that cannot count up ('z' and
// any other) moves to the one before it. False when none could change.
bool IncrementNameSuffix(int32_t length, char16_t* name);

// ---- used entries and subsets --------------------------------------------------------
// A Ptr of i32 indices ending with -1 (null for an empty table or no
// memory): the non-fixed entries, in ascending key order, that a live object
// of the tree or a dependant table uses. The caller frees it (OSM_DisposePtr).
Ptr ListPensUsedByObjects(const DocTables* t, GrObjectHandle objects);
Ptr ListLineStylesUsedByObjects(const DocTables* t, GrObjectHandle objects);
Ptr ListShadowsUsedByObjects(const DocTables* t, GrObjectHandle objects);
Ptr ListHatchingsUsedByObjects(const DocTables* t, GrObjectHandle objects);
Ptr ListPatternsUsedByObjects(const DocTables* t, GrObjectHandle objects);
Ptr ListNamedEntriesUsedByObjects(const DocTables* t, GrObjectHandle objects);
// New tables: the fixed entries and the listed ones above the fixed range;
// hatchings and patterns deep-copied. Null on failure.
Handle CopyPensByIndex(const DocTables* t, Ptr indices);
Handle CopyLineStylesByIndex(const DocTables* t, Ptr indices);
Handle CopyShadowsByIndex(const DocTables* t, Ptr indices);
Handle CopyHatchingsByIndex(const DocTables* t, Ptr indices);
Handle CopyPatternsByIndex(const DocTables* t, Ptr indices);

// The fixed entries of a table read from a file take the document's names
// where keys match and names differ.
void RenameFixedPens(const DocTables* document, DocTables* read);
void RenameFixedLineStyles(const DocTables* document, DocTables* read);
void RenameFixedShadows(const DocTables* document, DocTables* read);

// ---- particular operations ------------------------------------------------------------

// Frees the eight tables with everything they own and clears the Handles.
void DisposeDocumentTables(DocTables* t);
// Deep copy of the eight tables into the destination (whose own tables are
// freed); false and the destination unchanged when out of memory.
bool DuplicateDocumentTables(const DocTables* source, DocTables* destination);

int32_t FindPenByValue(const DocTables* t, const PenEntry* pen);
int32_t FindPenByWidthAndColor(const DocTables* t, const PenEntry* pen);
int32_t FindLineStyleByValue(const DocTables* t, const LineStyleEntry* style);
// Fixed line-style key of a CGM line-style name of old native files; 0 unknown.
int32_t CgmLineStyleNameToKey(const char16_t* name);
// Pairs (old, new) of i32 in a Handle, applied to the objects and the pens.
int RemapLineStyleKeys(Handle pairs, GrObjectHandle objects, DocTables* t);
void RemapPenLineStyleKey(Handle pens, int32_t oldKey, int32_t newKey);
void RemapPenShadowKey(Handle pens, int32_t oldKey, int32_t newKey);
bool PensUseLineStyle(Handle pens, int32_t key);
bool PensUseShadow(Handle pens, int32_t key);

// Deep copies and frees of hatchings and patterns. A failed copy is all zero.
HatchingEntry CopyHatchingEntry(const HatchingEntry* e);
PatternEntry CopyPatternEntry(const PatternEntry* e);
void FreeHatchingEntry(HatchingEntry* e);
void FreePatternEntry(PatternEntry* e);
Handle DuplicateHatchingTable(Handle table);
Handle DuplicatePatternTable(Handle table);
void DisposeHatchingTable(Handle table);
void DisposePatternTable(Handle table);
void RemoveHatchingEntry(DocTables* t, int32_t key);
void RemovePatternEntry(DocTables* t, int32_t key);
// Key of the hatching whose first object's information id is the decimal
// CGM hatch index; -1 none.
int32_t FindHatchingByCgmIndex(const DocTables* t, int32_t index);

// Named entries.
bool ObjectTreeUsesNamedEntry(GrObjectHandle objects, int32_t key);
void ReplaceNamedEntryKeyInTree(GrObjectHandle objects, int32_t oldKey, int32_t newKey);
