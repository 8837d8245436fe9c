// pconnpt.cpp: connection points and event firing (pconnpt.h).
#include "platform/com/pconnpt.h"

#include <algorithm>

class COM_EventSource::Connection : public COM_Object<IConnectionPoint> {
 public:
  explicit Connection(const IID& iid) : iid_(iid) {}

  HRESULT GetConnectionInterface(IID* out) override {
    if (!out) return E_POINTER;
    *out = iid_;
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    void* p = nullptr;
    if (sink->QueryInterface(iid_, &p) < 0 && sink->QueryInterface(IID_IDispatch, &p) < 0)
      return CONNECT_E_CANNOTCONNECT;
    // The event interfaces are dispatch interfaces: either answer is one.
    sinks_.push_back({++lastCookie_, static_cast<IDispatch*>(p)});
    *cookie = lastCookie_;
    return S_OK;
  }
  HRESULT Unadvise(uint32_t cookie) override {
    auto it = std::find_if(sinks_.begin(), sinks_.end(),
                           [cookie](const Sink& s) { return s.cookie == cookie; });
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* sink = it->sink;
    sinks_.erase(it);
    sink->Release();
    return S_OK;
  }

  int Fire(DISPID id, const VARIANT* args, uint32_t count) {
    // The cookies advised now; each is looked up again before its call, so
    // an unadvise during the fire takes effect at once.
    std::vector<uint32_t> cookies;
    for (const Sink& s : sinks_) cookies.push_back(s.cookie);
    int called = 0;
    for (uint32_t cookie : cookies) {
      auto it = std::find_if(sinks_.begin(), sinks_.end(),
                             [cookie](const Sink& s) { return s.cookie == cookie; });
      if (it == sinks_.end()) continue;
      COM_Ptr<IDispatch> sink = COM_Ptr<IDispatch>::Share(it->sink);
      COM_InvokeById(sink.Get(), id, DISPATCH_METHOD, args, count, nullptr);
      ++called;
    }
    return called;
  }
  void DropAll() {
    while (!sinks_.empty()) Unadvise(sinks_.front().cookie);
  }
  int Count() const { return static_cast<int>(sinks_.size()); }

 private:
  struct Sink {
    uint32_t cookie;
    IDispatch* sink;
  };
  IID iid_;
  std::vector<Sink> sinks_;
  uint32_t lastCookie_ = 0;
};

COM_EventSource::COM_EventSource(const IID& eventIid) : point_(new Connection(eventIid)) {}

COM_EventSource::~COM_EventSource() {
  point_->DropAll();
  point_->Release();
}

IConnectionPoint* COM_EventSource::Point() const { return point_; }

int COM_EventSource::Fire(DISPID id, const VARIANT* args, uint32_t count) {
  // A sink may drop the host's last reference to the object during the
  // fire; the point lives on until the fire ends.
  COM_Ptr<Connection> keep = COM_Ptr<Connection>::Share(point_);
  return point_->Fire(id, args, count);
}

int COM_EventSource::SinkCount() const { return point_->Count(); }
