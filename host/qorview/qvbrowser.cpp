// qvbrowser.cpp: the desktop viewer as the browser its control lives in
// (qvbrowser.h).
#include "host/qorview/qvbrowser.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/download/pdownload.h"
#include "qor_common/strings/oscharset.h"

namespace {

// A download gives up after this long (the person sees why).
constexpr int32_t kDownloadMs = 60000;
// The helper may navigate again from inside a navigation; a page that
// keeps doing so ends here.
constexpr int kMaxNestedNavigations = 4;
// Matched against an OBJECT's whole classid, "clsid:" prefix included. FindViewerObject lowers
// both sides, so the case of the hex digits makes no difference.
constexpr char16_t kViewerClassId[] = u"clsid:865B2280-2B71-11D1-BC01-006097AC382A";

// Folds ASCII letters and leaves other characters as they are. It works on its own copy, so the
// caller's string keeps its case.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

bool StartsWithNoCase(const std::u16string& s, const char16_t* prefix) {
  const std::u16string p = prefix;
  return s.size() >= p.size() && Lower(s.substr(0, p.size())) == p;
}

// The scheme of a URL ("" for none): two or more letters before ':' (one
// letter is a drive).
std::u16string SchemeOf(const std::u16string& url) {
  size_t i = 0;
  while (i < url.size() && ((url[i] >= u'a' && url[i] <= u'z') || (url[i] >= u'A' && url[i] <= u'Z') ||
                            (i > 0 && (url[i] == u'+' || url[i] == u'-' || url[i] == u'.' ||
                                       (url[i] >= u'0' && url[i] <= u'9')))))
    ++i;
  return i >= 2 && i < url.size() && url[i] == u':' ? Lower(url.substr(0, i)) : std::u16string();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; false for a broken escape or a zero byte.
bool Decode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    // An escape needs two characters after the '%': in "a%2" the '%' is at 1 and 1 + 2 reaches the
    // size 3, so it is refused.
    if (i + 2 >= in.size()) return false;
    const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
    // A decoded zero byte would end the path early once it is handed on as a C string, so "%00" is
    // refused like a bad digit.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    *out += static_cast<char>(hi * 16 + lo);
    // With the loop's own step this passes the three characters of the escape.
    i += 2;
  }
  return true;
}

// The URL without its fragment and query.
std::u16string PathPart(const std::u16string& url) {
  // find gives npos, the largest value, for a missing character, so the smaller result is the
  // first delimiter present; with neither, substr keeps the whole URL.
  return url.substr(0, std::min(url.find(u'#'), url.find(u'?')));
}

// Resolves a page's reference against the page's URL: absolute URLs and
// paths stay; others are put in the page's folder.
std::u16string Resolve(const std::u16string& ref, const std::u16string& base) {
  if (ref.empty() || !SchemeOf(ref).empty() || base.empty()) return ref;
  if (ref[0] == u'/') {
    if (StartsWithNoCase(base, u"file:")) return u"file://" + ref;
    const size_t host = base.find(u"//");
    const size_t slash = host == std::u16string::npos ? std::u16string::npos : base.find(u'/', host + 2);
    return (slash == std::u16string::npos ? base : base.substr(0, slash)) + ref;
  }
  const std::u16string path = PathPart(base);
  return path.substr(0, path.rfind(u'/') + 1) + ref;
}

// ---- the browser operations the helper calls ------------------------------------------

bool PutProperty(void* b, const char16_t* name, const std::u16string& value) {
  static_cast<QVH_Browser*>(b)->properties[name] = value;
  return true;
}
bool HasDocument(void*) { return true; }
// No page of ours offers the viewer service: the helper writes the wrapper
// page instead, which gives the file to a new control.
bool ViewerTakeUrl(void*, const std::u16string&) { return false; }
bool DocumentComplete(void* b) { return static_cast<QVH_Browser*>(b)->complete; }
// The page's URL decides how its references resolve and whether it may name local files. A page
// written during a navigation therefore takes the URL being navigated to; one written at another
// time keeps the current page's.
bool WriteDocument(void* b, const std::u16string& page) {
  auto* browser = static_cast<QVH_Browser*>(b);
  return QVH_LoadPage(browser, page, browser->navigating.empty() ? browser->pageUrl : browser->navigating);
}
// Re-enters QVH_Navigate, so a navigation the helper starts counts towards the nesting limit.
bool Navigate(void* b, const std::u16string& url, const std::u16string& frame) {
  return QVH_Navigate(static_cast<QVH_Browser*>(b), url, frame);
}

