// docdefaults.h: the tables every new document starts with.
//
// At start-up the engine builds one set of default tables (pens, line
// styles, shadows, colours, no hatchings, the pattern, callout styles,
// views, text formats, in that order) and keeps them; every new document
// takes copies. Names of the fixed entries come from the string table, so
// they follow the language of the resources.
#pragma once

#include <cstdint>

#include "engine/document/model/doctables.h"
#include "engine/document/model/textformats.h"

// Each builder adds its entries one after another with its table's add
// operation and hands out the Handle: 0, or kErrMemory with the out Handle null
// and nothing left allocated.
int InitDefaultPens(Handle* out);
int InitDefaultLineStyles(Handle* out);
int InitDefaultShadows(Handle* out);
int InitDefaultColors(Handle* out);
int InitDefaultPattern(Handle* out);
int InitDefaultCalloutStyles(Handle* out);
int InitDefaultViews(Handle* out);
int InitDefaultTextFormats(TextFormatList* out);

// The application's default set, built by DOC_BuildDefaultTables.
struct DocDefaults {
  DocTables tables;       // hatchings wait for the hatch library (below)
  Handle viewTable;
  TextFormatList textFormats;
  bool built;
};
// The defaults, the hatch library merged first when it waits (below); the
// callout styles and text formats are made at their first read (below).
DocDefaults* DOC_Defaults();
// The defaults as made so far, reading nothing: for readers of the tables
// that never wait (pens, line styles, shadows, colours, views).
DocDefaults* DOC_DefaultsSoFar();
// Whether the hatchings wait for the hatch library.
bool DOC_HatchingsWait();
// Whether DOC_BuildDefaultTables ran, without completing anything.
bool DOC_DefaultsBuilt();
// Builds the default tables in order, stopping at the first failure
// (status); what was built stays. Frees an earlier set first. The callout
// styles and text formats, which name the default font (and so need the
// system's font list), are empty Handles waiting for their first reader
// (docwaiting.h), and so are a new document's copies of them until then:
// a start, or a document, without text or callouts need not read the
// system's fonts. So are the hatchings, until their first reader reads the
// hatch library through the completer (below): a start, or a document,
// without hatched fills need not read it.
int DOC_BuildDefaultTables();
// Whether the callout styles and text formats wait for their first use.
bool DOC_TextDefaultsWait();
// Makes them now when they wait (programs and tests that count handles
// want every part of the defaults made before they count).
void DOC_MakeTextDefaults();
// What completes the defaults' hatchings at their first read: the
// application's hatch library (a hook, so the document model does not read
// files). It runs once, when the hatchings of the defaults or of any
// document are first read (a document made meanwhile starts with none);
// set after that, it runs at once. Null: nothing.
void DOC_SetDefaultsCompleter(void (*complete)());
void DOC_DisposeDefaultTables();

// A new document's tables from the defaults: plain copies of pens, line
// styles, shadows and colours, deep copies of hatchings (or a table waiting
// for them, above), patterns and callout styles, no named entries; the current attributes (pen 1, 1,
// shadow -256, 1, empty fill) only when every copy succeeded. Stops at the
// first failure, leaving the rest null. Status 0 or kErrMemory. `document`
// (may be null) is the record the tables belong to: while the hatchings
// wait, its pattern copies take their object ids when the hatchings are
// filled, as they would after copies made at once.
int InitDocumentTables(DocTables* out, Handle document = nullptr);
