// selection.h: the selection word of objects and selection by criteria.
//
// Every drawable object carries a selection word (SelectionFlags in
// grobject.h): 0 not selected, 1 or 3 selected, bit 4 some of its segments
// selected, 8 a group some of whose members are selected. The calls here
// change it together with the bookkeeping the document keeps: the count of
// selected objects, the count of objects with selected segments, and the
// partly-selected mark (8) of the groups above a selected object. The object
// library reaches SelectObject through its selectObject hook
// (SEL_SelectFromObjectModel), which the program's assembly fills.
//
// Selection by criteria marks every object of the current document whose
// information (id, name, screen tip, an attribute) or text meets a test. The
// object query language (objquery.h) is built on it and uses the marks as
// its working set.
//
// Selection calls have no status: invalid arguments (no document, deleted or
// edit-locked objects, objects without segments) leave everything as it is.
// Everything here belongs to the user-interface thread.
#pragma once

#include <cstdint>

#include "engine/document/records/grobject.h"

// Criteria of SelectByCriteria.
enum SelCriterion : int32_t {
  kCritHasInfo = 8,     // the object has information not of type "grnode"
  kCritInfoId = 9,      // the information id
  kCritInfoName = 10,   // the information name
  kCritScreenTip = 11,  // the screen tip
  kCritAttribute = 13,  // the attribute named by the first text
  kCritText = 14,       // the plain text of a text object
};

// Operators of SelectByCriteria.
enum SelOperator : int32_t {
  kOpEquals = 1,
  kOpDiffers = 2,
  kOpContains = 3,
  kOpExists = 4,
  kOpNotExists = 5,
};

// Scope of SelectByCriteria that limits the test to objects already selected.
constexpr int32_t kSelScopeWithinSelection = 3;

// Sets the selection word of obj: state 1 (or 3) selects, 0 deselects, -1
// toggles, -2 keeps the current state (a refresh). Keeps the document's
// selected count and the owner groups' mark 8 in step, and drops the
// object's selected segments. Nothing for null, deleted or edit-locked
// objects. draw and saveClip concern only the drawing side, which shows the
// selection on the next redraw.
void SelectObject(GrObjectHandle obj, int32_t state, bool draw, bool saveClip);

// SelectObject over the live, unlocked members of the sibling list from
// first, entering partly selected groups (state 8) instead of selecting
// them. SelectObjectList sets the large-selection mark while it runs on a
// document with more than 50 selected objects.
void SelectObjectList(GrObjectHandle first, int32_t state, bool draw);
void SelectObjectListItems(GrObjectHandle first, int32_t state, bool draw);
// True while SelectObjectList runs on a large selection.
bool SEL_LargeSelection();

// The object being edited, which list operations pass over (null: none).
void SEL_SetEditedObject(GrObjectHandle obj);

// Segment i of a path object (types 1-5 and 8): 1 selects, 0 deselects, -1
// toggles, -2 refreshes. The object gets bit 4 while any segment is selected
// and is counted once in the document's point-selection count; a selected
// object is deselected first (keeping bit 4).
void SelectSegment(GrObjectHandle obj, int32_t index, int32_t state, bool draw);
// Every segment of obj (state 0 or 1 as above).
void SelectAllSegments(GrObjectHandle obj, int32_t state, bool draw);
// The number of selected segments of obj (0 for objects without segments).
int32_t CountSelectedSegments(GrObjectHandle obj);
// True when a segment of a type 1, 2, 3, 5 or 8 object has a shadow.
bool HasSegmentShadow(GrObjectHandle obj);

// Compares an object's value with the criterion text by the operator: 1
// whole texts equal, 2 not equal, 3 value contains text, 4 value not empty,
// 5 value empty. Case is ignored unless caseSensitive.
bool CompareCriterionText(const char16_t* value, int32_t op, const char16_t* text,
                          bool caseSensitive);

// Evaluates one object and selects or deselects it: operators 1, 3 and 4
// select on a true test, 2 and 5 on a false one. An object the criterion
// does not apply to is left as it is (criteria 9-13: no information, or
// information of type "grnode"; criterion 14: not a text object). A callout
// is judged by its text's information. number is reserved for numeric
// attribute tests.
void EvaluateCriterion(GrObjectHandle obj, bool is3D, int32_t criterion, int32_t kind, int32_t op,
                       const char16_t* text, const char16_t* text2, double number,
                       bool caseSensitive, bool withinSelection);

// Whether a group or 3D group is entered while the search stays within the
// selection.
bool IsDescendableModel(GrObjectHandle obj);

// Evaluates every member of the list from first and the members below them.
// withinSelection limits the test to objects already (partly) selected.
void SelectByCriteriaInList(bool is3D, GrObjectHandle first, int32_t criterion, int32_t kind,
                            int32_t op, const char16_t* text, const char16_t* text2,
                            double number, bool caseSensitive, bool withinSelection);

// Runs SelectByCriteriaInList over every visible, unlocked layer of the
// current document (OBJ_CurrentDocument) in list order. Scope 3 stays
// within the selection; any other value tests every object.
void SelectByCriteria(int32_t criterion, int32_t op, const char16_t* text, const char16_t* text2,
                      double number, int32_t scope);

// SelectObject in the form of the object library's selectObject hook (a
// flag other than 0 saves the clip).
void SEL_SelectFromObjectModel(GrObjectHandle obj, int32_t state, bool draw, int32_t flag);
