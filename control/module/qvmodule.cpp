// qvmodule.cpp: the control library's entry points, as hosts load it.
//
// A host opens QorViewX73.so (the class registry names it), asks
// DllGetClassObject for the control's factory and makes controls with it.
// DllCanUnloadNow says when no control lives and no factory is locked.
// DllRegisterServer and DllUnregisterServer register the control with the
// user's desktop as qvregister does, naming this library.
#include <dlfcn.h>

#include <string>

#include "control/shell/ctlmodule.h"

namespace {

std::string ThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ThisLibrary), &info) && info.dli_fname) return info.dli_fname;
  return "QorViewX73.so";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid,
                                                                   const IID* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  CTL_ModuleInit();
  return COM_GetClassObject(*clsid, *iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return COM_CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  CtlRegistration options;
  options.libraryPath = ThisLibrary();
  std::string typesError;
  return CTL_RegisterServer(options, &typesError);
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return CTL_UnregisterServer(CtlRegistration{});
}

}  // extern "C"
