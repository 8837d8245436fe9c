// osengcodes.h: the names of the channel between the viewer control and the
// engine: request codes, record kinds, method codes and notifications.
//
// Both sides name every number that crosses the channel from here, so a code
// is written once and read by name. The method list is the one table of
// method codes: the engine's dispatcher takes its names from it and the
// control its codes, and a code missing from it is unassigned (it answers -1
// without effect).
#pragma once

#include <cstdint>

// ---- request codes (the data kind of a request) ------------------------------------------

enum EngMsg : uint32_t {
  EngMsgConnect = 1,
  EngMsgDisconnect = 2,
  EngMsgCloseFile = 3,
  EngMsgShutdown = 255,
  EngMsgRefresh = 0xF001,
  EngMsgMethod = 0xF002,
  EngMsgClick = 0xF003,
  EngMsgViewUpdate = 0xF005,
  EngMsgHitTest = 0xF006,
  EngMsgMouseUp = 0xF007,
  EngMsgPrint = 0xF008,
  EngMsgConfigTools = 0xF009,
  EngMsgCopyView = 0xF00A,
  EngMsgDeleteRedlining = 0xF00B,
  EngMsgGetNote = 0xF00C,
  EngMsgStoreNote = 0xF00D,
  EngMsgMouseWheel = 0xF00E,
  EngMsgAttachMagnifier = 0xF010,
  EngMsgAttachGlobalView = 0xF011,
  EngMsgDrawMagnifier = 0xF012,
  EngMsgDrawGlobalView = 0xF013,
  EngMsgMagnifierInput = 0xF014,
  EngMsgMagnifierMove = 0xF015,
  EngMsgGlobalViewInput = 0xF016,
  EngMsgGlobalViewHitTest = 0xF017,
  EngMsgPrintMenu = 0xF02F,
};

// Whether a control asks a request of this code again after the busy
// answer (waiting between). Paints and pointer input it takes as they are:
// a picture or a move that is past when the engine is free again is not
// worth asking for.
constexpr bool ENG_AskedAgainWhenBusy(uint32_t code) {
  switch (code) {
    case EngMsgViewUpdate:
    case EngMsgClick:
    case EngMsgHitTest:
    case EngMsgMouseUp:
    case EngMsgMouseWheel:
    case EngMsgGetNote:
    case EngMsgDrawMagnifier:
    case EngMsgDrawGlobalView:
    case EngMsgMagnifierInput:
    case EngMsgMagnifierMove:
    case EngMsgGlobalViewInput:
    case EngMsgGlobalViewHitTest:
      return false;
    default:
      return true;
  }
}

// ---- record kinds (u32 at offset 24 of a request header) ---------------------------------

enum EngKind : uint32_t {
  EngKindHeader = 0x1001,  // the header alone; also the status header of a reply
  EngKindMethod = 0x1002,  // the method block and its reply block
  EngKindHitTest = 0x1003,
  EngKindInput = 0x1004,
  EngKindPrint = 0x1007,
  EngKindNote = 0x1009,
  EngKindPrefs = 0x100E,   // the tag of the preferences reply, in place of a header
};

// ---- method codes (the i32 at offset 72 of a method block) --------------------------------

