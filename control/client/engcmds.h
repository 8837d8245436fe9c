// engcmds.h: the engine commands, one function per thing the control asks
// of the engine.
//
// Every script method, property and DOM call of the control that needs the
// engine ends in one of these: it builds one record (most often a method
// block, engchannel.h), sends it, reads the reply and turns it into a plain
// result. A command never raises and never throws; it fails with its
// failure value:
//   - false, 0, -1 or an empty text, as each declaration says, when there
//     is no connection, the send failed (a negative result) or no reply of
//     the expected form came;
//   - the view commands answer 1 (not connected), 2 (send failed),
//     5 (nothing changed) and 9999 (no record), 0 when done.
// A method the engine does not know is answered with -1 and no reply, so
// its command fails.
//
// Texts go out with their terminator, cut to their field: 2,047 units, or
// 31 or 63 where a declaration says so. Text results are cut to 2,047
// units unless said otherwise. Objects and DOM nodes are named by their id
// texts ("id(12)", a node id), as the engine gives them.
//
// CEngineClient (engconnection.h) carries the same commands under the same
// names without the prefix, on its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/client/engconnection.h"

// A colour inside the control: three 16-bit components, each 0-255.
struct EngColor {
  uint16_t red, green, blue;
};

// ---- view, window and printing ---------------------------------------------------------------

// Stores the control's client rectangle (header words 4-16) and tells the
// engine (method 1). 1 when not connected or the rectangle is narrower or
// lower than 8 pixels; 0 without sending when it did not change, or when
// the old one was empty and no document is open (then it is stored); 2
// when the send failed; else 0.
int32_t EngCmd_UpdateView(EngConnection* conn, const Rect& client);
// Request 0xF005: the engine takes the view state from the header and
// redraws. The tip is reset first.
void EngCmd_ViewUpdate(EngConnection* conn);
// Stores the show flags (header 36; 2 hotspots, 4 objects) and sends them
// (method 7). 0 unchanged (nothing sent), 1 not connected, 2 send failed,
// else 0.
int32_t EngCmd_ShowObjects(EngConnection* conn, uint16_t flags);
// Store the link-following byte (header 39) or the rotation (header 44)
// for the next request. 1 when not connected, else 0.
int32_t EngCmd_SetLinkFollowing(EngConnection* conn, uint8_t follow);
int32_t EngCmd_SetRotAngle(EngConnection* conn, float degrees);
int32_t EngCmd_GetRotAngle(EngConnection* conn, float* degrees);
// The active tool word (0x100 added while redlining).
uint32_t EngCmd_GetActiveTool(EngConnection* conn);
// Method 4 with the new view: a value of -1e31, or equal to the cached one,
// keeps the cached value. 5 when nothing changed (nothing sent), 1 not
// connected, 2 send failed, else 0.
int32_t EngCmd_SetViewOffset(EngConnection* conn, float x, float y, float scale);
// Method 3 (up to 40 tries): the view's offset and scale, each out may be
// null. 0, else 1.
int32_t EngCmd_GetViewOffset(EngConnection* conn, float* x, float* y, float* scale);
// The view's scale in percent (scale / 2.8346457 x 100); 0 on failure.
double EngCmd_GetViewSize(EngConnection* conn);
// Method 5 (up to 40 tries): the drawing's extent. 0, else 1.
int32_t EngCmd_GetExtent(EngConnection* conn, float* width, float* height);
// Method 9 with the zoom range in percent. 1 not connected, 2 send
// failed, else 0.
int32_t EngCmd_SetZoomRange(EngConnection* conn, float minimum, float maximum);
// Method 10: a command line for the engine; its answer, when it gives one,
// replaces the text. False for an empty text or a refused command (-1);
// else the view is refreshed and true.
bool EngCmd_CmdLine(EngConnection* conn, std::u16string* text);
// Request 0xF00A: the engine records the view and answers with the path of
// the recording, which this hands to the player (EngSetViewCopyPlayer) for
// the rectangle and then deletes. False when no recording came or no player
// took it.
bool EngCmd_CopyView(EngConnection* conn, void* target, const Rect& rect);
// Plays a view recording (an SVG file) into a target at a rectangle.
using EngViewCopyPlayer = bool (*)(void* target, const char* svgPath, const Rect& rect);
// Installs the player; null leaves none (EngCmd_CopyView then fails).
void EngSetViewCopyPlayer(EngViewCopyPlayer player);
// The player installed from the start: target is the host's device context
// (a PG_DC*); the recording is stretched onto the rectangle (its logical
// coordinates) within the context's clip. False for a null target or a
// recording the metafile player refuses.
bool EngPlayViewCopy(void* target, const char* svgPath, const Rect& rect);

