// Fuzz target: the browser helper's view of a URL. The first byte splits
// the input into an extension list and a URL. Matching never reads past
// either; the wrapper page of any URL stays one page: the URL adds no
// markup to it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bhelper/bhohelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const size_t split = data[0] % size;
  std::u16string list, url;
  for (size_t i = 1; i < size; ++i) (i <= split ? list : url).push_back(char16_t(data[i]));
  const int32_t match = bhoMatchExtension(list, url);
  if (match != 0 && match != static_cast<int32_t>(0x80004005)) std::abort();
  const std::u16string type = bhoMimeTypeOfUrl(url);
  const std::u16string page = bhoWrapperPage(url, type);
  // The page's own markup: one OBJECT, one PARAM, whatever the URL held.
  size_t objects = 0, tags = 0;
  for (size_t at = 0; (at = page.find(u"<OBJECT", at)) != std::u16string::npos; ++at) ++objects;
  for (char16_t c : page) tags += c == u'<';
  if (objects != 1 || tags != 11) std::abort();
  return 0;
}
