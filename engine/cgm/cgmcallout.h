// cgmcallout.h: callouts, callout styles and text formats as application
// structures of our own writer, both ways.
//
// Plain CGM has no callout. Our writer puts each callout's leader, shape
// and label primitives in a "grobject" structure whose identifier begins
// with "QorCo"; its one attribute "info" carries what the callout sets
// apart from its style (IF32×14 keys and settings, VDC×4 sizes, R×10 the
// two label colours, SF×3 prefix, suffix and text format). The document's
// callout styles and text formats travel as "callout" and "textformat"
// attributes of the preference structure.
//
// Reading a callout structure rebuilds the object: the first text is the
// label, the first solidly filled polyline or ellipse the shape (its fill
// goes to the style; the shape is made again by the style), the unfilled
// polyline with the thinnest first pen the leader; duplicates of the shape
// and of the leader (our writer draws outlines and fills apart) are
// dropped. A structure without a valid "info", or without label or leader,
// becomes a plain group of what it holds.
//
// Conventions: keys of pens, line styles, shadows and colours travel as
// file positions; 254 (254.0 for sizes) means "as the style" in either
// direction. The callout's four settings are, in record order, extra
// setting, placement, label flags and start; the "info" member writes them
// as placement, label flags, extra setting, start. Its "first" text colour
// is the text attributes' first ColorSpec (`second`), its "second" the
// run colour (`text`).
//
// Statuses: 0; kErrMemory when memory runs out; the emitter's status on the
// writer side. A callout style or text format of the wrong shape is
// skipped with 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/cgm/cgmaps.h"
#include "engine/cgm/cgmapswrite.h"
#include "engine/document/model/calloutstyle.h"
#include "engine/document/model/document.h"
#include "engine/document/model/textformats.h"

// ---- reader side ---------------------------------------------------------------------

// END APPLICATION STRUCTURE of a callout structure (the top entry); pops it.
int EndCalloutAps(CgmReaderRecord* rec);

// The font id of a face name, or the default font's id.
uint16_t FontIdOrDefault(std::u16string_view name);

// One "callout" attribute into a style: the document's style of the name
// (else style 1) is the starting record. False when a member has another
// shape. References stay file positions.
bool ReadCalloutStyleAttribute(CgmReaderRecord* rec, const SdrRecord& value, CalloutStyle* out);
// One "textformat" attribute into an entry (tab stops in a new Handle the
// caller frees). False when a member has another shape.
bool ReadTextFormatAttribute(const SdrRecord& value, TextFormatEntry* out);
// Merges a read text format into the document's list: the entry of the same
// name (or the standard "Normal" for key 1) is replaced keeping its key and
// name, else the entry is appended under a new key. 0 or kErrMemory.
int AddReadTextFormat(CgmReaderRecord* rec, TextFormatEntry* entry);

// The style readers of the preference structure, for the records the import
// entry makes (with the document seam).
const CgmPrefStyleReaders* CgmCalloutStyleReaders();

// ---- writer side ---------------------------------------------------------------------

// What the CGM writer lends this module for one export.
struct CgmCalloutWriter {
  CgmApsEmitter emitter;
  DocumentRecord* doc = nullptr;
  int32_t metafileVersion = 4;
  int32_t profileId = 1;
  bool suppressAps = false;   // the profile writes no application structures
  int32_t calloutCounter = 1; // next "QorCo" number tried
  int32_t depth = 0;          // open structures
  void* context = nullptr;
  // File positions of resource keys; null: the key itself.
  int32_t (*penPosition)(void* context, int32_t key) = nullptr;
  int32_t (*lineStylePosition)(void* context, int32_t key) = nullptr;
  int32_t (*shadowPosition)(void* context, int32_t key) = nullptr;
  int32_t (*colorPosition)(void* context, int32_t key) = nullptr;
  // The resolved four values and tint of a colour; null: the ColorSpec's own.
  void (*colorValues)(void* context, const ColorSpec& colour, float out[5]) = nullptr;
  // Writes a list of objects as primitives (the export walk); required.
  int (*exportObjects)(void* context, GrObjectHandle first) = nullptr;
  // Writes an object's animation sequences; null: none are written.
  int (*writeSequences)(void* context, GrObjectHandle obj) = nullptr;
};

// The "info" attribute of a callout into the entry.
int AddCalloutInfoAttribute(CgmCalloutWriter* w, GrObjectHandle callout, ApsEntry* entry);
// Builds and emits the structure's beginning; raises the depth.
int BeginCalloutAps(CgmCalloutWriter* w, GrObjectHandle callout);
// The writer's handler of callout objects: 0 without children; the
// structure around the children at version 4 unless structures are
// suppressed, else the children alone.
int WriteCalloutObject(CgmCalloutWriter* w, GrObjectHandle callout);

// One "callout" attribute of a style.
int AddCalloutStyleAttribute(CgmCalloutWriter* w, const CalloutStyle& style, ApsEntry* entry);
// One "textformat" attribute per text format of the list, in order.
int AddTextFormatAttributes(CgmCalloutWriter* w, Handle formats, ApsEntry* entry);
// The members of one "textformat" attribute.
int AddTextFormatMembers(const TextFormatEntry& format, SdrRecord* sdr);