// Filled by position: the order must follow the fields of BHO_BrowserOps. The table holds no
// state; the browser travels beside it in BHO_Browser and comes back as the void* of each
// operation.
const BHO_BrowserOps kBrowserOps = {PutProperty,      HasDocument,   ViewerTakeUrl,
                                    DocumentComplete, WriteDocument, Navigate};

std::string Text(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// A missing attribute and an empty one both give "". libxml allocates the value, so it is copied
// before it is freed.
std::string AttrNoCase(xmlNode* node, const char* name) {
  for (xmlAttr* a = node->properties; a; a = a->next) {
    if (strcasecmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    std::string s = Text(v);
    xmlFree(v);
    return s;
  }
  return {};
}

// The first OBJECT of the tree that names the viewer: (*type, *src).
bool FindViewerObject(xmlNode* node, std::u16string* type, std::u16string* src) {
  // Walks depth first in document order: siblings by the loop, children by recursion. A null node,
  // as for a page without a root, finds nothing.
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        strcasecmp(reinterpret_cast<const char*>(node->name), "object") == 0) {
      const std::u16string t = STR_Utf8ToU16(AttrNoCase(node, "type"));
      const std::u16string classId = STR_Utf8ToU16(AttrNoCase(node, "classid"));
      // Either mark is enough. The type is compared with its case, the class without.
      if (QVH_IsDrawingMimeType(t) || Lower(classId) == Lower(kViewerClassId)) {
        *type = t;
        // The data attribute stands for the whole property list.
        *src = STR_Utf8ToU16(AttrNoCase(node, "data"));
        // Runs while src is empty, so a data attribute wins over the parameters, and the first
        // "src" with a value wins over later ones. Just the object's direct children are looked
        // at.
        for (xmlNode* p = node->children; src->empty() && p; p = p->next) {
          if (p->type == XML_ELEMENT_NODE &&
              strcasecmp(reinterpret_cast<const char*>(p->name), "param") == 0 &&
              strcasecmp(AttrNoCase(p, "name").c_str(), "src") == 0)
            *src = STR_Utf8ToU16(AttrNoCase(p, "value"));
        }
        // Also true with an empty src: QVH_LoadPage tells a viewer without a drawing from a page
        // without a viewer.
        return true;
      }
    }
    // An OBJECT that is not the viewer is searched as well, so a viewer nested in it as its
    // fallback is found.
    if (FindViewerObject(node->children, type, src)) return true;
  }
  return false;
}

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  // An empty file counts as read: copying nothing marks the string stream as failed, not the file.
  return !in.bad();
}

}  // namespace

void QVH_InitBrowser(QVH_Browser* b, const char* configPath) {
  bhoCreate(&b->helper, BHO_Browser{&kBrowserOps, b}, configPath);
}

// Paths that QVH_LocalFileOf gave for downloads end here, so nothing may still use them. The error
// code keeps a failed removal from throwing.
void QVH_DisposeBrowser(QVH_Browser* b) {
  bhoRelease(&b->helper);
  if (!b->downloadFolder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(b->downloadFolder, ec);
    b->downloadFolder.clear();
  }
}

std::u16string QVH_UrlOfArgument(const char* argument) {
  const std::u16string arg = STR_Utf8ToU16(argument);
  if (!SchemeOf(arg).empty()) return arg;
  std::string path = argument, fragment;
  struct stat st;
  const size_t hash = path.find('#');
  // The whole argument is tried as a file first; it is split at the first '#' when there is no
  // such file.
  if (stat(path.c_str(), &st) != 0 && hash != std::string::npos) {
    fragment = path.substr(hash);
    path.resize(hash);
  }
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  // The fragment is joined after the encoding, so its '#' stays a delimiter while one in the file
  // name becomes "%23". If no absolute path can be made, the path is used as given.
  return STR_Utf8ToU16("file://" + QVH_EncodeUrlPath(ec ? path : absolute) + fragment);
}

// An empty URL has no scheme and counts as local too.
bool QVH_IsLocalUrl(const std::u16string& url) {
  const std::u16string scheme = SchemeOf(url);
  return scheme.empty() || scheme == u"file";
}

