// osprintrecord.cpp: print records: making them for the default printer or
// through the dialog stand-in, the settings and their refresh, orientation,
// scale and paper, and the printer configuration.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qor_common/strings/oscharset.h"
#include "qor_common/osutils/osutils.h"
#include "qor_common/print/osprint.h"

namespace {

constexpr double kPointsPerMM = 2.8346457;

bool DefaultDialog(PP_PrinterInfo* chosen) { return PP_GetDefaultPrinter(chosen); }
OSP_PrintDialogProc gDialogProc = DefaultDialog;

PP_DevMode* DevModeOf(PrintRecord* r) {
  return r && SL_GetHandleSize(r->devMode) >= static_cast<int32_t>(sizeof(PP_DevMode))
             ? static_cast<PP_DevMode*>(SL_HandleData(r->devMode))
             : nullptr;
}

// Loads the configuration once, the first time a printer is needed.
void EnsurePrinterConfig() {
  if (!PP_HasDefaultPrinter()) OSP_LoadPrinterConfig(nullptr, 0);
}

// A record for the printer: device context, device mode and description,
// then the settings. Nothing stays allocated on failure.
int NewRecordFor(const PP_PrinterInfo* info, Handle* out) {
  *out = nullptr;
  Handle h = nullptr;
  int err = SL_NewClearHandle(sizeof(PrintRecord), &h);
  if (err) return err;
  PrintRecord* r = OSP_PrintRecordOf(h);
  PP_DevMode mode;
  PP_DefaultDevMode(info, &mode);
  err = SL_NewHandleFromBytes(sizeof mode, &r->devMode, &mode);
  if (!err) err = SL_NewHandleFromBytes(sizeof *info, &r->devNames, info);
  if (err) {
    OSP_DisposePrintRecord(h);
    return err;
  }
  r->dc = PP_CreateDC(info, &mode);
  if (!r->dc) {
    OSP_DisposePrintRecord(h);
    return kErrPrinter;
  }
  err = OSP_RefreshPrintRecord(h);
  if (err) {
    OSP_DisposePrintRecord(h);
    return err;
  }
  *out = h;
  return kNoErr;
}

// The port is made on the device context's drawing context, which a reset
// replaces: the port goes first.
void DropPort(PrintRecord* r) {
  if (!r->port) return;
  if (OSG_GetCurrentPort() == r->port) OSG_RestorePort(r->port);
  OSG_DisposeDCPort(r->port);
  r->port = nullptr;
}

// Applies the device mode to the device context.
int ResetPrinter(PrintRecord* r) {
  PP_DevMode* mode = DevModeOf(r);
  if (!r->dc || !mode) return kErrPrinter;
  DropPort(r);
  return PP_ResetDC(r->dc, mode) ? kNoErr : kErrPrinter;
}

// Sets the orientation (1 portrait, 2 landscape) in the settings and the
// device mode, resets the printer to it and reads the record back.
int ApplyOrientation(Handle record, PrintRecord* r, PP_DevMode* mode, int16_t orientation) {
  r->settings.orientation = orientation;
  mode->orientation = orientation;
  mode->fields |= PP_DM_ORIENTATION;
  int err = ResetPrinter(r);
  if (err) return err;
  return OSP_RefreshPrintRecord(record);
}

// Points from device pixels at the resolution, rounded half away from zero.
int32_t ToPoints(int32_t value, int32_t resolution) { return OSP_MulDiv(value, 72, resolution); }

}  // namespace

int32_t OSP_MulDiv(int32_t a, int32_t b, int32_t c) { return PP_MulDiv(a, b, c); }

PrintRecord* OSP_PrintRecordOf(Handle record) {
  return record && SL_GetHandleSize(record) >= static_cast<int32_t>(sizeof(PrintRecord))
             ? static_cast<PrintRecord*>(SL_HandleData(record))
             : nullptr;
}

// ---- making and freeing -----------------------------------------------------------

int OSP_NewDefaultPrintRecord(Handle* out) {
  if (!out) return kErrPrinter;
  *out = nullptr;
  EnsurePrinterConfig();
  PP_PrinterInfo info;
  if (!PP_GetDefaultPrinter(&info)) return kErrPrinter;
  return NewRecordFor(&info, out);
}

int OSP_NewPrintRecordByDialog(Handle* out) {
  if (!out) return kErrPrinter;
  *out = nullptr;
  EnsurePrinterConfig();
  PP_PrinterInfo info;
  std::memset(&info, 0, sizeof info);
  if (!gDialogProc(&info)) return kErrPrinter;  // cancelled, or no printer
  return NewRecordFor(&info, out);
}

void OSP_SetPrintDialogProc(OSP_PrintDialogProc proc) { gDialogProc = proc ? proc : DefaultDialog; }

