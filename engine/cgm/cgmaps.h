// cgmaps.h: application structures of the CGM reader.
//
// CGM version 4 carries intelligent content in application structures:
// BEGIN APPLICATION STRUCTURE (identifier, type, inheritance), any number of
// APPLICATION STRUCTURE ATTRIBUTEs (a name and a structured data record),
// BEGIN APPLICATION STRUCTURE BODY, the structure's graphics, and END
// APPLICATION STRUCTURE. WebCGM uses them for graphical objects ("grobject"),
// layers and paragraphs; our own writer also for layers with their states,
// named view contexts, threads and old link records.
//
// The reader keeps the open structures on a stack hung on its record. Each
// structure is classified into an ApsKind when it begins; the kinds that
// collect objects (ApsKindCollects) receive every object completed while they
// are on top (InsertCgmObject hands them to the innermost one); at END the
// kind's handler turns the entry into document content and pops it.
//
// Ownership: an entry owns its attributes and its collected objects until a
// handler takes them; PopApsEntry with deleteObjects frees what is left.
// Entries still open when the reader record goes away are freed with their
// objects (CgmApsState's destructor).
//
// Statuses: handlers return 0, kErrMemory (memory) or kErrBadFile (a structure
// that cannot be applied, e.g. a layer that cannot be made). The element loop
// logs a non-zero status as a faulty element and reads on (cgmreader.h), so a
// bad structure loses only itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/cgmsdr.h"
#include "engine/document/records/grobject.h"

// ApsKind
enum ApsKind : int32_t {
  kApsNone = 0,             // empty identifier or type
  kApsOldLayer = 1,         // QRDLAYER
  kApsOldViewport = 2,      // QRDV
  kApsOldLinkedObject = 3,  // QRDOBJ
  kApsOldHotspot = 4,       // QRDH
  kApsOldGrid = 5,
  kApsOldPen = 6,
  kApsOldLineStyle = 7,
  kApsOldShadow = 8,
  kApsOldColor = 9,
  kApsOldPrefs = 10,
  kApsGrObject = 11,
  kApsSegment = 13,         // BEGIN SEGMENT, never from BEGIN APPLICATION STRUCTURE
  kApsOldViewportTable = 14,
  kApsOldHotspotTable = 15,
  kApsOldGridTable = 16,
  kApsTileArray = 17,       // BEGIN TILE ARRAY
  kApsClipGroup = 18,       // the clip handling
  kApsThread = 19,          // thread with its description
  kApsPreferences = 20,     // QorStructure
  kApsViewContext = 21,     // QorVP
  kApsLayer = 22,
  kApsOldObject = 23,       // QorO
  kApsThreadPrimitives = 24,
  kApsCallout = 25,         // QorCo
  kApsSequences = 26,
};

constexpr int kApsTextMax = 256;  // identifier, type and attribute names

struct ApsAttribute {
  std::u16string name;
  SdrRecord value;
};

struct ApsEntry {
  std::u16string id;
  std::u16string type;
  int32_t inheritance = 0;
  std::vector<ApsAttribute> attributes;
  GrObjectHandle objects = nullptr;  // collected objects, newest first
  // Animation sequences of a nested sequences structure, for the object
  // this structure makes; freed when the entry goes without one.
  Handle sequences = nullptr;
  int32_t kind = kApsNone;
  // Segments open when the structure began: a segment opened inside it is
  // the innermost collector until it ends.
  size_t segmentsBelow = 0;
};

// An old hotspot record (QRDH), kept until an old linked object asks for it.
struct OldHotspotRecord {
  int32_t size = 0;
  int32_t values[3] = {0, 0, 0};
  std::string target;     // 8-bit, at most 31 characters
  std::string text;       // 8-bit, at most 255 characters
  std::string label;      // 8-bit, at most 31 characters
  std::vector<FloatPoint> points;
};

// What the reader keeps of application structures for one import.
struct CgmApsState {
  std::vector<ApsEntry> stack;
  std::vector<OldHotspotRecord> oldHotspots;
  // Layer names seen, with their source (2 layer structure, 3 ATA escape, 4
  // application data).
  std::vector<std::pair<std::u16string, int32_t>> layerHistory;
  ~CgmApsState();
};

