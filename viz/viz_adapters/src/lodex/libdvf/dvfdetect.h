// dvfdetect.h: file type detection and the reader dispatch.
//
// Two entry points read a file into a conversion's model: dvfShapeFileRead
// for shape files (one shape per file) and dvfAssemblyFileRead for assembly
// files. Each identifies the format from the file's first 40 bytes, never
// from its name, announces the step to the adapter, and calls the reader
// of that format. Readers live in their own modules and register here by
// type; a type whose reader is not registered is reported as not
// supported, so the dispatch works and tests before every reader exists.
#pragma once

#include <cstddef>
#include <cstdint>

struct dvfFile;
struct dvfAssembly;

// Shape file types.
enum {
  DVF_SHAPE_UNKNOWN = 0,
  DVF_SHAPE_FUTURE = 1,     // a newer tagged or OL form than we read
  DVF_SHAPE_HNG = 2,
  DVF_SHAPE_HNG_ASCII = 3,
  DVF_SHAPE_OL8_BINARY = 4,
  DVF_SHAPE_OL8_ASCII = 5,
  DVF_SHAPE_OL7_BINARY = 6,
  DVF_SHAPE_OL7_ASCII = 7,
  DVF_SHAPE_OL6_BINARY = 8,
  DVF_SHAPE_OL6_ASCII = 9,
  DVF_SHAPE_OL5_PACKED = 10,
  DVF_SHAPE_OL5 = 11,
  DVF_SHAPE_PACKAGE = 12,
  DVF_SHAPE_BGF = 13,
  DVF_SHAPE_TYPES = 14,
};

// Assembly file types.
enum {
  DVF_ASM_UNKNOWN = 0,
  DVF_ASM_VDI3 = 2,
  DVF_ASM_VDI4 = 3,
  DVF_ASM_ED = 4,
  DVF_ASM_HNS_ASCII_02 = 5,
  DVF_ASM_HNS_02 = 6,
  DVF_ASM_HNP_ASCII = 7,
  DVF_ASM_HNP = 8,
  DVF_ASM_HNS_ASCII_0202 = 9,
  DVF_ASM_HNS_0202 = 10,
  DVF_ASM_HNS_ASCII_0301 = 11,
  DVF_ASM_HNS_0301 = 12,
  DVF_ASM_NEWER = 15,
  DVF_ASM_TYPES = 16,
};

// The type of a shape or assembly file from its first bytes (`size` may be
// below 40; missing bytes count as zero).
int dvfShapeFileType(const uint8_t* head, size_t size);
int dvfAssemblyFileType(const uint8_t* head, size_t size);

// A shape reader fills the node's shape from the file; 0 on success. The
// package reader also gets the node's instance number as the shape index.
using dvfShapeReader = int (*)(dvfFile* conversion, dvfAssembly* node, const char* path);
// An assembly reader fills the root; its result is above 0 on success.
using dvfAssemblyReader = int (*)(dvfFile* conversion, dvfAssembly* root, const char* path,
                                  int flag);
// Registers (or, with null, removes) the reader of a type.
void dvfSetShapeReader(int type, dvfShapeReader reader);
void dvfSetAssemblyReader(int type, dvfAssemblyReader reader);

// Reads the shape file into the node: 1 when read, else 0 with a numbered
// error (11155 cannot open, 11157 unknown type, 1 future version or no
// reader). After a package read of instance i of "name.ol" the node's shape
// file name becomes "name_i<i>.???" and its instance number 0.
int dvfShapeFileRead(dvfFile* conversion, dvfAssembly* node, const char* path);
// Reads the assembly file into the root: the reader's result (above 0 on
// success), 0 when it cannot be opened or identified (errors 11155,
// 11165-11168). The type is stored in the conversion.
int dvfAssemblyFileRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flag);
// Reads the shape of an assembly node from the folder of the conversion's
// source file (the name joined as it stands): 0 when the node names no
// shape file, else the result of dvfShapeFileRead. Flags:
// kDvfReadShapeRetessellate reads with levels of detail and tessellates
// the faces anew afterwards; kDvfReadShapeDropHidden frees what the
// layers hide (mode 1 by default with kDvfReadShapeHideAll, else 2).
// kDvfReadShapeWrite is the readers' "write each shape as soon as it is
// read": the conversion stage's dvfAssemblyReadShapeThenWrite acts on it,
// so that a large assembly never holds all its shapes at once.
constexpr uint32_t kDvfReadShapeWrite = 0x8;
constexpr uint32_t kDvfReadShapeRetessellate = 0x10;
constexpr uint32_t kDvfReadShapeDropHidden = 0x20;
constexpr uint32_t kDvfReadShapeHideAll = 0x40;
int dvfAssemblyReadShape(dvfFile* conversion, dvfAssembly* node, uint32_t flags = 0);
