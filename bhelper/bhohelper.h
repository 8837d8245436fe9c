// bhohelper.h: the browser helper, which routes navigations to drawings.
//
// A browser window carries one helper. It watches every navigation; when
// the URL ends in one of the configured extensions (".cgm" always), it
// hands the whole URL, WebCGM fragment included, to the viewer through the
// browser property "_webCGMFragmentURL", which the viewer reads (and
// clears) when its window is made and applies at its next open. For URLs
// that are not "http:" URLs with a fragment it shows the file itself and
// cancels the navigation: through a viewer already embedded in the page
// when the page offers one, else by writing a wrapper page (one OBJECT of
// the file's MIME type, the file as its "src"), else by navigating again
// to the URL without its fragment. "http:" URLs navigate as they are.
//
// The helper knows the browser only through BHO_BrowserOps, which the host
// program that is the browser implements; it keeps no browser state but
// which browser made the last matching navigation.
//
// Texts are UTF-16; extensions are compared with the lower-cased URL
// (ASCII letters only), so the configuration writes them in lower case.
#pragma once

#include <cstdint>
#include <string>

// The configuration file, in the folder of the program that carries the
// helper.
constexpr char kBhoConfigName[] = "framewellbho.cfg";
// The browser property through which the URL reaches the viewer.
constexpr char16_t kBhoFragmentProperty[] = u"_webCGMFragmentURL";

// What the helper asks of a browser. Every operation may fail (false).
struct BHO_BrowserOps {
  // Sets (PutProperty) a property of the browser to a text.
  bool (*putProperty)(void* browser, const char16_t* name, const std::u16string& value);
  // Whether the browser has a page document at all.
  bool (*hasDocument)(void* browser);
  // The page's embedded viewer, offering the viewer service, takes the
  // full URL; false when the page has no such viewer.
  bool (*viewerTakeUrl)(void* browser, const std::u16string& url);
  // The document's readyState is "complete".
  bool (*documentComplete)(void* browser);
  // Opens the document, writes the page into it and closes it.
  bool (*writeDocument)(void* browser, const std::u16string& page);
  // Navigates to the URL in the target frame ("" the browser's own).
  bool (*navigate)(void* browser, const std::u16string& url, const std::u16string& targetFrame);
};

struct BHO_Browser {
  const BHO_BrowserOps* ops = nullptr;
  void* context = nullptr;
  bool operator==(const BHO_Browser& o) const { return ops == o.ops && context == o.context; }
};

struct BHO_Helper {
  std::u16string extensions = u";.cgm";  // separated by blanks or ';', at most 256 units
  BHO_Browser site;                      // the browser the helper sits in
  BHO_Browser navigating;                // the browser of the last matching navigation
  bool keptNavigating = false;
};

// Reads the extension list from the configuration file at `path`: the
// first line (of at most 255 characters) that starts with "<EXTENSIONS>"
// and holds "</EXTENSIONS>" gives the text between them, used only when it
// starts with '.'; ";.cgm" is appended when the list lacks ".cgm". A file
// that is missing or unreadable, or has no usable line, gives ";.cgm".
// Returns false when the file could not be read.
bool bhoReadConfig(const char* path, std::u16string* list);

// A helper for the browser `site`, configured from `configPath` (null: the
// configuration beside the running program).
void bhoCreate(BHO_Helper* helper, BHO_Browser site, const char* configPath);

// 0 when the lower-cased URL ends in one of the list's extensions (before
// its fragment, if it has one; a '?' before the extension spoils it), else
// E_FAIL (0x80004005).
int32_t bhoMatchExtension(const std::u16string& list, const std::u16string& lowerUrl);

// The MIME type the system gives a URL by its extension (the one the
// viewer registers for a drawing type, text/html for pages), "" when it
// knows none. Query and fragment are not part of the extension.
std::u16string bhoMimeTypeOfUrl(const std::u16string& url);

// The wrapper page of a URL (without fragment) and its MIME type: the URL
// as title and as the OBJECT's "src", escaped for HTML.
std::u16string bhoWrapperPage(const std::u16string& url, const std::u16string& mimeType);

// Writes the wrapper page into the browser's document: only when the
// document is complete and the URL not empty. 0, or E_FAIL when not
// written.
int32_t bhoWriteWrapperPage(const BHO_Browser& browser, const std::u16string& url);

// A navigation is about to start in `navigating` (a frame of the site's
// browser, or the browser itself) to `url`, in `targetFrame`. Returns true
// when the helper showed the file itself and the navigation is to be
// cancelled.
bool bhoBeforeNavigate(BHO_Helper* helper, BHO_Browser navigating, const std::u16string& url,
                       const std::u16string& targetFrame);

// A navigation to `url` failed. After a matching navigation the helper
// tries to show the file as for bhoBeforeNavigate; true when it did and
// the browser's error page is to be cancelled.
bool bhoNavigateError(BHO_Helper* helper, const std::u16string& url);

// The helper leaves its site: it forgets both browsers.
void bhoRelease(BHO_Helper* helper);
