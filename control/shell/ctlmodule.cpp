// ctlmodule.cpp: the module's classes, its start and its content types.
#include "control/shell/ctlmodule.h"

#include <langinfo.h>
#include <locale.h>

#include <iterator>

#include "control/shell/ctlproppage.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "platform/gdi/pgdidc.h"
#include "qor_common/gdi/geometry/worldmap.h"
#include "qor_common/strings/ostext.h"

// Ties content types, file extensions and class ids to the control, and starts the module. The
// class table gives the automation layer one creating function per class; the control's is here,
// the property page's comes from elsewhere. The start registers that table first, then asks the
// desktop for its resolution and decimal separator and passes both on, with a fixed fallback for
// each.
const CtlMimeType kCtlMimeTypes[] = {
    {u"application/qvd", u".qvd", true},
    {u"application/qvdz", u".qvdz", true},
    {u"application/x-qorview", u".qor", true},
    {u"application/qorz", u".qorz", true},
    {u"image/cgm", u".cgm", true},
    {u"image/cgm;Version=4;ProfileId=WebCGM", u".cgm", true},
    {u"application/x-hnview-ol", u".ol", false},
    {u"application/ed", u".ed", false},
    {u"application/edz", u".edz", false},
    {u"application/hns", u".hns", false},
    {u"application/hnz", u".hnz", false},
};
const size_t kCtlMimeTypeCount = std::size(kCtlMimeTypes);

const char16_t* const kCtlFullPageExtensions[] = {u".qvd", u".qvdz", u".qor", u".qorz", u".cgm",
                                                  u".ol",  u".ed",   u".edz", u".hns",  u".hnz"};
const size_t kCtlFullPageExtensionCount = std::size(kCtlFullPageExtensions);

namespace {

// Folds only A to Z, by adding 32, so the answer does not depend on the locale; other letters must
// match exactly.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// QueryInterface takes the caller's reference before the creating one is released, so a failed
// query leaves no control behind and a successful one leaves it to the caller.
HRESULT CreateControl(const IID& iid, void** out) {
  CQorCtrl* c = CTL_NewControl();
  if (!c) return E_OUTOFMEMORY;
  const HRESULT hr = c->QueryInterface(iid, out);
  c->Release();
  return hr;
}

}  // namespace

// Walks from the end of the table, so ".CGM" meets the WebCGM row before the plain image/cgm one.
// The index is tested before it is lowered, so row 0 is still looked at and the unsigned count
// does not wrap.
const char16_t* CTL_MimeTypeOfExtension(std::u16string_view extension) {
  // Registered in order: a later type for the same extension replaced the
  // earlier one.
  for (size_t i = kCtlMimeTypeCount; i-- > 0;)
    if (SameNoCase(extension, kCtlMimeTypes[i].extension)) return kCtlMimeTypes[i].type;
  return nullptr;
}

const COM_ClassEntry kCtlClasses[] = {
    {CLSID_QorViewXCtrl, kCtlProgId, CreateControl},
    {CLSID_QorViewXPropPage, kCtlPropPageProgId, CTL_CreatePropPage},
};
const size_t kCtlClassCount = std::size(kCtlClasses);

void CTL_ModuleInit() {
  COM_RegisterClasses(kCtlClasses, kCtlClassCount);
  // The screen's resolution (72 when no screen context can be had).
  int16_t dpi = 72;
  if (PG_DC* screen = PG_CreateMemoryDC(nullptr)) {
    const int32_t got = PG_GetDeviceCaps(screen, PG_CAP_LOGPIXELSX);
    if (got > 0) dpi = static_cast<int16_t>(got);
    PG_DeleteDC(screen);
  }
  MAP_InitTransforms(dpi);
  // The user's decimal separator, read without changing the host's locale.
  char16_t separator = u'.';
  if (locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0))) {
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    // Only a one-byte ASCII radix is taken. In UTF-8 a sign such as U+066B begins with 0xD9, which
    // alone is no character, so the point stays.
    if (radix && radix[0] && static_cast<unsigned char>(radix[0]) < 0x80)
      separator = static_cast<char16_t>(radix[0]);
    freelocale(user);
  }
  STR_SetDecimalSeparator(separator);
}
