// pcache.h: the user's download cache, file: URLs, and the system's table
// of media types.
//
// A document named by a URL must become a local file before the engine can
// open it. Downloads land in the user's cache folder
// ($XDG_CACHE_HOME/KORVATH/QorView, default ~/.cache/KORVATH/QorView, made
// with mode 0700), one file per URL: the name is a hash of the whole URL
// followed by the URL's last path segment (only letters, digits, '.', '-'
// and '_' kept), so a second download of the same URL replaces the first
// and the file keeps the extension the engine recognises files by.
//
// file: URLs are never transferred: they name a local file, which is used
// where it is (libcurl is not asked to read local files for a URL).
#pragma once

#include <cstdint>
#include <string>

// The cache folder, made when missing. False when it cannot be made or is
// not a folder of ours.
bool PDL_CacheFolder(std::string* folder);

// The local path of a "file:" URL ("file:///a/b c.cgm", "file://localhost/a",
// "file:/a"), percent escapes decoded as UTF-8 bytes. False for any other
// text, or a file URL of another host.
bool PDL_FileUrlToPath(const char* url, std::string* path);

// Brings `url` (UTF-8) into the cache and gives the file's path. A file: URL
// gives its local path when that file exists, without copying. Other URLs
// go through PDL_DownloadToFile (http, https and ftp only) with the time
// limit; timedOut (may be null) tells that the limit ended the wait.
// Statuses of pdownload.h: 0, kErrRefused, kErrExternalFS.
int PDL_DownloadToCacheFile(const char* url, std::string* path, int32_t timeoutMs,
                            bool* timedOut);

// The media type the system gives a file extension (with or without its
// dot, any case) in /etc/mime.types; "" when it names none.
std::string PDL_SystemMimeType(const char* extension);
