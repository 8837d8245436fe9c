// cgmapsseam.h: what application structures hand to the links, view ports
// and animation side of the engine.
//
// Links of graphical objects and named view contexts belong to the link
// module, which sits above the reader. Until the program's assembly hands
// the reader its operations the defaults below serve: a link is stored as its destination text, and view
// port records are kept nowhere (the call still answers 0, so the import
// goes on). Tests install recording doubles to see what the reader hands up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/qortypes.h"
#include "engine/document/records/grobject.h"

struct CgmReaderRecord;

// One layer of a view context: its name and LayerStateBits word.
struct ViewContextLayer {
  std::u16string name;
  int32_t state = 0;
};

// A named view: the rectangle to show and the layer states to set.
struct ViewContextRecord {
  std::u16string name;     // empty: the list gives it a generated unique name
  std::u16string keyName;  // the name the file gave it
  FloatBounds rect = {0, 0, 0, 0};
  std::vector<ViewContextLayer> layers;
};

struct CgmApsSeam {
  // Turns a link's destination and behaviour into the stored link value
  // (*out, owned by the caller afterwards). 0 or a status; an error drops
  // the link.
  int (*encodeLink)(std::u16string_view destination, std::u16string_view behaviour, Handle* out);
  // Adds a view-port record to the import's document.
  int (*addViewPort)(CgmReaderRecord* rec, const ViewContextRecord& record);
};

// The table in force (never null).
const CgmApsSeam* CGM_ApsSeam();
// Installs a table (copied); null restores the defaults.
void CGM_SetApsSeam(const CgmApsSeam* seam);

// Animation sequences stored in a "draviksequences" structure nested in an
// object's structure, and a picture's background kept as the animated
// background of the document's root (SetAnimationBackground).
//
// object's structure. The animation module reads the structure's attributes
// into a free-standing sequence list (also the sequences read before an
// error, whose status it returns), hands a list to the object the
// enclosing structure makes (a non-zero status leaves the list to the
// caller, who frees it), and frees a list. Without them (the program's
// assembly hands them over) a sequences structure is read and dropped.
struct ApsAttribute;
struct CgmSequenceSeam {
  int (*read)(const ApsAttribute* attributes, size_t count, Handle* list);
  int (*attach)(Handle list, GrObjectHandle obj);
  void (*dispose)(Handle list);
  // Gives the document's root object its animated state when it has none
  // and sets the state's background colour (0-255 each) with the opacity
  // as its marker (-1 drawn, 0 not); false when no state can be made.
  bool (*setRootBackground)(GrObjectHandle root, const uint16_t rgb[3], float opacity);
};
const CgmSequenceSeam* CGM_SequenceSeam();  // never null; entries may be null
void CGM_SetSequenceSeam(const CgmSequenceSeam* seam);  // copied; null: none
// Frees a list through the seam (nothing for null).
void CGM_DisposeSequences(Handle list);
