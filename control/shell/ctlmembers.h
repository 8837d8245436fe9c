// ctlmembers.h: what the files of the scripting members share inside the
// control: the member functions that the one table (ctlscriptmembers.cpp)
// lists from other files, and the small helpers every member uses.
#pragma once

#include <string>
#include <string_view>

#include "control/shell/ctlscript.h"
#include "control/client/engcmds.h"

// The signature of a member function of the table.
#define CTL_PROC(name)                                                             \
  HRESULT name([[maybe_unused]] void* self, [[maybe_unused]] VARIANT* a, int,        \
               [[maybe_unused]] VARIANT* r)
#define CTL_SELF [[maybe_unused]] CQorCtrl* c = static_cast<CQorCtrl*>(self)

inline std::u16string_view CTL_Arg(const VARIANT& v) { return COM_StringView(v.bstrVal); }
inline void CTL_Repaint(CQorCtrl* c) {
  if (c->m_hooks.invalidate) c->m_hooks.invalidate(c->m_hooks.context);
}
// An OLE_COLOR (0x00BBGGRR) as the control's colour triple.
inline EngColor CTL_Color(uint32_t rgb) {
  return EngColor{static_cast<uint16_t>(rgb & 0xFF), static_cast<uint16_t>((rgb >> 8) & 0xFF),
                  static_cast<uint16_t>((rgb >> 16) & 0xFF)};
}
inline uint32_t CTL_OleColor(EngColor c) {
  return (c.red & 0xFFu) | ((c.green & 0xFFu) << 8) | ((c.blue & 0xFFu) << 16);
}

// "id(7)" or "name(part,highlight_all)" of an object given by its id (0:
// none) or name; false when neither gives one, or the expression would be
// cut at 63 units (it would name another object).
bool CTL_ObjectExpression(int32_t id, std::u16string_view name, bool all, std::u16string* out);
// The count cache at a slot of m_cachedCounts, fetched when it is 0.
int32_t CTL_CachedCount(CQorCtrl* c, int slot);

// Opening (ctlscriptopen.cpp).
CTL_PROC(CTL_SetFileName);
CTL_PROC(CTL_SetViewPort);
CTL_PROC(CTL_OpenFile);
CTL_PROC(CTL_Qor3OpenFile);
CTL_PROC(CTL_SetHome);
CTL_PROC(CTL_Qor3SetHome);

