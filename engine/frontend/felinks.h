// felinks.h: the link module's operations handed to the readers below it,
// and the front end's services handed to the link module.
//
// The CGM reader turns a WebCGM link's destination and behaviour into a
// stored link text and hands named view contexts up; the document model
// builds the link text of a view link of older native records. Each of them
// waits behind a seam with a plain default until this installs the link
// module's operations. The link module in turn fits views, redraws and
// shows a hotspot's click feedback through the front end, and draws
// highlights for the renderer. The engine and every tool that opens drawings as the
// engine does install them at start (FE_InstallEngineStartupHooks).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/qortypes.h"

// Installs the CGM reader's link and view-port operations, the document
// model's view-link encoder, and the front end's view services that
// following a link uses (fitting the view to the control's client area,
// redrawing). Idempotent.
void FE_InstallLinkSeams();

// Follows the fragment of a link (the text after '#', without it) inside
// the document window, as a link of that document: the view goes to the
// target and the target is highlighted. True when the window still shows
// the document afterwards.
bool FE_FollowFragment(uint32_t docWindow, const char16_t* fragment);

// The stored link text of a WebCGM link: the destination parsed as a link
// target; an object link's behaviour word converted from its legacy form;
// a behaviour text given with the default target names the target window.
// 0 with *out a new Handle, or a status (*out null).
int FE_EncodeCgmLink(std::u16string_view destination, std::u16string_view behaviour, Handle* out);
