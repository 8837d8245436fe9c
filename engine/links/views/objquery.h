// objquery.h: the object query language.
//
// Wherever an object reference is accepted as a fragment, it may instead be
// a query: an optional '#', then "qoreval(", a keyword, for most keywords
// '=' and a value, optionally ',' and a link behaviour option, and ')':
//
//   #qoreval(name_cont=valve)           information name contains "valve"
//   qoreval(text_eq=Pump 12,newHighlight)
//   qoreval(attr_eq=color,cont=red)     attribute "color" equal to "red"
//
// Keywords (case ignored): obj_ex; id_cont; name_ex, name_nex, name_cont;
// tip_ex, tip_nex, tip_eq, tip_neq, tip_cont; attr_eq, attr_neq, attr_cont
// (value: the attribute name, optionally ",cont=" and the compared value);
// text_eq, text_neq, text_cont. Every comparison ignores case.
//
// A query marks its matches through selection by criteria (selection.h) over
// the whole current document (OBJ_CurrentDocument) and then collects the
// marked objects from the given first object, clearing each mark as it goes.
// It therefore must not run while the user's own selection of the document
// matters. An expression with none of the keyword prefixes collects the
// objects that were already selected.
//
// The behaviour option is only cut off here; the caller that follows the
// fragment applies it. A trailing ",<text>" is taken as the option when the
// text names a link behaviour and is not the ",cont=" part of an attribute
// query, so values may hold commas.
//
// Results: a block of at most kQueryMaxResults GrObjectHandles (OSM_NewPtr)
// in walk order; the count is the function's result. The caller frees the
// block with OSM_DisposePtr. Malformed queries give 0 and no block.
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/document/records/grobject.h"
#include "qor_common/memory/osmemhandles.h"

constexpr int32_t kQueryMaxChars = 2048;
constexpr int32_t kQueryMaxResults = 1024;
// Information type given to a matched text object that had none, so that
// the highlight service can mark it.
constexpr char16_t kTextHighlightType[] = u"_text_highlight_type_";

// The entry point: 0 for a null or empty text (or one longer than
// kQueryMaxChars); otherwise EvaluateQoreval, with '#' put in front when
// missing.
int32_t EvaluateFragmentQuery(const char16_t* text, GrObjectHandle first, Ptr* out);
// Finds "qoreval(" (any case), removes the closing ')' and the behaviour
// option, and runs the expression; 0 without "qoreval(" or ')'.
int32_t EvaluateQoreval(Ptr* out, GrObjectHandle first, const char16_t* text);
// Runs one keyword and collects the matches from first (walked backwards
// from the end of its list, as drawing order is searched for picks).
int32_t EvaluateQueryExpression(GrObjectHandle first, const char16_t* expression, Ptr* out);

// The keyword families. Each marks the matches of its keyword and returns
// false when the keyword or its value is malformed (nothing is marked then).
bool QueryIdContains(const char16_t* expression);
bool QueryName(const char16_t* expression);
bool QueryTip(const char16_t* expression);
bool QueryAttribute(const char16_t* expression);
bool QueryText(const char16_t* expression);

// The walk callback of the collection step; context is a QueryCollect.
struct QueryCollect {
  GrObjectHandle* list;  // kQueryMaxResults slots
  int32_t count;
};
bool CollectQueryMatch(GrObjectHandle obj, uint32_t typeBit, void* context);

// Adapters for the fragment seams: every match appended to out (the count
// returned), and the first match only.
int32_t QRY_QueryObjects(GrObjectHandle first, const char16_t* query,
                         std::vector<GrObjectHandle>* out);
GrObjectHandle QRY_FirstMatch(GrObjectHandle first, const char16_t* query);
