// dvconcommand.h: the adapter's conversions: commands from the parent and
// the tree of files to convert.
//
// A conversion is seven texts (dvconConversion). They come from the command
// line, from a parent in convert mode (a 'C' block of one-letter lines), or
// from a server in worker mode (a "$RUN$" line of blank-separated words).
// Converting an assembly pulls in the files it references, so the adapter
// keeps them as a tree: top-level files under a root, referenced files under
// the file that references them, limited in depth (`-d`, or the run
// command's own limit), each file once per parent (at its smallest depth).
// The current node walks the tree depth-first.
//
// Names from parents are encoded so that they survive blanks and character
// sets: "@@" '@', "@_" a blank, '@' and two letters 'H'-'W' a code below
// 256, '@' and four upper-case hexadecimal digits a UTF-16 code.
#pragma once

#include <cstdint>

struct drcpRecipe;

// The seven texts of one conversion; each an owned copy or null.
struct dvconConversion {
  char* recipe;
  char* source;
  char* workspace;
  char* part;
  char* form;
  char* outputName;
  char* outputPath;
};

struct dvconFileNode {
  dvconFileNode* next;   // next sibling
  dvconFileNode* child;  // first child
  dvconFileNode* parent;
  dvconConversion texts;
  int depth;             // 1 for top-level files
  bool merge;            // merged into the nearest ancestor that is no merge child
};

// The state of the command reader (process-wide, one thread).
struct dvconCommandState {
  int exitCommandCount;  // 0: no limit; else the adapter ends after this many
  int conversions;       // commands read successfully
};
extern dvconCommandState dvconCommands;

// The recipe of the program (dpgMessages.programName) with the "-r"
// overlay; null after the recipe library's error.
drcpRecipe* dvconRecipeOpen();

// Decodes a name from a parent in place into the system character set. A
// code the set cannot hold is error 13033 and its '@' stays as it is.
void dvconDecodeText(char* text);

// Frees the seven texts and sets them null.
void dvconConversionFree(dvconConversion* conversion);

// Reads the parent's next command into `out` (texts newly allocated): 1, or
// 0 when the reader ends (exit, end of link, the exit command count).
int dvconChildCommandRead(dvconConversion* out);

// Adds a file under `parent` (null: the root) unless the depth limit, the
// parent itself or an equal sibling stands in the way; see the header essay.
// The texts are copied. `after` (or null) is the sibling it should follow.
void dvconAddFile(dvconFileNode* parent, const dvconConversion* texts, int depth, bool merge, dvconFileNode* after);

// The next conversion: 1 with the texts of the node that becomes current
// (borrowed), or 0 when there is nothing more (a pending action, or no
// command from the parent).
int dvconChildMultiFileCommandGet(dvconConversion* out);

// The root (its children are the top-level files) and the current node.
dvconFileNode* dvconFileTreeRoot();
dvconFileNode* dvconCurrentFile();
int dvconGetFileDepth();
void dvconSetFileDepth(int depth);
// Frees the whole tree; the current node becomes the root.
void dvconFileTreeClear();
// Makes `node` (of the tree, or the root) the current node: the walk goes
// on from there.
void dvconSetCurrentFile(dvconFileNode* node);
// Frees the children of `node` (their sub-trees too); the current node
// must not lie among them.
void dvconFileFreeChildren(dvconFileNode* node);
