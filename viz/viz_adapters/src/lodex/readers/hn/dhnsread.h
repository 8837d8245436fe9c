// dhnsread.h: the HNS assembly readers, binary and ascii.
//
// Both forms are first taken into the same records (dhnsrecord.h), then one
// builder makes the assembly tree from them, so that the two encodings of
// one assembly give one tree. Components are registered in file order (a
// component's instances name components read before it); each is a child of
// one holder kept among the conversion's top-level templates, so that the
// instances can share it. The last component is the top-level one: its
// contents move into the root the caller gives. Properties go into the
// node's attribute list, or into the property set named by their section.
//
// Supported records: components, instances with placement, names, ids,
// hide flags and appearance overrides, shape sources, viewables, model
// thumbnails, author state references, views, the appearance table,
// properties of components and instances, component proxies (a component
// kept in another assembly file: one node per file, among the conversion's
// top-level templates, that refers to it, through the conversion's source
// record when it has one), and the instance appearance overrides of a
// component (an appearance for the instance at a path below it, or for
// some of its faces).
#pragma once

#include <cstddef>
#include <cstdint>

struct dvfFile;
struct dvfAssembly;
struct dhnsDocument;

// Read flags: 1 makes a proxy's file a linked reference (kind 4: the
// adapter converts it apart; the 3D import reads it as it reads kind 5)
// instead of an assembly file to read in (kind 5), and warns about proxies
// given by URL; 2 hands every shape source to the shape hook
// (dvfAssemblyReadShape); 4 leaves the properties unread; 8 with 2 writes
// each shape as soon as it is read (kDvfReadShapeWrite).
constexpr int kDhnsReferenceKind4 = 1;
constexpr int kDhnsReadShapes = 2;
constexpr int kDhnsSkipProperties = 4;

// The binary reader: a positive value on success, 0 on failure.
int dhnsAssemblyRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flags);
int dhnsAssemblyReadBytes(dvfFile* conversion, dvfAssembly* root, const uint8_t* bytes, size_t size,
                          const char* path, int flags);
// The ascii reader: 1 on success, 0 on failure.
int dhnsAsciiAssemblyRead(dvfFile* conversion, dvfAssembly* root, const char* path, int flags);
// Builds the tree of a document under the root: 1, or 0 after a numbered
// error (objects made before it stay). `ascii` selects the text form's
// handling of a nameless component (reported, and reading goes on).
int dhnsBuild(dvfFile* conversion, dvfAssembly* root, const dhnsDocument& doc, int flags, bool ascii);

// Registers the HNS readers with the scene model's type dispatch.
void dhnsRegisterReaders();
