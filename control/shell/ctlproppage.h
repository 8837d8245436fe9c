// ctlproppage.h: the control's property page, "General": the document
// (FileName) and the view port (ViewPort) of the controls it is given.
//
// A container makes the page from the module's class factory
// (CLSID_QorViewXPropPage), hands it the controls whose properties it edits,
// and shows it. The page reads both texts from the first control and, on
// OK, sets them on every control through their scripting interface, so a
// control takes them as a script's assignment would (the document opens,
// the view port is shown). The "..." button picks the file with the file
// chooser.
#pragma once

#include <cstdint>

#include "platform/com/pdispatch.h"

constexpr IID IID_IQorPropertyPage = {0x2C3E9A43, 0x7B10, 0x4E5C,
                                      {0x8D, 0x12, 0x5F, 0x61, 0x0A, 0x93, 0xB4, 0x03}};

// The page template and its items.
constexpr int32_t kCtlDlgPropPage = 200;
constexpr uint32_t kPpgFileName = 201, kPpgViewPort = 202, kPpgBrowse = 203;
// What the edits take at most, in characters: a path, a view port name.
constexpr size_t kPpgFileNameMax = 260, kPpgViewPortMax = 31;

struct IQorPropertyPage : IUnknown {
  static constexpr const IID& kIID = IID_IQorPropertyPage;
  static bool Matches(const IID& iid) {
    return iid == IID_IQorPropertyPage || IUnknown::Matches(iid);
  }
  // The page's caption ("General"), a new string.
  virtual HRESULT GetCaption(BSTR* caption) = 0;
  // The objects the page edits (each must answer IDispatch), or none with
  // count 0. E_NOINTERFACE when one has no scripting interface (then none
  // is kept).
  virtual HRESULT SetObjects(uint32_t count, IUnknown* const* objects) = 0;
  // Runs the page modally over owner. S_OK when OK set the texts on every
  // object; S_FALSE when cancelled (nothing changed); E_UNEXPECTED without
  // objects; E_FAIL when the page could not be shown. A control that
  // refuses a value (a file that does not open) gives its own error, and
  // the controls before it keep what they took.
  virtual HRESULT Show(uint32_t owner) = 0;

 protected:
  ~IQorPropertyPage() = default;
};

// The class factory's creation function of the page.
HRESULT CTL_CreatePropPage(const IID& iid, void** out);
