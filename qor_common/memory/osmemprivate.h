// osmemprivate.h: what the files of the memory module share and nobody else
// uses.
#pragma once

#include <cstdint>

// The log writer's message types and the memory area bit, as the hook expects
// them (the same values as in qor_common/log/oslog.h).
constexpr int32_t kLogTypeError = 1;
constexpr int32_t kLogTypeTrace = 16;
constexpr uint64_t kLogAreaMemory = 1;

// Hands one line of plain ASCII text (line end included) to the log hook of
// SL_SetLogProc, in the memory area; nothing happens while no hook is set.
// The module never calls the log writer itself: the log is built on top of
// it.
void sl_LogText(const char* sourcePath, int line, int32_t type, const char* text);
