// pwdrop.h: files dropped on a window.
//
// A display back end that sees files dropped on one of its windows (or a
// test) hands them to PW_DropFiles. The drop becomes a record of this
// process, and PWM_DROPFILES (wParam the drop, lParam 0) is posted to the
// window, or to its nearest ancestor that accepts files (extended style
// PWS_EX_ACCEPTFILES): a window that does not accept files never hears of
// a drop. The receiver reads the files and the point from the record and
// releases it with PW_DragFinish; the default window procedure releases a
// drop its window left alone, and the window system one whose window was
// destroyed before the message was read, so no record outlives its message.
//
// A drop is a number of this process only: one posted on to a window of
// another process reads there as a drop without files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/pwindow.h"

using PW_Drop = uintptr_t;

// Posts the drop of `paths` (at least one) to `window` or the ancestor that
// accepts files, the point given in `window`'s client coordinates. False
// (nothing posted, nothing kept) when no such window exists or there are
// no paths.
bool PW_DropFiles(PW_Window window, const std::vector<std::u16string>& paths, Point at);

// The number of files (index 0xFFFFFFFF), else the length of file `index`
// with at most capacity - 1 of its units and a 0 written to out (when
// capacity is not 0). 0 for an unknown drop or index.
uint32_t PW_DragQueryFile(PW_Drop drop, uint32_t index, char16_t* out, uint32_t capacity);
// The drop point in the client coordinates of the window that got the
// message; false for an unknown drop.
bool PW_DragQueryPoint(PW_Drop drop, Point* out);
// Releases the drop; later queries find nothing. Unknown drops are ignored.
void PW_DragFinish(PW_Drop drop);
// The drops not yet released (tests).
size_t PW_PendingDrops();

// For the window system: a message thrown away unread (its window was
// destroyed first, or its queue reset) releases the drop it carries, since
// neither a receiver nor the default procedure will see it. Other messages
// are ignored.
void PW_DropMessageDiscarded(const PW_Message& message);
