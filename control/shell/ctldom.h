// ctldom.h: the WebCGM DOM that scripts walk, as the rest of the control
// sees it.
//
// getWebCGMDocument hands a script the control's one WebCGMMetafile; from
// it the script reaches a picture, application-structure nodes, node and
// attribute lists, attributes, rectangles and events. The objects hold no
// document data, only node id texts: every member sends one DOM method to
// the engine through the facade and converts the answer, so they are
// always as current as the engine's document. Failures (no engine, no
// document, an unknown id) give "", 0, FALSE or none; only the four DOM
// errors (code 1001) are raised.
//
// Identity: the picture keeps every node object it handed out, so one
// engine node is always one script object and scripts may compare nodes.
//
// Events: listeners registered on the metafile hear "click", "mousedown",
// "mouseup", "mouseover", "mouseout", "load" and "unload" through their
// "handleEvent" member; the control asks the metafile to dispatch them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/pdispatch.h"

class CQorCtrl;
class WebCGMMetafile;

// Event types and their bits in the metafile's mask.
enum : uint32_t {
  kDomEventClick = 1,
  kDomEventMouseDown = 2,
  kDomEventMouseUp = 4,
  kDomEventMouseOver = 8,
  kDomEventMouseOut = 16,
  kDomEventLoad = 32,
  kDomEventUnload = 64,
};
// The bit of an event type name (exact), 0 for any other.
uint32_t DOM_EventBit(std::u16string_view type);

// What a mouse event tells its listeners: the platform's event kind (256
// left button down, 512 right button down, 1792 double click, 2048 right
// double click), the point in the control's window and the modifier bits
// (0x100 ctrl, 0x200 shift, 0x800 alt).
struct DomEventData {
  int32_t kind;
  float x, y;
  uint32_t modifiers;
};

// The control's metafile, made on the first call and kept in m_domRoot.
// Null when none can be made.
WebCGMMetafile* DOM_GetMetafile(CQorCtrl* ctrl);
// The metafile as the automation object scripts get (a new reference).
IDispatch* DOM_MetafileDispatch(WebCGMMetafile* metafile);
// The control goes: the metafile and everything it made forget it, drop
// their listeners and caches, and the control's reference is released.
void DOM_DetachControl(WebCGMMetafile* metafile);
// Whether a type (its bit) has listeners.
bool DOM_HasListeners(const WebCGMMetafile* metafile, uint32_t typeBit);
// Dispatches an event of a type whose bit is in the active mask to every
// listener of it, then (with event bit 0x80 of the control) to the host as
// WebCGMEvent. A target id that the engine does not resolve drops mouse
// events; load and unload go on without a target. data may be null.
void DOM_DispatchEvent(WebCGMMetafile* metafile, std::u16string_view type,
                       std::u16string_view targetId, const DomEventData* data);
// A new event object (a reference for the caller); making it clears the
// control's m_defaultPrevented.
IDispatch* DOM_NewEvent(CQorCtrl* ctrl, std::u16string_view type, std::u16string_view targetId,
                        const DomEventData* data);
