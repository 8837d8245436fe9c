// ctlscript.cpp: the conventions of the scripting members and the listing
// of a member table.
#include "control/shell/ctlscript.h"

#include <string>

// Gives the scripting members their message texts, the checks they make before acting and a text
// listing of a member table. A failed check throws a dispatch exception with the text that
// CTL_String holds for its number. Two of the checks can instead return false while the control is
// busy, so their callers must test the result and stop. The listing is what registration writes as
// the control's type library file.
const char16_t* CTL_String(uint32_t id) {
  switch (id) {
    case 1: return u"Tarnwick QorView Control";
    case 204: return u"Can not open file";
    case 205: return u"Can not find or start QorView Server. Error ";
    case 206: return u"Invalid Propertyvalue";
    case 209: return u"Not enough memory";
    case 211: return u"first use First(), before call to Next()";
    case 212: return u"Can not handle commandline";
    case 213:
      return u"AddContextMenuItem() called after CreateContextMenu(), use DisposeContextMenu() first";
    case 214: return u"CreateMenu failed";
    case 225: return u"7.3.10.22";
    case 228: return u"This is not a valid file type - QorView can not open it.";
    case 229: return u"View window already open, call close before configuring or opening it again.";
    case 230:
      return u"Red-lining not enabled, or function not configured\r\n"
             u"Start red-lining mode and/or enable tool using ConfigTools2.";
    case 338: return u"Communication error with background process - restart Tarnwick QorView.";
    // An unknown id gives an empty string, not null, so callers can use the result without a test.
    default: return u"";
  }
}

namespace {

// Being noreturn, it lets the checks below end in this call without a return value.
[[noreturn]] void CTL_Raise(SCODE scode, uint32_t id) {
  COM_ThrowDispatchException(scode, CTL_String(id), id);
}

}  // namespace

bool CTL_EngineReachable(const CQorCtrl* ctrl) {
  return ctrl->m_engine && ctrl->m_engine->IsConnected();
}

void CTL_CheckEngine(const CQorCtrl* ctrl) {
  if (!CTL_EngineReachable(ctrl)) CTL_Raise(kCtlErrNoEngine, 205);
}

bool CTL_CheckEngineUnlessBusy(const CQorCtrl* ctrl) {
  if (CTL_EngineReachable(ctrl)) return true;
  // While busy, a missing engine is answered with false and no exception; otherwise the call below
  // throws.
  if (ctrl->m_busy) return false;
  CTL_Raise(kCtlErrNoEngine, 205);
}

// A bad argument throws error 206, except when the control is busy and always is false; then the
// result is false. With always set, being busy makes no difference.
bool CTL_CheckArgument(const CQorCtrl* ctrl, bool ok, bool always) {
  if (ok) return true;
  if (ctrl->m_busy && !always) return false;
  CTL_Raise(kCtlErrBadValue, 206);
}

namespace {

const char* CTL_TypeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return "void";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_UI4: return "OLE_COLOR";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "BOOL";
    case VT_DISPATCH: return "IDispatch";
    case VT_VARIANT: return "VARIANT";
    default: return "?";
  }
}

std::string CTL_Narrow(const char16_t* s) {
  std::string out;
  // Each unit from 0x80 up becomes one question mark, so the listing stays plain ASCII. The
  // pointer must not be null.
  for (; *s; ++s) out += static_cast<char>(*s < 0x80 ? *s : '?');
  return out;
}

}  // namespace

std::string CTL_ListMembers(const COM_DispTable& table) {
  std::string out;
  for (size_t i = 0; i < table.count; ++i) {
    const COM_DispMember& m = table.members[i];
    const char* kind = m.kind == DISPATCH_METHOD ? "method" : m.kind == DISPATCH_PROPERTYGET ? "get" : "put";
    // A method with dispid 5 named Open that takes a BSTR and returns nothing would be listed as
    // "5 method Open(BSTR) -> void".
    out += std::to_string(m.dispid) + " " + kind + " " + CTL_Narrow(m.name) + "(";
    for (int p = 0; p < m.count; ++p) out += std::string(p ? ", " : "") + CTL_TypeName(m.params[p]);
    out += std::string(") -> ") + CTL_TypeName(m.result) + "\n";
  }
  return out;
}
