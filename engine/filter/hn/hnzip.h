// hnzip.h: extraction of 3D packages (".edz", ".hnz": zip archives holding
// an assembly file, its shape files and any 2D viewables).
//
// The engine extracts a whole package into a folder of its own before the
// 3D library reads it. Packages come from anywhere (a control can download
// them), so the extractor trusts nothing in them:
//   - an entry name that is absolute, carries a drive letter or climbs out
//     with ".." is refused, and so is the whole package ('\' and '/' both
//     separate folders, as packages made on either system use one or the
//     other);
//   - the number of entries and the bytes written are limited. The byte
//     limit grows with the package (so many bytes per byte of it, never
//     less than a floor): what a real package unpacks to is a small
//     multiple of its size, what a bomb unpacks to is not. The sizes the
//     directory declares are added up before anything is written, so an
//     honest package past the limit writes nothing; an entry that writes
//     more than it declared is refused as it passes its size, so a lying
//     one never writes more than the limit either;
//   - files are created without following links, in folders the extractor
//     made itself.
// A refused package leaves what it extracted so far; the caller removes
// the whole folder, as it does after every import.
#pragma once

#include <cstdint>

struct HNUnzipLimits {
  int64_t maxEntries;  // entries in the archive's directory
  int64_t floorBytes;  // bytes any package may unpack to
  int64_t ratio;       // beyond the floor: bytes per byte of the package
};
// The limits in force: 10,000 entries, 64 MiB or 100 times the package
// unless set.
HNUnzipLimits HN_GetUnzipLimits();
void HN_SetUnzipLimits(const HNUnzipLimits& limits);
// The bytes a package of `packageBytes` may unpack to under the limits.
int64_t HN_UnzipByteLimit(const HNUnzipLimits& limits, int64_t packageBytes);

// Extracts every entry of the archive into the folder (made when missing),
// replacing files of the same name and giving each the entry's time stamp.
// True when the whole archive was extracted; the outcome is logged (source
// "zipfile") with both paths.
bool UnzipArchive(const char16_t* archive, const char16_t* target);
