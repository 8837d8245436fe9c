// qvbrowser.h: the desktop viewer as the browser its control lives in.
//
// Where the control expects a web browser around it, the desktop viewer is
// one, as far as a page of one control goes: it navigates to URLs (local
// files and file: URLs, http, https and ftp downloads), keeps the browser
// properties the browser helper and the control share
// ("_webCGMFragmentURL"), carries the browser helper, and shows a page: a
// drawing full-page, or an HTML page whose OBJECT names the viewer (by its
// class or a drawing MIME type) with its source in a "src" PARAM or the
// "data" attribute; the wrapper page the helper writes is such a page.
//
// Every navigation passes the helper first, which may cancel it and show
// the file itself (writing the wrapper page into the document, or
// navigating again without the fragment); a failed navigation is offered
// to the helper too.
//
// A page or drawing that came from the network names files of the
// network, never of this machine: a page fetched over http whose viewer
// names a local file (a path, a file: URL) shows nothing, and a link the
// drawing it shows follows to a local file is not followed
// (QVH_MayFollow).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bhelper/bhohelper.h"

struct QVH_Browser {
  BHO_Helper helper;
  std::map<std::u16string, std::u16string> properties;
  // The page document: a browser window always has one (blank at first),
  // complete once a page has loaded.
  bool complete = true;
  std::u16string pageUrl;
  // The page of one control the last navigation showed: its source as the
  // page names it (resolved against the page's URL) and its MIME type.
  bool shown = false;
  std::u16string source;
  std::u16string mimeType;
  std::string error;            // why the last navigation showed nothing
  std::string downloadFolder;   // private, made at the first download
  int navigations = 0;          // nested navigations (the helper's), bounded
  std::u16string navigating;    // the URL of the navigation under way: a page
                                // the helper writes meanwhile is that URL's
};

// Sets the browser up with its helper (configuration at configPath, null:
// beside the program).
void QVH_InitBrowser(QVH_Browser* browser, const char* configPath);
// Removes the downloads.
void QVH_DisposeBrowser(QVH_Browser* browser);

// The URL of a command-line argument: a URL (a scheme of two letters or
// more before ':') as it is; else a local path (made absolute) as a file:
// URL, its WebCGM fragment kept. A path that names an existing file as a
// whole has no fragment, even with a '#' in its name.
std::u16string QVH_UrlOfArgument(const char* argument);

// Navigates the browser to the URL in the frame ("" its own). True when a
// page of one control is shown after it (browser->source names the file);
// else browser->error says why.
bool QVH_Navigate(QVH_Browser* browser, const std::u16string& url, const std::u16string& frame);

// Loads an HTML page (from the URL base) into the document. True when it
// holds a viewer object.
bool QVH_LoadPage(QVH_Browser* browser, const std::u16string& html, const std::u16string& base);

// Takes a browser property (as the control does: it is cleared); "" none.
std::u16string QVH_TakeProperty(QVH_Browser* browser, const std::u16string& name);

// The local file of a URL: a file: URL's path (percent-decoded), or the
// download of an http, https or ftp URL into the browser's private folder,
// under the URL's extension (the engine knows files by it). The fragment
// and query are not part of the file. False with browser->error.
bool QVH_LocalFileOf(QVH_Browser* browser, const std::u16string& url, std::string* path);

// Whether a MIME type is one of the control's drawing types.
bool QVH_IsDrawingMimeType(const std::u16string& type);

// Whether a URL names a file of this machine: a path or a file: URL.
bool QVH_IsLocalUrl(const std::u16string& url);
// Whether a navigation the shown page or drawing asks for (a link it
// follows) may go to the URL: not to a local file from a page or drawing
// that came from the network. False with browser->error.
bool QVH_MayFollow(QVH_Browser* browser, const std::u16string& url);

// Percent-encodes what a path may hold but a URL's path may not (a blank,
// '?', '#', '%', bytes past ASCII); '/' and the characters a path part may
// carry as they are stay.
std::string QVH_EncodeUrlPath(const std::string& path);
