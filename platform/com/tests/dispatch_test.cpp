// Dispatch from a member table, dispatch exceptions, events with several
// sinks, class factories and property bags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/pconnpt.h"
#include "platform/com/pdispatch.h"
#include "platform/com/pfactory.h"
#include "platform/com/ppropbag.h"

namespace dispatch_test {

constexpr IID IID_ICounter = {0x6A3C1E10, 0x1111, 0x4A22, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr IID IID_CounterEvents = {0x6A3C1E11, 0x1111, 0x4A22, {1, 2, 3, 4, 5, 6, 7, 8}};

// An interface extending IDispatch under its own id, as the control's is.
struct ICounter : IDispatch {
  static constexpr const IID& kIID = IID_ICounter;
  static bool Matches(const IID& iid) { return iid == IID_ICounter || IDispatch::Matches(iid); }
};

// A small scriptable object: a value property, an Add method with an
// optional step, a Describe method with a by-reference out parameter, and
// a Fail method that raises a dispatch exception.
class Counter : public COM_DispatchObject<Counter, ICounter, IConnectionPointContainer> {
 public:
  static const COM_DispTable kDispTable;
  Counter() : events_(IID_CounterEvents) {}
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_CounterEvents)) return CONNECT_E_NOCONNECTION;
    *out = events_.Point();
    (*out)->AddRef();
    return S_OK;
  }
  int32_t value = 0;
  std::u16string lastName;
  COM_EventSource events_;

  static HRESULT GetValue(void* self, VARIANT*, int, VARIANT* result) {
    *result = COM_VariantI4(static_cast<Counter*>(self)->value);
    return S_OK;
  }
  static HRESULT PutValue(void* self, VARIANT* args, int, VARIANT*) {
    static_cast<Counter*>(self)->value = args[0].lVal;
    static_cast<Counter*>(self)->events_.Fire(1, &args[0], 1);
    return S_OK;
  }
  static HRESULT Add(void* self, VARIANT* args, int, VARIANT* result) {
    auto* c = static_cast<Counter*>(self);
    c->value += COM_VariantIsMissing(&args[0]) ? 1 : args[0].lVal;
    *result = COM_VariantR8(c->value);  // converted to the declared I4
    return S_OK;
  }
  static HRESULT Describe(void* self, VARIANT* args, int, VARIANT* result) {
    auto* c = static_cast<Counter*>(self);
    c->lastName = COM_StringView(args[0].bstrVal);
    COM_FreeString(*args[1].pbstrVal);
    const std::string n = std::to_string(c->value);
    *args[1].pbstrVal = COM_AllocString(c->lastName + u"=" + std::u16string(n.begin(), n.end()));
    *result = COM_VariantBool(true);
    return S_OK;
  }
  static HRESULT Fail(void*, VARIANT* args, int, VARIANT*) {
    if (args[0].lVal == 1)
      COM_ThrowDispatchException(static_cast<SCODE>(0x800A03E9), u"Can not find or start", 205);
    COM_ThrowDispatchCode(1001, u"No modification allowed");
  }
};

const COM_DispMember kCounterMembers[] = {
    {u"Value", 0, DISPATCH_PROPERTYGET, VT_I4, 0, 0, {}, Counter::GetValue},
    {u"Value", 0, DISPATCH_PROPERTYPUT, VT_EMPTY, 1, 0, {VT_I4}, Counter::PutValue},
    {u"Add", 7, DISPATCH_METHOD, VT_I4, 1, 1, {VT_I4}, Counter::Add},
    {u"Describe", 8, DISPATCH_METHOD, VT_BOOL, 2, 0, {VT_BSTR, VT_BYREF | VT_BSTR},
     Counter::Describe},
    {u"Fail", 9, DISPATCH_METHOD, VT_EMPTY, 1, 0, {VT_I4}, Counter::Fail},
};
const COM_DispTable Counter::kDispTable = {kCounterMembers, std::size(kCounterMembers)};

