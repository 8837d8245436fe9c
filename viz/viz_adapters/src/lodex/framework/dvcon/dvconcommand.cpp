// dvconcommand.cpp: the command reader and the file tree.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgfilename.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

// Feeds a converter with files to convert, from a tree in memory and from commands sent by a
// parent process. dvconChildMultiFileCommandGet steps a cursor through the tree; when no node
// follows, it has dvconChildCommandRead read lines until one yields a conversion, which
// dvconAddFile hangs below the root for the next step to find. The mode in dvconAdapter chooses
// between the worker's "$...$" lines and the one-letter lines of convert mode. Settings lines
// change the shared adapter and message state on the way. Nodes own copies of their texts, and the
// cursor must not point into a part of the tree that is being freed.
dvconCommandState dvconCommands = {0, 0};

namespace {

// Static and not a file: it has no texts to compare with, and the clean-up frees what hangs below
// it but not the node itself.
dvconFileNode cmdRoot = {};
// The node handed out last. Standing on the root, it makes the next step deliver the root's first
// child.
dvconFileNode* cmdCurrent = &cmdRoot;

dvconState& A = dvconAdapter;

// Null stays null, which later means "use the default"; an empty text is a value of its own.
char* CMD_Dup(const char* text) { return text ? dpgStrdup(text) : nullptr; }

char* CMD_DupDecoded(const std::string& text) {
  // Decoding in place fits because dvconDecodeText does not write past the length of the encoded
  // text.
  char* copy = dpgStrdup(text.c_str());
  dvconDecodeText(copy);
  return copy;
}

const char* CMD_Show(const char* text) { return text ? text : "<NULL>"; }

// Two nulls are the same, but null and "" differ.
bool CMD_Same(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

// Takes ownership of `value`, which must be heap memory or null.
void CMD_Replace(char** field, char* value) {
  free(*field);
  *field = value;
}

// Accepts capitals alone, so "@00e9" is no escape and stays as it is.
int CMD_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sixteen letters H to W stand for 0 to 15. They share none with the hexadecimal digits, so
// the two escape forms cannot be confused.
bool CMD_Letter(char c) { return c >= 'H' && c <= 'W'; }

// "$MSG$ LOGID:" tells a server which log belongs to the job (protocol 800
// and later).
void CMD_SendLogId() {
  if (A.protocolVersion < 800) return;
  std::string line = "$MSG$ LOGID: ";
  line += dpgMessages.logName ? dpgFileNameStripDirectory(dpgMessages.logName) : "<NO LOG>";
  line += "\n";
  dvconChildWrite(line.data(), static_cast<int>(line.size()));
}

// The run command of a worker: the text after "$RUN$".
void CMD_RunCommand(const char* text, dvconConversion* out) {
  std::vector<std::string> words;
  for (const char* p = text; *p && words.size() < 6;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    if (p > start) words.emplace_back(start, static_cast<size_t>(p - start));
  }
  // A short command is padded with empty words, so the fixed positions below can be read.
  words.resize(6);
  std::string name = words[0], type = words[1];
  const std::string &representation = words[2], &folder = words[4], &outputPath = words[5];
  // No version was announced, so 700 is assumed. That is below 800, and CMD_SendLogId then sends
  // nothing.
  if (A.protocolVersion == 0) A.protocolVersion = 700;
  CMD_SendLogId();

  // "master_rep" leaves the form null, just as an absent word does.
  if (!representation.empty() && representation != "master_rep") out->form = CMD_DupDecoded(representation);
  for (char& c : type) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  bool ignore = false;
  if (type == "ignore" || type == "ignoreviewsingle") {
    ignore = true;
    size_t dot = name.rfind('.');
    // The type word says nothing about the file here, so the name is used without its last
    // extension and gets no new one: "wheel.prt.4" becomes "wheel.prt".
    if (dot != std::string::npos) name.erase(dot);
    if (type == "ignoreviewsingle") {
      A.conversionType = 3;
      A.depthCurrent = 1;
    }
  } else if (type == "viewsingle") {
    type = "asm";
    A.conversionType = 3;
    // Commands enter the tree at depth 1, so this limit admits the file itself and refuses files
    // added at depth 2 or more.
    A.depthCurrent = 1;
  } else if (type == "singlelevel") {
    type = "asm";
    A.conversionType = 1;
    A.depthCurrent = 1;
  } else if (type == "view") {
    type = "asm";
  } else if (type == "drwall") {
    type = "drw";
  }
  // Done after the aliases are replaced, so "view" and "singlelevel" count as an assembly, 2.
  // Types not listed, the "ignore" ones among them, give 0.
  A.fileType = type == "asm" ? 2 : type == "prt" ? 3 : type == "drw" ? 1 : 0;
  dpgMonitorPrint(dvconMonitorIndex, 0x2, "Conversion Type 0x%x, Object type [%s], File type[%d]\n",
                  A.conversionType, type.c_str(), A.fileType);

  std::string directory;
  // With this prefix the word names a workspace, not a directory, and the source is then built
  // without a directory part.
  if (folder.compare(0, 7, "wsname:") == 0) out->workspace = CMD_DupDecoded(folder.substr(7));
  else directory = folder;
  // generic<instance> or <generic><instance>: the instance of a family.
  size_t open = name.find('<', 1);
  // The search for '<' starts at index 1, so the bracket that opens "<generic>" is not taken for
  // the instance. "bolt<m8>" and "<bolt><m8>" both give the part "bolt" and the name "m8".
  if (!name.empty() && name.back() == '>' && open != std::string::npos) {
    std::string generic = name.substr(0, open);
    if (generic.size() >= 2 && generic.front() == '<' && generic.back() == '>') generic = generic.substr(1, generic.size() - 2);
    out->part = CMD_DupDecoded(generic);
    name = name.substr(open + 1, name.size() - open - 2);
  }
  std::string suffix = "." + type;
  // Added when not there yet: "m8" with type "prt" becomes "m8.prt", while "bolt.prt" stays.
  // Without a type nothing is added.
  if (!ignore && !type.empty() &&
      (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
    name += suffix;
  out->source = CMD_DupDecoded(directory.empty() ? name : directory + "/" + name);
  // The adapter's path is copied, not borrowed, because dvconConversionFree later frees each text
  // of the conversion.
  out->outputPath = outputPath.empty() ? CMD_Dup(A.outputPath) : CMD_DupDecoded(outputPath);
  out->recipe = CMD_Dup(A.recipeName);
  dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read $RUN$\n");
}

// The line without its line end.
void CMD_Chomp(char* line) {
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

// A worker line: 1 a conversion, 0 the end, -1 read on.
int CMD_WorkerLine(char* line, dvconConversion* out) {
  if (strncmp(line, "$JOB$", 5) == 0) {
    // A job line without an announced version implies 1000, which is high enough for the log id to
    // be sent.
    if (A.protocolVersion == 0) A.protocolVersion = 1000;
    CMD_SendLogId();
    CMD_Chomp(line);
    const char* name = line + 5;
    while (*name == ' ') ++name;
    return dvconJobRead(name, out);
  }
  if (strncmp(line, "$RUN$", 5) == 0) {
    CMD_RunCommand(line + 5, out);
    return 1;
  }
  if (strncmp(line, "$SERVER$", 8) == 0) {
    // The 31 in the format below leaves room for the terminator.
    char kind[32] = "";
    int version = 0;
    if (sscanf(line + 8, "%31s %d", kind, &version) >= 1) {
      if (strcmp(kind, "helper") == 0) A.serverKind = 1;
      else if (strcmp(kind, "vlt") == 0) A.serverKind = 2;
      // When the number is absent this stores 0, and a "$RUN$" later on the line then falls back
      // to 700.
      A.protocolVersion = version;
    }
    // The run command may follow on the same line. It is handled after the version is stored,
    // because the version decides whether the log id is sent.
    if (const char* run = strstr(line, "$RUN$")) {
      CMD_RunCommand(run + 5, out);
      return 1;
    }
    return -1;
  }
  if (strncmp(line, "$EXIT$", 6) == 0) {
    dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read $EXIT$\n");
    return 0;
  }
  // Unknown worker lines are skipped silently; convert mode reports them as error 13003.
  return -1;
}

// A convert-mode line: 1 a conversion, 0 the end, -1 read on.
int CMD_ConvertLine(const char* line, dvconConversion* out) {
  switch (line[0]) {
    case 'C': {
      // A conversion is a block between two lines starting with C, with one field per line, chosen
      // by its first letter. "C", "Fwheel.prt", "O/tmp", "C" gives the source "wheel.prt" and the
      // output path "/tmp".
      dvconConversionFree(out);
      char field[4096];
      for (;;) {
        if (dvconChildReadLine(field, sizeof field) < 0) {
          dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read error - exit\n");
          // The link ended inside the block: the fields read so far are dropped and the caller
          // sees an end, not half a conversion.
          dvconConversionFree(out);
          return 0;
        }
        if (field[0] == 'C') break;
        CMD_Chomp(field);
        char** target = nullptr;
        switch (field[0]) {
          case 'F': target = &out->source; break;
          case 'M': target = &out->form; break;
          case 'N': target = &out->outputName; break;
          case 'O': target = &out->outputPath; break;
          case 'P': target = &out->part; break;
          case 'R': target = &out->recipe; break;
          case 'W': target = &out->workspace; break;
          default: break;
        }
        // The text after the letter is taken as it stands, without the decoding that "$RUN$"
        // applies. A repeated field replaces the earlier one, and unknown letters are skipped.
        if (target) CMD_Replace(target, dpgStrdup(field + 1));
      }
      dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read Convert\n");
      return 1;
    }
    case 'T': {
      int version = 0, shortTime = 0, longTime = 0;
      sscanf(line + 1, "%d %d %d", &version, &shortTime, &longTime);
      // The two times count as a pair: if either is absent or below 1, both become 0. "T900 60 0"
      // gives 0 and 0.
      if (shortTime < 1 || longTime < 1) shortTime = longTime = 0;
      A.protocolVersion = version;
      A.timeoutShort = A.timeoutCurrent = shortTime;
      A.timeoutLong = longTime;
      dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read Timeout values\n");
      return -1;
    }
    case 'V': {
      if (line[1] == 'M' || line[1] == 'D') {
        char module[64] = "";
        unsigned mask = 0;
        int got = sscanf(line + 2, "%63s %x", module, &mask);
        if (got >= 1) {
          int index = dpgMonitorRegister(module);
          // VM needs the module and a hexadecimal mask to change anything but the registration; VD
          // registers the module and leaves its mask alone.
          if (line[1] == 'M' && got == 2) dpgMonitors[index].mask = mask;
        }
      } else {
        int errorLevel = 0, warningLevel = 0;
        unsigned flags = 0;
        // All three numbers must be there or none is applied. The last is hexadecimal: "V1 2 10"
        // sets error level 1, warning level 2 and verbosity 16.
        if (sscanf(line + 1, "%d %d %x", &errorLevel, &warningLevel, &flags) == 3) {
          dpgMessages.errorLevel = errorLevel;
          dpgMessages.warningLevel = warningLevel;
          dpgMessages.verbose = static_cast<int>(flags);
        }
      }
      dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read Verbose\n");
      return -1;
    }
    case 'X':
      dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read eXit\n");
      return 0;
    default:
      dpgError(13003, 1, "Unknown command %c given\n", line[0]);
      return -1;
  }
}

// Loops along the siblings and recurses into the children, so the stack grows with the depth of
// the tree and not its width. Pointers to the freed nodes, the cursor among them, are left for the
// caller to reset.
void CMD_FreeNodes(dvconFileNode* node) {
  while (node) {
    // Read before the node is freed.
    dvconFileNode* next = node->next;
    CMD_FreeNodes(node->child);
    dvconConversionFree(&node->texts);
    free(node);
    node = next;
  }
}

}  // namespace

// Leaves each field null, so a second call does no harm. It must not be used on a conversion with
// borrowed texts, such as one the file walk delivered.
void dvconConversionFree(dvconConversion* c) {
  for (char** field : {&c->recipe, &c->source, &c->workspace, &c->part, &c->form, &c->outputName, &c->outputPath})
    CMD_Replace(field, nullptr);
}

drcpRecipe* dvconRecipeOpen() { return drcpRecipeOpen(dpgMessages.programName, A.recipeName); }

// Rewrites the text in place. "@@" gives '@', "@_" a space, '@' with four hexadecimal digits a
// 16-bit code, and '@' with two letters from H to W an 8-bit code. "@00E9" and "@VQ" both give
// 0xE9, the latter as 14 * 16 + 9.
void dvconDecodeText(char* text) {
  if (!text || !strchr(text, '@')) return;
  std::string out;
  for (const char* p = text; *p;) {
    if (*p != '@') {
      out += *p++;
      continue;
    }
    if (p[1] == '@' || p[1] == '_') {
      out += p[1] == '@' ? '@' : ' ';
      p += 2;
      continue;
    }
    int code = -1, length = 0;
    // The tests run left to right and stop at the terminator, which is no digit, so a text ending
    // in "@00" is not read beyond its end.
    if (CMD_HexDigit(p[1]) >= 0 && CMD_HexDigit(p[2]) >= 0 && CMD_HexDigit(p[3]) >= 0 && CMD_HexDigit(p[4]) >= 0) {
      code = (CMD_HexDigit(p[1]) << 12) | (CMD_HexDigit(p[2]) << 8) | (CMD_HexDigit(p[3]) << 4) | CMD_HexDigit(p[4]);
      length = 5;
    } else if (CMD_Letter(p[1]) && CMD_Letter(p[2])) {
      code = (p[1] - 'H') * 16 + (p[2] - 'H');
      length = 3;
    }
    char bytes[16];
    int n = code < 0 ? -1 : dpgCharSetEncodeChar(dpgLanguages.systemCharSet, static_cast<uint16_t>(code), bytes);
    if (n < 0) {
      if (length == 5)
        dpgError(13033, 1, "Cannot decode '@%c%c%c%c' to System character set\n", p[1], p[2], p[3], p[4]);
      else if (length == 3)
        dpgError(13033, 1, "Cannot decode '@%c%c' to System character set\n", p[1], p[2]);
      // An escape that cannot be decoded stays readable: the '@' is copied and the scan goes on
      // with the next character. A lone '@' takes this way too, without an error.
      out += *p++;
      continue;
    }
    out.append(bytes, static_cast<size_t>(n));
    p += length;
  }
  // Every encoding is at least as long as what it decodes to in the sets a
  // system uses; should a set need more, the text is cut, never overrun.
  size_t room = strlen(text);
  memcpy(text, out.data(), out.size() < room ? out.size() : room);
  text[out.size() < room ? out.size() : room] = 0;
}

// The conversion is overwritten without being freed, so it must not own texts on entry. On 1 the
// caller owns the new ones. The conversion limit, a lost link and an exit command all return 0.
int dvconChildCommandRead(dvconConversion* out) {
  *out = {};
  // Checked before reading: with a limit of 5, the sixth call ends the run. A limit of 0 means
  // none.
  if (dvconCommands.exitCommandCount > 0 && dvconCommands.conversions >= dvconCommands.exitCommandCount) {
    dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read exit command count\n");
    if (dpgMessages.abortAction == 2 && dpgMessages.pendingAction == 0) {
      dpgPrintStamped("Restarting after %d conversions\n", dvconCommands.conversions);
      dvconServerRestart();
    } else {
      dpgPrintStamped("Exiting after %d conversions\n", dvconCommands.conversions);
    }
    return 0;
  }
  bool worker = A.mode == 3;
  // Sent once per call, before the first read, and not again for lines that are merely settings.
  // 15 is the length of the text with its line end.
  if (worker && A.serverKind == 1) dvconChildWrite("$HELPER$ READY\n", 15);
  char line[4096];
  for (;;) {
    if (dvconChildReadLine(line, sizeof line) < 0) {
      dpgMonitorPrint(dvconMonitorIndex, 0x2, "dvconChildCommandRead read error return exit\n");
      return 0;
    }
    int r = worker ? CMD_WorkerLine(line, out) : CMD_ConvertLine(line, out);
    // The line changed a setting or was skipped, and neither counts towards the conversion limit.
    if (r < 0) continue;
    if (r == 1) ++dvconCommands.conversions;
    return r;
  }
}

// A null parent means the root. The texts remain the caller's, since a new node gets copies. A
// file equal to its parent or to one already among the children adds no node, though the existing
// child may change its depth or place.
void dvconAddFile(dvconFileNode* parent, const dvconConversion* texts, int depth, bool merge, dvconFileNode* after) {
  if (!parent) parent = &cmdRoot;
  // A negative limit admits every depth; with a limit of 1, depth 1 is added and depth 2 is not.
  if (A.depthCurrent >= 0 && A.depthCurrent < depth) {
    dpgMonitorPrint(dvconMonitorIndex, 0x10, "Not adding file [%s] - depth=%d\n", CMD_Show(texts->source), depth);
    return;
  }
  dvconConversion t = *texts;  // borrowed; the defaults below are borrowed too
  if (!t.recipe) t.recipe = A.recipeName;
  // The pointer itself is borrowed, not a copy: the end of the method compares it to see whether
  // the default was used.
  if (!t.outputName) t.outputName = A.outputBase;
  if (!t.outputPath) t.outputPath = after && after->texts.outputPath ? after->texts.outputPath : A.outputPath;
  dpgMonitorPrint(dvconMonitorIndex, 0x10, "Adding file [%s] [%s] [%s] [%s] [%s] [%s] [%s] %d %d\n", CMD_Show(t.source),
                  CMD_Show(t.recipe), CMD_Show(t.workspace), CMD_Show(t.part), CMD_Show(t.form), CMD_Show(t.outputName),
                  CMD_Show(t.outputPath), depth, merge ? 1 : 0);

  const dvconConversion& p = parent->texts;
  // Four fields are enough to recognise a file that refers to itself; recipe and output may
  // differ. The root is no file and is left out.
  if (parent != &cmdRoot) {
    bool same[4] = {CMD_Same(t.source, p.source), CMD_Same(t.workspace, p.workspace), CMD_Same(t.part, p.part),
                    CMD_Same(t.form, p.form)};
    dpgMonitorPrint(dvconMonitorIndex, 0x20, "Comparing with file [%s] %d %d %d %d\n", CMD_Show(p.source), same[0],
                    same[1], same[2], same[3]);
    if (same[0] && same[1] && same[2] && same[3]) {
      dpgMonitorPrint(dvconMonitorIndex, 0x10, "Already added\n");
      return;
    }
  }
  bool afterSeen = false, afterAmongChildren = false;
  // Points at the pointer that leads to `c`, so a node can be taken out of the list without
  // searching for its predecessor.
  dvconFileNode** link = &parent->child;
  for (dvconFileNode* c = parent->child; c; link = &c->next, c = c->next) {
    const dvconConversion& s = c->texts;
    bool same[8] = {CMD_Same(t.recipe, s.recipe),         CMD_Same(t.source, s.source),
                    CMD_Same(t.workspace, s.workspace),   CMD_Same(t.part, s.part),
                    CMD_Same(t.form, s.form),             CMD_Same(t.outputName, s.outputName),
                    CMD_Same(t.outputPath, s.outputPath), merge == c->merge};
    dpgMonitorPrint(dvconMonitorIndex, 0x20, "Comparing with file [%s] %d %d %d %d %d %d %d %d\n", CMD_Show(s.source),
                    same[0], same[1], same[2], same[3], same[4], same[5], same[6], same[7]);
    bool equal = true;
    for (bool b : same) equal = equal && b;
    if (equal) {
      // The node keeps the smaller depth, its place nearest to the top.
      if (depth < c->depth) c->depth = depth;
      // Wanted earlier than it stands: it moves up behind `after`.
      if (afterSeen && c != after) {
        *link = c->next;
        // The node has just been unlinked, so `after->next` is already the list without it. In a,
        // b, c with `after` at a, adding c again gives a, c, b.
        c->next = after->next;
        after->next = c;
      }
      dpgMonitorPrint(dvconMonitorIndex, 0x10, "Already added\n");
      return;
    }
    // Set after the comparison, so only nodes standing behind `after` can move. If `after` is null
    // or not among these children, the new node goes to the end.
    if (c == after) afterSeen = afterAmongChildren = true;
  }
  auto* node = static_cast<dvconFileNode*>(calloc(1, sizeof(dvconFileNode)));
  node->parent = parent;
  node->depth = depth;
  node->merge = merge;
  // Copied before the adapter's output name is freed below, as `t` may still point to it.
  node->texts = {CMD_Dup(t.recipe), CMD_Dup(t.source),     CMD_Dup(t.workspace), CMD_Dup(t.part),
                 CMD_Dup(t.form),   CMD_Dup(t.outputName), CMD_Dup(t.outputPath)};
  if (afterAmongChildren) {
    node->next = after->next;
    after->next = node;
  } else {
    dvconFileNode** end = &parent->child;
    while (*end) end = &(*end)->next;
    *end = node;
  }
  // One output name for the first file only: the files it references get
  // names of their own.
  if (A.outputBase && t.outputName == A.outputBase) {
    free(A.outputBase);
    A.outputBase = nullptr;
  }
}

// Goes to the first child, else to the next sibling, and does not climb back to a parent;
// dvconSetCurrentFile is the way to move the cursor there. The texts delivered belong to the node:
// the caller must not free them, and they last as long as the node does.
int dvconChildMultiFileCommandGet(dvconConversion* out) {
  for (;;) {
    if (dpgMessages.pendingAction != 0) return 0;
    dvconFileNode* next = cmdCurrent->child ? cmdCurrent->child : cmdCurrent->next;
    if (next) {
      cmdCurrent = next;
      *out = next->texts;
      return 1;
    }
    // In publish mode, or without a link, the tree is all there is.
    if (A.mode == 1 || A.link == 0) return 0;
    dvconConversion command;
    if (dvconChildCommandRead(&command) == 0) return 0;
    dvconAddFile(nullptr, &command, 1, false, nullptr);
    // dvconAddFile made its own copies, or added nothing, so the command's texts are freed either
    // way.
    dvconConversionFree(&command);
    // A command that adds nothing (beyond the depth limit, or a copy of a
    // file still in the tree) leaves the walk where it stood: read on.
  }
}

dvconFileNode* dvconFileTreeRoot() { return &cmdRoot; }
dvconFileNode* dvconCurrentFile() { return cmdCurrent; }
int dvconGetFileDepth() { return cmdCurrent->depth; }
void dvconSetFileDepth(int depth) { cmdCurrent->depth = depth; }

// Null goes back to the root, so the walk starts again at its first child.
void dvconSetCurrentFile(dvconFileNode* node) { cmdCurrent = node ? node : &cmdRoot; }

// The node itself stays. The cursor is not changed, so it must not stand on anything below the
// node.
void dvconFileFreeChildren(dvconFileNode* node) {
  CMD_FreeNodes(node->child);
  node->child = nullptr;
}

void dvconFileTreeClear() {
  CMD_FreeNodes(cmdRoot.child);
  cmdRoot.child = nullptr;
  // The cursor may have stood on a node just freed, so it returns to the root.
  cmdCurrent = &cmdRoot;
}
