// dpgoption.cpp: option tables, word sources and response files.
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"

#include <glob.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"

namespace {

// A response file that names itself (directly or through others) would
// otherwise open sources until memory ran out.
constexpr int kMaxSources = 32;

// One source of words: argv, the environment's words or a response file.
struct OPT_Source {
  char** words;     // word 0 is the program (or empty); owned unless argv
  int count;
  int index;        // the next word to read
  bool owned;       // words belong to the source (all but argv)
  bool environment; // unknown options and plain words are skipped here
  bool filesOnly;   // after "--": every further word is a file
};

struct OPT_State {
  char** argv;          // the vector being parsed, null when idle
  bool finished;        // every word was read; calls return 0 until reset
  OPT_Source sources[kMaxSources];
  int depth;            // sources on the stack
  const char* pending;  // rest of a type-1 option word still to be matched
  bool pendingEnv;      // the pending text came from the environment's words
};
OPT_State opt;

char emptyWord[1] = {0};

void OPT_FreeSources() {
  for (int i = 0; i < opt.depth; ++i)
    if (opt.sources[i].owned) dpgOptionFreeWords(opt.sources[i].words);
  opt.depth = 0;
  opt.pending = nullptr;
}

bool OPT_Push(char** words, int count, bool owned, bool environment) {
  if (opt.depth == kMaxSources) {
    if (owned) dpgOptionFreeWords(words);
    return false;
  }
  opt.sources[opt.depth++] = {words, count, 1, owned, environment, false};
  return true;
}

// Pops exhausted sources; the enclosing one resumes after the word that
// opened the popped one (its index already points there).
OPT_Source* OPT_Top() {
  while (opt.depth > 0) {
    OPT_Source& top = opt.sources[opt.depth - 1];
    if (top.index < top.count) return &top;
    if (top.owned) dpgOptionFreeWords(top.words);
    --opt.depth;
  }
  return nullptr;
}

char** OPT_CopyWords(char** words, int count) {
  char** copy = static_cast<char**>(dpgMalloc(sizeof(char*) * (static_cast<size_t>(count) + 1)));
  for (int i = 0; i < count; ++i) copy[i] = dpgStrdup(words[i]);
  copy[count] = nullptr;
  return copy;
}

void OPT_AddFile(char*** files, int* count, const char* name) {
  *files = static_cast<char**>(dpgRealloc(*files, sizeof(char*) * (static_cast<size_t>(*count) + 2)));
  (*files)[(*count)++] = dpgStrdup(name);
  (*files)[*count] = nullptr;
  dpgMonitorPrint(dpgMonitorIndex, 0x2, "Got file [%s]\n", name);
}

// Matches `text` (an option word without its '-') against the table and
// takes the option's arguments from the joined text and the next word of
// `source`. Returns the row's result, or -1 after an error.
int OPT_Match(const char* text, OPT_Source* source, bool environment, const dpgOptionRow* table,
              char** argument, char** second) {
  const dpgOptionRow* row = table;
  for (; row->type != 0; ++row) {
    size_t n = strnlen(row->name, sizeof row->name);
    if (n > 0 && strncmp(text, row->name, n) == 0) break;
  }
  if (row->type == 0) {
    if (environment) return -2;  // skipped silently
    return dpgError(1008, 1, "unrecognised parameter -%s\n", text);
  }
  char name[sizeof row->name + 1];
  snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof row->name), row->name);
  char* joined = const_cast<char*>(text + strlen(name));
  bool hasJoined = *joined != 0;
  bool hasNext = source && source->index < source->count;
  auto takeNext = [&]() { return source->words[source->index++]; };
  char* first = nullptr;
  char* other = nullptr;
  bool joinedTaken = true;
  switch (row->type) {
    case 1:
      joinedTaken = false;
      break;
    case 2:
      if (hasJoined) first = joined;
      else if (hasNext) first = takeNext();
      else return dpgError(1003, 1, "String expected joining or after option -%s\n", name);
      break;
    case 3:
      if (hasJoined) first = joined;
      else if (hasNext) first = takeNext();
      break;
    case 4:
      if (hasJoined) first = joined;
      break;
    case 5:
      joinedTaken = false;
      if (hasNext) first = takeNext();
      break;
    case 6:
      if (!hasJoined) return dpgError(1004, 1, "String expected joining option -%s\n", name);
      first = joined;
      break;
    case 7:
      if (!hasJoined) return dpgError(1004, 1, "String expected joining option -%s\n", name);
      first = joined;
      if (hasNext) other = takeNext();
      break;
    case 8:
      joinedTaken = false;
      if (!hasNext) return dpgError(1005, 1, "String expected after option -%s\n", name);
      first = takeNext();
      break;
    case 9:
      if (!hasNext) return dpgError(1005, 1, "String expected after option -%s\n", name);
      first = joined;
      other = takeNext();
      break;
    case 10:
      if (!hasJoined || !hasNext)
        return dpgError(1006, 1, "String expected joining and after option -%s\n", name);
      first = joined;
      other = takeNext();
      break;
    case 11:
      if (hasJoined) {
        first = joined;
        if (hasNext) other = takeNext();
      } else if (hasNext) {
        first = takeNext();
      }
      break;
    default:
      return dpgError(1007, 1, "Option -%s is an invalid type [%d]\n", name, row->type);
  }
  // Text joined to an option that takes none is read as further options.
  if (!joinedTaken && hasJoined) {
    opt.pending = joined;
    opt.pendingEnv = environment;
  }
  *argument = first;
  *second = other;
  dpgMonitorPrint(dpgMonitorIndex, 0x1, "Got option %s, Arguments: %s %s\n", name, first ? first : "",
                  other ? other : "");
  return row->result;
}

}  // namespace