// The shown page's origin decides: from an http page a file: URL or a bare path is refused, while
// a local page may go to either kind. The error is left alone when the answer is true.
bool QVH_MayFollow(QVH_Browser* b, const std::u16string& url) {
  if (!QVH_IsLocalUrl(b->pageUrl) && QVH_IsLocalUrl(url)) {
    b->error = "a page from the network names no file of this machine";
    return false;
  }
  return true;
}

bool QVH_IsDrawingMimeType(const std::u16string& type) {
  // Compared as they stand, case included, as the control does.
  static const char16_t* const kTypes[] = {
      u"application/x-qorview", u"image/tiff",    u"application/x-hnview-ol",
      u"application/ed",        u"application/edz", u"application/hns",
      u"application/hnz",       u"image/svg+xml", u"image/cgm",
      u"image/cgm;Version=4;ProfileId=WebCGM", u"application/qvd", u"application/qvdz",
      u"application/qorz"};
  for (const char16_t* t : kTypes)
    if (type == t) return true;
  return false;
}

std::u16string QVH_TakeProperty(QVH_Browser* b, const std::u16string& name) {
  auto it = b->properties.find(name);
  if (it == b->properties.end()) return {};
  // Copied before the erase, which destroys the stored string.
  std::u16string value = it->second;
  b->properties.erase(it);
  return value;
}

bool QVH_LocalFileOf(QVH_Browser* b, const std::u16string& url, std::string* path) {
  const std::u16string scheme = SchemeOf(url);
  const std::string bare = STR_U16ToUtf8(PathPart(url));
  // A bare path is no URL, so its '%' characters are not decoded.
  if (scheme.empty()) {
    *path = bare;
    return true;
  }
  if (scheme == u"file") {
    // file:///path, file://localhost/path; another host is no local file.
    std::string rest = bare.substr(5);
    if (rest.compare(0, 11, "//localhost") == 0) rest = rest.substr(11);
    else if (rest.compare(0, 2, "//") == 0 && rest.size() > 2 && rest[2] != '/') {
      b->error = "a file URL of another host names no file here";
      return false;
    }
    else if (rest.compare(0, 2, "//") == 0) rest = rest.substr(2);
    if (!Decode(rest, path) || path->empty()) {
      b->error = "the file URL is malformed";
      return false;
    }
    return true;
  }
  if (scheme != u"http" && scheme != u"https" && scheme != u"ftp") {
    b->error = "the viewer does not open " + STR_U16ToUtf8(scheme) + ": URLs";
    return false;
  }
  if (b->downloadFolder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the final name over the X's, so it needs this writable string. An empty
    // TMPDIR counts as unset.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qorview-XXXXXX";
    if (!mkdtemp(folder.data())) {
      b->error = "cannot make a download folder: " + std::string(std::strerror(errno));
      return false;
    }
    b->downloadFolder = folder;
  }
  // The file keeps the URL's extension: the engine knows files by it.
  std::string name = bare.substr(bare.rfind('/') + 1);
  std::string decoded;
  // The name must be a single path component, or the file would land outside its folder:
  // "..%2Fx.tif" decodes to "../x.tif" and becomes "download". So does the empty name of a URL
  // ending in '/'.
  if (!Decode(name, &decoded) || decoded.empty() || decoded == "." || decoded == ".." ||
      decoded.find('/') != std::string::npos)
    decoded = "download";
  // Shared by all browsers of the process. A numbered folder for each download lets two files of
  // the same name stand side by side, and earlier paths stay valid.
  static int counter = 0;
  const std::string folder = b->downloadFolder + "/" + std::to_string(++counter);
  if (mkdir(folder.c_str(), 0700) != 0) {
    b->error = "cannot make a download folder";
    return false;
  }
  *path = folder + "/" + decoded;
  PDL_OpenService();
  bool timedOut = false;
  const int status = PDL_DownloadToFile(bare.c_str(), path->c_str(), kDownloadMs, &timedOut);
  if (status != 0) {
    b->error = timedOut ? "the download of " + bare + " took too long"
                        : "cannot download " + bare;
    return false;
  }
  return true;
}

