// dregistry.cpp: registry trees, the file reader and the append writer.
#include "viz/viz_adapters/src/lodex/framework/dreg/dregistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// Keeps settings as a tree of named nodes with named texts. A text file is read into the tree line
// by line, and each line creates nodes, sets a value or pulls in another file through the same
// reader one level deeper. Path lookup creates missing nodes on request, and both the reader and
// outside callers go through it. Children stay sorted without regard to case, which lets a search
// stop early; values stay in insertion order. Values marked as added can be collected with their
// full paths and appended to a file through a temporary file.
constexpr size_t kLineBytes = 4096;
// An include name longer than this, or includes nested deeper (a file that
// includes itself), are refused rather than followed without end.
constexpr size_t kIncludeNameBytes = 1023;
constexpr int kIncludeDepth = 16;

// The casts matter because tolower is undefined for negative char values. A shorter name sorts
// before a longer one that starts with it: for "ab" and "abc" the loop ends at 0 - 'c', which is
// negative.
int REG_CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// A node fresh from idregNodeCreate has a null root link, so it does not pass until its creator
// points that link at itself.
bool REG_IsRoot(const dregNode* node) { return node && node->root == node; }

// The copy is made before the old text is freed, so `text` may point into the value's present
// text. A null text is stored as an empty one.
void REG_SetText(dregValue* value, const char* text) {
  char* copy = dpgStrdup(text ? text : "");
  free(value->text);
  value->text = copy;
}

// Inserts `child` under `parent` after every child whose name does not
// compare greater, so equal names keep their order of creation.
void REG_Insert(dregNode* parent, dregNode* child) {
  child->parent = parent;
  // The root is taken from the parent, so the parent must already belong to a tree. This is why a
  // copy is linked before its own children are made.
  child->root = parent->root;
  dregNode** link = &parent->child;
  while (*link && REG_CompareNoCase((*link)->name, child->name) <= 0) link = &(*link)->next;
  child->next = *link;
  *link = child;
}

dregNode* REG_FindChild(dregNode* parent, const char* name) {
  for (dregNode* c = parent->child; c; c = c->next) {
    int cmp = REG_CompareNoCase(c->name, name);
    if (cmp == 0) return c;
    // The children are sorted, so the first greater name proves the wanted one is absent. Looking
    // for "b" among A, c, p stops at c.
    if (cmp > 0) break;
  }
  return nullptr;
}

// Recurses into children but loops over siblings, so stack depth grows with the depth of the tree,
// not its width. It also follows `next` of the node passed in, which for a root is null.
void REG_FreeTree(dregNode* node) {
  while (node) {
    dregNode* next = node->next;
    REG_FreeTree(node->child);
    for (dregValue* v = node->value; v;) {
      dregValue* nv = v->next;
      free(v->text);
      free(v);
      v = nv;
    }
    free(node);
    node = next;
  }
}

dregValue* REG_FindValue(dregNode* node, const char* name) {
  for (dregValue* v = node->value; v; v = v->next)
    if (REG_CompareNoCase(v->name, name) == 0) return v;
  return nullptr;
}

// Appends without looking for a duplicate; callers that need unique names search first. The text
// stays null until it is set, which REG_SetText relies on when it frees the old one.
dregValue* REG_NewValue(dregNode* node, const char* name) {
  size_t n = strlen(name);
  // Record and name share one block, so a single free releases both. The name "top" needs the
  // offset of `name` plus 4 bytes, the last for the NUL.
  dregValue* value = static_cast<dregValue*>(dpgCalloc(1, offsetof(dregValue, name) + n + 1));
  memcpy(value->name, name, n + 1);
  value->owner = node;
  dregValue** link = &node->value;
  while (*link) link = &(*link)->next;
  *link = value;
  return value;
}

