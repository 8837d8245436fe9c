// feseams.h: what the scripted methods and the view's mouse tools ask of
// subsystems that are built apart from the front end: the redlining store
// and the layer exchange with native files, the CGM writer's profiles, the
// TIFF reader, the links, highlighting and animated state of objects, and
// the redlining tools.
//
// Each is one table of procedures that the program's assembly fills whole at
// start-up (engine/assembly/engineassembly.cpp). Every entry left null has
// the default its comment gives; a default never pretends work was
// done: it answers the failure the method then reports ("nothing done"),
// so a script learns that the service is missing rather than believing a
// change that did not happen.
//
// Everything here runs on the engine's UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"
#include "qor_common/files/osfile.h"

// ---- the redlining store and layer exchange --------------------------------------------

struct FE_RedliningStore {
  // Stores the document's redlining layer under the document's location.
  // 0 or a status (default kErrUnavailable).
  int (*storeDocument)(uint32_t docWindow);
  // The path of the document's redlining file in the store into out
  // (capacity units); false when the store has none (default false).
  bool (*redliningFile)(uint32_t docWindow, char16_t* out, size_t capacity);
  // Loads the redlining the store keeps for the location into the
  // document's redlining layer (default: nothing).
  void (*loadStored)(uint32_t docWindow, const char16_t* location);
  // Deletes every stored annotation: the redlining layer of every open
  // document, every stored file and the index (default: nothing).
  void (*closeStore)();
  // Brings the index up to date after an import (default: nothing).
  void (*updateIndex)();
  // Reads the objects of a native drawing into the layer of that name of
  // the document (made when missing), moved by (dx, dy). 0 or a status
  // (default kErrUnavailable).
  int (*importLayer)(FileRecord* file, const char16_t* layerName, double dx, double dy,
                     uint32_t docWindow);
};
const FE_RedliningStore* FE_GetRedliningStore();
void FE_SetRedliningStore(const FE_RedliningStore* store);  // copied; null: the defaults

// ---- export writers' settings ---------------------------------------------------------

struct FE_ExportServices {
  // Makes the named CGM profile the one the next CGM export writes (an
  // unknown name or none selects profile 1). 0 or a status (default 0: no
  // profile to select; the export then finds no CGM writer either).
  int (*selectCgmProfile)(const char16_t* name);
  // The number of images of a TIFF file; 0 or a status (default: the
  // engine's TIFF reader, TIFF_CountImages).
  int (*countTiffImages)(FileRecord* file, int32_t* count);
};
const FE_ExportServices* FE_GetExportServices();
void FE_SetExportServices(const FE_ExportServices* services);

// ---- links, highlighting and the animated state of objects ------------------------------

// A graphic attribute that a script sets on objects (method 35) as an
// override of their animated state.
enum FE_StyleAttr : int32_t {
  kStyleStrokeWidth = 1,
  kStyleStroke,
  kStyleFill,
  kStyleTextColor,
  kStyleFontSize,
  kStyleFontName,   // value: the font id (0: cleared)
  kStyleFontFace,   // value: 0 normal ... 4 underline; -1 cleared
  kStyleVisibility, // value: 0 hidden, 1 shown
};
// The value of an override: a colour (red, green, blue 0-255) or a number,
// with the factor: -1 the value itself, 0 no override, else a factor on the
// object's own value.
struct FE_StyleValue {
  uint16_t rgb[3];
  double number;
  double factor;
};

struct FE_LinkServices {
  // The objects a query fragment ("qoreval(...)") selects under root,
  // appended to out; the number found (default: no query language, 0).
  int32_t (*queryObjects)(GrObjectHandle root, const char16_t* query,
                          std::vector<GrObjectHandle>* out);
  // Gives the object's animated state the highlight colour (red, green,
  // blue in 16-bit components) for the flags (default: nothing; the
  // highlight bits of the object's information are set all the same).
  void (*setHighlightColor)(GrObjectHandle obj, uint32_t flags, const uint16_t rgb[3]);
  // Shows one object's highlight at once: flashed in the document's OpenGL
  // view window, else drawn into the control's window (default: nothing;
  // the redraw that follows shows it).
  void (*showHighlightNow)(uint32_t docWindow, GrObjectHandle obj, const uint16_t rgb[3]);
  // Brings one object into view as following the link "$ID_<id>" would
  // (default null: the view is fitted to the object's bounds).
  bool (*showObject)(uint32_t docWindow, GrObjectHandle obj);
  // Gives the object an animated state when it has none; true when it has
  // one afterwards (default: false, no state can be kept).
  bool (*ensureState)(GrObjectHandle obj);
  // Sets an override of the object's animated state; true when it changed
  // (default: false).
  bool (*setOverride)(GrObjectHandle obj, FE_StyleAttr attr, const FE_StyleValue* value);
  // The background override of the document's root object: a colour with
  // a factor (-1 plain, 0 cleared). True when it changed (default: false).
  bool (*setRootBackground)(GrObjectHandle root, const uint16_t rgb[3], double factor);
};
const FE_LinkServices* FE_GetLinkServices();
void FE_SetLinkServices(const FE_LinkServices* services);

// ---- the redlining tools the mouse tools hand over to ------------------------------

struct FE_RedliningTools {
  // The object of the redlining layer (mark-up or note) under a device
  // point of the document's view, or null (default: none).
  GrObjectHandle (*objectAt)(uint32_t docWindow, Point device);
  // Selects the redlining object and moves it while the button is held
  // (default: nothing).
  void (*drag)(uint32_t docWindow, GrObjectHandle obj, Point start);
  // Draws a new mark-up with the redlining tool of the current-tool bit
  // while the button is held, from the device point (default: nothing).
  void (*draw)(uint32_t docWindow, uint32_t toolBit, Point start);
  // Deletes the redlining object under the device point; true when one was
  // deleted (default: false).
  bool (*remove)(uint32_t docWindow, Point device);
};
const FE_RedliningTools* FE_GetRedliningTools();
void FE_SetRedliningTools(const FE_RedliningTools* tools);  // copied; null: the defaults
