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
//   - the number of entries and the bytes written are limited, counted as
//     they are written (a stored size can lie), so a small package cannot
//     fill the disk;
//   - files are created without following links, in folders the extractor
//     made itself.
// A refused package leaves what it extracted so far; the caller removes
// the whole folder, as it does after every import.
#pragma once

#include <cstdint>

struct HNUnzipLimits {
  int64_t maxEntries;     // entries in the archive's directory
  int64_t maxTotalBytes;  // bytes written for all entries together
};
// The limits in force: 10,000 entries and 2 GiB unless set.
HNUnzipLimits HN_GetUnzipLimits();
void HN_SetUnzipLimits(const HNUnzipLimits& limits);

// Extracts every entry of the archive into the folder (made when missing),
// replacing files of the same name and giving each the entry's time stamp.
// True when the whole archive was extracted; the outcome is logged (source
// "zipfile") with both paths.
bool UnzipArchive(const char16_t* archive, const char16_t* target);
