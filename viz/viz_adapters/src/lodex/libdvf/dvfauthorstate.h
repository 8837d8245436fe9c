// dvfauthorstate.h: the Author State document of an Author State entry.
//
// An Author State is an authored state of a model kept for the viewer: its
// views, layer settings, section planes, scripts, PMI visibility, and per
// component a position, orientation, scale, visibility, render mode and
// shape source. A document is a tree of items (sets, keys, shots, takes,
// scenes, movies); each item holds scripts, component settings (props) and
// child items, and each prop its views, layers, sections, PMI entries and
// child props. An Author State entry of a component (dvfAuthorState, in
// dvfmodel.h) owns its document, and freeing the entry frees the document
// with everything in it.
//
// The records are plain values: a text that is empty counts as not set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Item types.
enum : uint8_t {
  DVF_AS_SET = 1,
  DVF_AS_KEY = 2,
  DVF_AS_SHOT = 3,
  DVF_AS_TAKE = 4,
  DVF_AS_SCENE = 5,
  DVF_AS_MOVIE = 6,
};

// Item flags.
enum : uint8_t {
  DVF_AS_ITEM_PREFERRED = 0x01,
  DVF_AS_ITEM_DISABLED = 0x02,
  DVF_AS_ITEM_COST = 0x08,
  DVF_AS_ITEM_TIME = 0x10,
  DVF_AS_ITEM_ABSOLUTE = 0x20,  // the time is absolute, not a percentage
};

// Prop flags: bit n of the table is 1 << (n - 1).
enum : uint32_t {
  DVF_AS_POSITION_DEFAULT = 1u << 0,
  DVF_AS_POSITION = 1u << 1,
  DVF_AS_SCALE_DEFAULT = 1u << 2,
  DVF_AS_SCALE = 1u << 3,
  DVF_AS_ORIENTATION_DEFAULT = 1u << 4,
  DVF_AS_ORIENTATION = 1u << 5,
  DVF_AS_SELF_VISIBILITY = 1u << 6,
  DVF_AS_SELF_VISIBLE = 1u << 7,
  DVF_AS_CHILD_VISIBILITY = 1u << 8,
  DVF_AS_CHILD_VISIBLE = 1u << 9,
  DVF_AS_POST_STEP = 1u << 10,
  DVF_AS_SELF_RENDER_SHIFT = 11,   // three bits: the component's render mode
  DVF_AS_CHILD_RENDER_SHIFT = 15,  // three bits: its children's
};

// Render modes (0: none).
enum : uint8_t {
  DVF_AS_SHADED = 1,
  DVF_AS_TRANSPARENT = 2,
  DVF_AS_WIREFRAME = 3,
  DVF_AS_WIREFRAME_HLR = 4,
  DVF_AS_WIREFRAME_HLG = 5,
};

// View flags.
enum : uint8_t {
  DVF_AS_VIEW_PREFERRED = 0x01,
  DVF_AS_VIEW_TYPE = 0x02,         // the type is given:
  DVF_AS_VIEW_PERSPECTIVE = 0x04,  // perspective when set, else orthographic
  DVF_AS_VIEW_ORIENTATION = 0x08,
  DVF_AS_VIEW_PAN = 0x10,
  DVF_AS_VIEW_VIEWPORT = 0x20,
};

struct dvfAsView {
  std::string id, name;
  uint8_t flags = 0;
  double orientation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
  double pan[2] = {0, 0};
  double viewport[2] = {0, 0};  // width, height
};

// Layer states: 0 absent, 2 on, anything else off.
struct dvfAsLayer {
  std::string name;
  uint8_t self = 0, selfForce = 0, child = 0, childForce = 0;
};

struct dvfAsSection {
  std::string name;
  uint8_t flags = 0;  // bit 0 cuts the component itself, bit 1 its children
  bool excluded = false;
  double point[3] = {0, 0, 0}, xAxis[3] = {1, 0, 0}, yAxis[3] = {0, 1, 0};
};

struct dvfAsScriptBody {
  std::string language;
  bool preferred = false;
  std::string text;
};

struct dvfAsScript {
  std::string id;
  std::vector<dvfAsScriptBody> bodies;
};

struct dvfAsProp {
  std::string id, name;
  uint32_t flags = 0;  // DVF_AS_POSITION ...
  std::string shapeSource;
  double position[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double orientation[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
  std::vector<dvfAsView> views;
  std::vector<dvfAsLayer> layers;
  std::vector<dvfAsSection> sections;
  std::vector<std::string> pmi;  // PMI entry ids
  std::vector<dvfAsProp> children;
};

struct dvfAsItem {
  uint8_t type = 0;  // DVF_AS_SET ...
  std::string id, name, pmiVisibility, useId;
  uint8_t flags = 0;  // DVF_AS_ITEM_*
  double time = 0;    // time, or duration of a shot
  double cost = 0;
  std::vector<dvfAsScript> scripts;
  std::vector<dvfAsProp> props;
  std::vector<dvfAsItem> children;
};

// File types 1-7 (0: not set); 1 and 2 are written in the old dialect.
struct dvfAsDocument {
  uint8_t fileType = 0;
  std::vector<dvfAsItem> items;
};

dvfAsDocument* dvfAsDocumentCreate();
// Frees the document with all its records. Null is ignored.
void dvfAsDocumentFree(dvfAsDocument* document);
