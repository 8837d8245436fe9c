// pdownload.h: downloading one URL into a file on a worker thread.
//
// The engine fetches images that documents reference on the web. A fetch
// must never hang the user-interface thread, and a thread that is still
// transferring cannot be killed safely (it may hold heap or library locks),
// so the caller waits for the worker at most a given time and then abandons
// it: the worker notices at its next progress report (about once a second,
// and at the latest at its own transfer limit, 5 s after the wait), stops, and
// removes its partial file.
//
// Only http, https and ftp URLs are fetched, redirects included: a document
// must not be able to make the engine open other kinds of URL (file:, smb:,
// ...). HTTP error statuses (404 and the like) count as failures.
//
// The data goes into a new file created exclusively (mode 0600, taking the
// target's permission bits when the target exists) in the target's folder,
// and is renamed over the target only when the transfer succeeded and the
// caller is still waiting. A failed or abandoned download leaves the target
// as it was.
//
// Statuses (qortypes.h): 0 downloaded; kErrRefused null or empty URL or path;
// kErrExternalFS any failure: other scheme, transfer or HTTP error, no
// temporary file, thread not started, time-out.
#pragma once

#include <cstdint>

#include "base/qortypes.h"

// Makes the download service ready (once per process; it is never torn
// down, because an abandoned worker may still be using it). Returns a
// non-null token, or null when the service cannot be started.
void* PDL_OpenService();

// Downloads `url` (UTF-8, already escaped) into the file at `path` (UTF-8,
// POSIX) on a new thread and waits at most timeoutMs for it. `timedOut`
// (may be null) is set to true when the wait ended because of the limit.
// The calling thread is blocked meanwhile. Returns a status as above.
int PDL_DownloadToFile(const char* url, const char* path, int32_t timeoutMs, bool* timedOut);
// The same taking at most maxBytes (> 0) of the body: a larger one (by the
// length it announces, or by what comes) fails the download.
int PDL_DownloadToFileLimited(const char* url, const char* path, int32_t timeoutMs, int64_t maxBytes,
                              bool* timedOut);

// Number of download workers that have not ended yet (abandoned ones
// included). Lets tests and shutdown wait until no worker touches the disk.
int32_t PDL_ActiveDownloads();
