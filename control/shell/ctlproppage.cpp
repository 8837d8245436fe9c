// ctlproppage.cpp: the control's property page (ctlproppage.h).
#include "control/shell/ctlproppage.h"

#include <new>
#include <string>
#include <vector>

#include "control/shell/ctldlgutil.h"
#include "platform/com/pbstr.h"
#include "platform/com/pvariant.h"
#include "qor_common/dialog/choosers.h"

namespace {

// Edits the FileName and ViewPort texts of one or more scriptable objects in a modal dialog.
// SetObjects must come before Show: it takes an IDispatch reference on each object, held until the
// next successful SetObjects or the page's end. Show reads both texts from the first object into a
// PageRun and passes its address as the dialog's init parameter. PageProc keeps that address in
// the window's user data, fills the edits from it and writes the edits back to it on OK. Show then
// compares the result with a copy made beforehand and puts just the changed texts on the objects.
const char16_t kCaption[] = u"General";
const char16_t kFilter[] = u"QorDraw Illustrations (*.qor)|*.qor|CGM Documents (*.cgm)|*.cgm||";
const char16_t kDefaultExt[] = u"qor";

// The page's texts while it runs.
struct PageRun {
  std::u16string fileName, viewPort;
};

// A text property of an object; "" when it has none or refuses.
std::u16string GetText(IDispatch* object, const char16_t* name) {
  VARIANT v;
  COM_VariantInit(&v);
  std::u16string text;
  // The type is tested before bstrVal is read, because the VARIANT is a union and another type's
  // bits would be taken for a pointer.
  if (COM_InvokeByName(object, name, DISPATCH_PROPERTYGET, nullptr, 0, &v) >= 0 &&
      v.vt == VT_BSTR && v.bstrVal)
    text = v.bstrVal;
  COM_VariantClear(&v);
  return text;
}

HRESULT PutText(IDispatch* object, const char16_t* name, const std::u16string& text) {
  VARIANT v;
  COM_VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = COM_AllocString(text);
  if (!v.bstrVal) return E_OUTOFMEMORY;
  const HRESULT hr = COM_InvokeByName(object, name, DISPATCH_PROPERTYPUT, &v, 1, nullptr);
  // Runs whether the put succeeded or failed, since v owns the string allocated above; hr keeps
  // the call's result past the cleanup.
  COM_VariantClear(&v);
  return hr;
}

// The edits hold no more than their limit: a longer text is cut, as the
// edit would have refused the rest while typing.
std::u16string Limited(PW_Window dialog, uint32_t id, size_t max) {
  std::u16string text = OSD_DlgItemText(dialog, id);
  if (text.size() > max) text.resize(max);
  return text;
}

void Browse(PW_Window dialog) {
  OSD_FileChoice spec;
  spec.filter = kFilter;
  spec.defaultExt = kDefaultExt;
  // The chooser opens in the folder of the page's file, that file's name
  // proposed.
  const std::u16string current = OSD_DlgItemText(dialog, kPpgFileName);
  // Splits after the last separator of either kind: "/home/a/b.qor" gives folder "/home/a/" and
  // name "b.qor". A text without a separator is all name, with an empty folder.
  const size_t sep = current.find_last_of(u"/\\");
  spec.folder = sep == std::u16string::npos ? std::u16string() : current.substr(0, sep + 1);
  spec.name = sep == std::u16string::npos ? current : current.substr(sep + 1);
  spec.flags = OSD_FILE_HIDE_READONLY | OSD_FILE_OVERWRITE_PROMPT;
  std::u16string path;
  if (OSD_ChooseFile(dialog, spec, &path) && !path.empty())
    OSD_SetDlgItemText(dialog, kPpgFileName, path.substr(0, kPpgFileNameMax));
}

intptr_t PageProc(PW_Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Null until PWM_INITDIALOG has stored the address, so the command branch tests it before any
  // use.
  auto* run = reinterpret_cast<PageRun*>(PW_GetUserData(dialog));
  switch (message) {
    case PWM_INITDIALOG: {
      PW_SetUserData(dialog, lParam);
      const auto* start = reinterpret_cast<const PageRun*>(lParam);
      OSD_SetDlgItemText(dialog, kPpgFileName, start->fileName.substr(0, kPpgFileNameMax));
      OSD_SetDlgItemText(dialog, kPpgViewPort, start->viewPort.substr(0, kPpgViewPortMax));
      return 1;
    }
    case PWM_COMMAND: {
      // The low 16 bits of wParam hold the item's id, the high bits the notification code.
      const uint32_t id = wParam & 0xFFFF;
      if ((wParam >> 16) != PBN_CLICKED || !run) return 0;
      if (id == kPpgBrowse) {
        Browse(dialog);
        return 1;
      }
      if (id == PW_IDOK) {
        // Both texts go into the PageRun before the dialog ends, because Show reads them as soon
        // as the dialog returns. Cancel leaves the PageRun as it was.
        run->fileName = Limited(dialog, kPpgFileName, kPpgFileNameMax);
        run->viewPort = Limited(dialog, kPpgViewPort, kPpgViewPortMax);
        PW_EndDialog(dialog, PW_IDOK);
        return 1;
      }
      if (id == PW_IDCANCEL) {
        PW_EndDialog(dialog, PW_IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

class PropPage final : public COM_Object<IQorPropertyPage> {
 public:
  ~PropPage() override { Drop(); }

  HRESULT GetCaption(BSTR* caption) override {
    if (!caption) return E_POINTER;
    *caption = COM_AllocString(kCaption);
    return *caption ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT SetObjects(uint32_t count, IUnknown* const* objects) override {
    if (count && !objects) return E_POINTER;
    // New references gather in a list of their own. If the third object has no IDispatch, the
    // first two are released again and objects_ still holds what it held before.
    std::vector<IDispatch*> taken;
    for (uint32_t i = 0; i < count; ++i) {
      void* d = nullptr;
      if (!objects[i] || objects[i]->QueryInterface(IID_IDispatch, &d) < 0) {
        for (IDispatch* t : taken) t->Release();
        return E_NOINTERFACE;
      }
      taken.push_back(static_cast<IDispatch*>(d));
    }
    // The old references go after the new ones are taken, so an object in both lists is not
    // destroyed in between.
    Drop();
    objects_ = std::move(taken);
    return S_OK;
  }

  HRESULT Show(uint32_t owner) override {
    if (objects_.empty()) return E_UNEXPECTED;
    // The first object's texts stand for all of them. An object with a different file keeps it
    // unless the person edits that field.
    PageRun run{GetText(objects_[0], u"FileName"), GetText(objects_[0], u"ViewPort")};
    const PageRun before = run;
    const intptr_t answer =
        CTL_DialogBox(kCtlDlgPropPage, owner, PageProc, reinterpret_cast<intptr_t>(&run));
    if (answer == PW_IDCANCEL) return S_FALSE;
    if (answer != PW_IDOK) return E_FAIL;
    // Only what the person changed is set: setting the same document again
    // would reopen it and lose the view the control shows.
    for (IDispatch* object : objects_) {
      if (run.fileName != before.fileName)
        if (HRESULT hr = PutText(object, u"FileName", run.fileName); hr < 0) return hr;
      if (run.viewPort != before.viewPort)
        if (HRESULT hr = PutText(object, u"ViewPort", run.viewPort); hr < 0) return hr;
    }
    return S_OK;
  }

 private:
  void Drop() {
    for (IDispatch* d : objects_) d->Release();
    objects_.clear();
  }
  std::vector<IDispatch*> objects_;
};

}  // namespace

HRESULT CTL_CreatePropPage(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* page = new (std::nothrow) PropPage;
  if (!page) return E_OUTOFMEMORY;
  const HRESULT hr = page->QueryInterface(iid, out);
  // Ends the creator's own reference; after a successful QueryInterface the caller's reference
  // keeps the page alive.
  page->Release();
  return hr;
}