// Expands ${NAME} from the environment; false for a "${" left open.
bool REG_ExpandVariables(const char* text, std::string& out) {
  out.clear();
  for (const char* p = text; *p;) {
    if (p[0] == '$' && p[1] == '{') {
      const char* close = strchr(p + 2, '}');
      if (!close) return false;
      std::string name(p + 2, close);
      // An unset variable adds nothing, so "${X}/a.reg" becomes "/a.reg". The inserted value is
      // not scanned again, so a "${" inside it stays as it is.
      if (const char* value = getenv(name.c_str())) out += value;
      p = close + 1;
    } else {
      out += *p++;
    }
  }
  return true;
}

bool REG_ReadFile(dregNode* registry, const char* path, FILE* file, int depth);

// Works in place: the line is cut at "=" and "/" and its text is unescaped in the same buffer, so
// the caller must not use the content afterwards.
void REG_ProcessLine(dregNode* registry, char* line, int depth) {
  dpgMonitorPrint(dregMonitorIndex, 0x40, "Processing input line [%s]\n", line);
  if (line[0] == ';') {
    dpgMonitorPrint(dregMonitorIndex, 0x40, "Ignoring line\n");
    return;
  }
  if (line[0] == '#') {
    static const char kInclude[] = "#include=";
    if (strncmp(line, kInclude, sizeof kInclude - 1) != 0) {
      dpgMonitorPrint(dregMonitorIndex, 0x40, "Ignoring line as it has unknown registry directive \"%s\"\n",
                      line);
      return;
    }
    std::string name;
    if (!REG_ExpandVariables(line + sizeof kInclude - 1, name)) {
      dpgError(3022, 1, "Badly formatted registry #include file name, missing '}' in \"%s\"\n", line);
      return;
    }
    if (name.empty()) return;
    // The outermost file has depth 0, so a file read at depth 16 can include nothing more. A
    // refused include is reported like a file that cannot be opened, and reading goes on with the
    // next line.
    if (name.size() > kIncludeNameBytes || depth >= kIncludeDepth) {
      dpgError(3000, 1, "Failed to open registry file \"%s\".\n", name.c_str());
      return;
    }
    dpgMonitorPrint(dregMonitorIndex, 0x40, "Including file \"%s\"\n", name.c_str());
    FILE* included = fopen(name.c_str(), "rb");
    if (!included) {
      dpgError(3000, 1, "Failed to open registry file \"%s\".\n", name.c_str());
      return;
    }
    REG_ReadFile(registry, name.c_str(), included, depth + 1);
    return;
  }
  char* equals = strchr(line, '=');
  // With no "=" the whole line is a node path, and creating the nodes is its only effect.
  if (!equals) {
    dregNodeGetCreateChildFromName(registry, line, 1);
    return;
  }
  *equals = 0;
  char* text = equals + 1;
  // A backslash makes the next byte literal; a lone one at the end stays.
  char* out = text;
  // `out` never gets ahead of `p`, since each step reads at least as many bytes as it writes. For
  // "a\=b" it writes "a=b", one byte shorter.
  for (char* p = text; *p; ++p) {
    if (*p == '\\' && p[1]) ++p;
    *out++ = *p;
  }
  *out = 0;
  dregNode* node = registry;
  char* name = line;
  // The "=" has already become a NUL, so slashes in the text cannot be found here. In
  // "a/b/name=x/y" the last slash found is the one before "name".
  if (char* slash = strrchr(line, '/')) {
    *slash = 0;
    node = dregNodeGetCreateChildFromName(registry, line, 1);
    name = slash + 1;
    // A line such as "/name=x" leaves an empty path, which the lookup refuses with error 3014, and
    // the value is dropped.
    if (!node) return;
  }
  dregNodeAddValue(node, name, text);
}