// Printing settings kept in the connection for the next print: values of -1
// (a scale of -1.0) are left as they are.
void EngCmd_ConfigPrinting(EngConnection* conn, int32_t onlyVisible, int32_t splitPages,
                           int32_t orientation, float scale);
// Header and footer texts (255 units each; null: empty).
void EngCmd_SetPrintStrings(EngConnection* conn, const char16_t* header, const char16_t* footer);
// Target bit 1 sets the header's text style, bit 2 the footer's (face of
// 63 units, size, style bits, alignment; bit 0x100 sets the style's flag
// word to 0x100); each margin and gap is stored when above 0.
void EngCmd_SetPrintStringStyle(EngConnection* conn, uint32_t target, const char16_t* face,
                                int16_t size, int16_t style, int16_t alignment, float topMargin,
                                float bottomMargin, float topGap, float bottomGap);
// Request 0xF008 with the print settings, the given values (-1: the stored
// one) for this print only. The send result as a byte.
uint8_t EngCmd_DoPrint(EngConnection* conn, int32_t onlyVisible, int32_t splitPages,
                       int32_t orientation, float scale);
// Request 0xF02F: the engine's menu of print entries (scale 100, visible
// content only, no page split, landscape for this request only).
void EngCmd_PopupMenu(EngConnection* conn);

// ---- document --------------------------------------------------------------------------------

// Request 3: closes the document. False when none is current (nothing is
// sent); else the document window, the current document and the home are
// cleared; true.
bool EngCmd_CloseFile(EngConnection* conn);
// Method 11: home file and view := text. The send result.
int32_t EngCmd_SetHome(EngConnection* conn, const char16_t* text);
// Home file := the view link of file and view; home view := the view link
// of viewFile and view when viewFile is given (engutils.h).
void EngCmd_SetHomeLink(EngConnection* conn, const char16_t* file, const char16_t* view,
                        const char16_t* viewFile);
// The viewer option bits (header 68). 1 when not connected, else 0.
int32_t EngCmd_SetViewerOptions(EngConnection* conn, uint32_t bits);
int32_t EngCmd_GetViewerOptions(EngConnection* conn, uint32_t* bits);
// Method 8: the host's password for native drawings (31 units).
bool EngCmd_SetPassword(EngConnection* conn, const char16_t* password);
// Method 59: the URL the document came from. The send result as a byte.
uint8_t EngCmd_SetDocumentUrl(EngConnection* conn, const char16_t* url);
bool EngCmd_GetMetafileDescription(EngConnection* conn, std::u16string* out);
bool EngCmd_GetMetafileID(EngConnection* conn, std::u16string* out);
// Method 107 (the version, as i16; 0), 63 (-1), 76 (0).
int16_t EngCmd_GetMetafileVersion(EngConnection* conn);
int32_t EngCmd_GetTiffImageCount(EngConnection* conn);
int32_t EngCmd_GetDocumentFlags(EngConnection* conn);
// Method 100: fits the view to a target kind, with a rectangle (four
// numbers, "%f %f %f %f") or none.
bool EngCmd_ZoomToTarget(EngConnection* conn, const float* rect4, int32_t kind);
// Method 157: the view of a node ("%f %f %f %f"). The send result as a byte.
uint8_t EngCmd_SetView(EngConnection* conn, const char16_t* node, const float rect4[4]);
// Method 137: a node's extent; true when the answer holds exactly four
// numbers.
bool EngCmd_GetObjectExtent(EngConnection* conn, const char16_t* node, float rect4[4]);
// Reloads the current document with the tool-bar byte 0, then refreshes
// the cached view. 1 not connected or no document, 2 send failed or no
// reply, else 0.
int32_t EngCmd_ReloadPicture(EngConnection* conn);

// ---- objects, attributes and links ------------------------------------------------------------

bool EngCmd_GetObjectTip(EngConnection* conn, const char16_t* object, int32_t mode, std::u16string* out);
bool EngCmd_SetObjectTip(EngConnection* conn, const char16_t* object, const char16_t* tip);
// Method 14 with "behaviour;red;green;blue".
bool EngCmd_HighlightObject(EngConnection* conn, const char16_t* object, int32_t behavior,
                            EngColor color);
