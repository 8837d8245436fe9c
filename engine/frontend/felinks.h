// felinks.h: the link module's operations handed to the readers below it,
// and the front end's services handed to the link module.
//
// The CGM reader turns a WebCGM link's destination and behaviour into a
// stored link text and hands named view contexts up; the document model
// builds the link text of a view link of older native records. Each of them
// waits behind a seam with a plain default until the program's assembly
// hands it the link module's operations below. The link module in turn fits
// views, redraws and shows a hotspot's click feedback through the front end.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/qortypes.h"
#include "engine/cgm/cgmapsseam.h"
#include "engine/links/views/hotspotdraw.h"
#include "qor_common/gdi/geometry/matrix.h"
#include "qor_common/osshell/osevents.h"

struct DocumentRecord;

// The CGM reader's link and view-port operations.
const CgmApsSeam* FE_CgmApsSeam();
// The document model's view-link encoder (DOC_SetViewPortLinkProc): the
// stored link text of a link to the view port of a file.
int FE_EncodeViewPortLink(const char16_t* file, const char16_t* viewPort, Handle* out);

// What following a link asks of the front end (LK_LinkServices): the client
// area the document is shown at (the control's, from the last request that
// named the document, else the document window's own), the view fitted to
// a world rectangle in it, and a redraw.
void FE_ShownSize(WindowRef window, int32_t* width, int32_t* height);
bool FE_FitShownView(WindowRef window, DocumentRecord* doc, const FloatBounds& rect, bool anchored);
void FE_RedrawLinked(WindowRef window, DocumentRecord* doc);
// A hotspot click's feedback (LK_FeedbackServices): the press followed in
// the control's window the document was last shown in, from the engine's
// shared input state, and the hotspot drawn filled and presented at once.
const LK_FeedbackServices* FE_LinkFeedback();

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
