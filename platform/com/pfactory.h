// pfactory.h: class factories, how a host makes the objects of a module.
//
// A module (the control's library, the browser helper) declares its
// creatable classes once, in a table of class ids, programmatic ids and
// creation functions, and registers that table when it loads. A host asks
// for a class's factory by class id (COM_GetClassObject, the module's entry
// point) or makes an object at once (COM_CreateInstance); a programmatic id
// ("QorViewX.QorViewXCtrl.1") gives the class id. Objects are never
// aggregated here: a factory asked for that refuses. A module may unload
// when no object of this layer lives and no host holds a factory lock.
#pragma once

#include <cstddef>

#include "platform/com/pcomtypes.h"

struct IClassFactory : IUnknown {
  static constexpr const IID& kIID = IID_IClassFactory;
  static bool Matches(const IID& iid) { return iid == IID_IClassFactory || IUnknown::Matches(iid); }
  // A new object's interface iid. CLASS_E_NOAGGREGATION when outer is given.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  // Keeps the module loaded while locked (counted).
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Makes a new object and gives its interface iid (counted once), or fails.
using COM_CreateProc = HRESULT (*)(const IID& iid, void** out);

struct COM_ClassEntry {
  CLSID clsid;
  const char16_t* progId;  // may be null
  COM_CreateProc create;
};

// Adds a module's table (kept by pointer: it must live as long as the
// process). Registering the same table twice is harmless.
void COM_RegisterClasses(const COM_ClassEntry* entries, size_t count);
// Drops a table again (a module unloading).
void COM_UnregisterClasses(const COM_ClassEntry* entries);

// The factory of a class: CLASS_E_CLASSNOTAVAILABLE for a class no table
// has.
HRESULT COM_GetClassObject(const CLSID& clsid, const IID& iid, void** out);
// A new object of the class: REGDB_E_CLASSNOTREG for a class no table has.
HRESULT COM_CreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out);
// The class of a programmatic id (ignoring case); REGDB_E_CLASSNOTREG.
HRESULT COM_ClassFromProgId(const char16_t* progId, CLSID* out);
// S_OK when no object lives and no lock is held, else S_FALSE.
HRESULT COM_CanUnloadNow();