// Reads `file` (closed here) into the registry line by line.
bool REG_ReadFile(dregNode* registry, const char* path, FILE* file, int depth) {
  // The extra byte leaves room for the NUL when a line fills all 4,096 bytes. Each nested include
  // has its own buffer on the stack.
  char line[kLineBytes + 1];
  size_t length = 0;
  int number = 0;
  bool end = false;
  while (!end) {
    int c = getc(file);
    if (c == '\r') continue;
    bool lineEnd = c == '\n' || c == 0 || c == 26 || c == EOF;
    // End of file also counts as a line end, so a last line without a newline is still processed
    // before the loop stops.
    end = c == 26 || c == EOF;
    if (!lineEnd) {
      // Bytes past the limit are read and dropped, so the rest of a long line is not taken for a
      // new one.
      if (length < kLineBytes) line[length++] = static_cast<char>(c);
      continue;
    }
    line[length] = 0;
    ++number;
    dpgMonitorPrint(dregMonitorIndex, 0x20, "%04d: %s\n", number, line);
    // Empty lines are counted in `number` but not processed.
    if (length > 0) REG_ProcessLine(registry, line, depth);
    length = 0;
  }
  fclose(file);
  dpgMonitorPrint(dregMonitorIndex, 0x20, "dregOpen finished [%s]\n", path);
  return true;
}

// Copies the node and everything below it, but not its siblings. With a null parent the copy
// becomes the root of a new tree.
dregNode* REG_CopyNode(const dregNode* from, dregNode* parent) {
  dregNode* copy = idregNodeCreate(from->name);
  if (parent) REG_Insert(parent, copy);
  else copy->root = copy;
  dpgMonitorPrint(dregMonitorIndex, 0x08, "Clone registry tree [%s]\n", from->name);
  for (const dregValue* v = from->value; v; v = v->next) {
    dregValue* nv = REG_NewValue(copy, v->name);
    nv->text = v->text ? dpgStrdup(v->text) : nullptr;
    nv->added = v->added;
  }
  // The source children come in sorted order and equal names are inserted after one another, so
  // the copy keeps the same order.
  for (const dregNode* c = from->child; c; c = c->next) REG_CopyNode(c, copy);
  dpgMonitorPrint(dregMonitorIndex, 0x08, "Done clone\n");
  return copy;
}

// Puts a backslash before each "/", "=" and "\", so the text "a/b" is written as "a\/b". A null
// text adds nothing.
void REG_Escape(std::string& out, const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '/' || *p == '=' || *p == '\\') out += '\\';
    out += *p;
  }
}

void REG_CollectAdded(const dregNode* node, std::string& out) {
  std::string prefix;
  // The root has no path, so its values are written as plain "name=text". For other nodes the
  // prefix runs from the tree's root, even when collection started at a lower node.
  if (node->parent) {
    prefix.resize(dregNodePathLength(node));
    // The string is sized to the path without its NUL; the NUL written by dregNodeGetPath falls on
    // the string's own terminator.
    dregNodeGetPath(node, prefix.data());
    prefix += '/';
  }
  for (const dregValue* v = node->value; v; v = v->next) {
    if (!v->added) continue;
    out += prefix;
    REG_Escape(out, v->name);
    out += '=';
    REG_Escape(out, v->text);
    out += '\n';
  }
  for (const dregNode* c = node->child; c; c = c->next) REG_CollectAdded(c, out);
}

bool REG_WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data. If it accepts 4 of 10 bytes, the next round offers the
    // remaining 6.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The node belongs to no tree yet: parent, root and sibling links are for the caller to set.
dregNode* idregNodeCreate(const char* name) {
  if (!name) {
    dpgError(3018, 1, "idregNodeCreate: The node name is invalid.\n");
    return nullptr;
  }
  size_t n = strlen(name);
  dregNode* node = static_cast<dregNode*>(dpgCalloc(1, offsetof(dregNode, name) + n + 1));
  memcpy(node->name, name, n + 1);
  return node;
}

