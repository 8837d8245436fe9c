// dvconargs.cpp: the adapter's option table and what each option does.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconargs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgoption.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"

namespace {

// Turns a converter's command line into settings and prints the pages it can ask for.
// dvconParseArgs copies the option table into rows for dpgOptionGet, then acts on each code it
// returns, in command-line order, by writing to dvconAdapter, dpgMessages or the monitors. A help
// page, a version listing or an option error marks the job as ended and returns no files. The link
// to a parent and the refusal of graphics wait until the loop is over, so such a page still wins
// over them. The header texts kept by dvconInit appear on the usage page, in the version listing
// and at the top of a new log.
enum ARG_Code {
  ARG_HELP = 1, ARG_PIPE, ARG_SOCKET, ARG_ALIAS, ARG_ENV, ARG_RECIPE_VAR, ARG_CONVERT, ARG_PUBLISH, ARG_WORKER,
  ARG_GRAPHIC, ARG_EXTENDED_HELP, ARG_IDENTIFY, ARG_IGNORED, ARG_DEPTH, ARG_CORVALE, ARG_PELLMARK, ARG_JOB,
  ARG_OUTPUT_BASE, ARG_OUTPUT_PATH, ARG_RECIPE, ARG_CONSOLE_OUT, ARG_CONSOLE_ERR, ARG_CONSOLE_OFF, ARG_DEBUG,
  ARG_ERROR_LEVEL, ARG_LOG_APPEND, ARG_LOG_NEW, ARG_MONITOR, ARG_LOG_NUMBERED, ARG_VERBOSE, ARG_RUN_STAMP,
  ARG_DATE_STAMP, ARG_WARNING_LEVEL, ARG_SMILEY,
};

// One option: its row, its usage line (null: not printed) and whether the
// line belongs to the extended page only. "%d" in a line is the default
// error level.
struct ARG_Option {
  const char* name;
  // Handed unchanged to dpgOptionGet. The parse cases that read a second argument belong to rows
  // of type 9 or 10, and the two that accept a null argument to rows of type 4, so a changed type
  // needs its case checked as well.
  int type;
  int code;
  const char* usage;
  bool extended;
};

// The order here is also the order of the lines on the usage page. Two names may share a code: "h"
// acts as "?" does and has no usage line, so the page shows the pair once.
const ARG_Option kOptions[] = {
    {"?", 1, ARG_HELP, "  -?, -h     : For basic help page\n", false},
    {"h", 1, ARG_HELP, nullptr, false},
    {"CP", 1, ARG_PIPE, "  -CP        : Use piped communication to server\n", true},
    {"CS", 10, ARG_SOCKET, "  -CS<host> <socket>\n             : Use socket communication to server\n", true},
    {"DA", 2, ARG_ALIAS, "  -DA <alias>\n             : Define the worker alias name\n", true},
    {"De", 10, ARG_ENV, "  -De<variable> <value>\n             : Define an environment variable\n", true},
    {"Dr", 10, ARG_RECIPE_VAR, "  -Dr<variable> <value>\n             : Define a recipe variable\n", true},
    {"ED", 1, ARG_CONVERT, "  -ED        : Set environment to batchform mode\n", true},
    {"EP", 1, ARG_PUBLISH, "  -EP        : Set environment to publish mode\n", true},
    {"EW", 2, ARG_WORKER, "  -EW <type> : Set environment to worker mode\n", true},
    // The graphic options: disabled before parsing, as there is no window.
    {"Gb", 2, ARG_GRAPHIC, nullptr, false},
    {"Gd", 2, ARG_GRAPHIC, nullptr, false},
    {"Gg", 1, ARG_GRAPHIC, nullptr, false},
    {"Gs", 2, ARG_GRAPHIC, nullptr, false},
    {"Gv", 4, ARG_GRAPHIC, nullptr, false},
    {"Gz", 1, ARG_GRAPHIC, nullptr, false},
    {"G", 1, ARG_GRAPHIC, nullptr, false},
    {"H", 1, ARG_EXTENDED_HELP, "  -H         : For extended help page\n", false},
    {"I", 1, ARG_IDENTIFY, "  -I         : Identify executable version\n", true},
    {"TI", 2, ARG_IGNORED, nullptr, false},
    {"TD", 2, ARG_IGNORED, nullptr, false},
    {"d", 2, ARG_DEPTH, "  -d<depth>  : Set the conversion file depth\n", false},
    {"corvale", 1, ARG_CORVALE, "  -corvale: Enable Corvale orientated conversion\n", false},
    {"pellmark", 1, ARG_PELLMARK, "  -pellmark    : Enable Pellmark orientated conversion\n", false},
    {"j", 1, ARG_JOB, "  -j<name>   : Get job from <name>\n", false},
    {"o", 2, ARG_OUTPUT_BASE, "  -o<name>   : Set output file basename\n", false},
    {"p", 2, ARG_OUTPUT_PATH, "  -p<name>   : Set output base path\n", false},
    {"r", 2, ARG_RECIPE, "  -r<name>   : Set recipe file to <name>\n", false},
    {"vc1", 1, ARG_CONSOLE_OUT, "  -vc1       : Redirect all console print-out to stdout\n", false},
    {"vc2", 1, ARG_CONSOLE_ERR, "  -vc2       : Redirect all console print-out to stderr (default)\n", false},
    {"vc", 1, ARG_CONSOLE_OFF, "  -vc        : Disable all console print-out\n", false},
    {"vd", 9, ARG_DEBUG, nullptr, false},
    {"ve", 4, ARG_ERROR_LEVEL,
     "  -ve[n]     : Increment or set (if [n] is given) the error reporting level,\n"
     "               -ve0 disables all error reporting, default %d\n",
     false},
    {"vL", 2, ARG_LOG_APPEND, "  -vL<file>  : Append all printed output to <file>\n", false},
    {"vl", 2, ARG_LOG_NEW, "  -vl<file>  : Direct all printed output to <file>\n", false},
    {"vm", 9, ARG_MONITOR,
     "  -vm[module] <flag>\n             : Enable monitor logging for the main program or given module\n", true},
    {"vn", 2, ARG_LOG_NUMBERED, "  -vn<file>  : Direct all printed output to new log file <file>_#.log\n", false},
    {"vp", 2, ARG_VERBOSE, "  -vp<n>     : Set the process verbosity flag\n", false},
    {"vT", 1, ARG_RUN_STAMP, "  -vT        : Give the process run-time stamp with all print outs\n", true},
    {"vt", 1, ARG_DATE_STAMP, "  -vt        : Give the current date/time stamp with all print outs\n", false},
    {"vw", 4, ARG_WARNING_LEVEL, "  -vw[n]     : Increment or set the warning reporting level, see -ve\n", false},
    {"Smiley", 1, ARG_SMILEY, nullptr, false},
};
constexpr int kOptionCount = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);

