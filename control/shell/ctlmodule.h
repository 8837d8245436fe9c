// ctlmodule.h: the control's module: its classes, its start, and its
// registration with the user's desktop.
//
// The module makes two creatable classes, the control and its property
// page (ctlproppage.h), through the
// automation layer's factories (CTL_ModuleInit registers the class table;
// COM_CreateInstance(CLSID_QorViewXCtrl, ...) or the library's
// DllGetClassObject make controls).
//
// Registration tells the user's desktop and our hosts about the control,
// in the user's data folder ($XDG_DATA_HOME, else ~/.local/share) and
// nowhere else:
//   qorview/classes/<class id>.ini   the class registry our hosts read: the
//                                    class, its ProgID, the library, the
//                                    threading model, the control and
//                                    insertable markers, the misc status, the
//                                    type library, the component
//                                    categories (safe for scripting and for
//                                    initialising) and the property page;
//   qorview/classes/<page class id>.ini  the property page's class: its
//                                    name, ProgID, library and threading;
//   qorview/typelib/<lib id>-1.0.txt the type information: the listing of the
//                                    scripting interface;
//   qorview/mime.ini                 the content types in registration order,
//                                    the extension of each (the last one to
//                                    name an extension wins: ".cgm" is the
//                                    WebCGM type) and the full-page extensions;
//   mime/packages/qorview.xml        a shared-mime-info package with the
//                                    drawing types the system does not know;
//   applications/qorview.desktop     the desktop viewer as the handler of the
//                                    drawing types (the full-page analogue),
//   applications/mimeapps.list       and as their default (other lines kept).
// Every file is written to a temporary name and renamed into place.
// Unregistering removes both classes and the type information; the content
// types and the desktop files stay, as other programs may rely on them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/pfactory.h"

// The content types the module registers, in order.
struct CtlMimeType {
  const char16_t* type;
  const char16_t* extension;
  bool namesControl;  // the type's registration names the control's class
};
extern const CtlMimeType kCtlMimeTypes[];
extern const size_t kCtlMimeTypeCount;
// The extensions a browser shows full-page in the control.
extern const char16_t* const kCtlFullPageExtensions[];
extern const size_t kCtlFullPageExtensionCount;
// The content type registration gives an extension (with its dot, any
// case), or null.
const char16_t* CTL_MimeTypeOfExtension(std::u16string_view extension);

// The module's start: registers its classes with the automation layer and
// hands the screen's resolution and the user's decimal separator to the
// platform services. Safe to call again.
void CTL_ModuleInit();
// The module's classes.
extern const COM_ClassEntry kCtlClasses[];
extern const size_t kCtlClassCount;

// Self-registration results.
constexpr HRESULT SELFREG_E_TYPELIB = static_cast<HRESULT>(0x80040200);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

struct CtlRegistration {
  std::string dataHome;     // empty: $XDG_DATA_HOME, else ~/.local/share
  std::string libraryPath;  // the control library the class registry names
  std::string hostProgram;  // the desktop viewer the .desktop file starts
};
// Registers the type information, the class and its categories, then the
// content types and the desktop files. The result is the class
// registration's (SELFREG_E_TYPELIB, SELFREG_E_CLASS or S_OK); a failure
// of the content types or desktop files does not change it but is told in
// *typesError (empty when all were written).
HRESULT CTL_RegisterServer(const CtlRegistration& options, std::string* typesError);
// Removes the type information and the class.
HRESULT CTL_UnregisterServer(const CtlRegistration& options);
// The data folder the options name.
std::string CTL_DataHome(const CtlRegistration& options);
