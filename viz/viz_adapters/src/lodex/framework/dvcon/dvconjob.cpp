// dvconjob.cpp: the job file's kind and its handler.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpghash.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

namespace {

// Turns an XML job file into one conversion and keeps the table of alternative output files.
// dvconJobRead installs dvconJobPublish as the handler and calls dvconjobDoJob, which opens the
// file, picks a handler by the root element and closes the file afterwards. The publish handler
// pulls tokens in a loop, putting texts into dvconJob, kinds and depth into dvconAdapter, and
// alternative files into the job-settings table. dvconJobRead then fills the gaps with defaults
// and copies the result out. All of this is process-wide state, so one job must be read at a time.
dxmlToken jobKeywords[] = {
    {DVCONJOB_PRINTCONFIG, "printconfig", 0}, {DVCONJOB_HNC, "hnc", 0},
    {DVCONJOB_PUBLISH, "publish", 0},         {DVCONJOB_INPUT, "input", 0},
    {DVCONJOB_PATH, "path", 0},               {DVCONJOB_FILENAME, "filename", 0},
    {DVCONJOB_FILETYPE, "filetype", 0},       {DVCONJOB_CONVTYPE, "convtype", 0},
    {DVCONJOB_FORMNAME, "formname", 0},       {DVCONJOB_PARTNAME, "partname", 0},
    {DVCONJOB_WORKSPACE, "workspace", 0},     {DVCONJOB_RCPNAME, "rcpname", 0},
    {DVCONJOB_OUTPUT, "output", 0},           {DVCONJOB_TYPENAME, "typename", 0},
    {DVCONJOB_FILE, "file", 0},               {DVCONJOB_TYPE, "type", 0},
    {DVCONJOB_DISPLAY_NAME, "display-name", 0}, {DVCONJOB_OUTPUT_PREFIX, "output-prefix", 0},
    {DVCONJOB_OUTPUT_SUFFIX, "output-suffix", 0}, {DVCONJOB_OPTION, "option", 0},
    {DVCONJOB_NAME, "name", 0},               {DVCONJOB_VALUE, "value", 0},
    {0, nullptr, 0},
};

dvconjobFileHandler jobPrint = nullptr;
dvconjobFileHandler jobClash = nullptr;
// dvconJobRead sets this for the length of its own read and then puts the previous handler back.
// While it is null, a publish job gives the result 0.
dvconjobPublishHandler jobPublish = nullptr;

// A print or clash job: the time-outs of the adapter's recipe, the handler,
// and the output name the parent is told.
int JOB_FileJob(const char* name, dvconjobFileHandler handler, const char* output) {
  drcpRecipe* recipe = dvconRecipeOpen();
  // A null recipe is accepted here: the time-outs then come from the defaults in dvconSetTimeouts.
  dvconSetTimeouts(recipe);
  drcpRecipeClose(recipe);
  int result = handler ? handler(name) : 0;
  // This comes after the handler on purpose: dvconSetOutputFile keeps the first name announced, so
  // a name the handler gave wins and `output` is the fallback.
  dvconSetOutputFile(output);
  return result;
}

// Replaces an owned text, so a repeated element overwrites the earlier one. The old text is freed
// before the new one is converted, so `utf8` must not point into *field.
void JOB_Set(char** field, const char* utf8) {
  free(*field);
  *field = utf8 ? dpgCharSetConvertDup(dpgLanguages.systemCharSet, DPG_CS_UTF8, utf8, nullptr) : nullptr;
}

// The alternative files of an "ALTFILE" output: each "file" element is a
// description in the job-settings table, named after its type and the first
// free number ("STEP_0", "STEP_1", ...).
struct JOB_AltFile {
  // After naming, the job-settings table owns the description, but this pointer stays so that
  // later prefixes, suffixes and options still reach the entry.
  dpgHash* values = nullptr;  // the description being read; owned until named
  bool named = false;
  // An option's two halves may come in either order; the flags tell which have been read, since an
  // empty text is a valid value.
  std::string optionName, optionValue;
  bool haveName = false, haveValue = false;
};

// If the conversion gives null, the UTF-8 bytes are kept as they are, so the caller gets a string
// in either case.
std::string JOB_Text(const char* utf8) {
  char* text = dpgCharSetConvertDup(dpgLanguages.systemCharSet, DPG_CS_UTF8, utf8, nullptr);
  std::string s = text ? text : utf8;
  free(text);
  return s;
}

// Removes an existing entry first, so that the last value for a key wins. Table keys and values
// are separate heap copies, which is why both are freed here.
void JOB_Put(dpgHash* table, const std::string& key, const std::string& value) {
  void* oldKey = nullptr;
  free(dpgHashRemoveKDatum(table, key.c_str(), nullptr, &oldKey));
  free(oldKey);
  dpgHashAddKDatum(table, dpgStrdup(key.c_str()), dpgStrdup(value.c_str()));
}

// Ends the description being read: one without a type is dropped.
void JOB_AltFileEnd(JOB_AltFile& alt) {
  // A named description belongs to the job-settings table and must not be freed here. The reset
  // below also forgets a half-read option.
  if (alt.values && !alt.named) dvconJobTableFreeValue(alt.values);
  alt = JOB_AltFile{};
}

void JOB_AltFileType(JOB_AltFile& alt, const char* utf8) {
  // The first type names the description; a second one is ignored, as the table already holds the
  // entry.
  if (!alt.values || alt.named) return;
  std::string type = JOB_Text(utf8);
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!dvconJobTableGet()) dvconJobTableSet(dpgHashCreate(1543, dpgHashString, dpgHashStringCompare));
  dpgHash* table = dvconJobTableGet();
  std::string key;
  // Looks for the first free number: with "STEP_0" in the table, the type "step" becomes "STEP_1".
  // dvconJobRead does not empty the table, so entries left from an earlier job count too.
  for (int n = 0;; ++n) {
    key = type + "_" + std::to_string(n);
    if (!dpgHashFindKDatum(table, key.c_str())) break;
  }
  // The table takes the pointer itself, not a copy; from here on dvconJobTableFree releases the
  // description.
  dpgHashAddKDatum(table, dpgStrdup(key.c_str()), alt.values);
  alt.named = true;
}