// Own copies, so the caller's strings may go away after dvconInit. The pointer from
// dvconGetVersionText points into argVersionText and holds until the next dvconInit with texts.
std::string argVersionAddendum, argUsage, argVersionText;

// The field must be null or own heap memory, and `text` must not point into the old value, which
// is freed before the copy is made. An option given twice therefore keeps its last value without a
// leak.
void ARG_SetText(char** field, const char* text) {
  free(*field);
  *field = dpgStrdup(text);
}

void ARG_VersionHeader() {
  dpgPrint("%s - Version : %s i486_nt\n", dpgProgramName(), argVersionText.c_str());
  if (!argVersionAddendum.empty()) dpgPrint("%s\n", argVersionAddendum.c_str());
  dpgPrint("A converter of the QorView 3D conversion framework.\n\n");
}

// Ends the job after a page or an error: the caller converts nothing.
void ARG_EndJob() {
  dpgMessages.jobFailed = 1;
  // A non-zero pendingAction also makes dvconChildMultiFileCommandGet return 0 at once, so a
  // caller that starts the file walk anyway gets no file.
  dpgMessages.pendingAction = 1;
}

}  // namespace

const char* dvconGetVersionText() { return argVersionText.c_str(); }

void dvconInit(const char* programName, const char* versionAddendum, const char* usage, const char* versionText) {
  if (programName) dpgSetProgramName(programName);
  // A std::string cannot be assigned from a null pointer, hence the empty text in its place.
  argVersionAddendum = versionAddendum ? versionAddendum : "";
  argUsage = usage ? usage : "";
  argVersionText = versionText ? versionText : "";
  dvconInit();
  // atof accepts fractions, such as 2.5, and gives 0 for text that is not a number.
  if (const char* pause = getenv("HNVIEW_STARTUP_SLEEP")) dpgSleep(atof(pause));
}