bool QVH_LoadPage(QVH_Browser* b, const std::u16string& html, const std::u16string& base) {
  const std::string text = STR_U16ToUtf8(html);
  // The parser reads the page only: no network, no entities from outside.
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_RECOVER);
  // The new page replaces the old one even when it turns out to show nothing. source and mimeType
  // keep their former values then, so they count only while shown is true.
  b->complete = true;
  b->pageUrl = base;
  b->shown = false;
  if (!doc) {
    b->error = "the page cannot be read";
    return false;
  }
  std::u16string type, src;
  const bool found = FindViewerObject(xmlDocGetRootElement(doc), &type, &src);
  xmlFreeDoc(doc);
  if (!found || src.empty()) {
    b->error = found ? "the page's viewer names no drawing" : "the page holds no viewer";
    return false;
  }
  const std::u16string source = Resolve(src, base);
  // A page from the network shows what the network has, never a file of
  // this machine.
  if (!QVH_IsLocalUrl(base) && QVH_IsLocalUrl(source)) {
    b->error = "a page from the network names no file of this machine";
    return false;
  }
  b->source = source;
  b->mimeType = type;
  b->shown = true;
  return true;
}

bool QVH_Navigate(QVH_Browser* b, const std::u16string& url, const std::u16string& frame) {
  // Tested before counting, so a refused navigation leaves the count as it was. Four may be under
  // way at once; a fifth inside them is refused.
  if (b->navigations >= kMaxNestedNavigations) {
    b->error = "the page navigates without end";
    return false;
  }
  ++b->navigations;
  // Undoes the count and puts the outer navigation's URL back on every return below, so a page the
  // helper writes after a nested navigation still gets the right URL.
  struct Done {
    QVH_Browser* b;
    std::u16string navigating;
    ~Done() {
      --b->navigations;
      b->navigating = navigating;
    }
  } done{b, b->navigating};
  b->navigating = url;
  b->error.clear();
  // When the helper takes the navigation over, the pages it wrote or the navigations it made have
  // set shown, which is then the answer.
  if (bhoBeforeNavigate(&b->helper, BHO_Browser{&kBrowserOps, b}, url, frame)) return b->shown;
  const std::u16string type = bhoMimeTypeOfUrl(url);
  const std::u16string scheme = SchemeOf(url);
  const bool local = scheme.empty() || scheme == u"file";
  if (!local && scheme != u"http" && scheme != u"https" && scheme != u"ftp") {
    b->error = "the viewer does not open " + STR_U16ToUtf8(scheme) + ": URLs";
    return false;
  }
  // A remote drawing is the control's to fetch; a page or a local file is
  // the browser's to have.
  if (local || type == u"text/html") {
    // The helper can ask through DocumentComplete while the file is being fetched, so every way
    // out of this block must set complete again; QVH_LoadPage does it for a page.
    b->complete = false;
    std::string path;
    if (!QVH_LocalFileOf(b, url, &path)) {
      // The helper may navigate again from bhoNavigateError, which clears the error, so the reason
      // is kept aside.
      const std::string why = b->error;
      b->complete = true;
      if (bhoNavigateError(&b->helper, url)) return b->shown;
      b->error = why;
      return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      b->error = path + ": " + (errno == ENOENT ? "no such file" : "not a file");
      b->complete = true;
      if (bhoNavigateError(&b->helper, url)) return b->shown;
      return false;
    }
    if (type == u"text/html") {
      std::string html;
      if (!ReadFile(path, &html)) {
        b->error = "cannot read " + path;
        b->complete = true;
        return false;
      }
      // The base is the URL, not the path read: a downloaded page's relative references then lead
      // back to its server, not into the download folder.
      return QVH_LoadPage(b, STR_Utf8ToU16(html), url);
    }
  }
  // A drawing shows full-page: the control alone, with the URL as its
  // source (the browser's own fragment handling is the helper's, above).
  b->complete = true;
  // The drawing is its own page here, so QVH_MayFollow judges its links by where the drawing came
  // from.
  b->pageUrl = url;
  b->source = url;
  b->mimeType = type;
  b->shown = true;
  return true;
}

std::string QVH_EncodeUrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because bytes past ASCII must neither reach isalnum as negative values nor index
  // kHex below zero.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: a blank, 0x20, gives "%20". '%' itself becomes "%25", so Decode restores
      // the path.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
