// dhnswrite.h: the HNS assembly writer, binary and ascii.
//
// The conversion's tree below its root is turned into the records of
// dhnsrecord.h and written in either encoding, so both forms of one tree
// carry the same records. Components are written children first, each one
// once however often it is instanced, and the root last: every instance
// names a component written before it. A component that instances a
// template library without children of its own (a file kept apart) is a
// proxy naming that file. The appearances the instances and the instance
// overrides use go to the appearance table; node attributes to the default
// properties section, attribute groups to a section named after the group
// (or to the default section when "useAttributeGroups" is 0). The root
// records the converting program (Adapter_name, Adapter_version,
// Adapter_platform) and a component read from a file of its own records
// that file (Source_file_name, Source_part_name, Source_form_name), unless
// their attributes already say so.
//
// The four writer versions: 2 and 3 (ED v2 and v2a) write the 0202
// container (rotations as f32), 4 and 5 (ED v3 and v3a) the 0301 one
// (rotations as f64) with the attribute mark kept on properties; version 5
// adds the components' instance appearance overrides, and version 2 keeps
// the model and ads Author State entries out of the file, in the ".etb"
// list beside it. From "outputHNView" 911 on, drawings carry their two
// flag bytes and their sheets, and ECAD sources their type.
#pragma once

#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/libdhn/dhnsrecord.h"

struct dvfFile;

// The records of the conversion's tree for writer version 2 to 5, and the
// text of the ".etb" list (empty when nothing goes there). False after a
// numbered error: 11193 for a component without a name, 11089 for an
// Author State entry whose kind is not set.
bool dhnswDocument(const dvfFile* conversion, int version, dhnsDocument* doc, std::string* etb = nullptr);
// Writes the conversion's tree to `path` in the binary (`ascii` false) or
// ascii form, and the ".etb" list beside it when there is one: 1 written,
// 0 failed.
int dhnswFileWrite(const dvfFile* conversion, const char* path, int version, bool ascii);