bool EngCmd_GetRootObject(EngConnection* conn, std::u16string* out);
bool EngCmd_GetFirstChild(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetNextSibling(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetPreviousSibling(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetParent(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetObjectID(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetObjectName(EngConnection* conn, const char16_t* object, std::u16string* out);
bool EngCmd_GetObjectLayerName(EngConnection* conn, const char16_t* object, std::u16string* out);
int32_t EngCmd_GetChildCount(EngConnection* conn, const char16_t* object);  // 0
int32_t EngCmd_GetAttrCount(EngConnection* conn, const char16_t* object);   // 0
bool EngCmd_GetAttrByIndex(EngConnection* conn, const char16_t* object, int32_t index,
                           std::u16string* out);
int32_t EngCmd_GetAttrType(EngConnection* conn, const char16_t* object, const char16_t* name);  // 0
int32_t EngCmd_GetAttrValueLength(EngConnection* conn, const char16_t* object,
                                  const char16_t* name);  // -1
// The value's length first (method 28), then the value (method 27 or 31)
// as a text of at most that many units: a longer answer fails.
bool EngCmd_GetAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                         std::u16string* out);
bool EngCmd_GetStringAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                               std::u16string* out);
int32_t EngCmd_GetIntegerAttrValue(EngConnection* conn, const char16_t* object,
                                   const char16_t* name);  // 0
float EngCmd_GetFloatAttrValue(EngConnection* conn, const char16_t* object,
                               const char16_t* name);  // 0
// Names go in 31 units.
bool EngCmd_SetIntegerAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                                int32_t value);
bool EngCmd_SetFloatAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                              float value);
bool EngCmd_SetStringAttrValue(EngConnection* conn, const char16_t* object, const char16_t* name,
                               const char16_t* value);
uint8_t EngCmd_SetGrAttribute(EngConnection* conn, const char16_t* object,
                              const char16_t* attribute, const char16_t* value);
int32_t EngCmd_CountLinks(EngConnection* conn, const char16_t* object);  // 0
// index from 1.
bool EngCmd_GetLinkByIndex(EngConnection* conn, const char16_t* object, int32_t index,
                           std::u16string* out);
// The link of an object to follow, picked by the user from a popup menu at
// the control's client point `at`: "Select a link:" (disabled), a
// separator, then each link up to its ";T;", shortened in the middle to 256
// units. The picked link's index from 1; -1 for an object without links or
// a menu left without a choice.
int32_t EngCmd_ChooseLink(EngConnection* conn, const char16_t* object, Point at = Point{0, 0});
// Method 40: named objects, or every object; -1.
int32_t EngCmd_GetObjectCount(EngConnection* conn);
int32_t EngCmd_GetAllObjectCount(EngConnection* conn);
bool EngCmd_GetObjectIDByIndex(EngConnection* conn, int32_t index, std::u16string* out);
bool EngCmd_GetObjectNameByIndex(EngConnection* conn, int32_t index, std::u16string* out);
bool EngCmd_GetAllObjectIDByIndex(EngConnection* conn, int32_t index, std::u16string* out);
bool EngCmd_GetAllObjectNameByIndex(EngConnection* conn, int32_t index, std::u16string* out);
// Method 69: a text object at x, y; out gets the new object's id.
bool EngCmd_CreateText(EngConnection* conn, float x, float y, const char16_t* content,
                       const char16_t* font, int32_t size, int32_t style, int32_t alignment,
                       const char16_t* object, std::u16string* out);
bool EngCmd_DeleteObjectById(EngConnection* conn, const char16_t* object);
int32_t EngCmd_GetObjectFlags(EngConnection* conn, const char16_t* object);  // 0
bool EngCmd_GetObjectType(EngConnection* conn, const char16_t* object, std::u16string* out);

// ---- layers and view ports ---------------------------------------------------------------------

int32_t EngCmd_GetLayerCount(EngConnection* conn);  // -1
bool EngCmd_GetLayerName(EngConnection* conn, int32_t index, std::u16string* out);  // 63 units
// Names go in 63 units.
bool EngCmd_GetLayerVisibility(EngConnection* conn, const char16_t* name, bool* visible,
                               bool* hasObjects);
bool EngCmd_SetLayerVisibility(EngConnection* conn, const char16_t* name, bool visible);
int32_t EngCmd_GetViewPortCount(EngConnection* conn);  // -1
bool EngCmd_GetViewPortName(EngConnection* conn, int32_t index, std::u16string* out);  // 63

// ---- redlining, preferences and values -----------------------------------------------------------

// Method 53 or 54; the state reply's word 32 becomes the active tool
// (without the bits above 0x1FFFFFF when stopping). True once sent.
bool EngCmd_StartRedlining(EngConnection* conn, int32_t flags);
bool EngCmd_StopRedlining(EngConnection* conn);
bool EngCmd_ExportRedlining(EngConnection* conn, const char16_t* drawing, const char16_t* redlining);
bool EngCmd_ImportRedlining(EngConnection* conn, const char16_t* file);  // result above 0
bool EngCmd_HideRedlining(EngConnection* conn, bool hide);
// Request 0xF00B with the key code: the engine's answer in *result.
bool EngCmd_DeleteAllRedlining(EngConnection* conn, int32_t keyCode, int32_t* result);
void EngCmd_ClearRedliningStore(EngConnection* conn);
// Method 56 (key of 31 units), then the preferences are fetched again;
// true when that fetch succeeded.
bool EngCmd_SetPreference(EngConnection* conn, const char16_t* key, const char16_t* value);
bool EngCmd_GetPreference(EngConnection* conn, const char16_t* key, std::u16string* out);  // 63
uint8_t EngCmd_SetValue(EngConnection* conn, const char16_t* slot, const char16_t* value);
bool EngCmd_GetValue(EngConnection* conn, const char16_t* slot, std::u16string* out);

// ---- animations ----------------------------------------------------------------------------------

bool EngCmd_StartOnloadAnimations(EngConnection* conn);  // result above 0
bool EngCmd_StartAnimation(EngConnection* conn, const char16_t* object, const char16_t* sequence,
                           float time);  // result above 0
bool EngCmd_StopAnimations(EngConnection* conn, bool rewind);  // result above 0
// Method 68; the state reply's word 32 becomes the active tool.
bool EngCmd_ConvertAnimationMetadata(EngConnection* conn);
bool EngCmd_ConvertTranslationMetadata(EngConnection* conn);
int32_t EngCmd_CountAnimations(EngConnection* conn);  // 0
bool EngCmd_HasAnimations(EngConnection* conn, int32_t index);
int32_t EngCmd_GetAnimationFlags(EngConnection* conn, int32_t index);  // 0
bool EngCmd_GetAnimationObjectID(EngConnection* conn, int32_t index, std::u16string* out);
bool EngCmd_GetAnimationSequenceName(EngConnection* conn, int32_t index, std::u16string* out);
int32_t EngCmd_CountObjectAnimations(EngConnection* conn, const char16_t* object);  // 0
int32_t EngCmd_GetObjectAnimationFlags(EngConnection* conn, const char16_t* object, int32_t index);
bool EngCmd_GetObjectAnimationSequenceName(EngConnection* conn, const char16_t* object,
                                           int32_t index, std::u16string* out);

// ---- callouts ------------------------------------------------------------------------------------

bool EngCmd_HighlightCallout(EngConnection* conn, const char16_t* callout, int32_t behavior,
                             EngColor color);
int32_t EngCmd_GetCalloutCount(EngConnection* conn);  // 0
bool EngCmd_GetCallout(EngConnection* conn, int32_t index, std::u16string* out);
bool EngCmd_GetCalloutLabel(EngConnection* conn, const char16_t* callout, std::u16string* out);
int32_t EngCmd_GetCalloutTargetCount(EngConnection* conn, const char16_t* callout);  // 0
bool EngCmd_GetCalloutTarget(EngConnection* conn, const char16_t* callout, int32_t index,
                             std::u16string* out);
int32_t EngCmd_GetObjectCalloutCount(EngConnection* conn, const char16_t* object);  // 0
bool EngCmd_GetObjectCallout(EngConnection* conn, const char16_t* object, int32_t index,
                             std::u16string* out);
bool EngCmd_GetCalloutByAttribute(EngConnection* conn, const char16_t* name,
                                  const char16_t* value, std::u16string* out);

// ---- WebCGM DOM nodes and pictures ----------------------------------------------------------------

using EngStringList = std::vector<std::u16string>;

bool EngCmd_GetAppStructureById(EngConnection* conn, const char16_t* fragment, std::u16string* out);
bool EngCmd_NodeName(EngConnection* conn, const char16_t* node, std::u16string* out);
int32_t EngCmd_NodeValueLength(EngConnection* conn, const char16_t* node);  // -1
// The value as a text of at most count units: a longer answer fails.
bool EngCmd_NodeValue(EngConnection* conn, const char16_t* node, std::u16string* out, int32_t count);
bool EngCmd_SetNodeValue(EngConnection* conn, const char16_t* node, const char16_t* value);
int16_t EngCmd_NodeType(EngConnection* conn, const char16_t* node);  // 0
bool EngCmd_ParentNode(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_FirstChild(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_LastChild(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_PreviousSibling(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_NextSibling(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_HasChildNodes(EngConnection* conn, const char16_t* node);
bool EngCmd_HasAttributes(EngConnection* conn, const char16_t* node);
bool EngCmd_NamespaceURI(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_Prefix(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_LocalName(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_GetAttributeNS(EngConnection* conn, const char16_t* node, const char16_t* space,
                           const char16_t* name, std::u16string* out);
bool EngCmd_SetAttributeNS(EngConnection* conn, const char16_t* node, const char16_t* space,
                           const char16_t* qualifiedName, const char16_t* value);
int32_t EngCmd_NameCount(EngConnection* conn, const char16_t* node);     // -1
int32_t EngCmd_LinkuriCount(EngConnection* conn, const char16_t* node);  // -1
// The count; without a reply the send result; -1 without a connection.
int32_t EngCmd_AttributeCount(EngConnection* conn, const char16_t* node);
// The list methods append the engine's strings to *list and return their
// count (0 on any failure, and for a null node or list).
int32_t EngCmd_AttributeItem(EngConnection* conn, const char16_t* node, int32_t index,
                             EngStringList* list);
int32_t EngCmd_ChildNodes(EngConnection* conn, const char16_t* node, EngStringList* list);
int32_t EngCmd_GetElementsByTagNameNS(EngConnection* conn, const char16_t* node,
                                      const char16_t* space, const char16_t* tag,
                                      EngStringList* list);
int32_t EngCmd_GetAppStructureAttr(EngConnection* conn, const char16_t* node, const char16_t* name,
                                   EngStringList* list);
int32_t EngCmd_GetAppStructuresByName(EngConnection* conn, const char16_t* name,
                                      EngStringList* list);
// Method 131 with the list stored in the channel memory: the send result;
// -1 for a null argument or an empty list (nothing sent).
int32_t EngCmd_SetAppStructureAttr(EngConnection* conn, const char16_t* node, const char16_t* name,
                                   const EngStringList* list);
// Method 132: the send result; -1 without a connection.
int32_t EngCmd_RemoveAppStructureAttr(EngConnection* conn, const char16_t* node,
                                      const char16_t* name);
uint8_t EngCmd_SetStyleProperty(EngConnection* conn, const char16_t* node,
                                const char16_t* property, const char16_t* value);
bool EngCmd_GetStyleProperty(EngConnection* conn, const char16_t* node, const char16_t* property,
                             std::u16string* out);
// Method 150: a negative send result is returned as it is; with a list,
// the engine's list of the nodes it touched is appended, the view is
// refreshed and their count returned; without one, the send result.
int32_t EngCmd_ApplyCompanionFile(EngConnection* conn, const char16_t* node, const char16_t* file,
                                  EngStringList* list);
// Method 152, once: the nodes of a non-empty list (stored in the channel
// memory) or the one node, with a behaviour ("newHighlight", ...).
void EngCmd_Highlight(EngConnection* conn, const char16_t* node, const EngStringList* list,
                      const char16_t* behavior);
uint8_t EngCmd_SetPictureVisibility(EngConnection* conn, const char16_t* node, const char16_t* value);
uint8_t EngCmd_SetPictureStyleProperty(EngConnection* conn, const char16_t* node,
                                       const char16_t* property, const char16_t* value);
bool EngCmd_GetPictureId(EngConnection* conn, const char16_t* node, std::u16string* out);
bool EngCmd_GetPictureStyleProperty(EngConnection* conn, const char16_t* node,
                                    const char16_t* property, std::u16string* out);  // 255

// Installs the window hooks of the connection (engconnection.h).
void EngSetWindowHooks(EngConnection* conn, EngWindowHook resetTip,
                       EngWindowHook invalidateGlobalView, void* context);

// The print settings record (1,328 bytes) of the connection's stored
// settings, as print, input and note records carry it.
void EngFillPrintSettings(const EngConnection* conn, uint8_t* out1328);
// A print record (1,400 bytes): header of kind 0x1007, then the settings.
void EngFillPrintRecord(const EngConnection* conn, uint8_t* out1400);
// An input record (1,412 bytes): header of kind 0x1004, the point at 72
// and 76 (0 here), the word at 80, the settings at 84.
void EngFillInputRecord(const EngConnection* conn, uint8_t* out1412);
