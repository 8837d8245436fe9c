// dregistry.h: the settings registry, a tree of named nodes with named texts.
//
// Recipe files are registry files, so every recipe lookup of the 3D library
// ends here. The library knows nothing of what the settings mean: it reads
// the tree from text files, looks nodes up by path (creating them on
// request), gets and sets values, copies trees and appends marked values to
// a file.
//
// File format, one entry per line ("\r" dropped, "\n" or NUL ends a line,
// Ctrl-Z ends the file, a line keeps its first 4,096 bytes):
//   ; comment
//   #include=${VAR}/file     read another file into the same registry
//   a/b                      creates the nodes a and a/b
//   a/b/name=text            sets the value "name" of node a/b
//   name=text                sets a value of the root
// The first "=" splits name from text; in the text a backslash makes the
// next byte literal. Nothing is trimmed. A later line (or file) setting the
// same value wins, which is how recipe files overlay one another.
//
// Names of nodes and values match without regard to case; children are kept
// sorted that way, values in insertion order. A registry is passed around as
// its root node, the only node whose root link points to itself.
//
// Errors are numbered 3000-3022 (level 1); nothing here ends the process
// except an exhausted heap.
#pragma once

#include <cstddef>
#include <cstdint>

struct dregValue;

struct dregNode {
  dregNode* next;     // next sibling, in sorted order
  dregNode* child;    // first child
  dregNode* parent;   // null for a root
  dregNode* root;     // the tree's root; a root points to itself
  dregValue* value;   // first value
  char name[1];       // NUL-terminated, stored inline (record and name are one block)
};

struct dregValue {
  dregNode* owner;
  dregValue* next;
  char* text;         // owned copy
  uint8_t added;      // written by dregAppendAdded; set only by callers
  char name[1];       // NUL-terminated, stored inline
};

// With both null: a new empty registry. With a path: reads the file into
// `registry`, or into a new one when it is null, and returns it; null after
// error 3000 (cannot open) or 3001 (not a root).
dregNode* dregOpen(dregNode* registry, const char* path);
// Frees the whole tree; 0, or -1 after error 3002 (null or not a root).
int dregClose(dregNode* registry);
// A deep copy (names, values, texts, added marks); null after error 3003.
dregNode* dregCopy(dregNode* registry);
// The node `path` names below `node` ("a/[x/y]/b": brackets protect "/" and
// "="; at bracket level 0 an "=" ends the path), created when missing and
// `create` is non-zero; `node` itself for a null path; null when missing.
dregNode* dregNodeGetCreateChildFromName(dregNode* node, const char* path, int create);
// The node's own value of that name and its text through `text`; null when
// absent.
dregValue* dregNodeGetValue(dregNode* node, const char* name, const char** text);
// Replaces the text of an existing value; null when there is none (nothing
// is created).
dregValue* dregNodeSetValue(dregNode* node, const char* name, const char* text);
// Finds or creates (at the end) the value and sets its text to a copy.
dregValue* dregNodeAddValue(dregNode* node, const char* name, const char* text);
// The path of the node below its root ("a/b"; "" for the root). `buffer`
// must hold the whole path; dregNodePathLength tells how long it is.
void dregNodeGetPath(const dregNode* node, char* buffer);
size_t dregNodePathLength(const dregNode* node);
// Appends every added value of the node and its descendants as lines
// "path/name=text" (with "/", "=" and "\" escaped) to the file, or to
// standard output for a null path. The file is rewritten through a
// temporary file renamed into place, so a failed write leaves it as it was.
// 0, or -1 after error 3007 (null node) or 3008 (cannot write).
int dregAppendAdded(dregNode* node, const char* path);
// A detached node named `name`; null after error 3018 (null name).
dregNode* idregNodeCreate(const char* name);

// The registry file `name` in the user's settings folder
// ($XDG_CONFIG_HOME/qorview, else $HOME/.config/qorview), as a new text;
// null when neither variable is set. The folder is not created.
char* dregUserFilePath(const char* name);