// The state of a reader record, made on first use (null only when memory
// runs out).
CgmApsState* CgmAps(CgmReaderRecord* rec);

// ---- the stack ----
bool ApsKindCollects(int32_t kind);
// An entry of nothing but its kind (the entry holds nothing owned yet).
void InitApsEntry(ApsEntry* entry, int32_t kind);
// Opens a structure: 0, kErrMemory, or kErrImportTooDeep when it would nest
// past the import's limit (nothing is pushed).
int PushApsEntry(CgmReaderRecord* rec, ApsEntry entry);
// The top entry, null when none is open.
ApsEntry* TopApsEntry(CgmReaderRecord* rec);
// Removes the top entry; with deleteObjects its collected objects are freed
// (otherwise the caller has taken them). Nothing on an empty stack.
void PopApsEntry(CgmReaderRecord* rec, bool deleteObjects);
// Appends an attribute to the top entry; ignored with no open structure.
void AddApsAttribute(CgmReaderRecord* rec, ApsAttribute attribute);
int32_t ResolveApsTypeCode(const ApsEntry& entry);

// ---- hooks for the rest of the reader ----
// True for the primitives skipped while a thread with its description is
// open (they are rebuilt from the description).
bool IsIgnoredInThreadAps(CgmReaderRecord* rec, int cls, int id);

// ---- element handlers ----
int BeginCgmApplicationStructure(CgmReaderRecord* rec, int cls, int id);
int BeginCgmApsBody(CgmReaderRecord* rec, int cls, int id);
int EndCgmApplicationStructure(CgmReaderRecord* rec, int cls, int id);
int CgmApsAttributeElement(CgmReaderRecord* rec, int cls, int id);
void CgmInstallApsHandlers();

// ---- kind handlers (each pops the top entry) ----
int EndGrObjectAps(CgmReaderRecord* rec);            // 11
int EndViewContextAps(CgmReaderRecord* rec);         // 21
int EndViewportAps(CgmReaderRecord* rec);            // 2
int BeginLayerApsBody(CgmReaderRecord* rec);         // 22 (at BEGIN BODY, does not pop)
int BeginOldLayerApsBody(CgmReaderRecord* rec);      // 1 (at BEGIN BODY, does not pop)
int EndOldHotspotAps(CgmReaderRecord* rec);          // 4
int EndOldLinkedObjectAps(CgmReaderRecord* rec);     // 3
int EndOldObjectAps(CgmReaderRecord* rec);           // 23
// Threads: the description (one "info" attribute of IF16×1, R×8 or R×17,
// IF16×2) and the two ends.
bool HasThreadDescription(const ApsEntry& entry);
int EndThreadAps(CgmReaderRecord* rec);               // 19
int EndThreadFromPrimitivesAps(CgmReaderRecord* rec); // 24
// 26: the list of a sequences structure goes to the enclosing structure.
int EndSequencesAps(CgmReaderRecord* rec);

// ---- shared by the kind handlers ----
// Text helpers: case-insensitive equality and containment of ASCII words.
bool ApsNameIs(std::u16string_view name, std::u16string_view word);
bool ApsNameHas(std::u16string_view name, std::u16string_view word);
// The document of the import, null for a scan without one.
DocumentRecord* CgmApsDocument(CgmReaderRecord* rec);
// Object completion of a finished structure object (layer, enclosing
// structure); on failure the object is deleted.
int CompleteApsObject(CgmReaderRecord* rec, GrObjectHandle obj);
// Gives a chain of objects one owner: the object itself when single and
// without information, else a new group around the chain (null on memory).
GrObjectHandle GroupApsObjects(GrObjectHandle chain, bool groupSingleWithInfo);
// New object information with an automatic id from the object's id, stored
// in the object (any old one is freed). kErrMemory.
int NewApsObjectInfo(GrObjectHandle obj, Handle* info);
// The normalised rectangle of a VDC×4 member as (minY, minX, maxY, maxX)
// bounds; exchanged for the one writer release that swapped them.
FloatBounds ApsViewRect(CgmReaderRecord* rec, const SdrMember& m, bool allowExchange);
