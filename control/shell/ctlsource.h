// ctlsource.h: the control's helpers for document sources that other
// files of the control share (the rest are members of CQorCtrl,
// ctlscript.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CQorCtrl;

// How long a download may block the control's thread (milliseconds; 0 or
// less restores the default of 10 s). For hosts and tests.
void CTL_SetDownloadTimeout(int32_t milliseconds);

// The media type of a URL's or path's extension: the control's own
// registered types first (".cgm" is the WebCGM type), then the system's
// table; "" when none.
std::u16string CTL_MimeTypeOf(std::u16string_view url);

// When a fragment (without its '#') is a companion-file reference
// "xcf(file)", fetches the file like a document source (m_source is not
// changed) and has the engine apply it to the root. False otherwise.
bool CTL_ApplyCompanionReference(CQorCtrl* ctrl, std::u16string_view fragment);
