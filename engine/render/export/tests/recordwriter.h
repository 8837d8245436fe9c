// recordwriter.h: a writer whose every slot logs its call, the test driver
// of the export walk and the stroke cutter.
//
// RW_Install registers it for the three driver kinds; its set-up fills all
// 46 slots and the common settings from RW_Config(). Each call appends one
// line to RW_Log(): the slot's name and its arguments, objects by id,
// points with two decimals. A test may answer a status from a slot by name
// (RW_Config().answers) or change the record from inside a slot
// (RW_Config().onCall).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/render/export/outputdriver.h"

struct RecordWriterConfig {
  int16_t driverDashes = 0;
  int16_t writerFills = 1;
  int16_t writerLayers = 1;
  int16_t passCount = 1;
  char16_t separator = '.';
  // Slots left empty, by name.
  std::vector<std::string> empty;
  // A status answered by a slot, by "name" or "name:id".
  std::map<std::string, int> answers;
  // Runs inside every slot with its name and object (or null).
  std::function<void(OutputDriverRecord*, const std::string&, GrObjectHandle)> onCall;
};

RecordWriterConfig& RW_Config();
std::vector<std::string>& RW_Log();
// The log joined by blanks.
std::string RW_Joined();
// Lines of the log that start with the prefix.
std::vector<std::string> RW_Lines(const std::string& prefix);
void RW_Install();
void RW_Uninstall();
// Fills the slots of a record made without NewOutputDriver (stroke tests).
void RW_FillSlots(OutputDriverRecord* d);