// The usage page tests the low four bits: 0xF7 & 0xF is 7, so the lines for "-o" and "-p" are
// printed.
int dvconGetFeatures() { return 0xF7; }

int dvconLogOpen(const char* name, int flags) {
  int r = dpgLogFileOpen(name, flags);
  // A failed open leaves before the console setting is touched and without a header, which would
  // otherwise go to the console.
  if (r != 0) return r;
  int console = dpgMessages.console;
  dpgMessages.console = -1;  // the header goes to the new log alone
  ARG_VersionHeader();
  dpgMessages.console = console;
  return 0;
}

void dvconPrintVersions() {
  ARG_VersionHeader();
  // Starts behind the first two entries; entry 1 is the one "-vm" sets when no module is named.
  for (int i = 2; i < dpgMonitorCount; ++i) {
    const dpgMonitor& m = dpgMonitors[i];
    dpgPrint("%9s - %s.%s%s\n", m.name, m.description ? m.description : "", m.version ? " Version : " : "",
             m.version ? m.version : "");
  }
}

void dvconPrintUsage(int extended) {
  // 0 is the console switched off by "-vc" and 1 is standard output. The setting is not put back,
  // so later output goes there too.
  if (dpgMessages.console == 0) dpgSetConsole(1);
  ARG_VersionHeader();
  if (!argUsage.empty()) dpgPrint("%s", argUsage.c_str());
  // The input mask of the recipe, when there is one to open; a missing
  // recipe is no error on a help page.
  int errorLevel = dpgMessages.errorLevel;
  // Level 0 disables error reporting; the caller's level is put back straight after the attempt to
  // open the recipe.
  dpgMessages.errorLevel = 0;
  // Uses the recipe name as set so far. Options act as they are read, so "-r<name> -h" looks at
  // that recipe while "-h -r<name>" does not.
  drcpRecipe* recipe = drcpRecipeOpen(dpgProgramName(), dvconAdapter.recipeName);
  dpgMessages.errorLevel = errorLevel;
  if (recipe) {
    dpgPrint("\nFiles in:  %s\n", drcpNodeGetString(recipe->adapter, "mask", ""));
    drcpRecipeClose(recipe);
  }
  dpgPrint("\nCommand Line : %s [options] <files>\n\n", dpgProgramName());
  dpgPrint("where options can be:-\n");
  dpgPrint("  @<file>    : Read options from the response file <file>\n");
  bool outputOptions = (dvconGetFeatures() & 0xF) != 0;
  for (const ARG_Option& o : kOptions) {
    if (!o.usage || (o.extended && !extended)) continue;
    if ((o.code == ARG_OUTPUT_BASE || o.code == ARG_OUTPUT_PATH) && !outputOptions) continue;
    // This is the one usage line with a "%d", so it has to be the format itself and prints
    // "default 1". The others go through "%s", where a percent sign would stay plain text.
    if (o.code == ARG_ERROR_LEVEL) dpgPrint(o.usage, 1);
    else dpgPrint("%s", o.usage);
  }
  dpgPrint("\nFiles cannot be given from stdin\n\n");
  if (dpgMessages.logFile) fflush(dpgMessages.logFile);
}