TEST(ComObject, CountsReferencesAndAnswersItsInterfaces) {
  const int32_t before = COM_LiveObjectCount();
  auto* c = new Counter();
  EXPECT_GT(COM_LiveObjectCount(), before);  // the object and its connection point
  IUnknown* unk = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  ICounter* own = nullptr;
  ASSERT_EQ(c->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&own)), S_OK);
  EXPECT_EQ(static_cast<void*>(own), static_cast<void*>(disp));  // one vtable for both
  // Identity: IUnknown of any interface is the same pointer.
  COM_Ptr<IUnknown> again = COM_Query<IUnknown>(COM_Query<IConnectionPointContainer>(c).Get());
  EXPECT_EQ(again.Get(), unk);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(c->QueryInterface(IID_IPropertyBag, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(c->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  again.Reset();
  EXPECT_EQ(unk->Release(), 3u);
  EXPECT_EQ(disp->Release(), 2u);
  EXPECT_EQ(own->Release(), 1u);
  EXPECT_EQ(c->Release(), 0u);  // freed: ASan would see a leak otherwise
  EXPECT_EQ(COM_LiveObjectCount(), before);
}

TEST(Dispatch, ByNameAndIdWithConversionsAndOptionalArguments) {
  COM_Ptr<Counter> c(new Counter());
  DISPID id = 0;
  const char16_t* name = u"aDD";
  ASSERT_EQ(c->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_EQ(id, 7);
  VARIANT result;
  COM_VariantInit(&result);
  // "2.5" arrives as the declared I4: 2, half to even.
  VARIANT step = COM_VariantString(u"2.5");
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"Add", DISPATCH_METHOD, &step, 1, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2);
  COM_VariantClear(&step);
  // The optional step left out, and passed as the missing marker.
  ASSERT_EQ(COM_InvokeById(c.Get(), 7, DISPATCH_METHOD, nullptr, 0, &result), S_OK);
  VARIANT missing = COM_VariantMissing();
  ASSERT_EQ(COM_InvokeById(c.Get(), 7, DISPATCH_METHOD, &missing, 1, &result), S_OK);
  EXPECT_EQ(result.lVal, 4);
  // Property put by name (named argument) and get with both kind bits, as
  // script engines ask.
  VARIANT v = COM_VariantBool(true);
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"value", DISPATCH_PROPERTYPUT, &v, 1, nullptr), S_OK);
  ASSERT_EQ(COM_InvokeById(c.Get(), 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0,
                           &result), S_OK);
  EXPECT_EQ(result.lVal, -1);
  // A by-reference out parameter.
  BSTR out = nullptr;
  VARIANT args[2] = {COM_VariantString(u"n"), {}};
  COM_VariantInit(&args[1]);
  args[1].vt = VT_BYREF | VT_BSTR;
  args[1].pbstrVal = &out;
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"Describe", DISPATCH_METHOD, args, 2, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(COM_StringView(out), u"n=-1");
  COM_FreeString(out);
  COM_VariantClear(&args[0]);
}

