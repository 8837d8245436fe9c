// dvconjob.h: XML job files.
//
// A job can reach the adapter as an XML file (`-j`, or a worker's "$JOB$").
// The file's root element says what kind of job it is, and the job goes to
// the handler registered for that kind: print ("printconfig"), clash
// ("hnc") or publish ("publish"). The file is read by the framework's own
// tokenizer (dxml/), which knows no DTD, no external entity and no network:
// a job file can name nothing for the reader to fetch.
//
// No part of this system registers a print or a clash handler; the adapter
// reads publish jobs with dvconJobPublish (dvconJobRead registers it).
#pragma once

struct dfuFile;
struct dpgHash;
struct dvconConversion;

// The token ids of job files' element and attribute names.
enum {
  DVCONJOB_PRINTCONFIG = 1, DVCONJOB_HNC, DVCONJOB_PUBLISH, DVCONJOB_INPUT, DVCONJOB_PATH, DVCONJOB_FILENAME,
  DVCONJOB_FILETYPE, DVCONJOB_CONVTYPE, DVCONJOB_FORMNAME, DVCONJOB_PARTNAME, DVCONJOB_WORKSPACE,
  DVCONJOB_RCPNAME, DVCONJOB_OUTPUT, DVCONJOB_TYPENAME, DVCONJOB_FILE, DVCONJOB_TYPE, DVCONJOB_DISPLAY_NAME,
  DVCONJOB_OUTPUT_PREFIX, DVCONJOB_OUTPUT_SUFFIX, DVCONJOB_OPTION, DVCONJOB_NAME, DVCONJOB_VALUE,
};

using dvconjobFileHandler = int (*)(const char* jobFile);
using dvconjobPublishHandler = int (*)(dfuFile* xml);

// Runs a job file: the handler's result, 0 when no handler ran (or the root
// element is of no known kind), -1 after error 13035 when the file cannot
// be opened or read as XML.
int dvconjobDoJob(const char* name);

// The publish handler gets the tokenizer positioned after the root
// element's start; the previous handler is returned.
dvconjobPublishHandler dvconjobSetPublishHandler(dvconjobPublishHandler handler);
dvconjobPublishHandler dvconjobGetPublishHandler();
dvconjobFileHandler dvconjobGetPrintHandler();
dvconjobFileHandler dvconjobGetClashHandler();

// What a publish job says (texts in the system character set; owned).
struct dvconJobValues {
  char* inputPath;
  char* inputFile;
  char* workspace;
  char* part;
  char* form;
  char* recipe;
  char* outputPath;
  int fileType;     // 0 from the file name, 1 drawing, 2 assembly, 3 part
  bool published;   // a publish element was read
};
extern dvconJobValues dvconJob;

// The publish handler: reads the job's sections into dvconJob (and the
// adapter's conversion type, depth limit and kinds). An output of type
// "ALTFILE" (output kind 4) describes alternative files: each "file"
// element becomes an entry of the job-settings table (below) named
// after its "type" (upper-cased), '_' and the first free number, holding
// "output_prefix", "output_suffix" and each "option"'s lower-cased name
// with its value; a description without a type is dropped. 1 when the job ends
// well, -1 after a tokenizer error.
int dvconJobPublish(dfuFile* xml);

// Reads a job file with the publish handler and turns it into one
// conversion `out` (texts newly allocated): 1, or 0 after error 13035
// "Failed to process job file" (no publish job, or no input file name).
// The job's folder is the default output path and, without an input path,
// the input path.
int dvconJobRead(const char* jobFile, dvconConversion* out);
// Frees the job's values.
void dvconJobValuesClear();

// The job-settings table: one process-wide table of text keys whose
// values are themselves tables of text keys and text values; the job
// driver decides what goes in. Every key and value is an owned copy.
// The table, or null when none is set.
dpgHash* dvconJobTableGet();
// Installs `table` (may be null), freeing the previous one first.
void dvconJobTableSet(dpgHash* table);
// Frees every entry's value table and the table; the pointer becomes null.
void dvconJobTableFree();
// Frees a value table made for the job-settings table: its keys, its texts
// and itself.
void dvconJobTableFreeValue(dpgHash* value);
