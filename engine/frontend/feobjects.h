// feobjects.h: the object and attribute methods, and what they share:
// the document a call names and the objects its fragment names.
//
// A script names objects in field A by a fragment: "id(x)", "name(y)",
// both ("id(x),name(y)"), with or without a leading '#', or a bare id. A
// text containing "qoreval(" is a query of the object query language (the
// links module evaluates it, feseams.h). One object is the object of the
// id, else the first object of the name, else the first result of a
// query; the targets of a change are every result of a query, else the
// object of the id, else every object of the name. Objects with the
// deleted mark are never found.
//
// Every method answers -1 and changes nothing when the header's document
// window is not live, the fragment is empty, or no object is found.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/document/model/document.h"
#include "engine/document/records/grobject.h"
#include "engine/frontend/femethods.h"

// The handlers, one table per family: the object tree (12, 13, 16-23,
// 40-42, 76-78, 101), attributes and links (24-34, 37, 39), graphic
// attributes (35), highlights (14, 85), new texts and deletion (69, 70).
std::span<const FE_MethodEntry> FE_ObjectTreeMethods();
std::span<const FE_MethodEntry> FE_AttributeMethods();
std::span<const FE_MethodEntry> FE_GraphicAttributeMethods();
std::span<const FE_MethodEntry> FE_HighlightMethods();
std::span<const FE_MethodEntry> FE_ObjectEditMethods();
// The WebCGM DOM methods (105-107, 110-138, 150-156, 170, 171; fedom.cpp).
std::span<const FE_MethodEntry> FE_DomMethods();

// ---- shared by the method families ----------------------------------------------------

// The document of the call's header window, or null when it is not live.
DocumentRecord* FE_CallDocument(const FE_MethodCall* call);
// Whether the call's document window is live: its record resolved, or a
// live window of other document hooks (which carry no record).
bool FE_CallLive(const FE_MethodCall* call);
// A text field of the call's block (A, B, C or R offsets), whole.
std::u16string FE_CallText(const FE_MethodCall* call, size_t field);

// Where a search for the fragment's objects starts.
enum FE_SearchFrom { kFromRoot, kFromFirstList };

// The one object the fragment names, or null.
GrObjectHandle FE_FindFragmentObject(DocumentRecord* doc, const std::u16string& fragment,
                                     FE_SearchFrom from);
// Every target of the fragment, in tree order, appended to out; false when
// the fragment does not parse (empty, or naming neither id nor name).
bool FE_FragmentTargets(DocumentRecord* doc, const std::u16string& fragment, FE_SearchFrom from,
                        std::vector<GrObjectHandle>* out);
// True when the fragment is a query.
bool FE_IsQuery(const std::u16string& fragment);

// The information's id, name or type text (cut to max units).
std::u16string FE_InfoId(GrObjectHandle obj, int32_t max = 255);
std::u16string FE_InfoName(GrObjectHandle obj, int32_t max = 255);

// Puts a text (cut to max units) into field R and writes the reply block;
// returns 10.
int32_t FE_ReplyText(FE_MethodCall* call, const std::u16string& text, size_t max = 2047);
// Puts an i32 (or f32) at offset 12364 and writes the reply block; 10.
int32_t FE_ReplyInt(FE_MethodCall* call, int32_t value);
int32_t FE_ReplyFloat(FE_MethodCall* call, float value);

// Invalidates the document's view cache and posts its redraw unless the
// header suspends drawing.
void FE_RedrawAfterChange(const FE_MethodCall* call);
// Drops the document's cached global-view image.
void FE_DropGlobalViewImage(DocumentRecord* doc);
// The engine-wide click radius (device pixels) a script set with method
// 35; 0 until one did.
int32_t FE_ClickRadius();

// Tells an attached global-view window that the view changed (its image
// re-rendered first when asked): notification 2 with the value 15. False
// without a global-view window.
bool FE_NotifyGlobalView(uint32_t docWindow, DocumentRecord* doc, bool rerender);