TEST(Dispatch, InvokeErrors) {
  COM_Ptr<Counter> c(new Counter());
  VARIANT result;
  COM_VariantInit(&result);
  DISPID id = 5;
  const char16_t* unknown = u"Nope";
  EXPECT_EQ(c->GetIDsOfNames(&unknown, 1, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(COM_InvokeById(c.Get(), 42, DISPATCH_METHOD, nullptr, 0, &result),
            DISP_E_MEMBERNOTFOUND);
  // Value has no method row and no put-by-reference row.
  VARIANT one = COM_VariantI4(1);
  EXPECT_EQ(COM_InvokeById(c.Get(), 0, DISPATCH_PROPERTYPUTREF, &one, 1, nullptr),
            DISP_E_MEMBERNOTFOUND);
  VARIANT three[3] = {COM_VariantI4(1), COM_VariantI4(2), COM_VariantI4(3)};
  EXPECT_EQ(COM_InvokeById(c.Get(), 7, DISPATCH_METHOD, three, 2, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(COM_InvokeById(c.Get(), 8, DISPATCH_METHOD, three, 1, &result), DISP_E_BADPARAMCOUNT);
  // A type mismatch names the argument in the model's order (last is 0).
  VARIANT bad[2] = {COM_VariantString(u"x"), COM_VariantI4(0)};
  std::swap(bad[0], bad[1]);  // rgvarg order: bad[1] is the first argument
  DISPPARAMS params{bad, nullptr, 2, 0};
  uint32_t argErr = 99;
  EXPECT_EQ(c->Invoke(8, DISPATCH_METHOD, &params, &result, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);  // the out parameter (last) is no BSTR reference
  VARIANT word = COM_VariantString(u"many");
  DISPPARAMS p1{&word, nullptr, 1, 0};
  EXPECT_EQ(c->Invoke(7, DISPATCH_METHOD, &p1, &result, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  VARIANT huge = COM_VariantR8(1e12);
  DISPPARAMS p2{&huge, nullptr, 1, 0};
  EXPECT_EQ(c->Invoke(7, DISPATCH_METHOD, &p2, &result, nullptr, &argErr), DISP_E_OVERFLOW);
  // Named arguments other than a put's value are refused.
  DISPID named = 3;
  DISPPARAMS p3{&one, &named, 1, 1};
  EXPECT_EQ(c->Invoke(7, DISPATCH_METHOD, &p3, &result, nullptr, &argErr), DISP_E_NONAMEDARGS);
  EXPECT_EQ(c->value, 0);  // no failed call ran its function
  COM_VariantClear(&bad[1]);
  COM_VariantClear(&word);
}

TEST(Dispatch, ExceptionsReachTheCaller) {
  COM_Ptr<Counter> c(new Counter());
  EXCEPINFO info{};
  VARIANT one = COM_VariantI4(1), two = COM_VariantI4(2);
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"Fail", DISPATCH_METHOD, &one, 1, nullptr, &info),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, static_cast<SCODE>(0x800A03E9));
  EXPECT_EQ(info.wCode, 0);
  EXPECT_EQ(COM_StringView(info.bstrDescription), u"Can not find or start");
  EXPECT_EQ(info.dwHelpContext, 205u);
  COM_ClearExcepInfo(&info);
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"Fail", DISPATCH_METHOD, &two, 1, nullptr, &info),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 1001);
  EXPECT_EQ(info.scode, 0);
  EXPECT_EQ(COM_StringView(info.bstrDescription), u"No modification allowed");
  COM_ClearExcepInfo(&info);
  // Without an EXCEPINFO the call still fails cleanly.
  EXPECT_EQ(COM_InvokeByName(c.Get(), u"Fail", DISPATCH_METHOD, &two, 1, nullptr, nullptr),
            DISP_E_EXCEPTION);
}

// A sink that records its events and may act on the source from inside one.
class Sink : public COM_DispatchObject<Sink> {
 public:
  static const COM_DispTable kDispTable;
  std::vector<int32_t> heard;
  IConnectionPoint* point = nullptr;
  uint32_t unadviseOnEvent = 0;  // a cookie to drop during the next event
  static HRESULT Changed(void* self, VARIANT* args, int, VARIANT*) {
    auto* s = static_cast<Sink*>(self);
    s->heard.push_back(args[0].lVal);
    if (s->unadviseOnEvent) {
      s->point->Unadvise(s->unadviseOnEvent);
      s->unadviseOnEvent = 0;
    }
    return S_OK;
  }
};
const COM_DispMember kSinkMembers[] = {
    {u"Changed", 1, DISPATCH_METHOD, VT_EMPTY, 1, 0, {VT_I4}, Sink::Changed},
};
const COM_DispTable Sink::kDispTable = {kSinkMembers, std::size(kSinkMembers)};

TEST(Events, TwoSinksAndAnUnadviseDuringAFire) {
  COM_Ptr<Counter> c(new Counter());
  COM_Ptr<IConnectionPointContainer> container = COM_Query<IConnectionPointContainer>(c.Get());
  ASSERT_TRUE(container);
  COM_Ptr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_ICounter, point.Put()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID_CounterEvents, point.Put()), S_OK);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == IID_CounterEvents);

  COM_Ptr<Sink> a(new Sink()), b(new Sink());
  a->point = b->point = point.Get();
  uint32_t ca = 0, cb = 0;
  ASSERT_EQ(point->Advise(a.Get(), &ca), S_OK);
  ASSERT_EQ(point->Advise(b.Get(), &cb), S_OK);
  EXPECT_NE(ca, 0u);
  EXPECT_NE(ca, cb);
  // A bag is no event sink.
  COM_Ptr<IPropertyBag> bag(COM_NewPropertyBag());
  uint32_t cc = 0;
  EXPECT_EQ(point->Advise(bag.Get(), &cc), CONNECT_E_CANNOTCONNECT);

  VARIANT v = COM_VariantI4(5);
  ASSERT_EQ(COM_InvokeByName(c.Get(), u"Value", DISPATCH_PROPERTYPUT, &v, 1, nullptr), S_OK);
  EXPECT_EQ(a->heard, std::vector<int32_t>{5});
  EXPECT_EQ(b->heard, std::vector<int32_t>{5});

  // The first sink drops the second during the next event: the second is
  // not called in that fire or afterwards, and the sink object survives.
  a->unadviseOnEvent = cb;
  v = COM_VariantI4(6);
  COM_InvokeByName(c.Get(), u"Value", DISPATCH_PROPERTYPUT, &v, 1, nullptr);
  v = COM_VariantI4(7);
  COM_InvokeByName(c.Get(), u"Value", DISPATCH_PROPERTYPUT, &v, 1, nullptr);
  EXPECT_EQ(a->heard, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(b->heard, std::vector<int32_t>{5});
  EXPECT_EQ(point->Unadvise(cb), CONNECT_E_NOCONNECTION);
  // A sink that drops itself while it is being called.
  a->unadviseOnEvent = ca;
  EXPECT_EQ(c->events_.Fire(1, &v, 1), 1);
  EXPECT_EQ(c->events_.SinkCount(), 0);
  EXPECT_EQ(c->events_.Fire(1, &v, 1), 0);
}

HRESULT NewCounter(const IID& iid, void** out) {
  auto* c = new Counter();
  const HRESULT hr = c->QueryInterface(iid, out);
  c->Release();
  return hr;
}
constexpr CLSID kCounterClass = {0x6A3C1E12, 0x1111, 0x4A22, {1, 2, 3, 4, 5, 6, 7, 8}};
const COM_ClassEntry kClasses[] = {{kCounterClass, u"Test.Counter.1", NewCounter}};

TEST(ClassFactory, TableMakesObjectsAndTracksUnload) {
  COM_RegisterClasses(kClasses, std::size(kClasses));
  COM_RegisterClasses(kClasses, std::size(kClasses));
  CLSID clsid{};
  ASSERT_EQ(COM_ClassFromProgId(u"test.counter.1", &clsid), S_OK);
  EXPECT_TRUE(clsid == kCounterClass);
  EXPECT_EQ(COM_ClassFromProgId(u"Test.Other", &clsid), REGDB_E_CLASSNOTREG);

  COM_Ptr<IClassFactory> factory;
  ASSERT_EQ(COM_GetClassObject(kCounterClass, IID_IClassFactory, factory.PutVoid()), S_OK);
  COM_Ptr<IDispatch> obj;
  COM_Ptr<IUnknown> outer(COM_NewPropertyBag());
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IDispatch, obj.PutVoid()),
            CLASS_E_NOAGGREGATION);
  outer.Reset();
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, obj.PutVoid()), S_OK);
  EXPECT_EQ(COM_CanUnloadNow(), S_FALSE);
  obj.Reset();
  factory->LockServer(true);
  factory.Reset();
  EXPECT_EQ(COM_CanUnloadNow(), S_FALSE);  // locked, though no object lives
  COM_Ptr<IClassFactory> f2;
  ASSERT_EQ(COM_GetClassObject(kCounterClass, IID_IClassFactory, f2.PutVoid()), S_OK);
  f2->LockServer(false);
  f2.Reset();
  EXPECT_EQ(COM_CanUnloadNow(), S_OK);

  constexpr CLSID kOther = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  void* p = nullptr;
  EXPECT_EQ(COM_GetClassObject(kOther, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(COM_CreateInstance(kOther, nullptr, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  COM_UnregisterClasses(kClasses);
  EXPECT_EQ(COM_CreateInstance(kCounterClass, nullptr, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
}

TEST(Guid, TextRoundTripAndRefusals) {
  GUID g{};
  ASSERT_TRUE(COM_GuidFromText(u"{b196b286-BAB4-101a-B69C-00AA00341D07}", &g));
  EXPECT_TRUE(g == IID_IConnectionPoint);
  char16_t text[39];
  COM_GuidToText(g, text);
  EXPECT_EQ(std::u16string(text), u"{B196B286-BAB4-101A-B69C-00AA00341D07}");
  ASSERT_TRUE(COM_GuidFromText(u"00020400-0000-0000-C000-000000000046", &g));
  EXPECT_TRUE(g == IID_IDispatch);
  for (const char16_t* bad : {u"{B196B286-BAB4-101A-B69C-00AA00341D0}", u"B196B286BAB4101AB69C00AA00341D07",
                              u"{G196B286-BAB4-101A-B69C-00AA00341D07}", u""})
    EXPECT_FALSE(COM_GuidFromText(bad, &g));
}

TEST(PropertyBag, NamesIgnoreCaseAndReadsConvert) {
  COM_Ptr<IPropertyBag> bag(COM_NewPropertyBag());
  VARIANT src = COM_VariantString(u"12.5");
  ASSERT_EQ(bag->Write(u"ViewSize", &src), S_OK);
  COM_VariantClear(&src);
  VARIANT v;
  COM_VariantInit(&v);
  v.vt = VT_R8;
  ASSERT_EQ(bag->Read(u"VIEWSIZE", &v, nullptr), S_OK);
  EXPECT_EQ(v.dblVal, 12.5);
  VARIANT asStored;
  COM_VariantInit(&asStored);
  ASSERT_EQ(bag->Read(u"viewsize", &asStored, nullptr), S_OK);
  EXPECT_EQ(asStored.vt, VT_BSTR);
  COM_VariantClear(&asStored);
  // A name that is a prefix of a stored one, or extends it, is another name.
  for (const char16_t* other : {u"View", u"ViewSizeX", u""})
    EXPECT_EQ(bag->Read(other, &asStored, nullptr), E_INVALIDARG);
  // A missing name keeps the caller's default.
  VARIANT def = COM_VariantI4(383);
  EXPECT_EQ(bag->Read(u"EventMask", &def, nullptr), E_INVALIDARG);
  EXPECT_EQ(def.lVal, 383);
  // A value that does not convert fails and keeps the default too.
  src = COM_VariantString(u"high");
  bag->Write(u"EventMask", &src);
  COM_VariantClear(&src);
  EXPECT_EQ(bag->Read(u"EventMask", &def, nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(def.lVal, 383);
}

}  // namespace dispatch_test
