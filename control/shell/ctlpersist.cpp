// ctlpersist.cpp: the control's persisted properties: their defaults, the
// exchange with property bags and binary streams, applying them to the
// engine and saving the view they describe.
//
// The list of properties is written once (kProps); a bag and a stream
// differ only in how a value of each kind is taken or given.
//
// The binary stream is little-endian: the version word 0x10000, the stock
// properties (BackColor u32, BorderStyle i16, Enabled i16), then each
// property in list order: strings as a u32 count of UTF-16 units and the
// units, shorts i16, longs i32, doubles IEEE f64.
#include <cstring>
#include <string>

#include "base/qortypes.h"
#include "control/shell/ctlscript.h"
#include "control/shell/ctlshell.h"
#include "control/client/engcmds.h"
#include "control/client/engutils.h"

namespace {

// Moves the control's settings between its members, a property bag or binary stream, and the
// engine. A load fills m_props and m_stock, marks them pending and calls ApplyPersistedProperties,
// which pushes them out once the engine can be reached. A save runs the other way:
// RefreshCachedState copies the engine's state into members, FillForSave describes it in m_props,
// and a writer puts that out. One table of names, kinds and member pointers drives both formats in
// both directions, so they cannot drift apart in what they hold.
enum PropKind { kString, kShort, kLong, kDouble };

// Just the member pointer that matches kind is set; the others are null. The loops pick the
// pointer by kind and do not test it, so rows should be made with S, I2, I4 or R8, which keep the
// two in step.
struct PropRow {
  const char16_t* name;
  PropKind kind;
  std::u16string CtlPersisted::*str;
  int16_t CtlPersisted::*i2;
  int32_t CtlPersisted::*i4;
  double CtlPersisted::*r8;
};

constexpr PropRow S(const char16_t* n, std::u16string CtlPersisted::*m) {
  return {n, kString, m, nullptr, nullptr, nullptr};
}
constexpr PropRow I2(const char16_t* n, int16_t CtlPersisted::*m) {
  return {n, kShort, nullptr, m, nullptr, nullptr};
}
constexpr PropRow I4(const char16_t* n, int32_t CtlPersisted::*m) {
  return {n, kLong, nullptr, nullptr, m, nullptr};
}
constexpr PropRow R8(const char16_t* n, double CtlPersisted::*m) {
  return {n, kDouble, nullptr, nullptr, nullptr, m};
}

// The row order is the stream's layout, as a stream carries no names: moving, adding or retyping a
// row makes streams already saved unreadable or misread. A bag looks values up by name, so there
// the names are what must stay.
const PropRow kProps[] = {
    S(u"SRC", &CtlPersisted::src),          S(u"VIEW", &CtlPersisted::view),
    S(u"CMD", &CtlPersisted::cmd),          I2(u"BORDER", &CtlPersisted::border),
    I2(u"TOOLS", &CtlPersisted::tools),     I2(u"HSVISIBLE", &CtlPersisted::hsVisible),
    I2(u"ALLOWJUMPS", &CtlPersisted::allowJumps),
    I2(u"RESIZETOFIT", &CtlPersisted::resizeToFit),
    I2(u"PREVIEW", &CtlPersisted::preview), R8(u"OFFSETX", &CtlPersisted::offsetX),
    R8(u"OFFSETY", &CtlPersisted::offsetY), R8(u"SCALE", &CtlPersisted::scale),
    R8(u"ROTANGLE", &CtlPersisted::rotAngle), I4(u"EVENTS", &CtlPersisted::events),
    I2(u"_SCRNRES", &CtlPersisted::screenRes), S(u"_CURRFILE", &CtlPersisted::currFile),
    S(u"_CURRVP", &CtlPersisted::currVp),   I2(u"_USEFUL", &CtlPersisted::useful),
    S(u"ONLOAD", &CtlPersisted::onload),    S(u"FIXED", &CtlPersisted::fixed),
    S(u"MAPPING", &CtlPersisted::mapping),  S(u"HALIGN", &CtlPersisted::halign),
    S(u"VALIGN", &CtlPersisted::valign),
};
// Stops a row from being added or dropped unnoticed, since that changes the stream format.
static_assert(std::size(kProps) == 23);

// What a property may hold, in UTF-16 units: more is no control's stream.
constexpr uint32_t kMaxPropUnits = 65535;

// The defaults when a property is absent: those of the exchange, which for
// SCALE is 0 (not the control's 100: an absent SCALE leaves the view alone).
CtlPersisted ExchangeDefaults() {
  CtlPersisted d;
  d.scale = 0;
  return d;
}

// ---- streams ---------------------------------------------------------------------------------

struct Reader {
  IStream* s;
  // The first failure stays here and makes later reads return at once, so a caller may chain reads
  // and look at the status once.
  int status = kNoErr;
  bool Bytes(void* out, uint32_t n) {
    if (status != kNoErr) return false;
    uint32_t got = 0;
    // A short read counts as the end of the data even when the stream reports success.
    if (s->Read(out, n, &got) < 0 || got != n) {
      status = kErrEndOfData;
      return false;
    }
    return true;
  }
  template <class T>
  bool Le(T* out) {
    uint8_t b[sizeof(T)];
    if (!Bytes(b, sizeof b)) return false;
    uint64_t v = 0;
    // Builds the value from its lowest byte up: the bytes 00 00 01 00 give 0x10000.
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[i]) << (8 * i);
    std::memcpy(out, &v, sizeof(T));  // the low bytes, on this little-endian platform
    return true;
  }
  bool Str(std::u16string* out) {
    uint32_t n = 0;
    if (!Le(&n)) return false;
    // Checked before the string is allocated, so a damaged count cannot ask for gigabytes: 65535
    // units pass, 65536 is kErrBadFile.
    if (n > kMaxPropUnits) {
      status = kErrBadFile;
      return false;
    }
    // Filled apart from *out, so a string that breaks off leaves the caller's old value whole.
    std::u16string t(n, u'\0');
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t c = 0;
      if (!Le(&c)) return false;
      t[i] = static_cast<char16_t>(c);
    }
    *out = std::move(t);
    return true;
  }
};