dregNode* dregOpen(dregNode* registry, const char* path) {
  dregInit();
  dpgMonitorPrint(dregMonitorIndex, 0x20, "dregOpen [%s]\n", path ? path : "NULL");
  if (!path) {
    if (registry) return registry;
    dregNode* root = idregNodeCreate("");
    root->root = root;
    return root;
  }
  // The file is opened before a new root is made, so a missing file leaves nothing to free and an
  // existing registry unchanged.
  FILE* file = fopen(path, "rb");
  if (!file) {
    dpgError(3000, 1, "Failed to open registry file \"%s\".\n", path);
    return nullptr;
  }
  if (registry && !REG_IsRoot(registry)) {
    fclose(file);
    dpgError(3001, 1, "The registry is invalid.\n");
    return nullptr;
  }
  if (!registry) {
    registry = idregNodeCreate("");
    registry->root = registry;
  }
  REG_ReadFile(registry, path, file, 0);
  return registry;
}

int dregClose(dregNode* registry) {
  if (!REG_IsRoot(registry)) return dpgError(3002, 1, "The registry is invalid.\n");
  REG_FreeTree(registry);
  dpgMonitorPrint(dregMonitorIndex, 0x20, "dregClose - finished\n");
  return 0;
}

dregNode* dregCopy(dregNode* registry) {
  if (!REG_IsRoot(registry)) {
    dpgError(3003, 1, "The registry is invalid.\n");
    return nullptr;
  }
  return REG_CopyNode(registry, nullptr);
}

// Walks one component per round, descending to the child found or created. Nodes created on the
// way stay in the tree.
dregNode* dregNodeGetCreateChildFromName(dregNode* node, const char* path, int create) {
  if (!node) {
    dpgError(3013, 1, "The registry is invalid.\n");
    return nullptr;
  }
  if (!path) return node;
  if (!*path) {
    dpgError(3014, 1, "dregNodeGetCreateChildFromName: The node name [%s] is invalid.\n", path);
    return nullptr;
  }
  std::string component;
  const char* p = path;
  for (;;) {
    component.clear();
    int level = 0;
    bool stop = false;
    for (; *p; ++p) {
      // Brackets nest and remain part of the name: "a/[x/y]/b" gives "a", "[x/y]" and "b". A "]"
      // with no open bracket is an ordinary character.
      if (*p == '[') ++level;
      else if (*p == ']' && level > 0) --level;
      else if (level == 0 && *p == '/') break;
      else if (level == 0 && *p == '=') {
        stop = true;
        break;
      }
      component += *p;
    }
    // "a//b" has an empty middle component and "a/" an empty last one. Each draws a warning and is
    // then looked up or created as a node with an empty name.
    if (component.empty()) dpgWarning(1, "Zero length tag component in [%s]\n", path);
    dregNode* child = REG_FindChild(node, component.c_str());
    if (!child) {
      if (!create) return nullptr;
      child = idregNodeCreate(component.c_str());
      REG_Insert(node, child);
    }
    node = child;
    if (stop || *p == 0) return node;
    ++p;  // past the "/"
  }
}

dregValue* dregNodeGetValue(dregNode* node, const char* name, const char** text) {
  if (!node || !name) {
    dpgError(3016, 1, "Bad parameters passed to dregNodeGetValue.\n");
    return nullptr;
  }
  dregValue* value = REG_FindValue(node, name);
  if (value) {
    dpgMonitorPrint(dregMonitorIndex, 0x100, "dregNodeGetValue (%s) %s\n", name, "Found");
    // The caller receives the stored text, not a copy, so the pointer is good only until the value
    // is set again or the tree is closed. When the value is absent `*text` is left alone.
    if (text) *text = value->text;
  }
  return value;
}

dregValue* dregNodeSetValue(dregNode* node, const char* name, const char* text) {
  if (!node || !name) {
    dpgError(3017, 1, "Bad parameters passed to dregNodeSetValue.\n");
    return nullptr;
  }
  dregValue* value = REG_FindValue(node, name);
  if (value) REG_SetText(value, text);
  return value;
}

