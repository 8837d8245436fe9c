// ctlscripttools.cpp: the members that configure what surrounds the
// drawing: the tool bar, object tips, printing and the engine's command
// line.
#include <cstdint>
#include <iterator>
#include <string>

#include "control/shell/ctlmembers.h"

namespace {

using Text = std::u16string;

// Scripts name a tool by one bit; the engine's tool words put it on the
// bar or only in the popup menu (16 bits higher).
struct ToolRow {
  uint32_t scriptBit;
  bool wordB;
  uint32_t barBit;
};
constexpr ToolRow kToolTable[] = {
    {0x1, false, 0x1},         {0x2, false, 0x2},         {0x4, false, 0x4},
    {0x8, false, 0x8},         {0x10, false, 0x10},       {0x20, false, 0x20},
    {0x40, false, 0x40},       {0x80, false, 0x80},       {0x100, false, 0x100},
    {0x200, false, 0x200},     {0x400, false, 0x400},     {0x800, false, 0x800},
    {0x1000, false, 0x1000},   {0x2000, false, 0x2000},   {0x4000, false, 0x4000},
    {0x20000, false, 0x8000},  {0x40000, true, 0x1},      {0x80000, true, 0x2},
    {0x100000, true, 0x4},     {0x200000, true, 0x8},     {0x400000, true, 0x10},
    {0x800000, true, 0x20},    {0x1000000, true, 0x40},
};

void SendTools(CQorCtrl* c, uint32_t mode, uint32_t a, uint32_t b, uint32_t selected, bool top,
               bool right) {
  if (CTL_EngineReachable(c)) c->m_engine->ConfigTools2(mode, a, b, selected, top, right);
  CTL_Repaint(c);
}

Text Str(const VARIANT& v) { return Text(CTL_Arg(v)); }

}  // namespace

void CTL_ToolWords(uint32_t barSet, uint32_t popupSet, uint32_t* wordA, uint32_t* wordB) {
  uint32_t words[2] = {0, 0};
  for (const ToolRow& t : kToolTable)
    if (barSet & t.scriptBit) words[t.wordB] |= t.barBit;
  for (const ToolRow& t : kToolTable)
    if ((popupSet & t.scriptBit) && !(words[t.wordB] & t.barBit)) words[t.wordB] |= t.barBit << 16;
  *wordA = words[0];
  *wordB = words[1];
}

// Quiet: a page may configure the tools before the engine is there.
CTL_PROC(CTL_ConfigTools) {
  CTL_SELF;
  const uint32_t mode = !a[0].boolVal ? 0 : a[1].boolVal ? 0x28000000u : 0x09000000u;
  SendTools(c, mode, 0xC1D03E2Fu, 127, 1, a[2].boolVal != 0, a[3].boolVal != 0);
  return S_OK;
}

CTL_PROC(CTL_ConfigTools2) {
  CTL_SELF;
  uint32_t mode = static_cast<uint32_t>(a[0].lVal) << 28;
  uint32_t set = static_cast<uint32_t>(a[1].lVal);
  if (mode != 0) {
    mode |= 0x8000000;
    if (set == 0) set = 63;
  }
  SendTools(c, mode, set, 0, static_cast<uint32_t>(a[2].lVal), a[3].boolVal != 0, a[4].boolVal != 0);
  return S_OK;
}

CTL_PROC(CTL_Qor7ConfigTools) {
  CTL_SELF;
  uint32_t mode = static_cast<uint32_t>(a[0].lVal) << 28, wordA = 0, wordB = 0;
  if (mode != 0) {
    mode |= 0x8000000;
    CTL_ToolWords(static_cast<uint32_t>(a[1].lVal), static_cast<uint32_t>(a[2].lVal), &wordA, &wordB);
  }
  SendTools(c, mode, wordA, wordB, static_cast<uint32_t>(a[3].lVal), a[4].boolVal != 0, a[5].boolVal != 0);
  return S_OK;
}

