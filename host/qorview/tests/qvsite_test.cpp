// The viewer as the control's container: the site's ambient properties and
// the browser object the control reaches through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/qorview/qvbrowser.h"
#include "host/qorview/qvsite.h"
#include "platform/com/pbstr.h"
#include "platform/com/pvariant.h"

namespace qvsite_test {

VARIANT Call(IDispatch* d, const char16_t* name, uint16_t kind, std::vector<VARIANT> args) {
  VARIANT result;
  COM_VariantInit(&result);
  EXPECT_EQ(COM_InvokeByName(d, name, kind, args.data(), static_cast<uint32_t>(args.size()), &result),
            S_OK);
  for (VARIANT& a : args) COM_VariantClear(&a);
  return result;
}

std::u16string Text(VARIANT v) {
  std::u16string t = v.vt == VT_BSTR ? std::u16string(COM_StringView(v.bstrVal)) : u"";
  COM_VariantClear(&v);
  return t;
}

TEST(QvSite, TheBrowserObjectKeepsThePropertiesAndTheNavigation) {
  QVH_Browser browser;
  browser.pageUrl = u"file:///d/page.html";
  IQorControlSite* site = QVH_NewSite(&browser);
  ASSERT_NE(site, nullptr);
  VARIANT mode;
  COM_VariantInit(&mode);
  ASSERT_EQ(site->GetAmbientProperty(DISPID_AMBIENT_USERMODE, &mode), S_OK);
  EXPECT_TRUE(mode.vt == VT_BOOL && mode.boolVal);
  EXPECT_EQ(site->GetAmbientProperty(12345, &mode), DISP_E_MEMBERNOTFOUND);
  IDispatch* b = nullptr;
  ASSERT_EQ(site->GetBrowser(&b), S_OK);
  ASSERT_NE(b, nullptr);

  // The helper's property, read and then taken by the control (an empty
  // value removes it).
  browser.properties[u"_webCGMFragmentURL"] = u"#id(p2)";
  EXPECT_EQ(Text(Call(b, u"GetProperty", DISPATCH_METHOD, {COM_VariantString(u"_webCGMFragmentURL")})),
            u"#id(p2)");
  VARIANT none;
  COM_VariantInit(&none);
  Call(b, u"PutProperty", DISPATCH_METHOD, {COM_VariantString(u"_webCGMFragmentURL"), none});
  EXPECT_EQ(browser.properties.count(u"_webCGMFragmentURL"), 0u);
  EXPECT_EQ(Text(Call(b, u"GetProperty", DISPATCH_METHOD, {COM_VariantString(u"_webCGMFragmentURL")})),
            u"");
  Call(b, u"PutProperty", DISPATCH_METHOD, {COM_VariantString(u"other"), COM_VariantString(u"v")});
  EXPECT_EQ(browser.properties[u"other"], u"v");
  EXPECT_EQ(Text(Call(b, u"LocationURL", DISPATCH_PROPERTYGET, {})), u"file:///d/page.html");

  // A navigation waits for the host, once.
  EXPECT_EQ(QVH_TakeNavigation(site), u"");
  Call(b, u"Navigate", DISPATCH_METHOD, {COM_VariantString(u"http://h/p.html")});
  EXPECT_EQ(QVH_TakeNavigation(site), u"http://h/p.html");
  EXPECT_EQ(QVH_TakeNavigation(site), u"");
  // The frame a link names goes with it, and only with it.
  std::u16string frame = u"stale";
  Call(b, u"Navigate", DISPATCH_METHOD,
       {COM_VariantString(u"/d/b.cgm#id(x)"), COM_VariantI4(0), COM_VariantString(u"_blank")});
  EXPECT_EQ(QVH_TakeNavigation(site, &frame), u"/d/b.cgm#id(x)");
  EXPECT_EQ(frame, u"_blank");
  Call(b, u"Navigate", DISPATCH_METHOD, {COM_VariantString(u"http://h/q.html")});
  EXPECT_EQ(QVH_TakeNavigation(site, &frame), u"http://h/q.html");
  EXPECT_EQ(frame, u"");

  b->Release();
  site->Release();
}

}  // namespace qvsite_test