// Works by repeated calls of dpgOptionGet until it returns 0, with a call without arguments before
// the loop and another on both ways out of it. Keep these calls paired when adding a new exit.
int dvconParseArgs(int argc, char** argv, int adapterProgram, char*** files) {
  dvconInit();
  // dpgOptionGet is given no row count, so one row more than there are options stays zeroed at the
  // end.
  dpgOptionRow table[kOptionCount + 1] = {};
  for (int i = 0; i < kOptionCount; ++i) {
    const ARG_Option& o = kOptions[i];
    // No graphics window here: the graphic options with a letter after the
    // G can never match; "-G" itself ends the parse with a fatal error.
    bool disabled = o.code == ARG_GRAPHIC && o.name[1] != 0;
    // "Gb" has 'b' in name[1], so its row is renamed to "?"; "G" has the terminator there and
    // keeps its name.
    snprintf(table[i].name, sizeof table[i].name, "%s", disabled ? "?" : o.name);
    table[i].type = o.type;
    table[i].result = o.code;
  }
  int count = 0;
  *files = nullptr;
  // Only noted here and acted on after the loop, so "-G -h" still prints the help page and returns
  // normally.
  bool graphic = false;
  // Kept until all options are read, so logs, monitors and error levels are already in force when
  // the link is opened, wherever they stand on the command line.
  std::string socketHost, socketPort;
  bool pipeLink = false;
  char *arg, *second;
  dpgOptionGet(0, nullptr, nullptr, table, &count, files, &arg, &second);
  for (;;) {
    int code = dpgOptionGet(argc, argv, nullptr, table, &count, files, &arg, &second);
    if (code == 0) break;
    bool stop = false;
    switch (code) {
      case -1:
        dpgPrint("Option -h gives further help\n");
        stop = true;
        break;
      case ARG_HELP:
      case ARG_EXTENDED_HELP:
        dvconPrintUsage(code == ARG_EXTENDED_HELP);
        stop = true;
        break;
      case ARG_IDENTIFY:
        // Outside an adapter program the option is accepted without effect and the parse goes on.
        if (!adapterProgram) break;
        dvconPrintVersions();
        stop = true;
        break;
      case ARG_PIPE: pipeLink = true; break;
      case ARG_SOCKET:
        socketHost = arg;
        socketPort = second;
        break;
      case ARG_ALIAS: ARG_SetText(&dvconAdapter.workerAlias, arg); break;
      // The 1 overwrites a value already in the environment. The change is made at once and
      // applies to the whole process.
      case ARG_ENV: setenv(arg, second, 1); break;
      case ARG_RECIPE_VAR: drcpGlobalSetValue(arg, second); break;
      // The command reader depends on these numbers: mode 3 selects the worker's "$...$" lines,
      // the other modes the one-letter lines, and in mode 1 the file walk reads no commands from
      // the parent.
      case ARG_CONVERT: dvconAdapter.mode = 2; break;
      case ARG_PUBLISH: dvconAdapter.mode = 1; break;
      case ARG_WORKER:
        dvconAdapter.mode = 3;
        // In convert mode these come from the parent's T line; the worker lines have no
        // counterpart, so they start from zero here.
        dvconAdapter.timeoutCurrent = dvconAdapter.timeoutShort = dvconAdapter.timeoutLong = 0;
        ARG_SetText(&dvconAdapter.workerType, arg);
        break;
      case ARG_GRAPHIC: graphic = true; break;
      case ARG_IGNORED: break;
      // depthCurrent is the limit dvconAddFile tests: "-d1" admits a file at depth 1 and refuses
      // one at depth 2, while a negative number lifts the limit.
      case ARG_DEPTH: dvconAdapter.depthDefault = dvconAdapter.depthCurrent = atoi(arg); break;
      case ARG_CORVALE:
        dvconAdapter.conversionMode = 2;
        drcpSetOutputMode("corvale");
        break;
      case ARG_PELLMARK:
        dvconAdapter.conversionMode = 1;
        drcpSetOutputMode("pellmark");
        break;
      case ARG_JOB: dvconAdapter.jobFile = true; break;
      // Serves one file: dvconAddFile clears it once a file has taken it as its default name.
      case ARG_OUTPUT_BASE: ARG_SetText(&dvconAdapter.outputBase, arg); break;
      case ARG_OUTPUT_PATH: ARG_SetText(&dvconAdapter.outputPath, arg); break;
      case ARG_RECIPE: ARG_SetText(&dvconAdapter.recipeName, arg); break;
      case ARG_CONSOLE_OUT: dpgSetConsole(1); break;
      case ARG_CONSOLE_ERR: dpgSetConsole(2); break;
      case ARG_CONSOLE_OFF: dpgSetConsole(0); break;
      case ARG_DEBUG: dpgWarning(1, "No debugging information, -vd option will have no effect\n"); break;
      // Without a number the level goes up by one: from 1, "-ve" gives 2, while "-ve3" gives 3 and
      // "-ve0" gives 0. "-vw" works the same way.
      case ARG_ERROR_LEVEL: dpgMessages.errorLevel = arg ? atoi(arg) : dpgMessages.errorLevel + 1; break;
      case ARG_WARNING_LEVEL: dpgMessages.warningLevel = arg ? atoi(arg) : dpgMessages.warningLevel + 1; break;
      // The flags are 1 to append, 0 for a new file and 2 for a numbered one. The result is not
      // looked at, so a log that cannot be opened does not end the parse.
      case ARG_LOG_APPEND: dvconLogOpen(arg, 1); break;
      case ARG_LOG_NEW: dvconLogOpen(arg, 0); break;
      case ARG_LOG_NUMBERED: dvconLogOpen(arg, 2); break;
      case ARG_MONITOR: {
        // An empty module name means the main program, entry 1. The flag is hexadecimal: "-vmdso
        // 3" sets bits 0x1 and 0x2, which log the opening and closing of libraries.
        int index = *arg ? dpgMonitorRegister(arg) : 1;
        dpgMonitors[index].mask = static_cast<uint32_t>(strtoul(second, nullptr, 16));
        break;
      }
      // Read as hexadecimal, so "-vp10" sets 16.
      case ARG_VERBOSE: dpgMessages.verbose = static_cast<int>(strtol(arg, nullptr, 16)); break;
      case ARG_RUN_STAMP: dpgMessages.stampMode = 1; break;
      case ARG_DATE_STAMP: dpgMessages.stampMode = 2; break;
      case ARG_SMILEY: dvconAdapter.smiley = true; break;
      default: break;
    }
    if (stop) {
      // A command line without files also returns 0; jobFailed, set here, is what tells the two
      // apart.
      ARG_EndJob();
      dpgOptionGet(0, nullptr, nullptr, table, &count, files, &arg, &second);
      dpgOptionFreeWords(*files);
      *files = nullptr;
      return 0;
    }
  }
  dpgOptionGet(0, nullptr, nullptr, table, &count, files, &arg, &second);
  // A fatal error below leaves the caller nothing to free.
  auto fatalFiles = [&] {
    dpgOptionFreeWords(*files);
    *files = nullptr;
  };
  if (adapterProgram) {
    // A socket takes precedence over a pipe, whichever option came first. Outside an adapter
    // program both options are read but no link is opened.
    if (!socketHost.empty()) {
      if (dvconConnect(socketHost.c_str(), atoi(socketPort.c_str())) != 0) {
        fatalFiles();
        dpgFatal("Failed to initialize socket connection to %s:%s\n", socketHost.c_str(), socketPort.c_str());
      }
    } else if (pipeLink && dvconPipeInit() != 0) {
      fatalFiles();
      dpgFatal("Failed to initialize pipe\n");
    }
  }
  if (graphic) {
    fatalFiles();
    dpgFatal("Graphics options not supported\n");
  }
  return count;
}
