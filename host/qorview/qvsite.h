// qvsite.h: the desktop viewer as the control's container: its site and the
// browser object the control finds through it.
//
// The control asks its site for the container's ambient properties (run
// mode, the name it goes by, the background) and for the web browser that
// shows its page. The desktop viewer is that browser (qvbrowser.h): the
// object it hands out answers GetProperty and PutProperty over the
// browser's properties (the control takes "_webCGMFragmentURL" there when
// its window is made), LocationURL with the page's URL, and Navigate, which
// the control calls for a link to a page rather than a drawing. The
// navigation is kept for the host to make once the control's call is over
// (it would replace the page, and so the control, under the caller).
#pragma once

#include <string>

#include "control/shell/ctlshell.h"

struct QVH_Browser;

// A new site (one reference, the caller's) for a control of the page the
// browser shows. The browser outlives the site.
IQorControlSite* QVH_NewSite(QVH_Browser* browser);

// The navigation the control asked for since the last call ("" none),
// taken: the host makes it. *frame (may be null) gets the frame it named
// ("" the control's own: the page is replaced).
std::u16string QVH_TakeNavigation(IQorControlSite* site, std::u16string* frame = nullptr);
