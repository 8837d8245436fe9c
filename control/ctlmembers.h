// ctlmembers.h: what the files of the scripting members share inside the
// control: the member functions that the one table (ctlscriptmembers.cpp)
// lists from other files, and the small helpers every member uses.
#pragma once

#include <string>
#include <string_view>

#include "control/ctlscript.h"
#include "control/engcmds.h"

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

// Opening (ctlscriptopen.cpp).
CTL_PROC(CTL_SetFileName);
CTL_PROC(CTL_SetViewPort);
CTL_PROC(CTL_OpenFile);
CTL_PROC(CTL_Qor3OpenFile);
CTL_PROC(CTL_SetHome);
CTL_PROC(CTL_Qor3SetHome);