void JOB_AltFileOption(JOB_AltFile& alt) {
  // Called after each half of an option and stores nothing until both are there. Clearing the
  // flags afterwards makes the next option start afresh.
  if (!alt.values || !alt.haveName || !alt.haveValue) return;
  std::string name = alt.optionName;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Options share the value table with the prefix and suffix, so an option named "Output_Prefix"
  // replaces the "output_prefix" entry.
  JOB_Put(alt.values, name, alt.optionValue);
  alt.haveName = alt.haveValue = false;
}

bool JOB_EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  // The size test keeps the pointer from going before the start of a short name. Case is ignored,
  // so "A.PRT" ends with ".prt".
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

dvconJobValues dvconJob = {};

void dvconJobValuesClear() {
  // Each pointer is nulled after its free, so clearing twice does no harm. Values the job put into
  // dvconAdapter and the job-settings table are left alone.
  for (char** f : {&dvconJob.inputPath, &dvconJob.inputFile, &dvconJob.workspace, &dvconJob.part, &dvconJob.form,
                   &dvconJob.recipe, &dvconJob.outputPath}) {
    free(*f);
    *f = nullptr;
  }
  dvconJob.fileType = 0;
  dvconJob.published = false;
}

int dvconJobPublish(dfuFile* xml) {
  // Set before the first token is read, so that dvconJobRead demands an input file name even of an
  // empty publish element.
  dvconJob.published = true;
  bool output = false;
  bool altFiles = false;  // an "ALTFILE" output: "file" elements describe alternative files
  JOB_AltFile alt;
  int element = 0;  // the element whose text comes next
  for (;;) {
    int kind = dxmlNext(xml);
    // Both ways out close an open description: one already named stays in the table, an unnamed
    // one is freed.
    if (kind == DXML_EOF || kind == DXML_ERROR) {
      JOB_AltFileEnd(alt);
      return kind == DXML_EOF ? 1 : -1;
    }
    dpgMonitorPrint(dvconMonitorIndex, 0x200, "Got token [%d , %s]\n", xml->xmlId, xml->tokenText);
    // Resetting `element` keeps blanks between elements from being taken as values. For
    // <path>/a</path> the start token selects the path, the text token stores "/a" and the end
    // token deselects it.
    if (kind == DXML_END) {
      if (xml->xmlId == DVCONJOB_OPTION) alt.haveName = alt.haveValue = false;
      if (xml->xmlId == DVCONJOB_FILE) JOB_AltFileEnd(alt);
      element = 0;
      continue;
    }
    // Lets an option be written as <option name="X" value="1"/> as well as with child elements.
    // Other attributes fall through and are skipped by the test for text below.
    if (kind == DXML_ATTRIBUTE && alt.values && (xml->xmlId == DVCONJOB_NAME || xml->xmlId == DVCONJOB_VALUE)) {
      (xml->xmlId == DVCONJOB_NAME ? alt.optionName : alt.optionValue) = JOB_Text(xml->tokenText);
      (xml->xmlId == DVCONJOB_NAME ? alt.haveName : alt.haveValue) = true;
      JOB_AltFileOption(alt);
      continue;
    }
    if (kind == DXML_START) {
      // Inside a description these names have their own meaning. The `continue` statements go to
      // the next token; other names leave by `default` and are handled as ordinary job elements.
      if (altFiles && alt.values) {
        switch (xml->xmlId) {
          case DVCONJOB_TYPE: case DVCONJOB_OUTPUT_PREFIX: case DVCONJOB_OUTPUT_SUFFIX: case DVCONJOB_NAME:
          case DVCONJOB_VALUE:
            element = xml->xmlId;
            continue;
          case DVCONJOB_OPTION: case DVCONJOB_DISPLAY_NAME: continue;
          default: break;
        }
      }
      switch (xml->xmlId) {
        // `output` decides whether a later path or type name belongs to the input or the output.
        // It holds until the other section starts; end tags do not change it.
        case DVCONJOB_INPUT: output = false; break;
        case DVCONJOB_OUTPUT: output = true; break;
        case DVCONJOB_FILE:
          // The output's type name "ALTFILE" must have been read before its "file" elements,
          // otherwise they are reported as unknown.
          if (!altFiles) {
            dpgPrint("Got unknown token [%d , %s]\n", xml->xmlId, xml->tokenText);
            break;
          }
          // A nested description ends the one before it.
          JOB_AltFileEnd(alt);
          alt.values = dpgHashCreate(31, dpgHashString, dpgHashStringCompare);
          break;
        case DVCONJOB_PATH: case DVCONJOB_FILENAME: case DVCONJOB_FORMNAME: case DVCONJOB_PARTNAME:
        case DVCONJOB_WORKSPACE: case DVCONJOB_RCPNAME: case DVCONJOB_FILETYPE: case DVCONJOB_CONVTYPE:
        case DVCONJOB_TYPENAME:
          element = xml->xmlId;
          break;
        default:
          dpgPrint("Got unknown token [%d , %s]\n", xml->xmlId, xml->tokenText);
          break;
      }
      continue;
    }
    if (kind != DXML_TEXT || element == 0) continue;
    const char* v = xml->tokenText;
    switch (element) {
      case DVCONJOB_TYPE: JOB_AltFileType(alt, v); break;
      // alt.values cannot be null here: `element` gets these ids only while a description is open,
      // and the end of the "file" element resets both.
      case DVCONJOB_OUTPUT_PREFIX: JOB_Put(alt.values, "output_prefix", JOB_Text(v)); break;
      case DVCONJOB_OUTPUT_SUFFIX: JOB_Put(alt.values, "output_suffix", JOB_Text(v)); break;
      case DVCONJOB_NAME: case DVCONJOB_VALUE:
        (element == DVCONJOB_NAME ? alt.optionName : alt.optionValue) = JOB_Text(v);
        (element == DVCONJOB_NAME ? alt.haveName : alt.haveValue) = true;
        JOB_AltFileOption(alt);
        break;
      case DVCONJOB_PATH: JOB_Set(output ? &dvconJob.outputPath : &dvconJob.inputPath, v); break;
      case DVCONJOB_FILENAME: JOB_Set(&dvconJob.inputFile, v); break;
      case DVCONJOB_FORMNAME: JOB_Set(&dvconJob.form, v); break;
      case DVCONJOB_PARTNAME: JOB_Set(&dvconJob.part, v); break;
      // The prefix is seven characters long and is cut off: "wsname:abc" is stored as "abc".
      case DVCONJOB_WORKSPACE: JOB_Set(&dvconJob.workspace, strncmp(v, "wsname:", 7) == 0 ? v + 7 : v); break;
      case DVCONJOB_RCPNAME: JOB_Set(&dvconJob.recipe, v); break;
      case DVCONJOB_FILETYPE:
        // An unknown word gives 0, which makes dvconJobRead go by the file name's extension. The
        // comparison is case-sensitive.
        dvconJob.fileType = strcmp(v, "asm") == 0 ? 2 : strcmp(v, "prt") == 0 ? 3 : strcmp(v, "drw") == 0 ? 1 : 0;
        break;
      case DVCONJOB_CONVTYPE:
        // The first letter tells the two words apart: "viewsingle" gives 3, "singlelevel" gives 1.
        // Both also make the job an assembly with a depth limit of 1; dvconChildCompleteCommand
        // puts the default depth back after the job.
        if (strcmp(v, "viewsingle") == 0 || strcmp(v, "singlelevel") == 0) {
          dvconAdapter.conversionType = v[0] == 'v' ? 3 : 1;
          dvconJob.fileType = 2;
          dvconAdapter.depthCurrent = 1;
        }
        break;
      case DVCONJOB_TYPENAME: {
        // An unknown type name gives 0 and leaves the kind as it was. "ALTFILE" counts in the
        // output section only and opens the way for "file" elements.
        int k = strcmp(v, "MERO") == 0 ? 1 : strcmp(v, "CATIAV5") == 0 ? 2 : strcmp(v, "CGR") == 0 ? 3 : 0;
        if (output && strcmp(v, "ALTFILE") == 0) k = 4, altFiles = true;
        if (k) (output ? dvconAdapter.outputKind : dvconAdapter.inputKind) = k;
        break;
      }
      default: break;
    }
  }
}

