// qvsite.cpp: the control's site and the browser object (qvsite.h).
#include "host/qorview/qvsite.h"

#include <new>

#include "host/qorview/qvbrowser.h"
#include "platform/com/pbstr.h"
#include "platform/com/pdispatch.h"
#include "platform/com/pvariant.h"

namespace {

// Serves a control as its container: a site that answers ambient properties and hands out a
// dispatch object standing for the browser. Calls on that object go through kBrowserMembers to
// static functions, which read and write the QVH_Browser it points to. Navigate only records its
// target there, and QVH_TakeNavigation collects it later through the site. The QVH_Browser is
// borrowed, so it must outlive every reference to the object, including those the control still
// holds after the site is gone.
class BrowserObject : public COM_DispatchObject<BrowserObject> {
 public:
  static const COM_DispTable kDispTable;
  QVH_Browser* browser = nullptr;
  std::u16string navigation;
  std::u16string frame;
};

// The type must be exactly VT_BSTR; a number, an omitted argument or a string by reference reads
// as empty text. PutProperty therefore removes a property when given a number.
std::u16string TextOf(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::u16string(COM_StringView(v.bstrVal)) : std::u16string();
}

HRESULT GetProperty(void* self, VARIANT* a, int, VARIANT* r) {
  auto* b = static_cast<BrowserObject*>(self);
  const auto found = b->browser->properties.find(TextOf(a[0]));
  // An unknown name is no error: the result is left as it came and the call still succeeds.
  if (found != b->browser->properties.end() && !found->second.empty())
    *r = COM_VariantString(found->second);
  return S_OK;
}

// An empty value (or none) removes the property, as a browser forgets it.
HRESULT PutProperty(void* self, VARIANT* a, int, VARIANT*) {
  auto* b = static_cast<BrowserObject*>(self);
  const std::u16string value = TextOf(a[1]);
  if (value.empty())
    b->browser->properties.erase(TextOf(a[0]));
  else
    b->browser->properties[TextOf(a[0])] = value;
  return S_OK;
}

HRESULT LocationUrl(void* self, VARIANT*, int, VARIANT* r) {
  *r = COM_VariantString(static_cast<BrowserObject*>(self)->browser->pageUrl);
  return S_OK;
}

// The frame is kept for a host that shows frames and windows (a web
// page); the desktop viewer shows one page, in its own frame.
HRESULT Navigate(void* self, VARIANT* a, int count, VARIANT*) {
  auto* b = static_cast<BrowserObject*>(self);
  const std::u16string url = TextOf(a[0]);
  // Refused before anything is stored, so a navigation already waiting survives.
  if (url.empty()) return E_INVALIDARG;
  // One navigation is held at a time; a second call before it is taken replaces the first.
  b->navigation = url;
  // The frame is the optional third argument, hence the count check; the second argument is
  // ignored.
  b->frame = count > 2 ? TextOf(a[2]) : std::u16string();
  return S_OK;
}

const COM_DispMember kBrowserMembers[] = {
    {u"GetProperty", 1, DISPATCH_METHOD, VT_VARIANT, 1, 0, {VT_BSTR}, GetProperty},
    {u"PutProperty", 2, DISPATCH_METHOD, VT_EMPTY, 2, 0, {VT_BSTR, VT_VARIANT}, PutProperty},
    {u"LocationURL", 3, DISPATCH_PROPERTYGET, VT_BSTR, 0, 0, {}, LocationUrl},
    {u"Navigate", 4, DISPATCH_METHOD, VT_EMPTY, 3, 2, {VT_BSTR, VT_VARIANT, VT_VARIANT}, Navigate},
};

class Site : public COM_Object<IQorControlSite> {
 public:
  explicit Site(BrowserObject* b) : browserObject(b) {}
  // Gives up the creation reference that QVH_NewSite handed over to the site.
  ~Site() { browserObject->Release(); }
  HRESULT GetAmbientProperty(DISPID id, VARIANT* value) override {
    switch (id) {
      case DISPID_AMBIENT_USERMODE: *value = COM_VariantBool(true); return S_OK;
      case DISPID_AMBIENT_DISPLAYNAME: *value = COM_VariantString(u"QorView"); return S_OK;
      case DISPID_AMBIENT_BACKCOLOR: *value = COM_VariantI4(0xFFFFFF); return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }
  // The viewer's window takes no input of its own while the control's
  // dialog runs: nothing to hold back.
  void OnModalDialog(bool) override {}
  HRESULT GetObjectData(BSTR*) override { return S_FALSE; }
  HRESULT GetBrowser(IDispatch** out) override {
    if (!out) return E_POINTER;
    // This reference belongs to the caller, so the object may live longer than the site.
    browserObject->AddRef();
    *out = browserObject;
    return S_OK;
  }
  void OnModified() override {}
  BrowserObject* browserObject;
};

}  // namespace

// The 4 must match the number of entries in kBrowserMembers.
const COM_DispTable BrowserObject::kDispTable = {kBrowserMembers, 4};

IQorControlSite* QVH_NewSite(QVH_Browser* browser) {
  auto* b = new (std::nothrow) BrowserObject;
  if (!b) return nullptr;
  b->browser = browser;
  auto* site = new (std::nothrow) Site(b);
  // With no site to take it over, the object's creation reference is released here.
  if (!site) b->Release();
  return site;
}

std::u16string QVH_TakeNavigation(IQorControlSite* site, std::u16string* frame) {
  // The cast is unchecked: the site must be one made by QVH_NewSite.
  auto* s = static_cast<Site*>(site);
  std::u16string url;
  // Swapping with an empty string takes and clears the URL in one step, so a second call returns
  // "".
  url.swap(s->browserObject->navigation);
  if (frame) *frame = url.empty() ? std::u16string() : s->browserObject->frame;
  s->browserObject->frame.clear();
  return url;
}
