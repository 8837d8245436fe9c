// dvconjob.cpp: the job file's kind and its handler.
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconjob.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "viz/viz_adapters/src/lodex/framework/dpg/dpgalloc.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgcharset.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpglibraries.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmonitor.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconcommand.h"

#include "viz/viz_adapters/src/lodex/framework/dfu/dfufile.h"
#include "viz/viz_adapters/src/lodex/framework/dpg/dpgmessage.h"
#include "viz/viz_adapters/src/lodex/framework/drcp/drcprecipe.h"
#include "viz/viz_adapters/src/lodex/framework/dvcon/dvconlink.h"
#include "viz/viz_adapters/src/lodex/framework/dxml/dxmltoken.h"

namespace {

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
dvconjobPublishHandler jobPublish = nullptr;

// A print or clash job: the time-outs of the adapter's recipe, the handler,
// and the output name the parent is told.
int JOB_FileJob(const char* name, dvconjobFileHandler handler, const char* output) {
  drcpRecipe* recipe = dvconRecipeOpen();
  dvconSetTimeouts(recipe);
  drcpRecipeClose(recipe);
  int result = handler ? handler(name) : 0;
  dvconSetOutputFile(output);
  return result;
}

void JOB_Set(char** field, const char* utf8) {
  free(*field);
  *field = utf8 ? dpgCharSetConvertDup(dpgLanguages.systemCharSet, DPG_CS_UTF8, utf8, nullptr) : nullptr;
}

bool JOB_EndsWith(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

}  // namespace

dvconJobValues dvconJob = {};

void dvconJobValuesClear() {
  for (char** f : {&dvconJob.inputPath, &dvconJob.inputFile, &dvconJob.workspace, &dvconJob.part, &dvconJob.form,
                   &dvconJob.recipe, &dvconJob.outputPath}) {
    free(*f);
    *f = nullptr;
  }
  dvconJob.fileType = 0;
  dvconJob.published = false;
}

int dvconJobPublish(dfuFile* xml) {
  dvconJob.published = true;
  bool output = false;
  int element = 0;  // the element whose text comes next
  for (;;) {
    int kind = dxmlNext(xml);
    if (kind == DXML_EOF) return 1;
    if (kind == DXML_ERROR) return -1;
    dpgMonitorPrint(dvconMonitorIndex, 0x200, "Got token [%d , %s]\n", xml->xmlId, xml->tokenText);
    if (kind == DXML_END) {
      element = 0;
      continue;
    }
    if (kind == DXML_START) {
      switch (xml->xmlId) {
        case DVCONJOB_INPUT: output = false; break;
        case DVCONJOB_OUTPUT: output = true; break;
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
      case DVCONJOB_PATH: JOB_Set(output ? &dvconJob.outputPath : &dvconJob.inputPath, v); break;
      case DVCONJOB_FILENAME: JOB_Set(&dvconJob.inputFile, v); break;
      case DVCONJOB_FORMNAME: JOB_Set(&dvconJob.form, v); break;
      case DVCONJOB_PARTNAME: JOB_Set(&dvconJob.part, v); break;
      case DVCONJOB_WORKSPACE: JOB_Set(&dvconJob.workspace, strncmp(v, "wsname:", 7) == 0 ? v + 7 : v); break;
      case DVCONJOB_RCPNAME: JOB_Set(&dvconJob.recipe, v); break;
      case DVCONJOB_FILETYPE:
        dvconJob.fileType = strcmp(v, "asm") == 0 ? 2 : strcmp(v, "prt") == 0 ? 3 : strcmp(v, "drw") == 0 ? 1 : 0;
        break;
      case DVCONJOB_CONVTYPE:
        if (strcmp(v, "viewsingle") == 0 || strcmp(v, "singlelevel") == 0) {
          dvconAdapter.conversionType = v[0] == 'v' ? 3 : 1;
          dvconJob.fileType = 2;
          dvconAdapter.depthCurrent = 1;
        }
        break;
      case DVCONJOB_TYPENAME: {
        int k = strcmp(v, "MERO") == 0 ? 1 : strcmp(v, "CATIAV5") == 0 ? 2 : strcmp(v, "CGR") == 0 ? 3 : 0;
        if (output && strcmp(v, "ALTFILE") == 0) k = 4;
        if (k) (output ? dvconAdapter.outputKind : dvconAdapter.inputKind) = k;
        break;
      }
      default: break;
    }
  }
}

int dvconJobRead(const char* jobFile, dvconConversion* out) {
  *out = {};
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
  char* decoded = dpgStrdup(folder.c_str());
  dvconDecodeText(decoded);
  folder = decoded;
  free(decoded);
  std::string input = dvconJob.inputPath ? dvconJob.inputPath : folder;
  std::string source = dvconJob.workspace ? dvconJob.inputFile : input + "/" + dvconJob.inputFile;
  int fileType = dvconJob.fileType;
  if (fileType == 0) {
    fileType = JOB_EndsWith(source, ".asm") ? 2 : JOB_EndsWith(source, ".prt") ? 3
               : JOB_EndsWith(source, ".drw") || JOB_EndsWith(source, ".lay") || JOB_EndsWith(source, ".frm") ? 1 : 0;
  }
  dvconAdapter.fileType = fileType;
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
    result = jobPublish ? jobPublish(xml) : 0;
  } else if (kind != DXML_START) {
    // Not XML (text, a syntax error, nothing at all): no job in it.
    dfuFileClose(xml);
    return dpgError(13035, 1, "dvconjobDoJob unable to parse XML file %s\n", name);
  }
  dfuFileClose(xml);
  return result;
}

dvconjobPublishHandler dvconjobSetPublishHandler(dvconjobPublishHandler handler) {
  dvconjobPublishHandler previous = jobPublish;
  jobPublish = handler;
  return previous;
}
dvconjobPublishHandler dvconjobGetPublishHandler() { return jobPublish; }
dvconjobFileHandler dvconjobGetPrintHandler() { return jobPrint; }
dvconjobFileHandler dvconjobGetClashHandler() { return jobClash; }