Handle OSP_DisposePrintRecord(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (r) {
    DropPort(r);
    PP_DeleteDC(r->dc);
    r->dc = nullptr;
    SL_DisposeHandle(r->devMode);
    SL_DisposeHandle(r->devNames);
  }
  SL_DisposeHandle(record);
  return nullptr;
}

// ---- settings ---------------------------------------------------------------------

int OSP_GetPrintSettings(PrintSettings* out, Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!out || !r) return kErrPrinter;
  *out = r->settings;
  return kNoErr;
}

int OSP_RefreshPrintRecord(Handle record) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!r) return kErrPrinter;
  // 1. Keep the old scale, clear the settings.
  int32_t scale = r->settings.scale;
  int32_t oldScale = scale;
  std::memset(&r->settings, 0, sizeof r->settings);
  PrintSettings& s = r->settings;
  PP_DevMode* mode = DevModeOf(r);
  if (!mode || !r->dc) return kErrPrinter;

  // 2. What the device mode says.
  if ((mode->fields & PP_DM_ORIENTATION) && (mode->orientation == 1 || mode->orientation == 2))
    s.orientation = mode->orientation;
  if (oldScale > 800) {
    scale = oldScale;
  } else if (mode->fields & PP_DM_SCALE) {
    scale = mode->scale;
    s.scalingByDriver = 1;
  } else if (oldScale > 0) {
    scale = oldScale;
  } else {
    scale = 0;
  }
  int32_t paperLength = 0, paperWidth = 0;  // tenths of mm
  if ((mode->fields & PP_DM_PAPERLENGTH) && (mode->fields & PP_DM_PAPERWIDTH)) {
    paperLength = mode->paperLength;
    paperWidth = mode->paperWidth;
  }
  char name[sizeof mode->deviceName + 1] = {};
  std::memcpy(name, mode->deviceName, sizeof mode->deviceName);
  std::u16string wideName = STR_Utf8ToU16(name);
  size_t n = wideName.size() < 31 ? wideName.size() : 31;
  if (n > 0 && n < wideName.size() && wideName[n - 1] >= 0xD800 && wideName[n - 1] < 0xDC00) --n;
  std::memcpy(s.deviceName, wideName.data(), n * sizeof(char16_t));

  // 3. PostScript pass-through.
  int escape = (OS_GetOSVersion() & 0xFF0000) ? PP_POSTSCRIPT_PASSTHROUGH : PP_PASSTHROUGH;
  s.postScript = PP_QueryEscape(r->dc, escape) ? 1 : 0;

  // 4. No scale yet: the device's own scaling factor, else none. A negative
  // scale from a damaged device mode counts as none too.
  if (scale <= 0) {
    scale = PP_GetDeviceCaps(r->dc, PP_CAP_SCALINGFACTORX);
    if (scale <= 0) scale = 100;
  }
  if (scale > INT16_MAX) scale = INT16_MAX;
  s.scale = static_cast<int16_t>(scale);

  // 5. Resolutions. A printer reporting none cannot be measured at all.
  int32_t unscaledX = PP_GetDeviceCaps(r->dc, PP_CAP_LOGPIXELSX);
  int32_t unscaledY = PP_GetDeviceCaps(r->dc, PP_CAP_LOGPIXELSY);
  if (unscaledX <= 0 || unscaledY <= 0) {
    std::memset(&r->settings, 0, sizeof r->settings);
    return kErrPrinter;
  }
  int32_t resX = unscaledX, resY = unscaledY;
  if (s.scalingByDriver && scale != 100) {
    resX = OSP_MulDiv(resX, 100, scale);
    resY = OSP_MulDiv(resY, 100, scale);
  }
  if (resX <= 0 || resY <= 0) {
    std::memset(&r->settings, 0, sizeof r->settings);
    return kErrPrinter;
  }
  s.resolutionX = resX;
  s.resolutionY = resY;

  // 6. The printable page; the orientation from its shape when unknown.
  int32_t pageW = PP_GetDeviceCaps(r->dc, PP_CAP_HORZRES);
  int32_t pageH = PP_GetDeviceCaps(r->dc, PP_CAP_VERTRES);
  if (s.orientation == 0) s.orientation = pageW < pageH ? 1 : 2;

  // 7. The sheet.
  int32_t paperW = PP_GetDeviceCaps(r->dc, PP_CAP_PHYSICALWIDTH);
  int32_t paperH = PP_GetDeviceCaps(r->dc, PP_CAP_PHYSICALHEIGHT);
  if (paperW == 0 || paperH == 0) {
    if (paperWidth != 0 && paperLength != 0) {
      paperW = OSP_MulDiv(unscaledX, paperWidth, 254);
      paperH = OSP_MulDiv(unscaledY, paperLength, 254);
    } else {
      paperW = pageW;
      paperH = pageH;
    }
  }

  // 8. Sheet and page follow the orientation.
  if ((s.orientation == 1 && paperW > paperH) || (s.orientation == 2 && paperH > paperW)) {
    std::swap(paperW, paperH);
    std::swap(pageW, pageH);
  }

  // 9. The sheet's origin relative to the printable area.
  int32_t originX, originY;
  Point offset;
  if (PP_GetPrintingOffset(r->dc, &offset)) {
    originX = -offset.x;
    originY = -offset.y;
  } else {
    originX = (pageW - paperW) / 2;
    originY = (pageH - paperH) / 2;
  }

  // 10. A scale the settings carry enlarges (or shrinks) the page.
  if (scale != 100) {
    originX = OSP_MulDiv(originX, 100, scale);
    originY = OSP_MulDiv(originY, 100, scale);
    paperW = OSP_MulDiv(paperW, 100, scale);
    paperH = OSP_MulDiv(paperH, 100, scale);
    pageW = OSP_MulDiv(pageW, 100, scale);
    pageH = OSP_MulDiv(pageH, 100, scale);
  }

  // 11. In points.
  s.page = {0, 0, ToPoints(pageH, resY), ToPoints(pageW, resX)};
  s.paper = {ToPoints(originY, resY), ToPoints(originX, resX), ToPoints(originY + paperH, resY),
             ToPoints(originX + paperW, resX)};
  return kNoErr;
}

