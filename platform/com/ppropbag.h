// ppropbag.h: property bags, the named values a host keeps for a control.
//
// A page's <PARAM NAME=... VALUE=...> lines and a saved document's
// properties reach the control as a bag: the control reads each persisted
// property by name, in the type it wants, and writes them back the same
// way. Names match ignoring case. Read with a typed variant converts the
// stored value to that type (pvariant.h rules); with an empty variant it
// gives the value as stored. A name the bag does not hold fails with
// E_INVALIDARG and leaves the variant as it was, so the control keeps its
// default.
#pragma once

#include "platform/com/pvariant.h"

struct IPropertyBag : IUnknown {
  static constexpr const IID& kIID = IID_IPropertyBag;
  static bool Matches(const IID& iid) { return iid == IID_IPropertyBag || IUnknown::Matches(iid); }
  virtual HRESULT Read(const char16_t* name, VARIANT* value, void* errorLog) = 0;
  virtual HRESULT Write(const char16_t* name, const VARIANT* value) = 0;

 protected:
  ~IPropertyBag() = default;
};

// A new bag in memory (counted once for the caller), or null.
IPropertyBag* COM_NewPropertyBag();
