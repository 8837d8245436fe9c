// docscript.h: builds a document's object tree from a small text script, for
// the docdump tool and for tests that need a tree without a reader.
//
// Script format: one command per line; '#' starts a comment; numbers are
// plain decimals with '.'; texts are in double quotes ("\"" and "\\" escape).
// Objects go into the innermost open container: the current layer, or a
// group or callout opened by its command and closed by "end".
//
//   layer "NAME" [hidden] [locked] [background|standard]
//   group                  ... end
//   callout STYLEKEY       ... end
//   line X0 Y0 X1 Y1                         one-segment line (type 4)
//   polyline X0 Y0 X1 Y1 [X Y ...]           start point, then segment ends
//   rect X0 Y0 X1 Y1                         corners (X0,Y0) (X1,Y0) (X1,Y1) (X0,Y1)
//   polygon CX CY N RADIUS [TILT [ROT]]      regular polygon
//   ellipse CX CY R [TILT [ROT [START END]]] tilt 90 is a circle
//   thread CX CY R [TILT [ROT]]
//   halfthread CX CY R [TILT [ROT]]
//   bezier X0 Y0 C1X C1Y C2X C2Y X Y [C1X C1Y C2X C2Y X Y ...]
//   text X Y "TEXT" [W H]                    box W x H below and right of X, Y
//   raster X Y W H PIXELSWIDE PIXELSHIGH [PIXELTYPE]   24-bit RGB unless 1 or 8
//   mesh VERTICES TRIANGLES
//   info ["TEXT"]
// Modifiers of the last object made:
//   style PEN LINESTYLE SHADOW     every point record (or the mesh)
//   fill none | fill solid COLORKEY | fill hatch KEY [FORE [BACK]] | fill pattern KEY
//                                  (FORE, BACK: colour keys of a hatching, -2 its own)
//   id N    select    selectpoints    lock N    delete
//   font "FACE" SIZE [STYLE [SPACING]]   a text's face, size (points), style
//                                        (1 bold, 2 italic) and spacing
//   textcolor COLORKEY                   a text's colour
//   textframe KIND FILLKEY WIDTH EDGEKEY a text's frame round its box (kind
//                                        0 rectangle, 1 circle; -256 no
//                                        fill, width -256 no edge)
//   rotate DEG                           turned anticlockwise about its
//                                        origin (a text's position)
//   pixels                               ramps in a raster (a checkerboard
//                                        below a set first row in one bit)
//
// Objects get their ids from the document in creation order unless "id"
// sets one; bounds are recomputed after every modifier.
#pragma once

#include <string>

#include "engine/document/records/grobject.h"

// Runs the script into a document whose object state the installed document
// procs reach (a real document record, or a ScriptDocument below); its
// drawing should be empty. False with "line N: ..." in *error on the first
// bad line; what was built so far stays in the document.
bool DD_RunScript(const std::string& script, DocumentRecord* doc, std::string* error);

// A stand-in document holding only the object side, for tests that build
// trees without the document module's tables.
struct ScriptDocument {
  ObjectDocState objects = {};
  DocumentRecord* doc() { return reinterpret_cast<DocumentRecord*>(this); }
};
// Installs procs that reach ScriptDocuments (and nothing else) as documents,
// with a new document's thick and thin pens (1 and 3); the destructor puts
// the previous procs back.
class ScriptDocProcs {
 public:
  ScriptDocProcs();
  ~ScriptDocProcs();
  ScriptDocProcs(const ScriptDocProcs&) = delete;
  ScriptDocProcs& operator=(const ScriptDocProcs&) = delete;

 private:
  ObjDocProcs saved_;
};
// Frees every object of a stand-in document.
void DD_DisposeScriptDocument(ScriptDocument* doc);
