// Fuzz target: HTML pages the viewer shows. Any page either names a viewer
// with a source, resolved against the page, or says why it shows nothing;
// the page comes from the network, so the source is never a local file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/qorview/qvbrowser.h"
#include "qor_common/strings/oscharset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  static QVH_Browser* browser = [] {
    auto* b = new QVH_Browser;
    QVH_InitBrowser(b, "/nonexistent/framewellbho.cfg");
    return b;
  }();
  const std::u16string page = STR_Utf8ToU16(std::string(reinterpret_cast<const char*>(data), size));
  const bool shown = QVH_LoadPage(browser, page, u"http://host/docs/page.html");
  if (shown && browser->source.empty()) std::abort();
  // A page from the network never shows a file of this machine.
  if (shown && QVH_IsLocalUrl(browser->source)) std::abort();
  if (!shown && browser->error.empty()) std::abort();
  return 0;
}