int dvconJobRead(const char* jobFile, dvconConversion* out) {
  *out = {};
  // Keeps an earlier job's texts from filling elements this job leaves out.
  dvconJobValuesClear();
  dvconjobPublishHandler previous = dvconjobSetPublishHandler(dvconJobPublish);
  int result = dvconjobDoJob(jobFile);
  dvconjobSetPublishHandler(previous);
  if (result != 1 || (dvconJob.published && !dvconJob.inputFile)) {
    dpgError(13035, 1, "Failed to process job file [%d]\n", result);
    dvconJobValuesClear();
    return 0;
  }
  // The job's folder: where the job file lies.
  std::string folder = jobFile;
  size_t slash = folder.find_last_of("/\\");
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  // dvconDecodeText works in place and needs a writable copy. The folder is cut off before
  // decoding, so "my@_jobs/a.xml" gives "my@_jobs" and then "my jobs".
  char* decoded = dpgStrdup(folder.c_str());
  dvconDecodeText(decoded);
  folder = decoded;
  free(decoded);
  std::string input = dvconJob.inputPath ? dvconJob.inputPath : folder;
  // With a workspace the file name stands alone; otherwise it is joined to the input path, so
  // "/in" and "a.prt" give "/in/a.prt".
  std::string source = dvconJob.workspace ? dvconJob.inputFile : input + "/" + dvconJob.inputFile;
  int fileType = dvconJob.fileType;
  if (fileType == 0) {
    fileType = JOB_EndsWith(source, ".asm") ? 2 : JOB_EndsWith(source, ".prt") ? 3
               : JOB_EndsWith(source, ".drw") || JOB_EndsWith(source, ".lay") || JOB_EndsWith(source, ".frm") ? 1 : 0;
  }
  dvconAdapter.fileType = fileType;
  // `out` gets its own copies, so it stays valid when dvconJobValuesClear frees the job's values.
  out->source = dpgStrdup(source.c_str());
  const char* recipe = dvconJob.recipe ? dvconJob.recipe : dvconAdapter.recipeName;
  out->recipe = recipe ? dpgStrdup(recipe) : nullptr;
  if (dvconJob.workspace) out->workspace = dpgStrdup(dvconJob.workspace);
  if (dvconJob.part) out->part = dpgStrdup(dvconJob.part);
  if (dvconJob.form) out->form = dpgStrdup(dvconJob.form);
  out->outputPath = dpgStrdup(dvconJob.outputPath ? dvconJob.outputPath : folder.c_str());
  return 1;
}

