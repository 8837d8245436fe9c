// dvfnames.h: where a conversion writes and under which names.
//
// Output goes to one folder per conversion: the recipe's "outPath" (or the
// source's folder, or "."), optionally extended by the source's folder
// relative to the search folder that holds it, or a repository's incoming
// folder. Below it an optional subfolder (the output name, or a lettered
// folder of a repository) and, with "outPathAddPellmark", per-kind folders
// ("olfiles", "vdifiles", "geometry", "material", "texture", "corvale").
//
// Every file the conversion writes is named from the conversion's name:
// the assembly files after the source (dvfFileBuildEdName), shape files
// after the conversion and the node with a counter (dvfFileBuildShapeName),
// author-state files and drawings with a counter of their own
// (dvfFileBuildNumberedName). Names pass through dvfFileFixName.
//
// A merge child (dvconfiles.h) is named and placed after the file it is
// merged into: its folder, subfolder, type folders and repository settings,
// its name and its counters. All recipe keys are read from the recipe's
// "adapter" node. Every result is a new text the caller frees, or null.
#pragma once

#include <cstdint>

struct dvfFile;
struct dvfAssembly;
struct drcpRecipe;

// The output folder for a source (`repositoryText` the job's seventh text,
// may be null); the version and description of a repository through the
// optional outputs. The result is the repository flag: 1 a repository, 0 a
// plain folder. A bad repository text or folder is fatal (dpgFatal).
uint8_t dvfFileGetOutputPath(const dvfFile* conversion, const char* repositoryText, const char* sourcePath,
                             char** folder, char** version, char** description);
// path/database/project/Incoming after checking that each of path,
// path/database, .../project, .../project/Storage and .../Incoming exists;
// fatal ("Failed to initialise output Repository - bad %s") otherwise.
char* dvfRepositoryIncomingPath(const char* path, const char* database, const char* project);
// The folder of the source relative to the search folder that holds it
// ("parts/sub" for <srcPath>/parts/sub/wheel.prt); null when it lies in no
// search folder, in none of its subfolders, or equals `outputFolder`'s own
// relative name.
char* dvfSourceRelativeFolder(const char* sourcePath, const dvfFile* conversion, const char* outputFolder);
// The name of the assembly output of a source (see the .cpp for the
// elements); `fixedName` when given (removable extension cut). Never null:
// the conversion's name or "unnamed" when no element applies.
char* dvfFileBuildEdName(const dvfFile* conversion, const char* sourcePath, const char* part, const char* form,
                         const char* fixedName, const char* outputFolder);
// The subfolder below the output folder: a new lettered folder ("A.0") of a
// repository, else the output name with "outPathAddOutName", else null.
char* dvfFileOutputSubfolder(const char* outputFolder, const dvfFile* conversion, const char* outputName,
                             uint8_t repository);
// True when outputs go into per-kind folders ("outPathAddPellmark" and no
// repository).
bool dvfFileUseTypeFolders(const dvfFile* conversion, uint8_t repository);
// The next shape file name: "<name>[_<asm>][_<n>].<ext>" ("???" without an
// extension); counts the conversion's shape files.
char* dvfFileBuildShapeName(dvfFile* conversion, const dvfAssembly* node, const char* extension);
// The next numbered file name of counter `index` (0 author states, 1
// drawings): "<name>[_<n>][.<ext>]".
char* dvfFileBuildNumberedName(dvfFile* conversion, int index, const char* extension);
// True when a texture of that extension is written as it is (the list of
// the conversion mode, case ignored).
bool dvfTextureExtensionAccepted(const char* extension);
// base.extension of a texture path when the extension is accepted, else
// base.tga; the folder is dropped.
char* dvfTextureFileName(const char* path);
// The recipe's "sourceOutputPath" with ${hnJobNumber} and ${VARIABLE}
// expanded, '/'-terminated and created; null when missing or after error
// 11231.
char* dvfFileSourceOutputPath(const drcpRecipe* recipe);

// --- paths of the files the writers write -----------------------------------
// The conversion's folder for files of the normal output: the output
// folder, "olfiles" with type folders, and the subfolder; with `name` the
// file in it. A new text.
char* dvfFileOutputPath(const dvfFile* conversion, const char* name);
// The path of the conversion's assembly file: its source's output name
// with '.' and the extension. Null without a source.
char* dvfFileAssemblyOutputPath(const dvfFile* conversion, const char* extension);
// The node's shape file name with its extension replaced (the placeholder
// ".???" of dvfFileBuildShapeName, or the extension another writer gave),
// stored back in the node; the path of that file in the conversion's
// folder. Null when the node has no shape file name.
char* dvfFileShapeOutputPath(const dvfFile* conversion, dvfAssembly* node, const char* extension);