struct Writer {
  IStream* s;
  HRESULT hr = S_OK;
  void Bytes(const void* p, uint32_t n) {
    // The first error is kept and later writes are skipped, so the result need only be checked
    // after the last value.
    if (hr >= 0) hr = s->Write(p, n, nullptr);
  }
  template <class T>
  void Le(T value) {
    uint64_t v = 0;
    // Copying the bytes into a zeroed 64-bit word serves doubles and integers alike and extends no
    // sign: the short -1 becomes 0xFFFF and is written as FF FF.
    std::memcpy(&v, &value, sizeof(T));
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Bytes(b, sizeof b);
  }
  void Str(const std::u16string& t) {
    // Cut to the limit that Reader::Str accepts, and the count written is that of the cut text, so
    // a long string can still be read back.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(t.size(), kMaxPropUnits));
    Le(n);
    for (uint32_t i = 0; i < n; ++i) Le(static_cast<uint16_t>(t[i]));
  }
};

// Compares without regard to ASCII case. Both texts must end together, so "fills" does not match
// "fill".
bool SameWord(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

// Values are stored as they are read. On failure *props keeps what came before the break, and the
// rest holds whatever the caller put there, so the caller must fill in defaults first.
int CTL_ReadPropertyStream(IStream* stream, CtlStockProps* stock, CtlPersisted* props) {
  if (!stream || !stock || !props) return kErrBadArg;
  Reader r{stream};
  uint32_t version = 0;
  if (!r.Le(&version)) return r.status;
  if (version != kCtlPropVersion) return kErrBadFile;
  uint32_t back = 0;
  int16_t border = 0, enabled = 0;
  // The stock values are set together, only after all three were read.
  if (!r.Le(&back) || !r.Le(&border) || !r.Le(&enabled)) return r.status;
  *stock = {back, border, enabled};
  for (const PropRow& p : kProps) {
    bool ok = false;
    switch (p.kind) {
      case kString: ok = r.Str(&(props->*p.str)); break;
      case kShort: ok = r.Le(&(props->*p.i2)); break;
      case kLong: ok = r.Le(&(props->*p.i4)); break;
      case kDouble: ok = r.Le(&(props->*p.r8)); break;
    }
    if (!ok) return r.status;
  }
  return kNoErr;
}

int CTL_WritePropertyStream(IStream* stream, const CtlStockProps& stock, const CtlPersisted& props) {
  if (!stream) return kErrBadArg;
  Writer w{stream};
  w.Le(kCtlPropVersion);
  w.Le(stock.backColor);
  w.Le(stock.borderStyle);
  w.Le(stock.enabled);
  for (const PropRow& p : kProps) {
    switch (p.kind) {
      case kString: w.Str(props.*p.str); break;
      case kShort: w.Le(props.*p.i2); break;
      case kLong: w.Le(props.*p.i4); break;
      case kDouble: w.Le(props.*p.r8); break;
    }
  }
  // Whatever error the stream gave is reported as kErrEndOfData; callers can only tell success
  // from failure.
  return w.hr >= 0 ? kNoErr : kErrEndOfData;
}

// An absent stock property keeps the value the caller passed in, while an absent property of the
// list is set to its exchange default.
void CTL_ReadPropertyBag(IPropertyBag* bag, CtlStockProps* stock, CtlPersisted* props) {
  if (!bag || !stock || !props) return;
  const CtlPersisted defaults = ExchangeDefaults();
  // The wanted type is set beforehand to tell the bag what to deliver, and an answer of another
  // type counts as absent. The string pointer is nulled so that clearing the variant later does
  // not free a stray address.
  auto read = [&](const char16_t* name, VARTYPE vt, VARIANT* v) {
    COM_VariantInit(v);
    v->vt = vt;
    if (vt == VT_BSTR) v->bstrVal = nullptr;
    return bag->Read(name, v, nullptr) >= 0 && v->vt == vt;
  };
  VARIANT v;
  if (read(u"BackColor", VT_I4, &v)) stock->backColor = static_cast<uint32_t>(v.lVal);
  if (read(u"BorderStyle", VT_I2, &v)) stock->borderStyle = v.iVal;
  // A true VARIANT_BOOL is -1, so it is brought to 1, the form the stream holds as a short.
  if (read(u"Enabled", VT_BOOL, &v)) stock->enabled = v.boolVal ? 1 : 0;
  for (const PropRow& p : kProps) {
    switch (p.kind) {
      case kString:
        props->*p.str = read(p.name, VT_BSTR, &v) ? std::u16string(COM_StringView(v.bstrVal))
                                                   : defaults.*p.str;
        break;
      case kShort: props->*p.i2 = read(p.name, VT_I2, &v) ? v.iVal : defaults.*p.i2; break;
      case kLong: props->*p.i4 = read(p.name, VT_I4, &v) ? v.lVal : defaults.*p.i4; break;
      case kDouble: props->*p.r8 = read(p.name, VT_R8, &v) ? v.dblVal : defaults.*p.r8; break;
    }
    // Frees the string the bag gave; the property already has its own copy by now.
    COM_VariantClear(&v);
  }
}

HRESULT CTL_WritePropertyBag(IPropertyBag* bag, const CtlStockProps& stock,
                             const CtlPersisted& props) {
  if (!bag) return E_POINTER;
  HRESULT hr = S_OK;
  // Owns the variant it is given and clears it even when an earlier write failed and this one is
  // skipped; otherwise the strings made for the remaining rows would leak.
  auto put = [&](const char16_t* name, VARIANT v) {
    if (hr >= 0) hr = bag->Write(name, &v);
    COM_VariantClear(&v);
  };
  auto i2 = [](int16_t x) {
    VARIANT v;
    COM_VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = x;
    return v;
  };
  // The colour travels as a signed long and is cast back on reading, so a system colour such as
  // 0x80000005 passes as a negative number and returns unchanged.
  put(u"BackColor", COM_VariantI4(static_cast<int32_t>(stock.backColor)));
  put(u"BorderStyle", i2(stock.borderStyle));
  put(u"Enabled", COM_VariantBool(stock.enabled != 0));
  for (const PropRow& p : kProps) {
    switch (p.kind) {
      case kString: put(p.name, COM_VariantString(props.*p.str)); break;
      case kShort: put(p.name, i2(props.*p.i2)); break;
      case kLong: put(p.name, COM_VariantI4(props.*p.i4)); break;
      case kDouble: put(p.name, COM_VariantR8(props.*p.r8)); break;
    }
  }
  return hr;
}

// An empty word adds no bit, and an unknown one gets the neutral choice: fit, middle or centre. So
// "Fill", "top" and an empty third word give kFitFill and kFitTop alone.
uint32_t CTL_FitFlags(const std::u16string& mapping, const std::u16string& halign,
                      const std::u16string& valign) {
  uint32_t bits = 0;
  if (!mapping.empty()) bits |= SameWord(mapping, u"fill") ? kFitFill : kFitFit;
  // HALIGN takes the vertical words and VALIGN the horizontal ones: pages
  // were written that way.
  if (!halign.empty())
    bits |= SameWord(halign, u"top") ? kFitTop : SameWord(halign, u"bottom") ? kFitBottom : kFitMiddle;
  if (!valign.empty())
    bits |= SameWord(valign, u"left") ? kFitLeft : SameWord(valign, u"right") ? kFitRight : kFitCentre;
  return bits;
}

// ---- the control's side ------------------------------------------------------------------------

void CQorCtrl::InitDefaults() {
  // Resets members only and closes nothing; OnResetState must close the document first, while
  // m_documentOpen still tells that there is one.
  m_source.clear();
  m_localPath.clear();
  m_viewPort.clear();
  m_pendingFragment.clear();
  m_homeFile.clear();
  m_homeSource.clear();
  m_homeView.clear();
  m_lastCommand.clear();
  for (int32_t& c : m_cachedCounts) c = 0;
  ResetContextMenu();
  m_hsVisible = 0;
  m_resizeToFit = 1;
  m_preview = 1;
  m_allowJumps = 1;
  // The screen's pixels per millimetre, as the view size starts out.
  m_viewSize = 96.0 / 25.4;
  m_rotAngle = 0;
  m_cursorId = 0;
  m_screenDpi = 96;
  m_firstPaint = 1;
  m_clientRect = {};
  m_documentOpen = m_homeSet = m_viewGiven = 0;
  m_lastHit = CHitState{};
  m_leftDownPoint = m_rightDownPoint = {0, 0};
  m_metafileDraw = m_metafileSeen = m_busy = m_refitPending = m_animationsPending = 0;
  m_objectTipState = 0;
  m_dropAccepted = 1;
  m_autostartAnimations = 1;
  m_eventMask = m_savedEventMask = kCtlDefaultEventMask;
  m_propertiesPending = 0;
  // Taken from the window handle instead of being cleared, so a reset on a live window still lets
  // a later SRC be opened at once.
  m_windowCreated = m_window != 0;
  // These are the control's own defaults, not those of ExchangeDefaults, so SCALE differs between
  // the two.
  m_props = CtlPersisted{};
  m_stock = CtlStockProps{};
  m_fitFlags = 0;
  m_fragmentProperty.clear();
  m_onload.clear();
}

// Brings the members up to date before a save. Without a reachable engine they keep their last
// values, and those are what is saved.
void CQorCtrl::RefreshCachedState() {
  if (!CTL_EngineReachable(this)) return;
  EngConnection* conn = m_engine->Connection();
  m_hsVisible = (conn->showFlags & 0x2) ? 1 : 0;
  m_resizeToFit = conn->toolbarByte ? 1 : 0;
  m_allowJumps = conn->linkByte;
  // A path the control already knows wins; the engine's document name only fills a gap.
  if (m_localPath.empty()) m_localPath = conn->currentDocument;
  m_viewSize = m_engine->GetViewSize();
  m_rotAngle = conn->rotation;
}

// Does its work once per load. If the engine cannot be reached the pending flag stays set, so a
// later call can still apply the values; the flag is cleared only at the end.
void CQorCtrl::ApplyPersistedProperties() {
  if (!m_propertiesPending || !CTL_EngineReachable(this)) return;
  m_busy = 1;
  // Sets a property by its dispatch id, through the same entry a script would use, and then frees
  // the variant.
  auto put = [this](DISPID id, VARIANT v) {
    COM_InvokeById(this, id, DISPATCH_PROPERTYPUT, &v, 1, nullptr);
    COM_VariantClear(&v);
  };
  const CtlPersisted& p = m_props;
  m_stock.borderStyle = p.border != 0 ? 1 : 0;
  // TOOLS 0 (and FIXED "yes" below) shows the drawing without tools.
  if (p.tools == 0) m_engine->ConfigTools2(0, 0, 0, 0, false, false);
  put(3, COM_VariantBool(p.hsVisible != 0));
  put(6, COM_VariantBool(p.allowJumps != 0));
  put(7, COM_VariantR8(p.offsetX));
  put(8, COM_VariantR8(p.offsetY));
  // The 0 that stands for an absent SCALE falls outside this range, which is how the view is left
  // alone.
  if (p.scale >= 1 && p.scale <= 6400) put(9, COM_VariantR8(p.scale));
  if (p.events >= 0 && p.events <= kCtlMaxEventMask) ConfigEvents(p.events);
  if (p.rotAngle >= 0.1 && p.rotAngle <= 360) {
    VARIANT v = COM_VariantR8(p.rotAngle);
    const char16_t* name = u"Qor3SetRotAngle";
    // The rotation method comes with the 3D members; until then the angle
    // goes to the engine client directly.
    if (COM_DispFind(kDispTable, name)) {
      COM_InvokeByName(this, name, DISPATCH_METHOD, &v, 1, nullptr);
    } else {
      m_engine->SetRotAngle(static_cast<float>(p.rotAngle));
      m_rotAngle = p.rotAngle;
    }
  }
  // Set before the source is loaded, because a view named in the fragment of SRC may replace it
  // below.
  m_viewPort = p.view;
  m_viewGiven = !p.view.empty();
  // A source equal to the current one is not loaded again, though the view port above has already
  // been taken over.
  if (!p.src.empty() && p.src != m_source) {
    std::u16string name = p.src;
    const size_t hash = p.src.find(u'#');
    if (hash != std::u16string::npos) {
      // The fragment keeps its hash sign: "plan.qor#id(7)" gives the name "plan.qor" and the
      // pending fragment "#id(7)".
      m_pendingFragment = p.src.substr(hash);
      name = p.src.substr(0, hash);
      char16_t object[kEngFieldUnits], view[kEngFieldUnits];
      // Cut to one unit less than the fields, so no part of the link can overrun object or view,
      // their closing null included.
      const std::u16string link = p.src.substr(0, kEngFieldUnits - 1);
      if (EngParseViewLink(link.c_str(), object, view) && view[0]) m_viewPort = view;
    }
    // When loading fails the view port is dropped too, as it belonged to the document that did not
    // come. Without a window the source is loaded but not opened yet.
    if (!LoadSource(name.c_str())) {
      m_viewPort.clear();
      m_viewGiven = 0;
    } else if (m_windowCreated) {
      OpenCurrentDocument(true);
    } else {
      m_documentOpen = 0;
    }
  }
  // Runs after SRC was handled. Remembering the text keeps the same command from running again at
  // the next load, and the engine gets a copy because CmdLine takes a pointer it may write
  // through.
  if (!p.cmd.empty() && p.cmd != m_lastCommand) {
    m_lastCommand = p.cmd;
    std::u16string text = p.cmd;
    m_engine->CmdLine(&text);
  }
  m_onload = p.onload;
  if (SameWord(p.fixed, u"yes")) m_engine->ConfigTools2(0, 0, 0, 0, false, false);
  // Bits are only added here; InitDefaults is what sets them back to 0.
  m_fitFlags |= static_cast<int32_t>(CTL_FitFlags(p.mapping, p.halign, p.valign));
  m_modified = true;
  m_propertiesPending = 0;
  m_busy = 0;
}

namespace {

// What a save writes: the view as it stands, described for a later print.
void FillForSave(CQorCtrl* c) {
  CtlPersisted& p = c->m_props;
  // With no engine conn is null, and SRC, VIEW and the offsets keep the values they were loaded
  // with.
  EngConnection* conn = CTL_EngineReachable(c) ? c->m_engine->Connection() : nullptr;
  if (conn) {
    // The home view's source and view port.
    char16_t object[kEngFieldUnits], view[kEngFieldUnits];
    const std::u16string home = conn->homeFile.substr(0, kEngFieldUnits - 1);
    // Without a hash sign find gives npos and substr keeps the whole text. The view part goes to
    // VIEW, or "$EXTENT" when the link names none.
    p.src = home.substr(0, home.find(u'#'));
    p.view = EngParseViewLink(home.c_str(), object, view) && view[0] ? std::u16string(view)
                                                                       : u"$EXTENT";
    float x = 0, y = 0;
    // 0 means success; otherwise the earlier offsets stand.
    if (c->m_engine->GetViewOffset(&x, &y, nullptr) == 0) {
      p.offsetX = x;
      p.offsetY = y;
    }
  }
  // Only raises BORDER to 1; a stock style of 0 leaves it as it was.
  if (c->m_stock.borderStyle) p.border = 1;
  p.hsVisible = c->m_hsVisible;
  p.allowJumps = c->m_allowJumps;
  p.resizeToFit = c->m_resizeToFit;
  p.preview = c->m_preview;
  p.scale = c->m_viewSize;
  p.rotAngle = c->m_rotAngle;
  p.events = static_cast<int32_t>(c->m_eventMask);
  p.screenRes = c->m_screenDpi;
  p.currFile = c->m_localPath;
  p.currVp = c->m_viewPort;
  p.useful = !c->m_localPath.empty() && c->m_viewSize > 0 ? kCtlUsefulView : 0;
  // These five are saved empty, so loading the result adds no fit flags and carries no ONLOAD
  // text.
  p.onload.clear();
  p.fixed.clear();
  p.mapping.clear();
  p.halign.clear();
  p.valign.clear();
}

}  // namespace

void CQorCtrl::OnResetState() {
  // Must come before InitDefaults, which clears m_documentOpen.
  if (m_documentOpen && CTL_EngineReachable(this)) m_engine->CloseFile();
  InitDefaults();
}

HRESULT CQorCtrl::InitNew() {
  OnResetState();
  return S_OK;
}

HRESULT CQorCtrl::Load(IPropertyBag* bag, void*) {
  if (!bag) return E_POINTER;
  BSTR data = nullptr;
  // Only a site in a browser is asked, and its answer counts only with S_OK and a string. A string
  // that came with another result is still freed in the else branch.
  const bool hasData = m_inBrowser && m_site && m_site->GetObjectData(&data) == S_OK && data;
  if (hasData) {
    // A data attribute replaces the whole list: only SRC is learnt from it.
    m_props.src = std::u16string(COM_StringView(data));
    COM_FreeString(data);
  } else {
    if (data) COM_FreeString(data);
    CTL_ReadPropertyBag(bag, &m_stock, &m_props);
  }
  // ApplyPersistedProperties sets the stock style from BORDER, so without this a BorderStyle of 1
  // beside a BORDER of 0 would be lost.
  if (m_stock.borderStyle) m_props.border = 1;
  m_propertiesPending = 1;
  ApplyPersistedProperties();
  return S_OK;
}

HRESULT CQorCtrl::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  // Starts from the exchange defaults so that properties the stream did not reach count as absent.
  CtlPersisted props = ExchangeDefaults();
  CtlStockProps stock;
  const int status = CTL_ReadPropertyStream(stream, &stock, &props);
  // What was read stays. A stream that ended early is not applied; one
  // that went wrong otherwise is applied with what it gave.
  m_props = props;
  m_stock = stock;
  if (status == kErrEndOfData) return S_OK;
  if (m_stock.borderStyle) m_props.border = 1;
  m_propertiesPending = 1;
  ApplyPersistedProperties();
  return S_OK;
}

HRESULT CQorCtrl::Save(IStream* stream, bool clearDirty) {
  if (!stream) return E_POINTER;
  // The order matters: FillForSave copies the members that this call has just refreshed.
  RefreshCachedState();
  FillForSave(this);
  if (CTL_WritePropertyStream(stream, m_stock, m_props) != kNoErr) return E_FAIL;
  // Reached only after a complete write, so a failed save leaves the control marked as changed.
  if (clearDirty) m_modified = false;
  return S_OK;
}

// The last flag is not used: the whole list is written, values at their defaults included.
HRESULT CQorCtrl::Save(IPropertyBag* bag, bool clearDirty, bool) {
  if (!bag) return E_POINTER;
  RefreshCachedState();
  FillForSave(this);
  const HRESULT hr = CTL_WritePropertyBag(bag, m_stock, m_props);
  if (hr >= 0 && clearDirty) m_modified = false;
  return hr;
}