int dvconjobDoJob(const char* name) {
  dfuFile* xml = dxmlOpen(name, nullptr, 0, jobKeywords);
  if (!xml) return dpgError(13035, 1, "dvconjobDoJob unable to parse XML file %s\n", name);
  int kind = dxmlNext(xml);
  int result = 0;
  if (kind == DXML_START && xml->xmlId == DVCONJOB_PRINTCONFIG) {
    result = JOB_FileJob(name, jobPrint, "Print");
  } else if (kind == DXML_START && xml->xmlId == DVCONJOB_HNC) {
    result = JOB_FileJob(name, jobClash, "Clash");
  } else if (kind == DXML_START && xml->xmlId == DVCONJOB_PUBLISH) {
    // The handler goes on reading from this same tokenizer and must not close it, as that happens
    // below.
    result = jobPublish ? jobPublish(xml) : 0;
  } else if (kind != DXML_START) {
    // Not XML (text, a syntax error, nothing at all): no job in it.
    dfuFileClose(xml);
    return dpgError(13035, 1, "dvconjobDoJob unable to parse XML file %s\n", name);
  }
  dfuFileClose(xml);
  return result;
}

// Returns the old handler so that a caller can put it back, as dvconJobRead does.
dvconjobPublishHandler dvconjobSetPublishHandler(dvconjobPublishHandler handler) {
  dvconjobPublishHandler previous = jobPublish;
  jobPublish = handler;
  return previous;
}
dvconjobPublishHandler dvconjobGetPublishHandler() { return jobPublish; }
dvconjobFileHandler dvconjobGetPrintHandler() { return jobPrint; }
dvconjobFileHandler dvconjobGetClashHandler() { return jobClash; }

namespace {
dpgHash* jobTable = nullptr;
}

dpgHash* dvconJobTableGet() { return jobTable; }

void dvconJobTableFreeValue(dpgHash* value) {
  if (!value) return;
  // Frees the texts while the entries can still be reached; the call after the loop frees the keys
  // and the table.
  for (int b = 0; b < value->buckets; ++b)
    for (dpgHashEntry* e = value->bucket[b]; e; e = e->next) free(e->datum);
  dpgHashFreeWithKeys(value);
}

void dvconJobTableFree() {
  if (!jobTable) return;
  for (int b = 0; b < jobTable->buckets; ++b)
    for (dpgHashEntry* e = jobTable->bucket[b]; e; e = e->next) dvconJobTableFreeValue(static_cast<dpgHash*>(e->datum));
  dpgHashFreeWithKeys(jobTable);
  jobTable = nullptr;
}

void dvconJobTableSet(dpgHash* table) {
  // Setting the table already installed must do nothing, or it would be freed and then kept as a
  // dangling pointer.
  if (table == jobTable) return;
  dvconJobTableFree();
  jobTable = table;
}