int dpgOptionSplitWords(char* text, int count, char*** words) {
  auto append = [&](char* word) {
    *words = static_cast<char**>(dpgRealloc(*words, sizeof(char*) * (static_cast<size_t>(count) + 2)));
    (*words)[count++] = word;
    (*words)[count] = nullptr;
  };
  if (count == 0) append(emptyWord);
  char* p = text;
  while (*p) {
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    if (*p == '"') {
      // A quoted word is compacted in place: the quotes and the escaping
      // backslashes go, the word ends at the closing quote.
      char* word = ++p;
      char* out = word;
      while (*p && *p != '"') {
        if (*p == '\\' && p[1]) ++p;
        *out++ = *p++;
      }
      bool more = *p != 0;
      if (more) ++p;
      *out = 0;
      append(word);
      if (!more) break;
    } else {
      char* word = p;
      while (*p && !isspace(static_cast<unsigned char>(*p))) ++p;
      bool more = *p != 0;
      *p = 0;
      append(word);
      if (more) ++p;
    }
  }
  return count;
}

void dpgOptionFreeWords(char** words) {
  if (!words) return;
  for (char** w = words; *w; ++w) free(*w);
  free(words);
}

int dpgOptionEnvWords(const char* name, char*** words) {
  char** split = nullptr;
  int count = 0;
  char* texts[2] = {nullptr, nullptr};
  if (name && *name) {
    if (const char* value = getenv(name)) texts[0] = dpgStrdup(value);
  }
  char* variable = static_cast<char*>(dpgMalloc(strlen(dpgProgramName()) + 8));
  strcpy(variable, "HNVIEW_");
  strcat(variable, dpgProgramName());
  for (char* c = variable; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  if (const char* value = getenv(variable)) texts[1] = dpgStrdup(value);
  free(variable);
  count = dpgOptionSplitWords(texts[0] ? texts[0] : emptyWord, 0, &split);
  if (texts[1]) count = dpgOptionSplitWords(texts[1], count, &split);
  *words = OPT_CopyWords(split, count);
  free(split);
  free(texts[0]);
  free(texts[1]);
  return count;
}

char** dpgOptionReadResponseFile(const char* name, int* count) {
  FILE* f = fopen(name, "rb");
  if (!f) {
    dpgError(1001, 1, "Failed to open [%s] for reading\n", name);
    return nullptr;
  }
  size_t size = 0, capacity = 4096;
  char* text = static_cast<char*>(dpgMalloc(capacity));
  for (;;) {
    size_t n = fread(text + size, 1, capacity - size - 1, f);
    size += n;
    if (n == 0) break;
    if (capacity - size - 1 == 0) text = static_cast<char*>(dpgRealloc(text, capacity *= 2));
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    free(text);
    dpgError(1002, 1, "Failed to read [%s]\n", name);
    return nullptr;
  }
  text[size] = 0;
  char** split = nullptr;
  *count = dpgOptionSplitWords(text, 0, &split);
  char** words = OPT_CopyWords(split, *count);
  free(split);
  free(text);
  return words;
}

void dpgOptionAddFiles(const char* pattern, char*** files, int* count) {
  char* slashed = dpgStrdup(pattern);
  for (char* c = slashed; *c; ++c)
    if (*c == '\\') *c = '/';
  glob_t found;
  memset(&found, 0, sizeof found);
  // glob keeps the pattern's folder in front of each match.
  if (glob(slashed, 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) OPT_AddFile(files, count, found.gl_pathv[i]);
  } else {
    OPT_AddFile(files, count, slashed);
  }
  globfree(&found);
  free(slashed);
}

void dpgSleep(double seconds) {
  if (!(seconds > 0)) return;
  timespec left;
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int dpgOptionGet(int argc, char** argv, const char* envName, const dpgOptionRow* table,
                 int* fileCount, char*** files, char** argument, char** second) {
  *argument = *second = nullptr;
  if (!argv) {
    OPT_FreeSources();
    opt.argv = nullptr;
    opt.finished = false;
    return 0;
  }
  if (argv != opt.argv) {
    OPT_FreeSources();
    opt.argv = argv;
    opt.finished = false;
    dpgInit();
    if (!dpgMessages.programName && argc > 0 && argv[0]) dpgSetProgramName(argv[0]);
    *fileCount = 0;
    *files = static_cast<char**>(dpgCalloc(1, sizeof(char*)));
    OPT_Push(argv, argc, false, false);
    char** env = nullptr;
    int envCount = dpgOptionEnvWords(envName, &env);
    OPT_Push(env, envCount, true, true);
  }
  if (opt.finished) return 0;

  for (;;) {
    if (opt.pending) {
      const char* text = opt.pending;
      bool environment = opt.pendingEnv;
      opt.pending = nullptr;
      // A following word belongs to the pending option's own source, which
      // is still on top (the word that held it was its last read word).
      OPT_Source* source = opt.depth > 0 ? &opt.sources[opt.depth - 1] : nullptr;
      int result = OPT_Match(text, source, environment, table, argument, second);
      if (result == -2) continue;
      return result;
    }
    OPT_Source* source = OPT_Top();
    if (!source) {
      OPT_FreeSources();
      opt.finished = true;
      return 0;
    }
    char* word = source->words[source->index++];
    bool environment = source->environment;
    if (source->filesOnly) {
      if (!environment) dpgOptionAddFiles(word, files, fileCount);
      continue;
    }
    if (strncmp(word, "--", 2) == 0) {
      source->filesOnly = true;
      continue;
    }
    if (word[0] == '-') {
      int result = OPT_Match(word + 1, source, environment, table, argument, second);
      if (result == -2) continue;
      return result;
    }
    if (word[0] == '@') {
      int count = 0;
      char** words = dpgOptionReadResponseFile(word + 1, &count);
      if (!words) return -1;
      if (!OPT_Push(words, count, true, false))
        return dpgError(1002, 1, "Failed to read [%s]: response files nest too deeply\n", word + 1);
      continue;
    }
    if (!environment) dpgOptionAddFiles(word, files, fileCount);
  }
}
