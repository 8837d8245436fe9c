// pstream.h: streams and the persistence interfaces of controls.
//
// A container keeps a control's state in one of two ways: as named values
// in a property bag (a web page's PARAM lines, ppropbag.h) or as bytes in a
// stream (a saved document's storage). A control offers IPersistPropertyBag
// for the first and IPersistStreamInit for the second; what the bytes say
// is the control's own affair.
//
// IObjectSafety is how a browser asks whether a control may be scripted and
// initialised by an untrusted page.
#pragma once

#include <cstdint>

#include "platform/com/ppropbag.h"

constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B,
                                        {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
constexpr IID IID_IPersistPropertyBag = {0x37D84F60, 0x42CB, 0x11CE,
                                         {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF,
                                   {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// A byte stream: sequential reads and writes from a current position.
struct IStream : IUnknown {
  static constexpr const IID& kIID = IID_IStream;
  static bool Matches(const IID& iid) { return iid == IID_IStream || IUnknown::Matches(iid); }
  // Reads up to count bytes; *read (may be null) says how many came. S_OK
  // when all came, S_FALSE at the end of the stream.
  virtual HRESULT Read(void* out, uint32_t count, uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, uint32_t count, uint32_t* written) = 0;

 protected:
  ~IStream() = default;
};

// A stream in memory, reading from its start what was written (counted
// once for the caller), or null.
IStream* COM_NewMemoryStream();
// A stream in memory holding a copy of the bytes, positioned at its start.
IStream* COM_NewMemoryStreamOf(const void* data, uint32_t count);
// The bytes a memory stream of this layer holds (all of them), or null for
// another stream.
const uint8_t* COM_MemoryStreamBytes(IStream* stream, uint32_t* count);

struct IPersistStreamInit : IUnknown {
  static constexpr const IID& kIID = IID_IPersistStreamInit;
  static bool Matches(const IID& iid) {
    return iid == IID_IPersistStreamInit || IUnknown::Matches(iid);
  }
  virtual HRESULT GetClassID(CLSID* out) = 0;
  // S_OK when the state changed since the last save, else S_FALSE.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, bool clearDirty) = 0;
  virtual HRESULT InitNew() = 0;

 protected:
  ~IPersistStreamInit() = default;
};

struct IPersistPropertyBag : IUnknown {
  static constexpr const IID& kIID = IID_IPersistPropertyBag;
  static bool Matches(const IID& iid) {
    return iid == IID_IPersistPropertyBag || IUnknown::Matches(iid);
  }
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* bag, void* errorLog) = 0;
  virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAll) = 0;

 protected:
  ~IPersistPropertyBag() = default;
};

// Safety options.
constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1, INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

struct IObjectSafety : IUnknown {
  static constexpr const IID& kIID = IID_IObjectSafety;
  static bool Matches(const IID& iid) { return iid == IID_IObjectSafety || IUnknown::Matches(iid); }
  virtual HRESULT GetInterfaceSafetyOptions(const IID& iid, uint32_t* supported,
                                            uint32_t* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(const IID& iid, uint32_t mask, uint32_t options) = 0;

 protected:
  ~IObjectSafety() = default;
};