dregValue* dregNodeAddValue(dregNode* node, const char* name, const char* text) {
  if (!node) {
    dpgError(3019, 1, "The registry is invalid.\n");
    return nullptr;
  }
  if (!name) {
    dpgError(3020, 1, "The value name is invalid.\n");
    return nullptr;
  }
  dregValue* value = REG_FindValue(node, name);
  if (!value) value = REG_NewValue(node, name);
  // Only the text changes on an existing value; its spelling, place in the list and added mark
  // remain.
  REG_SetText(value, text);
  return value;
}

size_t dregNodePathLength(const dregNode* node) {
  size_t length = 0;
  // A slash is counted only for nodes below the first level. "a/[x/y]/b" gives 1 + 6 + 2 = 9.
  for (const dregNode* n = node; n && n->parent; n = n->parent) length += strlen(n->name) + (n->parent->parent ? 1 : 0);
  return length;
}

void dregNodeGetPath(const dregNode* node, char* buffer) {
  // The path is filled from its end backwards, since only parent links lead up the tree. The
  // buffer needs one byte more than the length, for the NUL.
  size_t end = dregNodePathLength(node);
  buffer[end] = 0;
  for (const dregNode* n = node; n && n->parent; n = n->parent) {
    size_t len = strlen(n->name);
    end -= len;
    memcpy(buffer + end, n->name, len);
    if (n->parent->parent) buffer[--end] = '/';
  }
}

int dregAppendAdded(dregNode* node, const char* path) {
  if (!node) return dpgError(3007, 1, "The registry is invalid.\n");
  dpgMonitorPrint(dregMonitorIndex, 0x04, "Appending added registry values of [%s] to file [%s]\n", node->name,
                  path ? path : "stdout");
  std::string lines;
  REG_CollectAdded(node, lines);
  if (!path) {
    bool ok = fwrite(lines.data(), 1, lines.size(), stdout) == lines.size() && fflush(stdout) == 0;
    if (!ok) return dpgError(3008, 1, "Failed to open file \"%s\" for appending.\n", "stdout");
    dpgMonitorPrint(dregMonitorIndex, 0x04, "Done appending\n");
    return 0;
  }
  // The old content and the new lines go to a temporary file beside the
  // target, which replaces it only once everything is written: a full disk
  // or a crash leaves the settings as they were, never half a line.
  std::string old;
  // A file that cannot be opened for reading counts as having no old content, so the first append
  // can create it.
  if (FILE* in = fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) old.append(buf, n);
    bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) return dpgError(3008, 1, "Failed to open file \"%s\" for appending.\n", path);
  }
  // The same folder means the same file system, which rename needs in order to replace the target
  // in one step.
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return dpgError(3008, 1, "Failed to open file \"%s\" for appending.\n", path);
  struct stat info;
  // mkstemp creates a file only its owner can use, so the mode of an existing target is carried
  // over before the rename.
  if (stat(path, &info) == 0) fchmod(fd, info.st_mode & 07777);
  // fsync comes before the rename, so the target's name does not move to content that has not yet
  // reached the disk.
  bool ok = REG_WriteAll(fd, old) && REG_WriteAll(fd, lines) && fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own failure counts too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path) != 0) {
    unlink(temp.c_str());
    return dpgError(3008, 1, "Failed to open file \"%s\" for appending.\n", path);
  }
  dpgMonitorPrint(dregMonitorIndex, 0x04, "Done appending\n");
  return 0;
}

char* dregUserFilePath(const char* name) {
  std::string folder;
  // A variable set to an empty text is treated as unset. The caller frees the returned path.
  if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config) folder = config;
  else if (const char* home = getenv("HOME"); home && *home) folder = std::string(home) + "/.config";
  else return nullptr;
  folder += "/qorview/";
  folder += name;
  return dpgStrdup(folder.c_str());
}