CTL_PROC(CTL_SetObjectTip) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const int32_t id = a[0].lVal;
  const Text name = Str(a[1]), tip = Str(a[2]);
  CTL_CheckArgument(c, (id != 0 || !name.empty()) && tip.size() <= 128, true);
  Text expr;
  if (tip.empty() || !CTL_ObjectExpression(id, name, false, &expr)) return S_OK;
  c->m_engine->SetObjectTip(expr.c_str(), tip.c_str());
  return S_OK;
}

CTL_PROC(CTL_GetObjectTip) {
  CTL_SELF;
  CTL_CheckEngine(c);
  Text expr, tip;
  if (!CTL_ObjectExpression(a[0].lVal, CTL_Arg(a[1]), false, &expr) ||
      !c->m_engine->GetObjectTip(expr.c_str(), c->m_objectTipState, &tip))
    tip.clear();
  if (tip.size() > 127) tip.resize(127);
  *r = COM_VariantString(tip);
  return S_OK;
}

CTL_PROC(CTL_ConfigPrinting) {
  CTL_SELF;
  CTL_CheckEngine(c);
  c->m_engine->ConfigPrinting(a[0].iVal, a[1].iVal, a[2].iVal, static_cast<float>(a[3].dblVal));
  *r = COM_VariantBool(true);
  return S_OK;
}

CTL_PROC(CTL_SetPrintStrings) {
  CTL_SELF;
  CTL_CheckEngine(c);
  const Text header = Str(a[0]), footer = Str(a[1]);
  CTL_CheckArgument(c, header.size() < 256 && footer.size() < 256, true);
  c->m_engine->SetPrintStrings(header.c_str(), footer.c_str());
  return S_OK;
}

// Quiet; target 0 is the header, any other the footer.
CTL_PROC(CTL_SetPrintStringStyle) {
  CTL_SELF;
  if (!c->m_engine || !c->m_engine->Connection()) return S_OK;
  const Text face = Str(a[1]);
  c->m_engine->SetPrintStringStyle(a[0].iVal == 0 ? 1u : 2u, face.c_str(), a[2].iVal, a[3].iVal,
                                   a[4].iVal, static_cast<float>(a[5].dblVal),
                                   static_cast<float>(a[6].dblVal), static_cast<float>(a[7].dblVal),
                                   static_cast<float>(a[8].dblVal));
  return S_OK;
}

// Quiet; -1 keeps a stored setting for this print only.
CTL_PROC(CTL_DoPrint) {
  CTL_SELF;
  if (!CTL_EngineReachable(c)) return S_OK;
  c->m_engine->DoPrint(a[0].iVal, a[1].iVal, a[2].iVal, static_cast<float>(a[3].dblVal));
  return S_OK;
}

// The engine's command line. "open_file w..." writes a file the user
// chooses here: the command gets the path, or is dropped when the user
// cancels, so a page cannot name the file itself.
CTL_PROC(CTL_CmdLine) {
  CTL_SELF;
  CTL_CheckEngine(c);
  Text command = Str(a[0]);
  static constexpr char16_t kWrite[] = u"open_file w";
  bool writes = command.size() >= 11;
  for (size_t i = 0; writes && i < 11; ++i) {
    char16_t ch = command[i];
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    writes = ch == kWrite[i];
  }
  if (writes) {
    Text path;
    if (c->m_hooks.chooseFile &&
        c->m_hooks.chooseFile(c->m_hooks.context, true, u"Text Files (*.txt)|*.txt|", u"txt", &path) &&
        !path.empty())
      command += u" " + path;
    else
      command.clear();
  }
  Text reply = command;
  if (!command.empty()) {
    c->m_modified = true;
    if (command.size() > 2047) reply.resize(2047);
    if (!c->m_engine->CmdLine(&reply)) COM_ThrowDispatchException(kCtlErrCmdLine, CTL_String(212), 212);
  }
  CTL_Repaint(c);
  *r = COM_VariantString(reply);
  return S_OK;
}
