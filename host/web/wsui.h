// wsui.h: the control's menus, dialogs, file choosers and links to other
// documents, as a web page shows them.
//
// The control shows its pop-up menus (the context menu, the menu of an
// object's links, the tool menu) and runs its dialogs (About, Preferences,
// Search, the colour and font choosers) as menus and dialogs of our window
// system, which has no screen in the server. A page draws them itself as
// elements of its own, from what the server sends it:
//
//   {"type":"menu","serial":3,"x":120,"y":80,"items":[
//      {"id":1,"text":"Fit","enabled":true,"checked":false},
//      {"separator":true},
//      {"id":2,"text":"Pages","enabled":true,"items":[...]},
//      {"id":5,"enabled":true,"picture":{"width":27,"height":18,"rgba":"<base64>"}}]}
//   {"type":"dialog","dialog":41,"title":"About","width":300,"height":120,"items":[
//      {"id":1,"kind":"button","text":"OK","x":..,"y":..,"width":..,"height":..,
//       "enabled":true,"default":true},
//      {"id":1001,"kind":"check","text":"Anti-aliasing","checked":true,...},
//      {"id":1002,"kind":"edit","text":"10",...},
//      {"id":1003,"kind":"list","entries":["a","b"],"selected":0,...},
//      {"id":1004,"kind":"picture","picture":{"width":27,"height":18,"rgba":"<base64>"},...}]}
//   {"type":"dialog","closed":true}
//   {"type":"chooser","serial":4,"save":false,"name":"","files":["a_rl.qvd","sub/b_rl.qor"]}
//   {"type":"navigate","name":"other.cgm","fragment":"#id(p)","drawing":true,"target":"_blank"}
//   {"type":"navigate","url":"https://example.org/a.html","target":""}
//
// and the person's choice comes back as a request:
//
//   {"op":"menu","serial":3,"choice":2}            (0: none)
//   {"op":"dialog","dialog":41,"values":[{"id":1002,"text":"12"},{"id":1003,"selected":1}],
//    "click":1}                                     (or "cancel":true)
//   {"op":"chooser","serial":4,"name":"a_rl.qvd"}  (null: none)
//
// A file chooser offers the files under the server's root only, and a name
// the page sends back is taken only when it lies under the root; a link is
// handed to the page only as a file under the root or an http(s) URL (a
// file: URL, a path outside the root or any other scheme is refused).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/web/wsjson.h"
#include "platform/window/pwmenu.h"

// The entries of a menu (and its submenus) as the page's JSON array.
// Owner-drawn entries are drawn by the owner into a picture of their own.
std::string WSU_MenuItems(PW_Menu menu, PW_Window owner);
// Whether the command id is that of an enabled entry of the menu or of one
// of its submenus (a page's answer is taken only then).
bool WSU_MenuOffers(PW_Menu menu, uint32_t id);

// The dialog as the page's JSON object (without "type"): its title, its
// client size and its visible controls at their places in it; with
// `pictures`, the pictures of its images and owner-drawn buttons as they
// paint themselves (made anew each time: ask without them to see whether
// anything changed).
std::string WSU_DialogJson(PW_Window dialog, bool pictures = true);
// Applies a page's "dialog" request to the dialog: the values to the edits,
// lists and combo boxes, then the click on a button (or the cancel), posted
// so that the dialog's loop runs it. False when the request does not fit
// the dialog (nothing is changed then).
bool WSU_ApplyDialogRequest(PW_Window dialog, const WSJ_Value& request);

// The files under the root a chooser offers: paths relative to it with '/'
// separators, sorted, only files that resolve under the root, and only
// those a chooser filter ("Name|*.a;*.b|Name|*.c||", empty: all) allows.
// At most kWSUMaxChooserFiles.
constexpr size_t kWSUMaxChooserFiles = 2000;
std::vector<std::string> WSU_RootFiles(const std::string& root, const std::u16string& filter);
// The file a chooser's answer names: an existing file under the root to
// open; to save, a new or existing file whose folder lies under the root,
// given defaultExt when it has no extension. False for anything else.
bool WSU_ChosenFile(const std::string& root, const std::u16string& name, bool save,
                    const std::u16string& defaultExt, std::string* path);

// The page's "navigate" message for a link the control followed to url in
// the frame ("" replace), or false with *why when the page may not be sent
// there.
bool WSU_NavigationMessage(const std::string& root, const std::u16string& url, const std::u16string& frame,
                           std::string* message, std::string* why);
