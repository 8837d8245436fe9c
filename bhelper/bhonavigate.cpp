// bhonavigate.cpp: what the helper does when a browser navigates, and the
// wrapper page it writes (bhohelper.h).
#include <string>

#include "bhelper/bhohelper.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);  // E_FAIL

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The URL is a name the page's author does not control: it goes into the
// page as text, never as markup.
std::u16string Escaped(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Shows the file of a matching URL with a fragment: through the page's
// viewer, a wrapper page or a navigation without the fragment. True when
// one of them did.
bool ShowFile(BHO_Helper* helper, const std::u16string& url, const std::u16string& targetFrame) {
  if (helper->site.ops)
    helper->site.ops->putProperty(helper->site.context, kBhoFragmentProperty, url);
  // "http:" exactly: the server's page loads as the browser asked.
  if (url.compare(0, 5, u"http:") == 0) return false;
  const std::u16string bare = url.substr(0, url.find(u'#'));
  const BHO_Browser& nav = helper->navigating;
  bool shown = false;
  if (nav.ops->hasDocument(nav.context)) {
    shown = nav.ops->viewerTakeUrl(nav.context, url) || bhoWriteWrapperPage(nav, bare) == kOk;
  }
  if (!shown) shown = nav.ops->navigate(nav.context, bare, targetFrame);
  return shown;
}

}  // namespace

std::u16string bhoWrapperPage(const std::u16string& url, const std::u16string& mimeType) {
  const std::u16string u = Escaped(url);
  return u"<HTML>\n<HEAD>\n<TITLE>" + u + u"</TITLE>\n</HEAD>\n<BODY topmargin=\"0\" " +
         u"leftmargin=\"0\">\n<OBJECT type=\"" + Escaped(mimeType) +
         u"\" width=\"100%\" height=\"100%\">\n <PARAM name=\"src\" value=\"" + u +
         u"\">\n</OBJECT>\n</BODY>\n</HTML>";
}

int32_t bhoWriteWrapperPage(const BHO_Browser& browser, const std::u16string& url) {
  if (url.empty() || !browser.ops->documentComplete(browser.context)) return kFail;
  const std::u16string page = bhoWrapperPage(url, bhoMimeTypeOfUrl(url));
  return browser.ops->writeDocument(browser.context, page) ? kOk : kFail;
}

bool bhoBeforeNavigate(BHO_Helper* helper, BHO_Browser navigating, const std::u16string& url,
                       const std::u16string& targetFrame) {
  if (!navigating.ops || bhoMatchExtension(helper->extensions, Lower(url)) != kOk) return false;
  helper->navigating = navigating;
  helper->keptNavigating = true;
  if (url.find(u'#') == std::u16string::npos) return false;
  return ShowFile(helper, url, targetFrame);
}

bool bhoNavigateError(BHO_Helper* helper, const std::u16string& url) {
  if (!helper->keptNavigating) return false;
  if (bhoMatchExtension(helper->extensions, Lower(url)) != kOk) return false;
  if (url.find(u'#') == std::u16string::npos) return false;
  // The failed navigation names no frame of its own: the browser's.
  return ShowFile(helper, url, u"");
}