// X(code, name) for every assigned method, in the order of their codes.
// Codes 101 and 85 share the handlers of 21 and 14 (FE_MethodBuilt).
#define ENG_METHOD_LIST(X) \
  X(1, UpdateView) \
  X(2, OpenLink) \
  X(3, GetViewOffset) \
  X(4, SetViewOffset) \
  X(5, GetExtent) \
  X(6, GetDisplayFlags) \
  X(7, ShowObjects) \
  X(8, SetPassword) \
  X(9, SetZoomRange) \
  X(10, CmdLine) \
  X(12, GetObjectTip) \
  X(13, SetObjectTip) \
  X(14, HighlightObject) \
  X(15, GetRootObject) \
  X(16, GetFirstChild) \
  X(17, GetNextSibling) \
  X(18, GetPreviousSibling) \
  X(19, GetChildCount) \
  X(20, GetParent) \
  X(21, GetObjectID) \
  X(22, GetObjectName) \
  X(23, GetObjectLayer) \
  X(24, GetAttrCount) \
  X(25, GetAttrByIndex) \
  X(26, GetAttrType) \
  X(27, GetAttrValue) \
  X(28, GetAttrValueLength) \
  X(29, GetIntegerAttrValue) \
  X(30, GetFloatAttrValue) \
  X(31, GetStringAttrValue) \
  X(32, SetIntegerAttrValue) \
  X(33, SetFloatAttrValue) \
  X(34, SetStringAttrValue) \
  X(35, SetGrAttribute) \
  X(37, CountLinks) \
  X(39, GetLinkByIndex) \
  X(40, GetObjectCount) \
  X(41, GetObjectIDByIndex) \
  X(42, GetObjectNameByIndex) \
  X(43, GetLayerCount) \
  X(44, GetLayerName) \
  X(45, GetLayerVisibility) \
  X(46, SetLayerVisibility) \
  X(47, GetViewPortCount) \
  X(48, GetViewPortName) \
  X(52, SetScriptedOpen) \
  X(53, StartRedlining) \
  X(54, StopRedlining) \
  X(55, ExportRedlining) \
  X(56, SetPreference) \
  X(57, GetPreference) \
  X(58, ConfigTools) \
  X(59, SetDocumentUrl) \
  X(60, CloseRedliningStore) \
  X(61, SetValue) \
  X(62, GetValue) \
  X(63, GetTiffImageCount) \
  X(64, ImportRedlining) \
  X(65, StartOnloadAnimations) \
  X(66, StartAnimation) \
  X(67, StopAnimations) \
  X(68, ConvertAnimationMetadata) \
  X(69, CreateText) \
  X(70, DeleteObject) \
  X(71, CountAnimations) \
  X(72, HasAnimations) \
  X(73, GetAnimationFlags) \
  X(74, GetAnimationObjectID) \
  X(75, GetAnimationSequenceName) \
  X(76, GetDocumentFlags) \
  X(77, GetObjectFlags) \
  X(78, GetObjectType) \
  X(79, HideRedlining) \
  X(80, ConvertTranslationMetadata) \
  X(81, CountObjectAnimations) \
  X(82, GetObjectAnimationFlags) \
  X(83, GetObjectAnimationSequenceName) \
  X(84, GetPreferences) \
  X(85, HighlightCallout) \
  X(86, GetCalloutCount) \
  X(87, GetCallout) \
  X(88, GetCalloutLabel) \
  X(89, GetCalloutTargetCount) \
  X(90, GetCalloutTarget) \
  X(91, GetObjectCalloutCount) \
  X(92, GetObjectCallout) \
  X(100, ZoomToRect) \
  X(101, GetAppStructureById) \
  X(105, GetMetafileDescription) \
  X(106, GetMetafileID) \
  X(107, GetMetafileVersion) \
  X(110, NodeName) \
  X(111, NodeValueLength) \
  X(112, NodeValue) \
  X(114, NodeType) \
  X(115, ParentNode) \
  X(116, HasChildNodes) \
  X(117, HasAttributes) \
  X(118, HasAttributeNS) \
  X(119, NamespaceURI) \
  X(120, Prefix) \
  X(121, LocalName) \
  X(122, GetAttributeNS) \
  X(123, SetAttributeNS) \
  X(124, FirstChild) \
  X(125, LastChild) \
  X(126, PreviousSibling) \
  X(127, NextSibling) \
  X(128, NameCount) \
  X(129, LinkuriCount) \
  X(130, GetAppStructureAttr) \
  X(131, SetAppStructureAttr) \
  X(132, RemoveAppStructureAttr) \
  X(133, SetStyleProperty) \
  X(134, RemoveStyleProperty) \
  X(135, ChildNodes) \
  X(136, GetElementsByTagNameNS) \
  X(137, GetObjectExtent) \
  X(138, GetStyleProperty) \
  X(150, ApplyCompanionFile) \
  X(151, GetAppStructuresByName) \
  X(152, Highlight) \
  X(153, SetPictureVisibility) \
  X(154, SetPictureStyleProperty) \
  X(155, RemovePictureStyleProperty) \
  X(156, GetPictureId) \
  X(157, SetView) \
  X(158, GetPictureStyleProperty) \
  X(170, AttributeCount) \
  X(171, AttributeItem)

enum EngMethod : int32_t {
#define ENG_METHOD_ENUM(code, name) EngMethod##name = code,
  ENG_METHOD_LIST(ENG_METHOD_ENUM)
#undef ENG_METHOD_ENUM
};

// Codes the control sends that the engine leaves unassigned: it answers
// them with -1 and no reply. They stay out of the list, which holds the
// codes the engine serves.
constexpr int32_t EngMethodSetHome = 11, EngMethodGetCalloutByAttribute = 93,
                  EngMethodSetNodeValue = 113;

// The highest method code; codes run from 1.
constexpr int32_t kEngMethodCount = 171;

// ---- notifications (message 0x2006: wParam the code, lParam a value) ---------------------

constexpr uint32_t kEngNotifyMessage = 0x2006;
enum EngNotify : uint32_t {
  EngNotifyMagnifierChanged = 1,
  EngNotifyGlobalViewChanged = 2,
  EngNotifyRightButtonUp = 3,
  EngNotifyToolPopup = 4,
  EngNotifyMouseOver = 5,
  EngNotifyLeftButtonDown = 6,
  EngNotifyLeftButtonUp = 7,
  EngNotifyRightButtonDown = 8,
  EngNotifyDoubleClick = 10,
};
