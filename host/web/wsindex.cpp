// wsindex.cpp: the start address, the listing and the refusal pages of the
// web host (wsindex.h).
#include "host/web/wsindex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "host/qorview/qvbrowser.h"
#include "host/web/wspage.h"

namespace {

// The tail must be shorter than the text, so a bare ".html" does not count and the subtraction
// cannot wrap.
bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A leading dot drops hidden files as well as "." and "..". The ending is compared on a lower-case
// copy, so "A.HTML" is a page too.
bool IsPageName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  std::string lower = name;
  // tolower is undefined for negative values other than EOF, hence the cast for bytes above 0x7F.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return EndsWith(lower, ".html") || EndsWith(lower, ".htm");
}

// The order matters: stat runs only on the path that WSP_ResolveUnderRoot accepted and filled in.
// stat follows symbolic links, so a link to a regular file passes here, while a folder does not.
bool IsFileUnder(const std::string& root, const std::string& name) {
  std::string path;
  struct stat st {};
  return WSP_ResolveUnderRoot(root, name, &path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The title is escaped here but the body goes in as it stands, so callers must pass names and
// other outside text in the body through WSI_Html first.
std::string Document(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
         WSI_Html(title) +
         "</title>\n<style>body { font-family: sans-serif; margin: 16px; max-width: 50em; }</style>\n"
         "</head>\n<body>\n" +
         std::string(body) + "</body>\n</html>\n";
}

}  // namespace

// One pass over the input, so the '&' of an entity just written is not escaped again: a<b&c gives
// a&lt;b&amp;c. With both quotes replaced, the result also fits inside an attribute value. UTF-8
// bytes pass through unchanged.
std::string WSI_Html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// A folder that cannot be opened gives the same empty list as one without pages. Subfolders are
// not entered.
std::vector<std::string> WSI_Pages(const std::string& root) {
  std::vector<std::string> pages;
  DIR* dir = opendir(root.c_str());
  if (!dir) return pages;
  while (dirent* e = readdir(dir)) {
    // The name is copied because the next readdir may overwrite the entry.
    const std::string name = e->d_name;
    if (IsPageName(name) && IsFileUnder(root, name)) pages.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. This sort goes by bytes, so "Z.html" comes before "a.html".
  std::sort(pages.begin(), pages.end());
  return pages;
}

// Success writes only *path and failure only *error. An empty *path together with true is a valid
// answer, so callers must test the result and not the text.
bool WSI_StartPage(const std::string& root, const std::string& page, const std::string& fallback,
                   std::string* path, std::string* error) {
  if (!page.empty()) {
    if (IsFileUnder(root, page)) {
      *path = page;
      return true;
    }
    // The refusal lists what could be asked for instead, such as "a.html, b.htm". The list covers
    // the root folder itself, though `page` may name a file deeper down.
    const std::vector<std::string> pages = WSI_Pages(root);
    std::string names;
    for (const std::string& p : pages) names += (names.empty() ? "" : ", ") + p;
    *error = "there is no page " + page + " in " + root +
             (pages.empty() ? std::string(" (it holds no pages)") : " (its pages: " + names + ")");
    return false;
  }
  *path = !fallback.empty() && IsFileUnder(root, fallback) ? fallback : "";
  // A missing fallback is no error, unlike a missing `page`: the path is then empty and the start
  // goes on.
  return true;
}

std::string WSI_Listing(const std::vector<std::string>& pages, std::string_view token) {
  std::string body = "<h1>The pages of this folder</h1>\n";
  if (pages.empty()) {
    body +=
        "<p>This folder holds no pages (.html files), and no index.html.</p>\n"
        "<p>A page shows a drawing of the folder with the viewer: it includes "
        "<code>/qorview.js</code> and calls <code>QorView.attach(canvas, {src: "
        "'drawing.cgm'})</code> (the example catalogue, <code>catalogue.html</code>, "
        "does). Put such a page in the folder and load this address again.</p>\n";
    return Document("qorview-serve: no pages", body);
  }
  body += "<ul>\n";
  // The name is encoded for the address first and escaped for HTML second, since a browser undoes
  // the two in the opposite order. The visible text needs only the escaping.
  for (const std::string& p : pages)
    body += "<li><a href=\"/" + WSI_Html(QVH_EncodeUrlPath(p)) + "?token=" + WSI_Html(token) + "\">" +
            WSI_Html(p) + "</a></li>\n";
  body += "</ul>\n";
  return Document("qorview-serve: pages", body);
}

std::string WSI_NoTokenPage() {
  return Document("403: the address needs its token",
                  "<h1>This address needs its token</h1>\n"
                  "<p>qorview-serve shows its pages only with the token it printed when it "
                  "started: the address it printed ends in <code>?token=</code> and 64 "
                  "letters and digits. Open that address as it was printed.</p>\n"
                  "<p>A token from an earlier start of the server no longer works: when the "
                  "server was started again, use the address it printed this time.</p>\n");
}

// Only the port goes into the text. The host name that was refused is not repeated, so nothing
// from the request reaches the page.
std::string WSI_OtherHostPage(int port) {
  const std::string p = std::to_string(port);
  return Document("403: use the address the server printed",
                  "<h1>Use the address the server printed</h1>\n"
                  "<p>qorview-serve answers only to <code>127.0.0.1:" + p +
                      "</code> or <code>localhost:" + p +
                      "</code>, the address it printed, not to other names for this machine: "
                      "a page of another site could reach it through them.</p>\n");
}

// The page is written out whole instead of through Document, as it needs its own style and script.
// The canvas gets its size once, before attach, and at least 1 by 1. data-ready turns 'true' only
// after attach has finished, or 'failed' when anything threw. The error message is set as
// textContent, which replaces the canvas and is not read as markup.
std::string WSI_DrawingPage(std::string_view name) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + WSI_Html(name) +
         "</title>\n<style>html, body { margin: 0; height: 100%; overflow: hidden; font-family: sans-serif; }\n"
         "canvas { display: block; }</style>\n<script src=\"/qorview.js\"></script>\n</head>\n<body>\n"
         "<canvas id=\"drawing\"></canvas>\n<script>\n"
         "// The drawing this page's address names, the whole window large.\n"
         "(async () => {\n"
         "  const canvas = document.getElementById('drawing');\n"
         "  canvas.width = Math.max(1, innerWidth);\n"
         "  canvas.height = Math.max(1, innerHeight);\n"
         "  window.view = await QorView.attach(canvas, {src: new URLSearchParams(location.search).get('src')});\n"
         "  document.body.dataset.ready = 'true';\n"
         "})().catch((e) => {\n"
         "  document.body.textContent = 'The viewer could not show the drawing: ' + e.message;\n"
         "  document.body.dataset.ready = 'failed';\n"
         "});\n"
         "</script>\n</body>\n</html>\n";
}

// `name` comes from the request, so it is escaped before it enters the body. The link back carries
// the token because the listing asks for it like any other page.
std::string WSI_NotFoundPage(std::string_view name, std::string_view token) {
  return Document("404: not in the server's folder",
                  "<h1>No such file</h1>\n<p><code>" + WSI_Html(name) +
                      "</code> is not a file in the folder qorview-serve serves (the folder "
                      "given with <code>--root</code>).</p>\n<p>See <a href=\"/?token=" +
                      WSI_Html(token) + "\">the pages of the folder</a>.</p>\n");
}
