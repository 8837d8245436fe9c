// fefuzzdrawing.h: the drawing the front end's fuzz targets work on: a
// small metafile held in memory, read into a document window with its view
// set up, and read afresh every 64 inputs so that what the inputs change
// does not pile up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cgm/cgmreader.h"
#include "engine/cgm/fuzz/fuzzengine.h"
#include "engine/frontend/fesetup.h"

namespace fefuzz {

class Drawing {
 public:
  // The clear-text metafile (kept; not copied).
  Drawing(const char* metafile, size_t size) {
    file_ = new fuzzengine::MemoryFile;
    file_->Set(reinterpret_cast<const uint8_t*>(metafile), size);
  }
  // The window, read afresh when due (fresh set then); 0 when it cannot be
  // made.
  WindowRef Window(bool* fresh = nullptr) {
    if (fresh) *fresh = false;
    if (window_ && ++inputs_ % 64 != 0) return window_;
    Close();
    window_ = fuzzengine::NewDocumentWindow();
    if (!window_) return 0;
    GPort port = Win_GetWindowPort(window_);
    const bool portSet = port && OSG_SetPort(port) == 0;
    bool truncated = false;
    ImportCgmFile(GetDocumentRecord(window_), file_->Path(), nullptr, &truncated);
    SetUpDocumentView(GetDocumentRecord(window_), 0);
    if (portSet) OSG_RestorePort(port);
    if (fresh) *fresh = true;
    return window_;
  }
  // Walks and closes the window, when there is one.
  void Close() {
    if (window_) fuzzengine::WalkAndClose(window_);
    window_ = 0;
  }

 private:
  fuzzengine::MemoryFile* file_ = nullptr;  // lives as long as the program
  WindowRef window_ = 0;
  int inputs_ = 0;
};

}  // namespace fefuzz
