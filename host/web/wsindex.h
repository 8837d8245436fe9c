// wsindex.h: what the web host says when no page of the root answers: the
// address it prints at its start, the listing of the root's pages, and the
// pages of its refusals.
//
// A person starting qorview-serve opens the address it printed, so that
// address must answer: the page named with --page, else the example
// catalogue when the root has it, else the root's index.html, else a
// listing of the root's pages that the server makes itself. A refusal
// says what was wrong and what to do, since the person meets it in a
// browser with no other clue: a missing or old token, a name for this
// machine other than the one printed, a file that is not in the root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The pages (.html and .htm files) in the root folder itself, sorted by
// name; names with a character an address cannot carry plainly (a control
// character) are left out.
std::vector<std::string> WSI_Pages(const std::string& root);

// The part of the printed address after the '/': `page` when it names a
// file under the root; without a page asked for (empty `page`), the
// catalogue (`fallback`) when the root has it, else "" (the root's index
// or its listing). False with *error when the page asked for is not there.
bool WSI_StartPage(const std::string& root, const std::string& page, const std::string& fallback,
                   std::string* path, std::string* error);

// The listing of the root's pages, as a whole HTML document, each page a
// link that carries the token. A root without pages says so, and how a
// page shows a drawing.
std::string WSI_Listing(const std::vector<std::string>& pages, std::string_view token);

// The bodies of the refusals, as whole HTML documents.
std::string WSI_NoTokenPage();
std::string WSI_OtherHostPage(int port);
// `name` is what the request asked for, shown escaped.
std::string WSI_NotFoundPage(std::string_view name, std::string_view token);

// The server's own page of one drawing of the root (its name there), the
// page a link to another drawing opens: the drawing fills the window, and
// the page's script reads the name and the fragment from its own address
// ("/qorview.html?src=NAME&token=T#fragment"), so nothing of the request
// is written into the page but its title, escaped.
constexpr char kWSIDrawingPagePath[] = "/qorview.html";
std::string WSI_DrawingPage(std::string_view name);

// Text for HTML (&, <, >, " and ' escaped). Names in addresses are
// encoded as the desktop viewer encodes paths (QVH_EncodeUrlPath).
std::string WSI_Html(std::string_view text);
