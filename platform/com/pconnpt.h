// pconnpt.h: events, from an object to the sinks its hosts advised.
//
// A host that wants an object's events hands the object's connection point
// a sink (Advise), an object with the event interface (a dispatch
// interface: each event is a method of the sink, called by dispatch id),
// and gets a cookie that ends the connection again (Unadvise). Firing an
// event calls every sink advised at that moment, in the order they came,
// synchronously on the caller's thread. A sink may call the object again
// from inside the event, even advise or unadvise: a sink unadvised during a
// fire is not called afterwards (also within that fire), one advised
// during a fire hears the next event, and every sink is kept alive while
// it is called.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/pdispatch.h"

struct IConnectionPoint : IUnknown {
  static constexpr const IID& kIID = IID_IConnectionPoint;
  static bool Matches(const IID& iid) {
    return iid == IID_IConnectionPoint || IUnknown::Matches(iid);
  }
  // The event interface's id.
  virtual HRESULT GetConnectionInterface(IID* out) = 0;
  // Connects a sink, which must answer the event interface or IDispatch
  // (CONNECT_E_CANNOTCONNECT otherwise); *cookie is never 0.
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie not advised.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr const IID& kIID = IID_IConnectionPointContainer;
  static bool Matches(const IID& iid) {
    return iid == IID_IConnectionPointContainer || IUnknown::Matches(iid);
  }
  // The point of an event interface (counted), or CONNECT_E_NOCONNECTION.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// One event interface of an object: its connection point and the firing.
// The object owns it; the point it shows hosts is counted apart, so a host
// that keeps the point longer than the object sees no sinks fired, not a
// dead object.
class COM_EventSource {
 public:
  explicit COM_EventSource(const IID& eventIid);
  ~COM_EventSource();
  COM_EventSource(const COM_EventSource&) = delete;
  COM_EventSource& operator=(const COM_EventSource&) = delete;

  // The connection point (not counted for the caller: AddRef to keep it).
  IConnectionPoint* Point() const;
  // Calls event `id` on every sink with the arguments in declaration order.
  // Returns how many sinks were called. A sink's failure does not stop the
  // others.
  int Fire(DISPID id, const VARIANT* args = nullptr, uint32_t count = 0);
  int SinkCount() const;

 private:
  class Connection;
  Connection* point_;
};