int OSP_SetOrientation(Handle record, int16_t orientation) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  PP_DevMode* mode = DevModeOf(r);
  if (!r || !mode) return kErrPrinter;
  if (orientation != 1 && orientation != 2) return kErrBadArg;
  return ApplyOrientation(record, r, mode, orientation);
}

int OSP_SetPrintScale(Handle record, int16_t percent) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  if (!r) return kErrPrinter;
  if (percent <= 0 || percent == r->settings.scale) return kNoErr;
  r->settings.scale = percent;
  if (r->settings.scalingByDriver && percent < 800) {
    PP_DevMode* mode = DevModeOf(r);
    if (mode && (mode->fields & PP_DM_SCALE)) {
      mode->scale = percent;
      int err = ResetPrinter(r);
      if (err) return err;
    }
  }
  return OSP_RefreshPrintRecord(record);
}

bool OSP_FindPaperSize(double widthMM, double heightMM, int16_t* code, int16_t* orientation) {
  struct Paper {
    double width, height;
    int16_t code;
  };
  static constexpr Paper kPapers[] = {
      {420, 594, 66},  {297, 420, 8},       {210, 297, 9},       {148, 210, 11},
      {257, 364, 12},  {176, 250, 13},      {279.4, 431.8, 3},   {215.9, 279.4, 1},
      {215.9, 355.6, 5},
  };
  auto near = [](double a, double b) { return std::fabs(a - b) <= 0.5; };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Paper& p : kPapers) {
      bool match = pass == 0 ? near(widthMM, p.width) && near(heightMM, p.height)
                             : near(heightMM, p.width) && near(widthMM, p.height);
      if (match) {
        if (code) *code = p.code;
        if (orientation) *orientation = static_cast<int16_t>(pass + 1);
        return true;
      }
    }
  }
  return false;
}

int OSP_SetPaperSize(Handle record, int32_t width, int32_t height) {
  PrintRecord* r = OSP_PrintRecordOf(record);
  PP_DevMode* mode = DevModeOf(r);
  if (!r || !mode) return kErrPrinter;
  int16_t code = 0, orientation = 0;
  if (OSP_FindPaperSize(width / kPointsPerMM, height / kPointsPerMM, &code, &orientation)) {
    mode->paperSize = code;
    mode->fields |= PP_DM_PAPERSIZE;
    // A length and width in the device mode would override the code.
    mode->fields &= ~(PP_DM_PAPERLENGTH | PP_DM_PAPERWIDTH);
  } else {
    orientation = width > height ? 2 : 1;
  }
  return ApplyOrientation(record, r, mode, orientation);
}

// ---- configuration --------------------------------------------------------------

int OSP_LoadPrinterConfig(char* error, int32_t errorSize) {
  if (error && errorSize > 0) error[0] = 0;
  std::string path;
  const char* env = std::getenv("QOR_PRINTER");
  if (env && env[0]) {
    path = env;
  } else {
    char16_t folder[kOSPathChars];
    if (OS_GetPrefsFolder(folder)) {
      std::string candidate = OS_PathToUtf8(folder) + "/printer.txt";
      struct stat st;
      if (stat(candidate.c_str(), &st) == 0) path = candidate;
    }
  }
  PP_PrinterInfo info;
  if (path.empty()) {
    PP_BuiltInPrinter(&info);
    PP_SetDefaultPrinter(&info);
    return kNoErr;
  }
  int err = PP_LoadPrinterConfig(path.c_str(), &info, error, errorSize);
  PP_SetDefaultPrinter(err ? nullptr : &info);
  return err;
}
