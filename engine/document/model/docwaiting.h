// docwaiting.h: tables of a new document that wait for their first reader.
//
// A new document copies the default tables, and some of those name the
// default font by its id in the system's font list: the callout styles and
// the text formats. Making that list enumerates the system's fonts, which a
// document without text or callouts never needs. So while the defaults that
// name the font are not made yet, a new document's callout-style table and
// text-format table are empty Handles that wait here; the first table
// operation that reads or changes one fills it in place from the defaults
// (making them then), so every copy of the Handle (tables are copied by
// value all over the readers) sees the filled table. A waiting text-format
// table fills its document's current text attributes as well.
//
// The hatchings wait in the same way, for the hatch library: the defaults'
// hatching table is an empty Handle here until its first reader, which
// reads the library into it (the completer of docdefaults.h), and so is a
// new document's copy until its own first reader. A drawing without
// hatched fills then never reads the library.
//
// Everything that reads or writes such a table's data calls
// DOC_FillIfWaiting first: the table operations (tablekit's, the callout
// styles' and the text formats') do; code reading a table's Handle through
// the memory module directly must. Disposing a waiting table goes through
// DOC_DropWaitingTable and fills nothing.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

enum DocWaitKind : int32_t {
  kDocWaitCalloutStyles = 0,
  kDocWaitTextFormats = 1,
  kDocWaitHatchings = 2,
};

// Tables waiting now; 0 makes DOC_FillIfWaiting a single test.
extern int32_t doc_gWaitingTables;

// Registers an empty table of a new document (its record's Handle) to be
// filled at its first use.
void DOC_AddWaitingTable(Handle table, DocWaitKind kind, Handle document);
// Fills the table when it waits (nothing otherwise): the defaults' entries
// are copied into the same Handle.
void DOC_FillWaitingTable(Handle table);
inline void DOC_FillIfWaiting(Handle table) {
  if (doc_gWaitingTables != 0 && table) DOC_FillWaitingTable(table);
}
// Forgets a waiting table without filling it (it is about to be disposed);
// true when it waited.
bool DOC_DropWaitingTable(Handle table);
// Whether the table waits (tests, and readers that only ask whether a
// table is there).
bool DOC_TableWaits(Handle table);

// The key and name of the index-th entry of the defaults of that kind
// without making them (what a waiting table would hold there), for readers
// that only rename fixed entries: the first callout style or two, the first
// text format. False past those (docdefaults.cpp).
bool DOC_DefaultFixedEntry(DocWaitKind kind, int32_t index, int32_t* key, char16_t* name);
// Fills a table of that kind from the defaults, in place (docdefaults.cpp).
void DOC_FillFromDefaults(Handle table, DocWaitKind kind, Handle document);
