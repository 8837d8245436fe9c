// osfileref.h: opening a file that another file names.
//
// A drawing names files to show (an image by its path or file URL). The
// name is the drawing's, not the person's: it can name the password
// database, a device, a named pipe, the engine's own memory map. Such a
// file is opened only when
//   - it is a regular file, looked at before it is opened and checked
//     again once it is (OS_OpenFile's rule), and not a file of a file
//     system the kernel makes up (processes, devices, kernel state), whose
//     "files" say things about this machine rather than hold a drawing's
//     data;
//   - with a confining folder, its real path (every link followed) lies
//     inside the folder's real path, and the file opened is the one that
//     real path names (a link changed in between does not lead elsewhere).
// What the file must hold (a picture's first bytes) is the caller's test.
#pragma once

#include "qor_common/files/osfile.h"

// Opens the record's file for reading under those rules (confineTo null or
// empty: anywhere). 0; kErrRefused when the rules refuse it (the file is
// not opened); else OS_OpenFile's status.
int OS_OpenReferencedFile(FileRecord* rec, const char16_t* confineTo);

// Whether `path` lies inside `folder` (or is it), both by their real paths
// with every link followed. False when either does not exist.
bool OS_PathInsideFolder(const char16_t* path, const char16_t* folder);