// The method families (ctlscriptfamilies.cpp).
CTL_PROC(CTL_Qor3GetObjectTip);
CTL_PROC(CTL_Qor3SetObjectTip);
CTL_PROC(CTL_Qor3HighlightObject);
CTL_PROC(CTL_Qor3GetRootObject);
CTL_PROC(CTL_Qor3GetFirstChild);
CTL_PROC(CTL_Qor3GetNextSibling);
CTL_PROC(CTL_Qor3GetPreviousSibling);
CTL_PROC(CTL_Qor3GetChildCount);
CTL_PROC(CTL_Qor3GetParent);
CTL_PROC(CTL_Qor3GetObjectID);
CTL_PROC(CTL_Qor3GetObjectName);
CTL_PROC(CTL_Qor3GetObjectLayer);
CTL_PROC(CTL_Qor3GetAttrCount);
CTL_PROC(CTL_Qor3GetAttrByIndex);
CTL_PROC(CTL_Qor3GetAttrType);
CTL_PROC(CTL_Qor3GetAttrValue);
CTL_PROC(CTL_Qor3GetIntegerAttrValue);
CTL_PROC(CTL_Qor3GetFloatAttrValue);
CTL_PROC(CTL_Qor3GetStringAttrValue);
CTL_PROC(CTL_Qor3SetIntegerAttrValue);
CTL_PROC(CTL_Qor3SetFloatAttrValue);
CTL_PROC(CTL_Qor3SetStringAttrValue);
CTL_PROC(CTL_Qor3SetGrAttribute);
CTL_PROC(CTL_Qor3CountLinks);
CTL_PROC(CTL_Qor3SelectLink);
CTL_PROC(CTL_Qor3GetLinkByIndex);
CTL_PROC(CTL_Qor3ShowObjects);
CTL_PROC(CTL_Qor3SetRotAngle);
CTL_PROC(CTL_Qor3GetRotAngle);
CTL_PROC(CTL_Qor3GetObjectCount);
CTL_PROC(CTL_Qor3GetObjectIDByIndex);
CTL_PROC(CTL_Qor3GetObjectNameByIndex);
CTL_PROC(CTL_Qor4StartRedlining);
CTL_PROC(CTL_Qor4StopRedlining);
CTL_PROC(CTL_Qor4ExportRedlining);
CTL_PROC(CTL_Qor4SetPreference);
CTL_PROC(CTL_Qor4GetPreference);
CTL_PROC(CTL_Qor4EditPreferences);
CTL_PROC(CTL_Qor4SetValue);
CTL_PROC(CTL_Qor4GetValue);
CTL_PROC(CTL_Qor5ImportRedlining);
CTL_PROC(CTL_Qor5GetTiffImageCount);
CTL_PROC(CTL_HideRedlining);
CTL_PROC(CTL_GetWebCGMDocument);
CTL_PROC(CTL_GetAppName);
CTL_PROC(CTL_GetAppVersion);
CTL_PROC(CTL_StartAnimation);
CTL_PROC(CTL_StopAnimations);
CTL_PROC(CTL_ConvertAnimationMetadata);
CTL_PROC(CTL_ConvertTranslationMetadata);
CTL_PROC(CTL_CreateText);
CTL_PROC(CTL_DeleteObject);
CTL_PROC(CTL_CountAnimations);
CTL_PROC(CTL_HasAnimations);
CTL_PROC(CTL_GetAnimationFlags);
CTL_PROC(CTL_GetAnimationObjectID);
CTL_PROC(CTL_GetAnimationSequenceName);
CTL_PROC(CTL_GetDocumentFlags);
CTL_PROC(CTL_GetObjectFlags);
CTL_PROC(CTL_GetObjectType);
CTL_PROC(CTL_CountObjectAnimations);
CTL_PROC(CTL_GetObjectAnimationFlags);
CTL_PROC(CTL_GetObjectAnimationSequenceName);
CTL_PROC(CTL_HighlightCallout);
CTL_PROC(CTL_GetCalloutCount);
CTL_PROC(CTL_GetCallout);
CTL_PROC(CTL_GetCalloutLabel);
CTL_PROC(CTL_GetCalloutTargetCount);
CTL_PROC(CTL_GetCalloutTarget);
CTL_PROC(CTL_GetObjectCalloutCount);
CTL_PROC(CTL_GetObjectCallout);
CTL_PROC(CTL_GetCalloutByAttribute);

// Tools, tips, printing and the command line (ctlscripttools.cpp).
CTL_PROC(CTL_ConfigTools);
CTL_PROC(CTL_ConfigTools2);
CTL_PROC(CTL_Qor7ConfigTools);
CTL_PROC(CTL_SetObjectTip);
CTL_PROC(CTL_GetObjectTip);
CTL_PROC(CTL_ConfigPrinting);
CTL_PROC(CTL_SetPrintStrings);
CTL_PROC(CTL_SetPrintStringStyle);
CTL_PROC(CTL_DoPrint);
CTL_PROC(CTL_CmdLine);
// The tool words of a bar set and a popup set of script tool bits.
void CTL_ToolWords(uint32_t barSet, uint32_t popupSet, uint32_t* wordA, uint32_t* wordB);

// Tips, the context menu, the magnifier, the global view and the active
// tool (ctlscriptwindows.cpp).
CTL_PROC(CTL_SetObjectTipColor);
CTL_PROC(CTL_GetObjectTipColor);
CTL_PROC(CTL_SetObjectTipStyle);
CTL_PROC(CTL_Qor3SetObjectTipStyle);
CTL_PROC(CTL_AddContextMenuItem);
CTL_PROC(CTL_CreateContextMenu);
CTL_PROC(CTL_DisposeContextMenu);
CTL_PROC(CTL_EnableContextMenuItem);
CTL_PROC(CTL_DoPopupMenu);
CTL_PROC(CTL_Qor4ConfigMagnifier);
CTL_PROC(CTL_Qor4OpenMagnifier);
CTL_PROC(CTL_Qor4CloseMagnifier);
CTL_PROC(CTL_Qor4GetMagnifierState);
CTL_PROC(CTL_Qor4SetMagnifierScale);
CTL_PROC(CTL_Qor4GetMagnifierScale);
CTL_PROC(CTL_Qor4ConfigGlobalView);
CTL_PROC(CTL_Qor4OpenGlobalView);
CTL_PROC(CTL_Qor4CloseGlobalView);
CTL_PROC(CTL_Qor4GetGlobalViewState);
CTL_PROC(CTL_SetActiveTool);
